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

// Renders pages on the global thread pool for every view of the window and keeps the results
// in one bounded cache. A view asks for what it shows; what it no longer shows and has not
// started rendering is taken back, so scrolling and zooming never queue up stale work.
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
    // Takes back the requester's queued renders that are not in wanted.
    void keepOnly(QObject *requester, const QSet<PageKey> &wanted);
    // A document was closed: its queued renders are taken back and its images dropped; a
    // render already running finishes into nothing.
    void forget(quint64 documentId);

    const PageCache &cache() const { return m_cache; }
    int pendingRenders() const { return m_pending.size(); }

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
    QSet<quint64> m_forgotten;
    BackgroundJobs *m_jobs;
};
