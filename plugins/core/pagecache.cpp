/*
 * Keeps page images in a hash along with a running total of their bytes, so that what is stored
 * stays within the bound. find and insert stamp an entry from one rising counter, and eviction
 * drops the entry with the lowest stamp.
 */
#include "pagecache.h"

PageCache::PageCache(qint64 byteBound)
    : m_bound(byteBound)
{
}

QImage PageCache::find(const PageKey &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return QImage();
    it->lastUse = ++m_clock;
    return it->image;
}

QImage PageCache::anyWidth(quint64 document, int page) const
{
    QImage best;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key().document == document && it.key().page == page
            && it->image.width() > best.width())
            best = it->image;
    }
    return best;
}

void PageCache::insert(const PageKey &key, const QImage &image)
{
    // An image larger than the whole bound is refused before anything is evicted for it.
    const qint64 size = image.sizeInBytes();
    if (size > m_bound)
        return;
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // The old image's size leaves the total before evictFor runs, or a replaced image would be
        // counted twice.
        m_bytes -= it->image.sizeInBytes();
        m_entries.erase(it);
    }
    evictFor(size);
    m_entries.insert(key, Entry { image, ++m_clock });
    m_bytes += size;
}

void PageCache::removeDocument(quint64 document)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().document == document) {
            m_bytes -= it->image.sizeInBytes();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void PageCache::evictFor(qint64 incoming)
{
    // A linear search for the oldest entry: the bound keeps the cache to a few hundred pages.
    while (!m_entries.isEmpty() && m_bytes + incoming > m_bound) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_bytes -= oldest->image.sizeInBytes();
        m_entries.erase(oldest);
    }
}
