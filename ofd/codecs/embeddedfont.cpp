#include "embeddedfont.h"

#include "sfntwriter.h"

namespace Ofd {

namespace {
// Far above any real embedded font (full CJK fonts run to about 20 MiB).
constexpr int MaxFontFileSize = 32 * 1024 * 1024;

bool isSfnt(const QByteArray &data)
{
    return data.startsWith(QByteArray("\x00\x01\x00\x00", 4)) || data.startsWith("OTTO")
        || data.startsWith("true") || data.startsWith("ttcf");
}

// A CFF header: major version 1, a header size of at least 4, offsets of 1 to 4 bytes.
bool isBareCff(const QByteArray &data)
{
    return data.size() >= 4 && data.at(0) == 1 && quint8(data.at(2)) >= 4 && data.at(3) >= 1
        && data.at(3) <= 4;
}
} // namespace

QRawFont loadEmbeddedFont(const QByteArray &fontFile, qreal pixelSize, QString *error)
{
    const auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        return QRawFont();
    };
    if (fontFile.size() > MaxFontFileSize)
        return fail(QStringLiteral("the font file is larger than %1 MiB")
                        .arg(MaxFontFileSize / 1024 / 1024));
    QByteArray sfnt;
    if (isSfnt(fontFile)) {
        sfnt = fontFile;
    } else if (isBareCff(fontFile)) {
        sfnt = wrapCffInOpenType(fontFile, error);
        if (sfnt.isEmpty())
            return QRawFont();
    } else {
        return fail(QStringLiteral("the font file is neither TrueType, OpenType nor CFF"));
    }
    QRawFont font(sfnt, pixelSize);
    if (!font.isValid())
        return fail(QStringLiteral("the font file cannot be loaded"));
    return font;
}

} // namespace Ofd
