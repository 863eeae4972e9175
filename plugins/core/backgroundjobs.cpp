#include "backgroundjobs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>

#include <atomic>

class BackgroundJobs::Job : public QRunnable
{
public:
    Job(BackgroundJobs *owner, Id id, Group group, int priority, Work work)
        : id(id)
        , group(group)
        , priority(priority)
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
        if (!Ofd::cancelled(&cancelled))
            done = m_work(&cancelled);
        // What the work holds (a document, say) goes now, not when the callback has run.
        m_work = nullptr;
        owner->finish(this, std::move(done));
    }

    const Id id;
    const Group group;
    const int priority;
    Ofd::CancelFlag cancelled { false };
    std::function<void()> done; // under the owner's mutex

private:
    std::atomic<BackgroundJobs *> m_owner { nullptr };
    Work m_work;
};

BackgroundJobs::BackgroundJobs(int threads, QObject *parent)
    : QObject(parent)
    , m_threads(qMax(2, threads))
{
    m_pool.setMaxThreadCount(m_threads);
}

BackgroundJobs::~BackgroundJobs()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_stopping = true;
    for (Job *job : m_jobs)
        cancelLocked(job);
    // The running jobs see their flags at the engine's next object.
    m_idle.wait(locker, [this] { return m_running == 0; });
    locker.unlock();
    // Callbacks still to be delivered never run; their jobs go with this object.
    QCoreApplication::removePostedEvents(this);
    qDeleteAll(m_jobs);
}

BackgroundJobs::Id BackgroundJobs::start(Work work, int priority, Group group)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const Id id = m_nextId++;
    auto *job = new Job(this, id, group, priority, std::move(work));
    m_jobs.insert(id, job);
    m_queue.append(job);
    dispatchLocked();
    return id;
}

bool BackgroundJobs::cancel(Id id)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    Job *job = m_jobs.value(id);
    if (!job)
        return false;
    cancelLocked(job);
    return true;
}

void BackgroundJobs::cancelGroup(Group group)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const QList<Job *> jobs = m_jobs.values();
    for (Job *job : jobs) {
        if (job->group == group)
            cancelLocked(job);
    }
}

void BackgroundJobs::cancelAll()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const QList<Job *> jobs = m_jobs.values();
    for (Job *job : jobs)
        cancelLocked(job);
}

int BackgroundJobs::pendingCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_queue.size() + m_running;
}

int BackgroundJobs::runningCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_running;
}

int BackgroundJobs::runningCount(Group group) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_runningPerGroup.value(group);
}

// A queued job is taken back at once; a running or finished one keeps its entry until it is
// delivered, which then drops its callback.
void BackgroundJobs::cancelLocked(Job *job)
{
    job->cancelled.store(true, std::memory_order_relaxed);
    const int queued = m_queue.indexOf(job);
    if (queued < 0 || m_stopping)
        return;
    m_queue.remove(queued);
    m_jobs.remove(job->id);
    delete job;
}

void BackgroundJobs::dispatchLocked()
{
    while (!m_stopping && m_running < m_threads) {
        const int share = groupShare();
        int best = -1;
        int bestRunning = 0;
        for (int i = 0; i < m_queue.size(); ++i) {
            const Job *job = m_queue[i];
            const int running = m_runningPerGroup.value(job->group);
            if (running >= share)
                continue;
            // Earlier jobs win ties: the queue keeps the order they came in.
            if (best < 0 || job->priority > m_queue[best]->priority
                || (job->priority == m_queue[best]->priority && running < bestRunning)) {
                best = i;
                bestRunning = running;
            }
        }
        if (best < 0)
            return;
        Job *job = m_queue.takeAt(best);
        ++m_running;
        ++m_runningPerGroup[job->group];
        m_pool.start(job);
    }
}

void BackgroundJobs::finish(Job *job, std::function<void()> done)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    --m_running;
    if (--m_runningPerGroup[job->group] == 0)
        m_runningPerGroup.remove(job->group);
    if (!m_stopping) {
        job->done = std::move(done);
        // One queued call delivers everything finished by then. Called by name so that the
        // call is made by Qt alone, with nothing of this thread's in it.
        if (m_finished.isEmpty())
            QMetaObject::invokeMethod(this, "deliverFinished", Qt::QueuedConnection);
        m_finished.append(job);
        dispatchLocked();
    }
    m_idle.notify_all();
}

void BackgroundJobs::deliverFinished()
{
    QVector<Job *> finished;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        finished.swap(m_finished);
    }
    // Each in turn: a callback may cancel a job whose callback comes later in the list, or
    // even end this object, which then deletes the jobs still listed.
    const QPointer<BackgroundJobs> alive(this);
    for (Job *job : qAsConst(finished)) {
        if (!alive)
            return;
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_jobs.remove(job->id);
            if (!Ofd::cancelled(&job->cancelled))
                done = std::move(job->done);
        }
        delete job;
        if (done)
            done();
    }
}
