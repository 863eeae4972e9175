#include "backgroundjobs.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>

class BackgroundJobs::Job : public QRunnable
{
public:
    Job(BackgroundJobs *owner, Id id, Work work)
        : id(id)
        , m_work(std::move(work))
    {
        // The pool would delete a finished job on its own thread, running this library's code
        // at a moment nobody waits for; the owner deletes it instead.
        setAutoDelete(false);
        // Published with release: the pool hands the job over through Qt's own lock, which
        // ThreadSanitizer cannot see.
        m_owner.store(owner, std::memory_order_release);
    }

    void run() override
    {
        BackgroundJobs *owner = m_owner.load(std::memory_order_acquire);
        std::function<void()> done;
        if (owner->beginRun(this))
            done = m_work();
        owner->endRun(this, std::move(done));
    }

    const Id id;

private:
    std::atomic<BackgroundJobs *> m_owner { nullptr };
    Work m_work;
};

BackgroundJobs::BackgroundJobs(QObject *parent)
    : QObject(parent)
{
}

BackgroundJobs::~BackgroundJobs()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    std::unique_lock<std::mutex> locker(m_mutex);
    m_stopping = true;
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        // A job the pool has already picked up runs, sees m_stopping and skips its work.
        if (pool->tryTake(it.value()))
            it = m_queued.erase(it);
        else
            ++it;
    }
    m_idle.wait(locker, [this] { return m_running == 0 && m_queued.isEmpty(); });
    locker.unlock();
    // Callbacks still waiting in the event queue never run; their jobs go with this object.
    QCoreApplication::removePostedEvents(this);
    qDeleteAll(m_all);
}

BackgroundJobs::Id BackgroundJobs::start(Work work, int priority)
{
    std::unique_lock<std::mutex> locker(m_mutex);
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
    std::lock_guard<std::mutex> locker(m_mutex);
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
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_queued.size() + m_running;
}

bool BackgroundJobs::beginRun(Job *job)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_queued.remove(job->id);
    ++m_running;
    return !m_stopping;
}

void BackgroundJobs::endRun(Job *job, std::function<void()> done)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (!m_stopping) {
        QMetaObject::invokeMethod(
            this, [this, job, done = std::move(done)] { deliver(job, done); },
            Qt::QueuedConnection);
    }
    --m_running;
    m_idle.notify_all();
}

void BackgroundJobs::deliver(Job *job, const std::function<void()> &done)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_all.remove(job);
    }
    delete job;
    if (done)
        done();
}
