#pragma once

#include <QHash>
#include <QRawFont>
#include <QVector>

namespace Ofd {

struct DocumentData;
struct ResourceScope;

// The fonts of one rendering pass. Qt's font engines belong to the thread that made them, so
// each pass (one thread) keeps its own; the font files themselves are shared by the document.
class FontCache
{
public:
    explicit FontCache(const DocumentData &document)
        : m_document(document)
    {
    }

    // The embedded font of a Font resource, or an invalid font when it has none or Qt
    // cannot load it.
    QRawFont embedded(quint32 fontId, const ResourceScope &scope);
    // Installed fonts for a Font resource, best first; the last ones cover CJK and Latin.
    const QVector<QRawFont> &substitutes(quint32 fontId, const ResourceScope &scope);

private:
    const DocumentData &m_document;
    QHash<quint32, QRawFont> m_embedded;
    QHash<quint32, QVector<QRawFont>> m_substitutes;
    QHash<QString, QRawFont> m_byFamily;
};

// The font file bytes of an embedded font, read once per document.
QByteArray fontFileData(const DocumentData &document, const QString &path);

} // namespace Ofd
