// Hand-over: a later launch with one path, start to exit, while the viewer runs; baseline: a
// bare QApplication that ends at once.

#include "tables.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/viewer.h"
#include "median.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The running viewer's own local socket: with one instance running, the only socket in the
// session folder.
QByteArray viewerSocket(const Sandbox &box)
{
    QDirIterator it(box.session(), { QStringLiteral("qtsingleapplication-*") }, QDir::System);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st;
        if (::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            return path;
    }
    return QByteArray();
}

} // namespace

QVector<Row> measureHandOver(const Settings &s)
{
    progress(QStringLiteral("hand-over: %1 runs").arg(s.runs));
    Sandbox box(s.platform, s.display);
    Primary primary;
    if (!startPrimary(s.viewer, box, "/docs/primary.ofd", &primary))
        fail(QStringLiteral("the viewer did not start"));

    // Where a later launch's time goes beyond the bare baseline, in two floors that any
    // hand-over over a local socket pays: the libraries the viewer links that a bare program
    // does not (preloaded into it), and on top of them a plain socket exchange with the running
    // viewer. What a later launch takes beyond the second floor is the launcher's own part.
    const QByteArray viewerDir = QFile::encodeName(QFileInfo(QFile::decodeName(s.viewer)).path());
    const QByteArray ownLibraries
        = viewerDir + "/libextensionsystem.so " + viewerDir + "/libdararere.so";
    const QByteArrayList withLibraries { "LD_PRELOAD=libQt5Network.so.5 " + ownLibraries };
    const QByteArrayList withOwnLibraries { "LD_PRELOAD=" + ownLibraries };
    const QByteArray socket = viewerSocket(box);
    if (socket.isEmpty())
        fail(QStringLiteral("the viewer's local socket was not found"));

    // 0: the bare baseline, 1: the first floor, 2: the second floor, 3: a later launch, 4: a
    // later launch of the viewer to compare with.
    enum { Bare, Libraries, Exchange, Viewer };
    QVector<QByteArray> programs { s.bare, s.bare, s.roundTrip, s.viewer };
    if (!s.otherViewer.isEmpty())
        programs << s.otherViewer;
    QVector<QVector<double>> wall(programs.size()), cpu(programs.size());
    QVector<int> delivered(programs.size(), 0);
    int badExits = 0;
    rotateRounds(s.runs, 3, programs.size(), [&](int round, int which, bool counted) {
        int code = 0;
        double cpuMs = 0, wallMs = 0;
        if (which == Bare) {
            wallMs = timeLaunch({ s.bare, "exit" }, box, &code, &cpuMs);
        } else if (which == Libraries) {
            wallMs = timeLaunch({ s.bare, "exit" }, box, &code, &cpuMs, withLibraries);
        } else {
            const QByteArray path = "/docs/handover-" + QByteArray::number(which) + "-"
                + QByteArray::number(round + 3) + ".ofd";
            wallMs = which == Exchange ? timeLaunch({ programs[which], socket, path }, box, &code,
                                                    &cpuMs, withOwnLibraries)
                                       : timeLaunch({ programs[which], path }, box, &code, &cpuMs);
            // The viewer handles the text after it has acknowledged it; let it finish first.
            const bool arrived = primary.output.waitFor("Core: open request: " + path, 10000);
            if (counted && arrived)
                ++delivered[which];
        }
        if (!counted)
            return;
        wall[which] << wallMs;
        cpu[which] << cpuMs;
        badExits += code != 0;
    });
    stopKilled(primary.pid, box);

    QVector<Row> rows;
    for (int which = Viewer; which < programs.size(); ++which) {
        const QString who = which == Viewer ? QString() : QStringLiteral(", compared viewer");
        Row row = ratioRow(QStringLiteral("hand-over (later launch, 1 path)") + who, s.runs,
                           median(wall[which]), median(wall[Bare]), 1.10, ms);
        if (delivered[which] != s.runs)
            row.verdict += QStringLiteral(" (%1/%2 delivered)").arg(delivered[which]).arg(s.runs);
        if (which == Viewer && badExits)
            row.verdict += QStringLiteral(" (%1 bad exits)").arg(badExits);
        rows << row;
        Row processor = ratioRow(QStringLiteral("  processor time of the same") + who, s.runs,
                                 median(cpu[which]), median(cpu[Bare]), 0, ms);
        processor.verdict = QString();
        rows << processor;
        if (which != Viewer)
            continue;
        Row libraries = ratioRow(QStringLiteral("  floor: bare + the viewer's libraries"), s.runs,
                                 median(wall[Libraries]), median(wall[Bare]), 0, ms);
        libraries.verdict = QString();
        rows << libraries;
        Row exchange = ratioRow(QStringLiteral("  floor: + a plain socket exchange"), s.runs,
                                median(wall[Exchange]), median(wall[Bare]), 0, ms);
        exchange.verdict = delivered[Exchange] == s.runs
            ? QString()
            : QStringLiteral("%1/%2 delivered").arg(delivered[Exchange]).arg(s.runs);
        rows << exchange;
        Row own = ratioRow(QStringLiteral("  later launch vs the second floor"), s.runs,
                           median(wall[Viewer]), median(wall[Exchange]), 0, ms);
        own.verdict = QString();
        rows << own;
    }
    return rows;
}
