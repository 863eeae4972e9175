// The viewer's background jobs: a cancelled job never calls back and a running one is told to
// stop; destroying the jobs stops what runs instead of waiting for it to end; one group (a
// document) never takes every thread, and a freed thread goes by priority, then to the group
// with the fewest jobs running.

#include "backgroundjobs.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Long enough that a job nobody stops outlives every bound below many times over; short
// enough that a broken build still ends.
const int SafetyMs = 30000;

// Jobs that wait, each until it is released or cancelled, and what they did.
class Gate
{
public:
    // A job that records its start and waits; its callback counts as delivered.
    BackgroundJobs::Work job(const QString &name)
    {
        return [this, name](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            {
                std::lock_guard<std::mutex> locker(m_mutex);
                m_started.append(name);
                m_running += 1;
                m_mostRunning = qMax(m_mostRunning, m_running);
            }
            QElapsedTimer waited;
            waited.start();
            while (!Ofd::cancelled(cancel) && !isReleased(name) && waited.elapsed() < SafetyMs)
                QThread::msleep(1);
            std::lock_guard<std::mutex> locker(m_mutex);
            m_running -= 1;
            if (Ofd::cancelled(cancel))
                m_sawCancel.append(name);
            return [this, name] { delivered.append(name); };
        };
    }

    void release(const QString &name)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_released.append(name);
    }
    QStringList started() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_started;
    }
    QStringList sawCancel() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_sawCancel;
    }
    int mostRunning() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_mostRunning;
    }

    // On the jobs' own thread only.
    QStringList delivered;

private:
    bool isReleased(const QString &name) const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_released.contains(name);
    }

    mutable std::mutex m_mutex;
    QStringList m_started;
    QStringList m_released;
    QStringList m_sawCancel;
    int m_running = 0;
    int m_mostRunning = 0;
};

// Waits without running the event loop, so that no callback is delivered meanwhile.
bool WaitWithoutEvents(const std::function<bool()> &condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > SafetyMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

class tst_BackgroundJobs : public QObject
{
    Q_OBJECT

private slots:
    void finishedJobsCallBackOnTheirThread();
    void cancelledJobsNeverCallBack_data();
    void cancelledJobsNeverCallBack();
    void cancellingAGroupLeavesTheOthers();
    void destroyingStopsRunningJobs_data();
    void destroyingStopsRunningJobs();
    void oneGroupLeavesAThreadToOthers_data();
    void oneGroupLeavesAThreadToOthers();
    void freedThreadGoesByPriorityThenFewestRunning();
};

void tst_BackgroundJobs::finishedJobsCallBackOnTheirThread()
{
    BackgroundJobs jobs(2);
    QThread *workerThread = nullptr;
    QThread *callbackThread = nullptr;
    jobs.start(
        [&](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            workerThread = QThread::currentThread();
            const bool cancelled = Ofd::cancelled(cancel);
            return [&, cancelled] {
                QVERIFY(!cancelled);
                callbackThread = QThread::currentThread();
            };
        },
        0, 1);
    QTRY_VERIFY(callbackThread);
    QCOMPARE(callbackThread, QThread::currentThread());
    QVERIFY(workerThread != QThread::currentThread());
    QCOMPARE(jobs.pendingCount(), 0);
}

void tst_BackgroundJobs::cancelledJobsNeverCallBack_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("queued behind others") << "queued";
    QTest::newRow("running") << "running";
    QTest::newRow("finished, its callback not yet run") << "finished";
}

void tst_BackgroundJobs::cancelledJobsNeverCallBack()
{
    QFETCH(QString, state);
    Gate gate;
    BackgroundJobs jobs(2);
    // Two other documents hold both threads while the job waits in the queue.
    if (state == QLatin1String("queued")) {
        jobs.start(gate.job(QStringLiteral("a")), 0, 1);
        jobs.start(gate.job(QStringLiteral("b")), 0, 2);
        QVERIFY(WaitWithoutEvents([&] { return gate.started().size() == 2; }));
    }
    const BackgroundJobs::Id id = jobs.start(gate.job(QStringLiteral("target")), 0, 3);
    if (state == QLatin1String("running")) {
        QVERIFY(WaitWithoutEvents([&] { return gate.started().contains("target"); }));
    } else if (state == QLatin1String("finished")) {
        gate.release(QStringLiteral("target"));
        QVERIFY(WaitWithoutEvents([&] { return jobs.runningCount() == 0; }));
    }

    QVERIFY(jobs.cancel(id));
    gate.release(QStringLiteral("a"));
    gate.release(QStringLiteral("b"));
    // The job is gone once it has ended, or when its callback would have come.
    QTRY_VERIFY(!jobs.cancel(id));
    QTRY_COMPARE(gate.delivered.size(), state == QLatin1String("queued") ? 2 : 0);
    QCOMPARE(jobs.pendingCount(), 0);
    QVERIFY(!gate.delivered.contains("target"));
    QCOMPARE(gate.started().contains("target"), state != QLatin1String("queued"));
    // A running job learns it through its flag.
    QCOMPARE(gate.sawCancel().contains("target"), state == QLatin1String("running"));
}

void tst_BackgroundJobs::cancellingAGroupLeavesTheOthers()
{
    Gate gate;
    BackgroundJobs jobs(4); // three of a group run at once
    for (const char *name : { "a1", "a2", "a3", "a4" })
        jobs.start(gate.job(QLatin1String(name)), 0, 1);
    jobs.start(gate.job(QStringLiteral("b1")), 0, 2);
    QVERIFY(WaitWithoutEvents([&] { return gate.started().size() == 4; }));
    QCOMPARE(jobs.runningCount(1), 3);
    QCOMPARE(jobs.pendingCount(), 5);

    jobs.cancelGroup(1);
    QTRY_COMPARE(jobs.runningCount(1), 0);
    QCOMPARE(gate.sawCancel().size(), 3);
    // The queued one never started; the other group's job runs on and delivers.
    QVERIFY(!gate.started().contains("a4"));
    QCOMPARE(jobs.runningCount(2), 1);
    gate.release(QStringLiteral("b1"));
    QTRY_COMPARE(gate.delivered, QStringList { "b1" });
    QCOMPARE(jobs.pendingCount(), 0);
}

void tst_BackgroundJobs::destroyingStopsRunningJobs_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("groups");
    QTest::newRow("2 threads, one document") << 2 << 1;
    QTest::newRow("2 threads, two documents") << 2 << 2;
    QTest::newRow("6 threads, three documents") << 6 << 3;
}

// As when the window goes with slow documents in it: every thread busy, more work queued.
void tst_BackgroundJobs::destroyingStopsRunningJobs()
{
    QFETCH(int, threads);
    QFETCH(int, groups);
    Gate gate;
    auto jobs = std::make_unique<BackgroundJobs>(threads);
    for (int i = 0; i < 3 * threads; ++i)
        jobs->start(gate.job(QString::number(i)), 0, 1 + i % groups);
    const int running = qMin(threads, groups * jobs->groupShare());
    QVERIFY(WaitWithoutEvents([&] { return gate.started().size() == running; }));

    QElapsedTimer destroying;
    destroying.start();
    jobs.reset();
    // Without the flags this would wait for SafetyMs.
    QVERIFY2(destroying.elapsed() < 3000, qPrintable(QString::number(destroying.elapsed())));
    QCOMPARE(gate.sawCancel().size(), running);
    QCOMPARE(gate.started().size(), running);
    QCoreApplication::processEvents();
    QCOMPARE(gate.delivered, QStringList());
}

void tst_BackgroundJobs::oneGroupLeavesAThreadToOthers_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("share");
    QTest::newRow("2 threads") << 2 << 1;
    QTest::newRow("3 threads") << 3 << 2;
    QTest::newRow("5 threads") << 5 << 4;
}

void tst_BackgroundJobs::oneGroupLeavesAThreadToOthers()
{
    QFETCH(int, threads);
    QFETCH(int, share);
    Gate gate;
    BackgroundJobs jobs(threads);
    QCOMPARE(jobs.groupShare(), share);
    // A slow document asks for far more than there are threads.
    for (int i = 0; i < 4 * threads; ++i)
        jobs.start(gate.job(QStringLiteral("slow %1").arg(i)), 2, 1);
    QVERIFY(WaitWithoutEvents([&] { return gate.started().size() == share; }));
    QCOMPARE(jobs.runningCount(1), share);

    // Another document's job, even of a lower priority, starts while those still run.
    jobs.start(gate.job(QStringLiteral("other")), 0, 2);
    QVERIFY(WaitWithoutEvents([&] { return gate.started().contains("other"); }));
    QCOMPARE(jobs.runningCount(1), share);

    // As the slow ones end, the next of theirs take their places, never more at once.
    for (int i = 0; i < 2 * share; ++i)
        gate.release(QStringLiteral("slow %1").arg(i));
    QTRY_COMPARE(gate.delivered.size(), 2 * share);
    QCOMPARE(jobs.runningCount(1), share);
    QCOMPARE(gate.mostRunning(), share + 1);
    jobs.cancelAll();
    QTRY_COMPARE(jobs.pendingCount(), 0);
}

void tst_BackgroundJobs::freedThreadGoesByPriorityThenFewestRunning()
{
    Gate gate;
    BackgroundJobs jobs(3); // two of a group at once
    for (const char *name : { "a1", "a2", "b1" })
        jobs.start(gate.job(QLatin1String(name)), 1, *name == 'a' ? 1 : 2);
    QVERIFY(WaitWithoutEvents([&] { return gate.started().size() == 3; }));
    // Every thread busy; these wait, in this order.
    jobs.start(gate.job(QStringLiteral("low c")), 0, 3);
    jobs.start(gate.job(QStringLiteral("a3")), 1, 1);
    jobs.start(gate.job(QStringLiteral("b2")), 1, 2);
    jobs.start(gate.job(QStringLiteral("c")), 1, 3);

    struct Step
    {
        const char *release;
        const char *next;
    };
    // a1's end leaves a with one running, b with one and c with none: c goes. b1's end leaves
    // b with none: b2 goes, before a3 that came first. c's end: a3, of the higher priority,
    // before the other c job, though a has one running and c none. The low one comes last.
    const Step steps[] = { { "a1", "c" }, { "b1", "b2" }, { "c", "a3" }, { "a2", "low c" } };
    int started = 3;
    for (const Step &step : steps) {
        gate.release(QLatin1String(step.release));
        QVERIFY(WaitWithoutEvents([&] { return gate.started().size() == started + 1; }));
        QCOMPARE(gate.started().last(), QLatin1String(step.next));
        ++started;
    }
    jobs.cancelAll();
    QTRY_COMPARE(jobs.pendingCount(), 0);
}

QTEST_GUILESS_MAIN(tst_BackgroundJobs)
#include "tst_backgroundjobs.moc"
