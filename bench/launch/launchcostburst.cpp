#include "launchcost.h"

#include "harness/burstrun.h"
#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "median.h"

#include <algorithm>
#include <csignal>

// Bursts of launches released at the same moment with no instance running, wall time until the
// last one that ends has ended, against the same number of bare QApplications that end at once.
// On the offscreen platform: with an X server, 64 clients connecting at once measure mostly the
// server's queue, and swing from run to run.
QVector<Row> measureCostBurst(const Settings &xs, const QVector<Contender> &contenders)
{
    Settings s = xs;
    s.platform = "offscreen";
    s.display.clear();
    progress(
        QStringLiteral("launch cost, bursts of %1: %2 runs").arg(s.burstSize).arg(s.burstRuns));
    const int n = contenders.size();
    QVector<QVector<double>> walls(n + 1);
    QVector<int> worstLeft(n, 0), worstDelivered(n, s.burstSize);
    rotateRounds(s.burstRuns, 0, n + 1, [&](int, int which, bool) {
        if (which > 0) {
            const BurstResult r = burstOnce(s, false, contenders[which - 1].program);
            walls[which] << r.wallMs;
            worstLeft[which - 1] = std::max(worstLeft[which - 1], r.instancesLeft);
            worstDelivered[which - 1] = std::min(worstDelivered[which - 1], r.delivered);
            return;
        }
        Sandbox box(s.platform, s.display);
        const QVector<QByteArrayList> argvs(s.burstSize, QByteArrayList { s.bare, "exit" });
        double start = 0;
        const QVector<pid_t> children = startAtOnce(argvs, box, &start);
        double lastEnd = start;
        for (pid_t pid : children) {
            double at = 0;
            if (waitExit(pid, 60000, &at) == -1) {
                kill(pid, SIGKILL);
                waitExit(pid, 5000);
            }
            lastEnd = std::max(lastEnd, at);
        }
        walls[0] << lastEnd - start;
    });
    QVector<Row> rows;
    for (int c = 0; c < n; ++c) {
        Row row = ratioRow(QStringLiteral("burst of %1 offscreen, to last exit (%2)")
                               .arg(s.burstSize)
                               .arg(contenders[c].name),
                           s.burstRuns, median(walls[c + 1]), median(walls[0]), 1.05, ms);
        const double lo
            = *std::min_element(walls[c + 1].begin(), walls[c + 1].end()) / median(walls[0]);
        const double hi
            = *std::max_element(walls[c + 1].begin(), walls[c + 1].end()) / median(walls[0]);
        row.verdict += QStringLiteral(" (runs x%1..x%2").arg(lo, 0, 'f', 2).arg(hi, 0, 'f', 2);
        if (worstLeft[c] != 1 || worstDelivered[c] != s.burstSize)
            row.verdict += QStringLiteral("; worst run: %1 instances, %2 of %3 delivered")
                               .arg(worstLeft[c])
                               .arg(worstDelivered[c])
                               .arg(s.burstSize);
        row.verdict += QLatin1Char(')');
        rows << row;
    }
    return rows;
}
