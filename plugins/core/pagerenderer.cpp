/*
 * Turns requests for a page at a given width into background jobs and answers from the cache once
 * they are done. image starts a job and records it as pending; finished moves the result into the
 * cache or the failures and emits pageReady, after which asking again gives the image. The
 * pending, cached and failed sets are changed without a lock, so these methods must all run on one
 * thread.
 */
#include "pagerenderer.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QThread>

PageRenderer::PageRenderer(qint64 cacheBytes, QObject *parent)
    : QObject(parent)
    , m_cache(cacheBytes)
    , m_jobs(new BackgroundJobs(QThread::idealThreadCount(), this))
{
}

// The jobs go first: they call back into this object until they are gone.
PageRenderer::~PageRenderer()
{
    delete m_jobs;
}

QImage PageRenderer::image(const std::shared_ptr<const Ofd::Document> &document, quint64 documentId,
                           int page, int width, Priority priority, QObject *requester)
{
    const PageKey key { documentId, page, width };
    const QImage ready = m_cache.find(key);
    // Failures are kept by document and page, not by width, so a page that failed is not tried
    // again at another zoom until forget clears it.
    if (!ready.isNull() || m_pending.contains(key)
        || m_failures.contains(qMakePair(documentId, page)) || width <= 0 || !document)
        return ready;

    const QSizeF sizeMm = document->pageSizeMm(page);
    if (sizeMm.isEmpty()) {
        m_failures.insert(qMakePair(documentId, page), tr("The page has no size."));
        return QImage();
    }
    // A page 210 mm wide asked for at 1654 pixels gives 1654 * 25.4 / 210, about 200 dpi.
    const qreal dpi = width * 25.4 / sizeMm.width();
    // The job shares ownership of the document, so it stays alive through the render. Only the
    // function the job returns touches this object's members.
    const BackgroundJobs::Id job = m_jobs->start(
        [this, document, key, dpi](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            QString error;
            const QImage image = Ofd::renderPage(*document, key.page, dpi, &error, cancel);
            return [this, key, image, error] { finished(key, image, error); };
        },
        priority, documentId);
    m_pending.insert(key, Pending { job, requester });
    return QImage();
}

QImage PageRenderer::anyWidth(quint64 documentId, int page) const
{
    return m_cache.anyWidth(documentId, page);
}

QString PageRenderer::failure(quint64 documentId, int page) const
{
    return m_failures.value(qMakePair(documentId, page));
}

// Renders that another requester started are left alone, even those of the same document.
void PageRenderer::keepOnly(QObject *requester, const QSet<PageKey> &wanted)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->requester == requester && !wanted.contains(it.key())) {
            m_jobs->cancel(it->job);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void PageRenderer::forget(quint64 documentId)
{
    m_jobs->cancelGroup(documentId);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it.key().document == documentId)
            it = m_pending.erase(it);
        else
            ++it;
    }
    m_cache.removeDocument(documentId);
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (it.key().first == documentId)
            it = m_failures.erase(it);
        else
            ++it;
    }
}

void PageRenderer::cancelAll()
{
    m_jobs->cancelAll();
    m_pending.clear();
}

void PageRenderer::finished(const PageKey &key, const QImage &image, const QString &error)
{
    m_pending.remove(key);
    if (image.isNull())
        m_failures.insert(qMakePair(key.document, key.page),
                          error.isEmpty() ? tr("The page could not be drawn.") : error);
    else
        m_cache.insert(key, image);
    emit pageReady(key.document, key.page, key.width);
}
