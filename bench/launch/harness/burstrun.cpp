/*
 * Runs one burst in its own sandbox and reports what came of it. The launches are released
 * together, then a polling loop reaps those that have ended and recounts the texts in the viewer's
 * log, until both counts are complete or time runs out. What still runs then is counted as
 * instances left, and only afterwards stopped, so the cleanup cannot alter the result.
 */
#include "burstrun.h"

#include "process.h"
#include "sandbox.h"
#include "settings.h"
#include "viewer.h"

#include "systemvobjects.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <csignal>

namespace {

// Distinct burst indexes that reached the viewer's log.
int deliveredBurstTexts(const Sandbox &box)
{
    QFile log(box.logFile());
    // A log that cannot be opened counts as nothing delivered yet; the polling loop simply asks
    // again.
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression request(
        QStringLiteral("Core: open request: /docs/burst-(\\d+)\\.ofd"));
    // A set, so that a text logged twice counts once. The running instance's own /docs/primary.ofd
    // does not match the pattern.
    QSet<int> seen;
    auto it = request.globalMatch(QString::fromUtf8(log.readAll()));
    while (it.hasNext())
        seen.insert(it.next().captured(1).toInt());
    return seen.size();
}

} // namespace

BurstResult burstOnce(const Settings &s, bool withPrimary, const QByteArray &viewer)
{
    Sandbox box(s.platform, s.display);
    Primary primary;
    if (withPrimary && !startPrimary(viewer, box, "/docs/primary.ofd", &primary))
        fail(QStringLiteral("the viewer did not start"));

    QVector<QByteArrayList> argvs;
    for (int k = 0; k < s.burstSize; ++k)
        argvs << QByteArrayList { viewer, "/docs/burst-" + QByteArray::number(k) + ".ofd" };
    double start = 0;
    // children[k] belongs to argvs[k]; the report below relies on the shared index.
    const QVector<pid_t> children = startAtOnce(argvs, box, &start);

    BurstResult result;
    QVector<bool> ended(children.size(), false);
    int endedCount = 0;
    double lastEnd = start;
    double lastChange = start;
    // Without a running instance one launch has to stay as the instance: of 20 launches 19 should
    // end, with an instance all 20.
    const int expectedEnds = withPrimary ? s.burstSize : s.burstSize - 1;
    for (;;) {
        for (int k = 0; k < children.size(); ++k) {
            if (ended[k])
                continue;
            double at = 0, cpu = 0;
            // A timeout of 0 only looks: -1 means still running. A launch killed by a signal gives
            // -2 and so counts as a bad exit.
            const int code = waitExit(children[k], 0, &at, &cpu);
            if (code == -1)
                continue;
            result.cpuMs += cpu;
            ended[k] = true;
            ++endedCount;
            lastEnd = lastChange = at;
            result.badExits += code != 0;
        }
        result.delivered = deliveredBurstTexts(box);
        if (result.delivered != s.burstSize || endedCount < expectedEnds) {
            const double now = nowMs();
            // Give up once nothing has changed for a while: texts that are lost stay lost.
            if (now - lastChange > 30000 || now - start > 180000)
                break;
            // Ends are timed when this loop notices them, so the pause also bounds how finely
            // wallMs can resolve.
            usleep(5000);
            continue;
        }
        break;
    }
    result.wallMs = lastEnd - start;
    result.instancesLeft = (withPrimary && waitExit(primary.pid, 0) == -1) ? 1 : 0;
    for (int k = 0; k < children.size(); ++k) {
        if (!ended[k])
            ++result.instancesLeft;
    }
    // More than one left is a fault worth a look before the processes go: what each waits in.
    if (result.instancesLeft > 1) {
        for (int k = 0; k < children.size(); ++k) {
            if (ended[k])
                continue;
            QFile wchan(QStringLiteral("/proc/%1/wchan").arg(children[k]));
            wchan.open(QIODevice::ReadOnly);
            progress(QStringLiteral("  still running: pid %1 (%2) in %3, %4 ms of processor time")
                         .arg(children[k])
                         .arg(QString::fromLatin1(argvs[k].value(1)))
                         .arg(QString::fromLatin1(wchan.readAll()))
                         .arg(mainThreadCpuMs(children[k]), 0, 'f', 0));
        }
    }
    for (int k = 0; k < children.size(); ++k) {
        if (!ended[k])
            stopKilled(children[k], box);
    }
    if (withPrimary)
        stopKilled(primary.pid, box);
    // stopKilled does this too, but it is not called when no process was left to stop.
    RemoveSystemVObjects(box.session());
    return result;
}
