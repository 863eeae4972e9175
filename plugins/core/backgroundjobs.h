#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <mutex>

// Work that the plugin hands to the global thread pool. The plugin's code must not run once
// its library is unloaded, so this object takes back every job no thread has started and waits
// for the running ones when it is destroyed. A job's callback runs on this object's thread, and
// never after this object is gone.
class BackgroundJobs : public QObject
{
    Q_OBJECT
public:
    using Id = quint64;
    // Runs on a pool thread; what it returns runs afterwards on this object's thread.
    using Work = std::function<std::function<void()>()>;

    explicit BackgroundJobs(QObject *parent = nullptr);
    ~BackgroundJobs() override;

    // Higher priorities leave the queue first.
    Id start(Work work, int priority);
    // Takes a job back if no thread has started it; true when it will not run.
    bool cancel(Id id);
    // Jobs queued or running.
    int pendingCount() const;

private:
    class Job;
    bool beginRun(Job *job);
    void endRun(Job *job, std::function<void()> done);
    void deliver(Job *job, const std::function<void()> &done);

    // Standard ones, whose order ThreadSanitizer follows (it cannot see into Qt's).
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    QHash<Id, Job *> m_queued;
    QSet<Job *> m_all;
    int m_running = 0;
    bool m_stopping = false;
    Id m_nextId = 1;
};
