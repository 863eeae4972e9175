#include "fonts.h"

#include "codecs/embeddedfont.h"
#include "codecs/fontsubstitution.h"
#include "documentdata.h"

#include <QFont>
#include <QFontDatabase>
#include <QMutexLocker>

namespace Ofd {

QByteArray fontFileData(const DocumentData &document, const QString &path)
{
    QMutexLocker locker(&document.cacheMutex);
    const auto it = document.fontFiles.constFind(path);
    if (it != document.fontFiles.constEnd())
        return *it;
    locker.unlock();
    QByteArray bytes;
    QString error;
    if (!document.package->read(path, &bytes, &error))
        bytes.clear();
    locker.relock();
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
            font = loadEmbeddedFont(bytes, 16, &error);
    }
    m_embedded.insert(fontId, font);
    return font;
}

const QVector<QRawFont> &FontCache::substitutes(quint32 fontId, const ResourceScope &scope)
{
    auto it = m_substitutes.find(fontId);
    if (it != m_substitutes.end())
        return *it;
    static const QStringList fallbacks
        = { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("AR PL UMing CN"),    QStringLiteral("Liberation Serif"),
            QStringLiteral("Liberation Sans"),   QStringLiteral("DejaVu Sans") };
    QStringList families;
    bool bold = false, italic = false;
    if (const FontResource *resource = scope.find(&ResourceTable::fonts, fontId)) {
        families = substituteFamilies(resource->fontName, resource->familyName);
        bold = resource->bold
            || resource->fontName.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
        italic = resource->italic;
    }
    families += fallbacks;
    families.removeDuplicates();
    const QStringList installed = QFontDatabase().families();
    QVector<QRawFont> fonts;
    for (const QString &family : families) {
        if (!installed.contains(family, Qt::CaseInsensitive))
            continue;
        const QString key = family + (bold ? QLatin1String("/b") : QLatin1String(""))
            + (italic ? QLatin1String("/i") : QLatin1String(""));
        auto cached = m_byFamily.constFind(key);
        if (cached == m_byFamily.constEnd()) {
            QFont font(family);
            font.setPixelSize(16);
            font.setBold(bold);
            font.setItalic(italic);
            font.setStyleStrategy(QFont::NoFontMerging);
            cached = m_byFamily.insert(key, QRawFont::fromFont(font));
        }
        if (cached->isValid())
            fonts.append(*cached);
    }
    return *m_substitutes.insert(fontId, fonts);
}

} // namespace Ofd
