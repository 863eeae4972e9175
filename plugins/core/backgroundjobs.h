#pragma once

#include "ofd/cancel.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>

// Work that the plugin runs off the GUI thread, on threads of its own, so that nothing else in
// the process can hold it up. A job belongs to a group (a document): one group runs at most
// groupShare() jobs at once, so a slow document never takes every thread; a thread that frees
// up goes to the highest priority first, then to the group with the fewest jobs running.
//
// Every job has a cancel flag that its work hands to the engine. Cancelling takes a queued job
// back and tells a running one to stop; either way its callback never runs. The plugin's code
// must not run once its library is unloaded, so the destructor cancels everything and waits for
// the running jobs, which stop at the engine's next object. A callback runs on this object's
// thread, and never after this object is gone.
class BackgroundJobs : public QObject
{
    Q_OBJECT
public:
    using Id = quint64;
    using Group = quint64;
    // Runs on a worker thread; what it returns runs afterwards on this object's thread.
    using Work = std::function<std::function<void()>(const Ofd::CancelFlag *cancel)>;

    // At most threads jobs (at least two) run at once.
    explicit BackgroundJobs(int threads, QObject *parent = nullptr);
    ~BackgroundJobs() override;

    // Higher priorities leave the queue first.
    Id start(Work work, int priority, Group group = 0);
    // False when the job is unknown: its callback has run already.
    bool cancel(Id id);
    void cancelGroup(Group group);
    void cancelAll();

    // Jobs queued or running, cancelled ones still running included.
    int pendingCount() const;
    int runningCount() const;
    int runningCount(Group group) const;
    int threadCount() const { return m_threads; }
    // The most jobs of one group that run at once: all threads but one.
    int groupShare() const { return qMax(1, m_threads - 1); }

private slots:
    void deliverFinished();

private:
    class Job;
    void dispatchLocked();
    void cancelLocked(Job *job);
    void finish(Job *job, std::function<void()> done);

    const int m_threads;
    QThreadPool m_pool;
    // Standard ones, whose order ThreadSanitizer follows (it cannot see into Qt's).
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    QHash<Id, Job *> m_jobs; // every job not yet delivered or taken back
    QVector<Job *> m_queue; // in the order they came
    QVector<Job *> m_finished; // ran, to be delivered on this object's thread
    QHash<Group, int> m_runningPerGroup;
    int m_running = 0;
    bool m_stopping = false;
    Id m_nextId = 1;
};
