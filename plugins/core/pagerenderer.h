#pragma once

#include "backgroundjobs.h"
#include "pagecache.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

namespace Ofd {
class Document;
}

// Renders pages in the background for every view of the window and keeps the results in one
// bounded cache. A view asks for what it shows; what it no longer shows is taken back, queued
// or running, so scrolling and zooming never leave stale work behind. Each document gets a
// share of the threads, so one whose pages are slow to draw leaves room for the others.
class PageRenderer : public QObject
{
    Q_OBJECT
public:
    enum Priority { Thumbnail = 0, Nearby = 1, Visible = 2 };

    explicit PageRenderer(qint64 cacheBytes, QObject *parent = nullptr);
    ~PageRenderer() override;

    // The page at this width if it is ready; otherwise a null image, and a render is queued
    // for requester (once: asking again only raises nothing).
    QImage image(const std::shared_ptr<const Ofd::Document> &document, quint64 documentId, int page,
                 int width, Priority priority, QObject *requester);
    // The widest ready image of the page, for a stand-in.
    QImage anyWidth(quint64 documentId, int page) const;
    // Why the page could not be rendered at all; empty when it could (or has not been tried).
    QString failure(quint64 documentId, int page) const;
    // Takes back the requester's renders that are not in wanted, stopping those that run.
    void keepOnly(QObject *requester, const QSet<PageKey> &wanted);
    // A document was closed: its renders are taken back or stopped and its images dropped.
    void forget(quint64 documentId);
    // The window is going: every render is taken back or stopped, without waiting.
    void cancelAll();

    const PageCache &cache() const { return m_cache; }
    // Renders asked for and not yet ready.
    int pendingRenders() const { return m_pending.size(); }
    // Renders queued or running on the threads, stopped ones that have not ended yet included.
    int busyRenders() const { return m_jobs->pendingCount(); }
    // Renders of the document running on the threads.
    int runningRenders(quint64 documentId) const { return m_jobs->runningCount(documentId); }

signals:
    void pageReady(quint64 documentId, int page, int width);

private:
    struct Pending
    {
        BackgroundJobs::Id job = 0;
        QObject *requester = nullptr;
    };
    void finished(const PageKey &key, const QImage &image, const QString &error);

    PageCache m_cache;
    QHash<PageKey, Pending> m_pending;
    QHash<QPair<quint64, int>, QString> m_failures;
    BackgroundJobs *m_jobs;
};
