#include "fonts.h"

#include "codecs/embeddedfont.h"
#include "codecs/fontsubstitution.h"
#include "documentdata.h"

#include <QFont>
#include <QFontDatabase>
#include <mutex>

namespace Ofd {

QByteArray fontFileData(const DocumentData &document, const QString &path)
{
    std::unique_lock<std::mutex> locker(document.cacheMutex);
    const auto it = document.fontFiles.constFind(path);
    if (it != document.fontFiles.constEnd())
        return *it;
    locker.unlock();
    QByteArray bytes;
    QString error;
    if (!document.package->read(path, &bytes, &error))
        bytes.clear();
    locker.lock();
    document.fontFiles.insert(path, bytes);
    return bytes;
}

QRawFont FontCache::embedded(quint32 fontId, const ResourceScope &scope)
{
    const auto it = m_embedded.constFind(fontId);
    if (it != m_embedded.constEnd())
        return *it;
    QRawFont font;
    const FontResource *resource = scope.find(&ResourceTable::fonts, fontId);
    if (resource && !resource->filePath.isEmpty()) {
        const QByteArray bytes = fontFileData(m_document, resource->filePath);
        QString error;
        if (!bytes.isEmpty())
            font = loadEmbeddedFont(bytes, EmPixels, &error);
    }
    m_embedded.insert(fontId, font);
    return font;
}

QRawFont FontCache::family(const QString &key)
{
    auto it = m_byFamily.constFind(key);
    if (it == m_byFamily.constEnd()) {
        QFont font(key.section(QLatin1Char('/'), 0, 0));
        font.setPixelSize(int(EmPixels));
        font.setBold(key.contains(QLatin1String("/b")));
        font.setItalic(key.contains(QLatin1String("/i")));
        font.setStyleStrategy(QFont::NoFontMerging);
        it = m_byFamily.insert(key, QRawFont::fromFont(font));
    }
    return *it;
}

int faceWeight(const QRawFont &font)
{
    const QByteArray os2 = font.fontTable("OS/2");
    if (os2.size() < 6)
        return 400;
    const int weight = (quint8(os2[4]) << 8) | quint8(os2[5]);
    return weight >= 100 && weight <= 1000 ? weight : 400;
}

QRawFont FontCache::substitute(quint32 fontId, const ResourceScope &scope, uint code,
                               quint32 *glyph, bool bold)
{
    const quint64 cacheKey = (quint64(fontId) << 1) | (bold ? 1 : 0);
    auto it = m_substitutes.find(cacheKey);
    if (it == m_substitutes.end()) {
        static const QStringList fallbacks
            = { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                QStringLiteral("AR PL UMing CN"),    QStringLiteral("Liberation Serif"),
                QStringLiteral("Liberation Sans"),   QStringLiteral("DejaVu Sans") };
        // Reading the font list takes milliseconds; fonts installed while running are rare.
        static const QStringList installed = QFontDatabase().families();
        QStringList families;
        bool italic = false;
        if (const FontResource *resource = scope.find(&ResourceTable::fonts, fontId)) {
            families = substituteFamilies(resource->fontName, resource->familyName);
            bold = bold || resource->bold
                || resource->fontName.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
            italic = resource->italic;
        }
        families += fallbacks;
        families.removeDuplicates();
        QStringList keys;
        for (const QString &name : families) {
            if (installed.contains(name, Qt::CaseInsensitive))
                keys.append(name + (bold ? QLatin1String("/b") : QLatin1String(""))
                            + (italic ? QLatin1String("/i") : QLatin1String("")));
        }
        it = m_substitutes.insert(cacheKey, keys);
    }
    const QString text = QString::fromUcs4(&code, 1);
    for (const QString &key : qAsConst(*it)) {
        const QRawFont font = family(key);
        if (!font.isValid() || !font.supportsCharacter(code))
            continue;
        const QVector<quint32> glyphs = font.glyphIndexesForString(text);
        if (!glyphs.isEmpty() && glyphs[0] != 0) {
            *glyph = glyphs[0];
            return font;
        }
    }
    return QRawFont();
}

} // namespace Ofd
