// Launch cost: the launcher with a core plugin that only shows a bare QMainWindow (its own
// share), with the reference core plugin, and --compare-viewer, in the same rounds as bare Qt
// baselines: a later launch start to exit (baseline: a bare QApplication that ends at once);
// cold start until mapped, the running instance's peak resident size, and crash recovery (the
// instance killed, the next launch until mapped), each against a bare QMainWindow started until
// mapped; bursts with none running against as many bare QApplications at once.

#include "launchcost.h"

#include "tables.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/viewer.h"
#include "median.h"

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

QVector<Contender> launchContenders(const Settings &s)
{
    QVector<Contender> contenders { { QStringLiteral("bare-window plugin"), s.bareCore },
                                    { QStringLiteral("reference plugin"), s.viewer } };
    if (!s.otherViewer.isEmpty())
        contenders << Contender { QStringLiteral("compared launcher"), s.otherViewer };
    return contenders;
}

} // namespace

QVector<Row> measureLaunchCost(const Settings &s, bool withBursts)
{
    const QVector<Contender> contenders = launchContenders(s);
    QVector<Row> rows = measureCostHandOver(s, contenders);
    rows << measureCostWindows(s, contenders);
    rows << measureCostMemory(s, contenders);
    if (withBursts)
        rows << measureCostBurst(s, contenders);
    return rows;
}

// A later launch, start to exit, while an instance of the same launcher runs, against a bare
// QApplication that ends at once.
QVector<Row> measureCostHandOver(const Settings &s, const QVector<Contender> &contenders)
{
    progress(QStringLiteral("launch cost, hand-over: %1 runs").arg(s.runs));
    const int n = contenders.size();
    Sandbox bareBox(s.platform, s.display);
    std::vector<std::unique_ptr<Sandbox>> boxes;
    std::vector<std::unique_ptr<Primary>> primaries;
    for (const Contender &c : contenders) {
        boxes.push_back(std::make_unique<Sandbox>(s.platform, s.display));
        primaries.push_back(std::make_unique<Primary>());
        if (!startPrimary(c.program, *boxes.back(), "/docs/primary.ofd", primaries.back().get()))
            fail(QStringLiteral("%1 did not start").arg(c.name));
    }
    QVector<QVector<double>> wall(n + 1);
    QVector<int> delivered(n, 0), badExits(n, 0);
    rotateRounds(s.runs, 3, n + 1, [&](int round, int which, bool counted) {
        int code = 0;
        double cpuMs = 0;
        if (which == 0) {
            const double ms = timeLaunch({ s.bare, "exit" }, bareBox, &code, &cpuMs);
            if (counted)
                wall[0] << ms;
            return;
        }
        const int c = which - 1;
        const QByteArray path = "/docs/cost-" + QByteArray::number(round + 3) + ".ofd";
        const double ms = timeLaunch({ contenders[c].program, path }, *boxes[c], &code, &cpuMs);
        // The viewer handles the text after it has acknowledged it; let it finish first.
        const bool arrived = primaries[c]->output.waitFor("Core: open request: " + path, 10000);
        if (!counted)
            return;
        wall[which] << ms;
        delivered[c] += arrived;
        badExits[c] += code != 0;
    });
    for (int c = 0; c < n; ++c)
        stopKilled(primaries[c]->pid, *boxes[c]);

    QVector<Row> rows;
    for (int c = 0; c < n; ++c) {
        Row row
            = ratioRow(QStringLiteral("later launch, start to exit (%1)").arg(contenders[c].name),
                       s.runs, median(wall[c + 1]), median(wall[0]), 1.15, ms);
        if (delivered[c] != s.runs)
            row.verdict += QStringLiteral(" (%1/%2 delivered)").arg(delivered[c]).arg(s.runs);
        if (badExits[c])
            row.verdict += QStringLiteral(" (%1 bad exits)").arg(badExits[c]);
        rows << row;
    }
    return rows;
}

// A resident size against the bare window's; the goal is what the launcher adds to it.
Row addedMemoryRow(const QString &figure, const QVector<double> &kib,
                   const QVector<double> &bareKiB, bool withGoal)
{
    Row row = ratioRow(figure, kib.size(), median(kib), median(bareKiB), 0, mib);
    const double addedMiB = (median(kib) - median(bareKiB)) / 1024;
    row.verdict = QStringLiteral("%1%2 MiB")
                      .arg(addedMiB >= 0 ? QStringLiteral("+") : QString())
                      .arg(addedMiB, 0, 'f', 1);
    if (withGoal)
        row.verdict += addedMiB <= 1.5 ? QStringLiteral(", met (goal <= +1.5 MiB)")
                                       : QStringLiteral(", MISSED (goal <= +1.5 MiB)");
    return row;
}

// The running instance's peak resident size on the offscreen platform, where no display
// server's libraries weigh in: settled 300 ms after its first request (the bare window: after
// it was shown), against the bare window's, in the same rounds.
QVector<Row> measureCostMemory(const Settings &s, const QVector<Contender> &contenders)
{
    progress(QStringLiteral("launch cost, memory (offscreen): %1 runs").arg(s.runs));
    const int n = contenders.size();
    QVector<QVector<double>> peak(n + 1);
    QVector<int> failures(n + 1, 0);
    rotateRounds(s.runs, 1, n + 1, [&](int, int which, bool counted) {
        Sandbox box("offscreen", QByteArray());
        // Its output is read until it ends: a closed pipe would end it at its next line.
        Primary primary;
        bool started = false;
        if (which == 0) {
            primary.pid = spawn({ s.bare, "window" }, box, primary.output.writeEnd(), devNull());
            primary.output.closeWriteEnd();
            started = primary.output.waitFor("shown", 30000);
        } else {
            started
                = startPrimary(contenders[which - 1].program, box, "/docs/memory.ofd", &primary);
        }
        const pid_t pid = primary.pid;
        double kib = 0;
        if (started) {
            usleep(300 * 1000);
            kib = peakRssKiB(pid);
        }
        stopKilled(pid, box);
        if (!counted)
            return;
        if (!started || kib <= 0)
            ++failures[which];
        else
            peak[which] << kib;
    });
    QVector<Row> rows;
    for (int c = 1; c <= n; ++c) {
        Row row
            = addedMemoryRow(QStringLiteral("peak RSS, offscreen (%1)").arg(contenders[c - 1].name),
                             peak[c], peak[0], c == 1);
        if (failures[c])
            row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures[c]);
        rows << row;
    }
    return rows;
}
