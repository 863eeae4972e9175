// First page: the viewer on the shared real samples. A later launch with the invoice while the
// viewer runs with no document, start until its first page is painted (baseline: the bare
// QApplication); and a fresh viewer started with it, likewise (baseline: the bare QMainWindow
// until mapped; needs an X display).

#include "tables.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/viewer.h"
#include "harness/xwatcher.h"
#include "median.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The document of the first-page rows: a one-page invoice, as most documents opened are.
QString invoicePath(const Settings &s)
{
    const QString path = QFileInfo(s.samples + QStringLiteral("/01-invoice-vat-zhejiang-2020.ofd"))
                             .canonicalFilePath();
    if (path.isEmpty())
        fail(QStringLiteral("the invoice sample is missing from %1").arg(s.samples));
    return path;
}

// The goals of the first-page rows are times, not ratios: the verdict names the goal.
void timeGoal(Row *row, double value, double goalMs)
{
    row->verdict
        = QStringLiteral("%1 (goal <= %2)")
              .arg(value <= goalMs ? QStringLiteral("met") : QStringLiteral("MISSED"), ms(goalMs));
}

} // namespace

// A later launch with a document that is not open yet, while the viewer runs with none: start
// until the viewer has painted the document's first page. A path that is already open only
// brings its tab to the front, so each round opens a copy of the invoice under a new name.
QVector<Row> measureFirstPageLaterLaunch(const Settings &s)
{
    progress(QStringLiteral("first page, later launch: %1 runs").arg(s.runs));
    const QString invoice = invoicePath(s);
    Sandbox box(s.platform, s.display);
#ifdef BENCH_WITH_XCB
    XWatcher x;
    const bool watched = s.platform == "xcb" && x.open(s.display);
#endif
    Primary primary;
    primary.pid = spawn({ s.viewer }, box, devNull(), primary.output.writeEnd());
    primary.output.closeWriteEnd();
    if (!primary.output.waitFor("Core: open request: ", 30000))
        fail(QStringLiteral("the viewer did not start"));
#ifdef BENCH_WITH_XCB
    // Its window is on the screen before the first round, as a user's running viewer is.
    double mapped = 0;
    if (watched && !x.waitForMap(primary.pid, 30000, &mapped))
        fail(QStringLiteral("the viewer's window was not mapped"));
#endif

    // 0: the bare QApplication of the hand-over rows, 1: a later launch with a new document.
    QVector<double> bare, firstPage, exited;
    int failures = 0;
    rotateRounds(s.runs, 2, 2, [&](int round, int which, bool counted) {
        int code = 0;
        if (which == 0) {
            double cpuMs = 0;
            const double wallMs = timeLaunch({ s.bare, "exit" }, box, &code, &cpuMs);
            if (counted && code == 0)
                bare << wallMs;
            return;
        }
        const QString copy = box.docs() + QStringLiteral("/round-%1.ofd").arg(round + 2);
        if (!QFile::copy(invoice, copy))
            fail(QStringLiteral("cannot copy the invoice to %1").arg(copy));
        const QString path = QFileInfo(copy).canonicalFilePath();
        const QByteArray line = paintedLine(path);
        const double start = nowMs();
        const pid_t pid = spawn({ s.viewer, QFile::encodeName(path) }, box, devNull(), devNull());
        // The launch's exit and the viewer's line, each timed when it happens, in either order.
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        double paintedAt = 0, endedAt = 0;
        code = -1;
        while ((!paintedAt || !endedAt) && nowMs() - start < 30000) {
            int status = 0;
            if (!endedAt && waitpid(pid, &status, WNOHANG) == pid) {
                endedAt = nowMs();
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (!paintedAt && primary.output.waitFor(line, 0))
                paintedAt = nowMs();
            pollfd p[2] = { { endedAt ? -1 : pidfd, POLLIN, 0 },
                            { paintedAt ? -1 : primary.output.readEnd(), POLLIN, 0 } };
            if (!paintedAt || !endedAt)
                poll(p, 2, pidfd >= 0 ? 100 : 1);
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (!endedAt) {
            // Not stopKilled: the session's objects belong to the running viewer.
            kill(pid, SIGKILL);
            waitExit(pid, 5000);
        }
        if (!counted)
            return;
        if (!paintedAt || code != 0) {
            ++failures;
            return;
        }
        firstPage << paintedAt - start;
        exited << endedAt - start;
    });
    stopKilled(primary.pid, box);

    Row row = ratioRow(QStringLiteral("first page, later launch (viewer running, no document)"),
                       firstPage.size(), median(firstPage), median(bare), 0, ms);
    timeGoal(&row, median(firstPage), 150);
    if (failures)
        row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures);
    // The same launches' own start to exit: what the hand-over takes of the time above.
    Row handOver = ratioRow(QStringLiteral("  the same later launches, start to exit"),
                            exited.size(), median(exited), median(bare), 0, ms);
    handOver.verdict = QString();
    return { row, handOver };
}

// A fresh viewer with the invoice, start until its first page is painted, against the bare
// QMainWindow's start until mapped, in the same rounds. Each process gets a sandbox of its own,
// so each viewer starts as the first instance, and each is closed and reaped in its round.
QVector<Row> measureFirstPageColdStart(const Settings &s)
{
#ifdef BENCH_WITH_XCB
    XWatcher x;
    if (s.platform == "xcb" && x.open(s.display)) {
        progress(QStringLiteral("first page, cold start: %1 runs").arg(s.runs));
        const QString invoice = invoicePath(s);
        QVector<double> bare, firstPage;
        int failures = 0;
        // The first round fills the caches.
        rotateRounds(s.runs, 1, 2, [&](int, int which, bool counted) {
            Sandbox box(s.platform, s.display);
            OutputWatcher output;
            const double start = nowMs();
            double at = 0;
            xcb_window_t window = 0;
            pid_t pid = -1;
            if (which == 0) {
                pid = spawn({ s.bare, "window" }, box, devNull(), devNull());
                window = x.waitForMap(pid, 30000, &at);
            } else {
                pid = spawn({ s.viewer, QFile::encodeName(invoice) }, box, devNull(),
                            output.writeEnd());
                output.closeWriteEnd();
                if (output.waitFor(paintedLine(invoice), 30000))
                    at = nowMs();
                // Mapped long before: this only finds the window to close.
                double mapped = 0;
                window = x.waitForMap(pid, 5000, &mapped);
            }
            // Closed as from the window manager, so that it ends through its normal teardown.
            int code = -1;
            if (window) {
                x.close(window);
                code = waitExit(pid, 10000);
            }
            if (code == -1)
                stopKilled(pid, box);
            if (!counted)
                return;
            if (!at || !window || code != 0) {
                ++failures;
                return;
            }
            (which == 0 ? bare : firstPage) << at - start;
        });
        Row row = ratioRow(QStringLiteral("first page, cold start (viewer started with it)"),
                           firstPage.size(), median(firstPage), median(bare), 0, ms);
        timeGoal(&row, median(firstPage), 400);
        if (failures)
            row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures);
        return { row };
    }
#endif
    Q_UNUSED(s)
    return { skippedRow(QStringLiteral("first page, cold start"),
                        QStringLiteral("skipped: needs an X display (Xvfb)")) };
}
