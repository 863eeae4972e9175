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
    if (fontFile.isEmpty())
        return fail(QStringLiteral("the font file is empty"));
    QByteArray data = fontFile;
    if (!isSfnt(fontFile) && isBareCff(fontFile)) {
        data = wrapCffInOpenType(fontFile, error);
        if (data.isEmpty())
            return QRawFont();
    }
    // Anything else (Type 1, WOFF) is left to the font engine to recognise.
    QRawFont font(data, pixelSize);
    if (!font.isValid())
        return fail(isSfnt(data) ? QStringLiteral("the font file cannot be loaded")
                                 : QStringLiteral("the font file is of no format the font "
                                                  "engine reads"));
    return font;
}

} // namespace Ofd
