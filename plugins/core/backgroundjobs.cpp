#include "backgroundjobs.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>

class BackgroundJobs::Job : public QRunnable
{
public:
    Job(BackgroundJobs *owner, Id id, Work work)
        : id(id)
        , m_owner(owner)
        , m_work(std::move(work))
    {
        // The pool would delete a finished job on its own thread, running this library's code
        // at a moment nobody waits for; the owner deletes it instead.
        setAutoDelete(false);
    }

    void run() override
    {
        std::function<void()> done;
        if (m_owner->beginRun(this))
            done = m_work();
        m_owner->endRun(this, std::move(done));
    }

    const Id id;

private:
    BackgroundJobs *m_owner;
    Work m_work;
};

BackgroundJobs::BackgroundJobs(QObject *parent)
    : QObject(parent)
{
}

BackgroundJobs::~BackgroundJobs()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QMutexLocker locker(&m_mutex);
    m_stopping = true;
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        // A job the pool has already picked up runs, sees m_stopping and skips its work.
        if (pool->tryTake(it.value()))
            it = m_queued.erase(it);
        else
            ++it;
    }
    while (m_running > 0 || !m_queued.isEmpty())
        m_idle.wait(&m_mutex);
    locker.unlock();
    // Callbacks still waiting in the event queue never run; their jobs go with this object.
    QCoreApplication::removePostedEvents(this);
    qDeleteAll(m_all);
}

BackgroundJobs::Id BackgroundJobs::start(Work work, int priority)
{
    QMutexLocker locker(&m_mutex);
    const Id id = m_nextId++;
    auto *job = new Job(this, id, std::move(work));
    m_queued.insert(id, job);
    m_all.insert(job);
    locker.unlock();
    QThreadPool::globalInstance()->start(job, priority);
    return id;
}

bool BackgroundJobs::cancel(Id id)
{
    QMutexLocker locker(&m_mutex);
    Job *job = m_queued.value(id);
    if (!job || !QThreadPool::globalInstance()->tryTake(job))
        return false;
    m_queued.remove(id);
    m_all.remove(job);
    delete job;
    return true;
}

int BackgroundJobs::pendingCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_queued.size() + m_running;
}

bool BackgroundJobs::beginRun(Job *job)
{
    QMutexLocker locker(&m_mutex);
    m_queued.remove(job->id);
    ++m_running;
    return !m_stopping;
}

void BackgroundJobs::endRun(Job *job, std::function<void()> done)
{
    QMutexLocker locker(&m_mutex);
    if (!m_stopping) {
        QMetaObject::invokeMethod(
            this, [this, job, done = std::move(done)] { deliver(job, done); },
            Qt::QueuedConnection);
    }
    --m_running;
    m_idle.wakeAll();
}

void BackgroundJobs::deliver(Job *job, const std::function<void()> &done)
{
    {
        QMutexLocker locker(&m_mutex);
        m_all.remove(job);
    }
    delete job;
    if (done)
        done();
}
