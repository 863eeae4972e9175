// Memory with documents open: the resident size of a viewer with all the shared samples open and
// painted; baseline: the bare QMainWindow.

#include "tables.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/viewer.h"
#include "median.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

// A viewer started with every shared sample: its peak and current resident size once each
// document's first page has been painted and its output has been quiet for a second, against
// the bare QMainWindow's. Only the tab in front is painted, so each other document is brought
// to the front the way one can from outside: a later launch with its path.
QVector<Row> measureViewerMemory(const Settings &s)
{
    QStringList samples;
    for (const QFileInfo &file :
         QDir(s.samples).entryInfoList({ QStringLiteral("*.ofd") }, QDir::Files, QDir::Name))
        samples << file.canonicalFilePath();
    if (samples.isEmpty())
        fail(QStringLiteral("no samples in %1").arg(s.samples));
    progress(QStringLiteral("memory, %1 samples: %2 runs").arg(samples.size()).arg(s.runs));
    QByteArrayList argv { s.viewer };
    for (const QString &path : samples)
        argv << QFile::encodeName(path);

    QVector<double> peak, current, barePeak, bareCurrent;
    int failures = 0;
    rotateRounds(s.runs, 0, 2, [&](int, int which, bool) {
        Sandbox box(s.platform, s.display);
        if (which == 0) {
            OutputWatcher out;
            const pid_t pid = spawn({ s.bare, "window" }, box, out.writeEnd(), devNull());
            out.closeWriteEnd();
            if (out.waitFor("shown", 30000)) {
                usleep(300 * 1000);
                barePeak << peakRssKiB(pid);
                bareCurrent << rssKiB(pid);
            }
            stopKilled(pid, box);
            return;
        }
        Primary viewer;
        viewer.pid = spawn(argv, box, devNull(), viewer.output.writeEnd());
        viewer.output.closeWriteEnd();
        // The last document is in front; the later launches start once it is painted.
        bool painted = viewer.output.waitFor(paintedLine(samples.last()), 60000);
        for (const QString &path : samples) {
            const QByteArray line = paintedLine(path);
            if (!painted || viewer.output.text().contains(line))
                continue;
            const pid_t pid
                = spawn({ s.viewer, QFile::encodeName(path) }, box, devNull(), devNull());
            const double deadline = nowMs() + 30000;
            while (!viewer.output.text().contains(line) && nowMs() < deadline)
                viewer.output.readMore(1000);
            painted = viewer.output.text().contains(line);
            if (waitExit(pid, 10000) == -1) {
                kill(pid, SIGKILL);
                waitExit(pid, 5000);
            }
        }
        if (painted) {
            const double start = nowMs();
            while (viewer.output.readMore(1000) && nowMs() - start < 30000) { }
            peak << peakRssKiB(viewer.pid);
            current << rssKiB(viewer.pid);
        } else {
            ++failures;
        }
        stopKilled(viewer.pid, box);
    });
    const QString prefix = QStringLiteral("memory, %1 samples open: ").arg(samples.size());
    Row peakRow = ratioRow(prefix + QStringLiteral("peak RSS"), peak.size(), median(peak),
                           median(barePeak), 0, mib);
    peakRow.verdict = failures ? QStringLiteral("%1 failed runs").arg(failures) : QString();
    Row currentRow = ratioRow(prefix + QStringLiteral("RSS once quiet"), current.size(),
                              median(current), median(bareCurrent), 0, mib);
    currentRow.verdict = QString();
    return { peakRow, currentRow };
}
