#pragma once

#include <QHash>
#include <QImage>

// Which rendering of which page: a document (by the number the viewer gave it when it opened),
// a page and the width in device pixels.
struct PageKey
{
    quint64 document = 0;
    int page = 0;
    int width = 0;
};

inline bool operator==(const PageKey &a, const PageKey &b)
{
    return a.document == b.document && a.page == b.page && a.width == b.width;
}

inline uint qHash(const PageKey &key, uint seed = 0)
{
    return qHash(key.document, seed) ^ qHash(key.page * 65599 + key.width, seed);
}

// Rendered pages of every open document within one memory bound; the least recently used go
// first when a new one would not fit.
class PageCache
{
public:
    explicit PageCache(qint64 byteBound);

    // The image, marked as just used; null when it is not here.
    QImage find(const PageKey &key);
    // The widest image of the page at any width (a stand-in while the right one renders).
    QImage anyWidth(quint64 document, int page) const;
    void insert(const PageKey &key, const QImage &image);
    void removeDocument(quint64 document);

    qint64 bytes() const { return m_bytes; }
    qint64 byteBound() const { return m_bound; }
    int count() const { return m_entries.size(); }

private:
    struct Entry
    {
        QImage image;
        quint64 lastUse = 0;
    };
    void evictFor(qint64 incoming);

    QHash<PageKey, Entry> m_entries;
    qint64 m_bound;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
};
