#include "launchcost.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/xwatcher.h"
#include "median.h"

#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

// Cold start until the window is mapped, the running instance's peak resident size, and crash
// recovery (the running instance killed, the next launch until its window is mapped), against
// a bare QMainWindow started until mapped, in the same rounds.
QVector<Row> measureCostWindows(const Settings &s, const QVector<Contender> &contenders)
{
#ifdef BENCH_WITH_XCB
    XWatcher x;
    if (s.platform == "xcb" && x.open(s.display)) {
        progress(
            QStringLiteral("launch cost, cold start, memory, crash recovery: %1 runs").arg(s.runs));
        const int n = contenders.size();
        Sandbox bareBox(s.platform, s.display);
        std::vector<std::unique_ptr<Sandbox>> boxes;
        for (int c = 0; c < n; ++c)
            boxes.push_back(std::make_unique<Sandbox>(s.platform, s.display));
        // Started until mapped; the peak resident size once it has settled; closed as from the
        // window manager, so that it ends through its normal teardown.
        auto shown = [&](const Sandbox &box, double start, pid_t pid, double *ms, double *peakKiB) {
            return shownThenClosed(x, box, pid, start, ms, peakKiB);
        };
        // 0: the bare window; 1..n: each contender's cold start; n+1..2n: its crash recovery.
        QVector<QVector<double>> startMs(2 * n + 1), peak(2 * n + 1);
        QVector<int> failures(2 * n + 1, 0);
        // The first round fills the caches and creates the user's folders.
        rotateRounds(s.runs, 1, 2 * n + 1, [&](int round, int which, bool counted) {
            double ms = 0, kib = 0;
            bool ok = false;
            const QByteArray path = "/docs/cost-" + QByteArray::number(round + 1) + ".ofd";
            if (which == 0) {
                const double start = nowMs();
                const QByteArrayList argv { s.bare, "window" };
                ok = shown(bareBox, start, spawn(argv, bareBox, devNull(), devNull()), &ms, &kib);
            } else if (which <= n) {
                const Sandbox &box = *boxes[which - 1];
                const QByteArrayList argv { contenders[which - 1].program, path };
                const double start = nowMs();
                ok = shown(box, start, spawn(argv, box, devNull(), devNull()), &ms, &kib);
            } else {
                // The running instance dies without any clean-up; the next launch must find it
                // gone and become the instance itself.
                const Sandbox &box = *boxes[which - n - 1];
                const QByteArray program = contenders[which - n - 1].program;
                const pid_t victim
                    = spawn({ program, "/docs/killed.ofd" }, box, devNull(), devNull());
                double mapped = 0;
                if (x.waitForMap(victim, 30000, &mapped)) {
                    kill(victim, SIGKILL);
                    waitExit(victim, 5000);
                    const QByteArrayList argv { program, path };
                    const double start = nowMs();
                    ok = shown(box, start, spawn(argv, box, devNull(), devNull()), &ms, &kib);
                } else {
                    stopKilled(victim, box);
                }
            }
            if (!counted)
                return;
            if (!ok) {
                ++failures[which];
                return;
            }
            startMs[which] << ms;
            peak[which] << kib;
        });

        auto withFailures = [&](Row row, int which) {
            if (failures[which])
                row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures[which]);
            return row;
        };
        QVector<Row> rows;
        for (int c = 1; c <= n; ++c)
            rows << withFailures(
                ratioRow(QStringLiteral("cold start until mapped (%1)").arg(contenders[c - 1].name),
                         startMs[c].size(), median(startMs[c]), median(startMs[0]), 1.10, ms),
                c);
        for (int c = 1; c <= n; ++c)
            rows << withFailures(
                ratioRow(
                    QStringLiteral("crash recovery until mapped (%1)").arg(contenders[c - 1].name),
                    startMs[n + c].size(), median(startMs[n + c]), median(startMs[0]), 1.20, ms),
                n + c);
        for (int c = 1; c <= n; ++c) {
            rows << withFailures(
                addedMemoryRow(QStringLiteral("peak RSS on X (%1)").arg(contenders[c - 1].name),
                               peak[c], peak[0], false),
                c);
        }
        return rows;
    }
#endif
    Q_UNUSED(s)
    Q_UNUSED(contenders)
    return { skippedRow(QStringLiteral("cold start, memory, crash recovery"),
                        QStringLiteral("skipped: needs an X display (Xvfb)")) };
}
