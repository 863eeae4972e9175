// Stress (only with --only stress): cold bursts repeated for --stress-seconds; launches still
// alive after a burst's time-out, with what they wait in, and texts lost.

#include "tables.h"

#include "harness/burstrun.h"
#include "harness/process.h"
#include "harness/settings.h"

// Cold bursts, one after another, for a stretch of time: a launch that hangs (a wait that
// never ends) shows up only now and then, and only under load. Every launch still alive after
// the burst's time-out is reported with what it waits in.
QVector<Row> measureStress(const Settings &s)
{
    progress(
        QStringLiteral("stress: cold bursts of %1 for %2 s").arg(s.burstSize).arg(s.stressSeconds));
    const double start = nowMs();
    int runs = 0, runsWithStrays = 0, strays = 0, runsWithLoss = 0, lost = 0;
    while (runs == 0 || nowMs() - start < s.stressSeconds * 1000.0) {
        const BurstResult r = burstOnce(s, false, s.viewer);
        ++runs;
        if (r.instancesLeft > 1) {
            ++runsWithStrays;
            strays += r.instancesLeft - 1;
            progress(QStringLiteral("  run %1: %2 launches still alive after the time-out")
                         .arg(runs)
                         .arg(r.instancesLeft - 1));
        }
        if (r.delivered != s.burstSize) {
            ++runsWithLoss;
            lost += s.burstSize - r.delivered;
        }
    }
    const QString prefix = QStringLiteral("stress, cold bursts of %1: ").arg(s.burstSize);
    Row stray { prefix + QStringLiteral("launches left running"),
                runs,
                QStringLiteral("%1 in %2 runs").arg(strays).arg(runsWithStrays),
                QStringLiteral("0"),
                0,
                0,
                strays ? QStringLiteral("MISSED") : QStringLiteral("met") };
    Row loss { prefix + QStringLiteral("texts lost"),
               runs,
               QStringLiteral("%1 in %2 runs").arg(lost).arg(runsWithLoss),
               QStringLiteral("0"),
               0,
               0,
               lost ? QStringLiteral("MISSED") : QStringLiteral("met") };
    return { stray, loss };
}
