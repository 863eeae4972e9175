// Measures the launcher against plain Qt programs started the same way in the same run, and
// prints one table. Every figure is the median of its runs; every process gets a home, temporary
// folder and runtime folder of its own, so a run never meets the user's running viewer.
//
// Each table is measured in a file of its own beside this one (launchcost, handover, coldstart,
// firstpage, viewermemory, burst, stress, locking); harness/ holds what they share: starting and
// timing processes, sandboxes, the viewer's output, the X server's windows, and the table rows.

#include "tables.h"

#include "harness/process.h"
#include "harness/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

// Turns the command line and the environment into one Settings object, checks it, then runs the
// selected measurements one after another. Each takes the same settings and returns its rows,
// which are collected and printed as a single table at the end. The order of the calls fixes the
// order of the table, whatever order --only lists the names in.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Launcher start-up and hand-over benchmarks"));
    parser.addHelpOption();
    // The default paths are macros set at build time, so the program runs without arguments; an
    // option replaces one path for this run.
    const QCommandLineOption viewerOption(QStringLiteral("viewer"),
                                          QStringLiteral("The launcher executable."),
                                          QStringLiteral("path"), QStringLiteral(BENCH_VIEWER));
    const QCommandLineOption bareOption(QStringLiteral("bare"),
                                        QStringLiteral("The baseline program."),
                                        QStringLiteral("path"), QStringLiteral(BENCH_BARE));
    const QCommandLineOption lockingOption(QStringLiteral("locking"),
                                           QStringLiteral("The locking benchmark program."),
                                           QStringLiteral("path"), QStringLiteral(BENCH_LOCKING));
    const QCommandLineOption samplesOption(
        QStringLiteral("samples"), QStringLiteral("The folder of real OFD samples."),
        QStringLiteral("path"), QStringLiteral(BENCH_OFD_SAMPLES));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Runs per figure (at least 20)."),
                                        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption burstRunsOption(QStringLiteral("burst-runs"),
                                             QStringLiteral("Runs of each burst."),
                                             QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption burstSizeOption(QStringLiteral("burst-size"),
                                             QStringLiteral("Launches in one burst."),
                                             QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption stressOption(
        QStringLiteral("stress-seconds"),
        QStringLiteral("How long the stress row repeats cold bursts (--only stress)."),
        QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption onlyOption(
        QStringLiteral("only"),
        QStringLiteral(
            "Comma-separated subset: launchcost (or launchcost-quick, without its "
            "bursts), handover, coldstart, viewer (or viewer-warm, viewer-cold, "
            "viewer-memory), burst (or burst-cold, burst-warm), locking; stress and history only "
            "when named."),
        QStringLiteral("list"));
    const QCommandLineOption bareCoreOption(
        QStringLiteral("bare-core-viewer"),
        QStringLiteral("The launcher beside a core plugin that only shows a bare window."),
        QStringLiteral("path"), QStringLiteral(BENCH_BARE_CORE_VIEWER));
    // No default: without this option the path stays empty, and no second launcher is measured.
    const QCommandLineOption compareOption(
        QStringLiteral("compare-viewer"),
        QStringLiteral("A second launcher executable, measured in the same rounds for launch "
                       "cost, hand-over and cold start (e.g. a build before a change)."),
        QStringLiteral("path"));
    const QCommandLineOption platformOption(
        QStringLiteral("platform"),
        QStringLiteral("Qt platform for every process: xcb (the default with a DISPLAY) or "
                       "offscreen."),
        QStringLiteral("name"));
    parser.addOptions({ viewerOption, bareOption, lockingOption, samplesOption, runsOption,
                        burstRunsOption, burstSizeOption, stressOption, onlyOption, platformOption,
                        compareOption, bareCoreOption });
    // Needs the application object and the options registered above. It ends the program itself on
    // --help or an unknown option.
    parser.process(app);

    Settings s;
    // Programs to start are kept as bytes in the file system's encoding, ready for an argument
    // list. The locking and samples paths stay QString because they are used through Qt's file
    // classes.
    s.viewer = QFile::encodeName(parser.value(viewerOption));
    s.bare = QFile::encodeName(parser.value(bareOption));
    s.roundTrip = QByteArrayLiteral(BENCH_ROUNDTRIP);
    s.otherViewer = QFile::encodeName(parser.value(compareOption));
    s.bareCore = QFile::encodeName(parser.value(bareCoreOption));
    s.locking = parser.value(lockingOption);
    s.samples = parser.value(samplesOption);
    // Text that is not a number becomes 0, which the check on the counts below rejects.
    s.runs = parser.value(runsOption).toInt();
    s.burstRuns = parser.value(burstRunsOption).toInt();
    s.burstSize = parser.value(burstSizeOption).toInt();
    // Not range-checked: the stress loop makes its first burst before the time matters, so 0 means
    // exactly one burst.
    s.stressSeconds = parser.value(stressOption).toInt();
    s.display = qgetenv("DISPLAY");
    s.platform = s.display.isEmpty() ? QByteArray("offscreen") : QByteArray("xcb");
    if (parser.isSet(platformOption))
        s.platform = parser.value(platformOption).toLatin1();
    // Tested after the override, since the default picks xcb only with a display. Just an explicit
    // --platform xcb can end up here without one.
    if (s.platform == "xcb" && s.display.isEmpty())
        fail(QStringLiteral("the xcb platform needs a DISPLAY"));
    // The medians and the extremes over the runs need at least one value. A burst needs two
    // launches: with no instance running, one stays as the instance and only the others are
    // expected to end.
    if (s.runs < 1 || s.burstRuns < 1 || s.burstSize < 2)
        fail(QStringLiteral("bad run counts"));
    // Empty parts are dropped, so without --only the list is empty rather than holding one empty
    // name; wanted() relies on this to select everything.
    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    auto wanted
        = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    QVector<Row> rows;
    // The second argument decides about the bursts. Without --only, or with "launchcost", it is
    // true; with "launchcost-quick" alone it is false. Naming both measures once, with bursts.
    if (wanted("launchcost") || only.contains(QLatin1String("launchcost-quick")))
        rows << measureLaunchCost(s, wanted("launchcost"));
    if (wanted("handover"))
        rows << measureHandOver(s);
    if (wanted("coldstart"))
        rows << measureColdStartAndMemory(s);
    // The group name selects all three viewer measurements, a longer name just its own. With
    // "viewer-warm,viewer-cold" the memory one is left out.
    if (wanted("viewer") || wanted("viewer-warm"))
        rows << measureFirstPageLaterLaunch(s);
    if (wanted("viewer") || wanted("viewer-cold"))
        rows << measureFirstPageColdStart(s);
    if (wanted("viewer") || wanted("viewer-memory"))
        rows << measureViewerMemory(s);
    // False starts the burst with no instance running, true with one already there.
    if (wanted("burst") || wanted("burst-cold"))
        rows << measureBurst(s, false);
    if (wanted("burst") || wanted("burst-warm"))
        rows << measureBurst(s, true);
    if (wanted("locking"))
        rows << measureLocking(s);
    // Asks the list directly instead of wanted(), which is true for an empty list and would add
    // this to every default run.
    if (only.contains(QLatin1String("stress")))
        rows << measureStress(s);
    if (only.contains(QLatin1String("history")))
        rows << measureHistory(s);
    printTable(rows, s);
    // Missed goals show only in the table's result column; the exit code stays 0, so a script has
    // to read the table.
    return 0;
}
