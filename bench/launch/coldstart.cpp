// Cold start: a first launch with the reference core plugin, start until the X server maps its
// main window; baseline: a bare QMainWindow, start until mapped (needs an X display: the mapping
// is the moment the window can first be seen). Memory: peak resident size of the running viewer;
// baseline: the bare QMainWindow.

#include "tables.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/viewer.h"
#include "harness/xwatcher.h"
#include "median.h"

#include <unistd.h>

// Cold start and memory need a window that is really shown: under an X server.
QVector<Row> measureColdStartAndMemory(const Settings &s)
{
    QVector<Row> rows;
#ifdef BENCH_WITH_XCB
    XWatcher x;
    if (s.platform == "xcb" && x.open(s.display)) {
        progress(QStringLiteral("cold start and memory: %1 runs").arg(s.runs));
        Sandbox box(s.platform, s.display);
        // 0: the bare window, 1: the bare window with the core plugin's widgets and icon, 2: the
        // viewer, 3: the viewer to compare with.
        QVector<QByteArray> programs { s.bare, s.bare, s.viewer };
        if (!s.otherViewer.isEmpty())
            programs << s.otherViewer;
        QVector<QVector<double>> startMs(programs.size()), kib(programs.size()),
            cpuMs(programs.size());
        int failures = 0;
        // Start until mapped, the main thread's processor time by then, the peak resident size
        // once it has settled, then a close as from the window manager, so that the viewer ends
        // through its normal teardown.
        auto once = [&](const QByteArrayList &argv, double *ms, double *cpu, double *peak) {
            const double start = nowMs();
            const pid_t pid = spawn(argv, box, devNull(), devNull());
            return shownThenClosed(x, box, pid, start, ms, peak, cpu);
        };
        // The first round fills the caches and creates the user's folders.
        rotateRounds(s.runs, 1, programs.size(), [&](int round, int which, bool counted) {
            double ms = 0, cpu = 0, peak = 0;
            const QByteArray path = "/docs/cold-" + QByteArray::number(round + 1) + ".ofd";
            const QByteArrayList argv = which == 0 ? QByteArrayList { s.bare, "window" }
                : which == 1                       ? QByteArrayList { s.bare, "widgets", path }
                                                   : QByteArrayList { programs[which], path };
            if (!once(argv, &ms, &cpu, &peak)) {
                failures += counted;
                return;
            }
            if (!counted)
                return;
            startMs[which] << ms;
            cpuMs[which] << cpu;
            kib[which] << peak;
        });
        QVector<Row> rows;
        for (int which = 2; which < programs.size(); ++which) {
            const QString who = which == 2 ? QString() : QStringLiteral(", compared viewer");
            Row start = ratioRow(QStringLiteral("cold start (until window mapped)") + who,
                                 startMs[which].size(), median(startMs[which]), median(startMs[0]),
                                 1.30, ms);
            if (failures)
                start.verdict += QStringLiteral(" (%1 failed runs)").arg(failures);
            Row cpu = ratioRow(QStringLiteral("  main thread's processor time by then") + who,
                               cpuMs[which].size(), median(cpuMs[which]), median(cpuMs[0]), 0, ms);
            cpu.verdict = QString();
            Row memory = ratioRow(QStringLiteral("memory (peak RSS, running viewer)") + who,
                                  kib[which].size(), median(kib[which]), median(kib[0]), 0, mib);
            memory.verdict = QString();
            // Against a window with the same widgets the ratio is the launcher's own share.
            Row own = ratioRow(
                QStringLiteral("  cold start vs a bare window with the same widgets and icon")
                    + who,
                startMs[which].size(), median(startMs[which]), median(startMs[1]), 0, ms);
            own.verdict = QString();
            rows << start << cpu << own << memory;
        }
        return rows;
    }
#endif
    // Without an X server nothing is shown; only memory is measured, on the offscreen platform.
    progress(QStringLiteral("memory (no X display): %1 runs").arg(s.runs));
    Sandbox box(s.platform, s.display);
    QVector<double> viewerKiB, bareKiB;
    for (int i = 0; i < s.runs; ++i) {
        Primary viewer;
        if (startPrimary(s.viewer, box, "/docs/memory.ofd", &viewer)) {
            usleep(300 * 1000);
            viewerKiB << peakRssKiB(viewer.pid);
        }
        stopKilled(viewer.pid, box);
        OutputWatcher out;
        const pid_t pid = spawn({ s.bare, "window" }, box, out.writeEnd(), devNull());
        out.closeWriteEnd();
        if (out.waitFor("shown", 30000)) {
            usleep(300 * 1000);
            bareKiB << peakRssKiB(pid);
        }
        stopKilled(pid, box);
    }
    rows << skippedRow(QStringLiteral("cold start"),
                       QStringLiteral("skipped: needs an X display (Xvfb)"));
    Row memory = ratioRow(QStringLiteral("memory (peak RSS, offscreen)"), viewerKiB.size(),
                          median(viewerKiB), median(bareKiB), 0, mib);
    memory.verdict = QString();
    rows << memory;
    return rows;
}
