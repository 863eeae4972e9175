// Bursts: N launches released at the same moment, with no instance running and with one
// running: instances left, texts that reached the viewer's log, and the time until the last
// launch that ends has ended.

#include "tables.h"

#include "harness/burstrun.h"
#include "harness/process.h"
#include "harness/settings.h"
#include "median.h"

#include <algorithm>

// Runs the burst s.burstRuns times and folds the results into four rows: instances left, texts
// delivered, wall time and processor time. Each run gets a fresh sandbox inside burstOnce, so no
// state carries over between runs. burstRuns must be at least 1, because the extremes below are
// dereferenced without a check for an empty vector.
QVector<Row> measureBurst(const Settings &s, bool withPrimary)
{
    const QString kind
        = withPrimary ? QStringLiteral("instance running") : QStringLiteral("no instance running");
    progress(
        QStringLiteral("burst of %1, %2: %3 runs").arg(s.burstSize).arg(kind).arg(s.burstRuns));
    QVector<double> walls, cpus;
    QVector<int> lefts, delivered;
    int badExits = 0;
    for (int i = 0; i < s.burstRuns; ++i) {
        const BurstResult r = burstOnce(s, withPrimary, s.viewer);
        walls << r.wallMs;
        cpus << r.cpuMs;
        lefts << r.instancesLeft;
        delivered << r.delivered;
        // Summed over all runs, unlike the other values, which are kept per run.
        badExits += r.badExits;
    }
    const int worstLeft = *std::max_element(lefts.begin(), lefts.end());
    const int bestLeft = *std::min_element(lefts.begin(), lefts.end());
    const int worstDelivered = *std::min_element(delivered.begin(), delivered.end());
    // Counts runs, not texts: a run that lost five texts adds one here, just like a run that lost
    // one.
    const int runsWithLoss = int(
        std::count_if(delivered.begin(), delivered.end(), [&](int d) { return d != s.burstSize; }));
    const QString prefix = QStringLiteral("burst %1, %2: ").arg(s.burstSize).arg(kind);
    // The goal is exactly one instance in each run, so zero misses it as well. Runs that left 1, 1
    // and 2 show "1..2" and MISSED; equal runs show a single number.
    Row left { prefix + QStringLiteral("instances left"),
               s.burstRuns,
               bestLeft == worstLeft ? QString::number(worstLeft)
                                     : QStringLiteral("%1..%2").arg(bestLeft).arg(worstLeft),
               QStringLiteral("1"),
               0,
               0,
               bestLeft == 1 && worstLeft == 1 ? QStringLiteral("met") : QStringLiteral("MISSED") };
    // With a burst of 20 and runs that delivered 20, 20 and 18, this reads "18 of 20", goal "20 of
    // 20", MISSED in 1 runs. One arg call fills both %1 of the goal.
    Row texts { prefix + QStringLiteral("texts delivered (worst run)"),
                s.burstRuns,
                QStringLiteral("%1 of %2").arg(worstDelivered).arg(s.burstSize),
                QStringLiteral("%1 of %1").arg(s.burstSize),
                0,
                0,
                runsWithLoss ? QStringLiteral("MISSED in %1 runs").arg(runsWithLoss)
                             : QStringLiteral("met") };
    // No goal here, so the verdict column carries the slowest run beside the median.
    Row wall { prefix + QStringLiteral("wall time to last exit"),
               s.burstRuns,
               ms(median(walls)),
               QStringLiteral("-"),
               0,
               0,
               QStringLiteral("max %1").arg(ms(*std::max_element(walls.begin(), walls.end()))) };
    if (badExits)
        wall.verdict += QStringLiteral(", %1 non-zero exits").arg(badExits);
    Row cpu { prefix + QStringLiteral("processor time, all ended launches"),
              s.burstRuns,
              ms(median(cpus)),
              QStringLiteral("-"),
              0,
              0,
              QString() };
    return { left, texts, wall, cpu };
}
