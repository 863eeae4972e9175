#include "launcherinstallation.h"
#include "launchermain.h"
#include "pluginmanager.h"
#include "pluginspec.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using ExtensionSystem::PluginManager;

namespace {

const QString Arguments[] = { QStringLiteral("first arg"), QStringLiteral("\u00fcn\u00ef") };

// The state letter /proc gives a process ('T' once it is stopped).
char ProcessState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the command name, which is in parentheses and may hold blanks.
    const int end = line.lastIndexOf(')');
    return end < 0 || line.size() < end + 3 ? 0 : line.at(end + 2);
}

QStringList DriverArguments()
{
    return QStringList(std::begin(Arguments), std::end(Arguments));
}

} // namespace

class tst_LauncherMain : public QObject
{
    Q_OBJECT

private slots:
    void widenedThreadCount_data();
    void widenedThreadCount();
    void startUp_data();
    void startUp();
    void laterLaunchOnlyForwards();
    void laterLaunchFromAnotherFolder();
    void laterLaunchDuringFatalBox();
    void terminationSignalEndsCleanly_data();
    void terminationSignalEndsCleanly();
    void launchWithoutDisplay_data();
    void launchWithoutDisplay();
    void laterLaunchToStoppedViewer_data();
    void laterLaunchToStoppedViewer();
    void translatedErrorBox_data();
    void translatedErrorBox();
};

void tst_LauncherMain::widenedThreadCount_data()
{
    QTest::addColumn<int>("defaultCount");
    QTest::addColumn<int>("widened");
    QTest::newRow("1") << 1 << 4;
    QTest::newRow("2") << 2 << 4;
    QTest::newRow("3") << 3 << 6;
    QTest::newRow("8") << 8 << 16;
    QTest::newRow("0") << 0 << 4;
}

void tst_LauncherMain::widenedThreadCount()
{
    QFETCH(int, defaultCount);
    QFETCH(int, widened);
    QCOMPARE(WidenedThreadCount(defaultCount), widened);
}

void tst_LauncherMain::startUp_data()
{
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");

    const QString coreInitialize
        = QStringLiteral("1 info Core: Initialize|%DRIVER%|") + DriverArguments().join('|');
    const QString threads = QStringLiteral("1 info Core: thread pool %THREADS%");
    const QStringList coreAndAlpha { QStringLiteral("Core"), QStringLiteral("Alpha") };

    // The updater is opened last; the driver then closes the windows, which ends the loop.
    QTest::newRow("normal run") << coreAndAlpha << QStringList() << QString()
                                << QStringList { threads,
                                                 coreInitialize,
                                                 "1 info Alpha: Initialize",
                                                 "1 info Core: SetMainContext %APPDIR% 0",
                                                 "1 info Core: MainWindow",
                                                 "1 url %URL%",
                                                 "1 info Alpha: AboutToShutdown",
                                                 "1 info Core: AboutToShutdown",
                                                 "1 info Core: application quits",
                                                 "1 info Alpha: destroyed",
                                                 "1 info Core: destroyed",
                                                 "0 exit 0" }
                                << 0;

    QTest::newRow("no core description")
        << QStringList { QStringLiteral("Alpha") } << QStringList() << QString()
        << QStringList { "1 box vadirurazeva\nFailed to load core: Could not find "
                         "'Core.pluginspec' in %SEARCHPATHS%",
                         "0 exit 1" }
        << 1;
    QTest::newRow("core disabled")
        << coreAndAlpha << QStringList { QStringLiteral("Core") } << QString()
        << QStringList { "1 box vadirurazeva\nFailed to load core: CorePlugin is disabled",
                         "0 exit 1" }
        << 1;
    QTest::newRow("core description in error")
        << QStringList { QStringLiteral("Core:broken"), QStringLiteral("Alpha") } << QStringList()
        << QString()
        << QStringList { "1 box vadirurazeva\nFailed to load core: %COREERROR%", "0 exit 1" } << 1;

    QTest::newRow("other plugin fails")
        << coreAndAlpha << QStringList() << QStringLiteral("Alpha")
        << QStringList { threads,
                         coreInitialize,
                         "1 info Alpha: Initialize",
                         "1 info Alpha: destroyed",
                         "1 box vadirurazeva\nAlpha\nInitialize failed: Alpha was told to fail\n\n",
                         "1 info Core: SetMainContext %APPDIR% 0",
                         "1 info Core: MainWindow",
                         "1 url %URL%",
                         "1 info Core: AboutToShutdown",
                         "1 info Core: application quits",
                         "1 info Core: destroyed",
                         "0 exit 0" }
        << 0;

    // No core object means no window ever: after the report the viewer ends, without the
    // updater or the event loop, as it does without a core plugin.
    // A damaged core library is reported with the loader's own words, then the same end.
    QTest::newRow("core library damaged")
        << QStringList { QStringLiteral("Core:damaged"), QStringLiteral("Alpha") } << QStringList()
        << QString()
        << QStringList { "1 info Alpha: Initialize",
                         "1 box vadirurazeva\nCore\nCannot load the library: %LOADERROR%\n\n",
                         "1 info Alpha: AboutToShutdown", "1 info Alpha: destroyed", "0 exit 1" }
        << 1;
    QTest::newRow("core object missing")
        << coreAndAlpha << QStringList() << QStringLiteral("Core")
        << QStringList { threads,
                         coreInitialize,
                         "1 info Core: destroyed",
                         "1 info Alpha: Initialize",
                         "1 box vadirurazeva\nCore\nInitialize failed: Core was told to fail\n\n",
                         "1 info Alpha: AboutToShutdown",
                         "1 info Alpha: destroyed",
                         "0 exit 1" }
        << 1;

    // A second description of the core library would get the core object a second time.
    QTest::newRow("second description of the core library")
        << QStringList { QStringLiteral("Core"), QStringLiteral("Alpha:core") } << QStringList()
        << QString()
        << QStringList { threads,
                         coreInitialize,
                         "1 box vadirurazeva\nAlpha\nThe plugin description %APPDIR%/addons/"
                         "Alpha.pluginspec names the library " CORE_TEST_PLUGIN
                         ", which the plugin description %APPDIR%/addons/Core.pluginspec "
                         "already names\n\n",
                         "1 info Core: SetMainContext %APPDIR% 0",
                         "1 info Core: MainWindow",
                         "1 url %URL%",
                         "1 info Core: AboutToShutdown",
                         "1 info Core: application quits",
                         "1 info Core: destroyed",
                         "0 exit 0" }
        << 0;
}

void tst_LauncherMain::startUp()
{
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, disabled);
    QFETCH(QString, failing);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    Installation installation;
    QVERIFY(installation.Prepare(descriptions, true));
    if (!disabled.isEmpty()) {
        QSettings settings(installation.UserDataRoot(QStringLiteral("home"))
                               + QStringLiteral("/ravlinapp.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Plugins/Disabled"), disabled);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    // The framework's own account of a broken core description, which the box must show unchanged.
    QString coreError;
    if (descriptions.contains(QStringLiteral("Core:broken"))) {
        std::unique_ptr<PluginManager> manager(PluginManager::Instance());
        manager->SetPluginPaths({ installation.AddonsDir() });
        QVERIFY(!manager->Plugins().isEmpty() && manager->Plugins().first());
        coreError = manager->Plugins().first()->ErrorString();
        QVERIFY(!coreError.isEmpty());
    }

    QString loadError;
    if (descriptions.contains(QStringLiteral("Core:damaged"))) {
        QPluginLoader loader(installation.AddonsDir() + QStringLiteral("/libDamagedCore.so"));
        QVERIFY(!loader.load());
        loadError = loader.errorString();
    }

    QProcess driver;
    driver.setProcessEnvironment(installation.Environment(QStringLiteral("home"), failing));
    driver.start(installation.Driver(), DriverArguments());
    QVERIFY2(driver.waitForFinished(60000), "the driver did not end");
    const QList<DriverLine> lines = ParseOutput(driver.readAllStandardOutput());

    for (QString &event : expected)
        event = installation.Expand(event)
                    .replace(QLatin1String("%COREERROR%"), coreError)
                    .replace(QLatin1String("%LOADERROR%"), loadError);
    const QStringList events = Events(lines);
    if (events != expected)
        qWarning().noquote() << "driver output:\n" + AllLines(lines).join('\n') + '\n'
                + QString::fromUtf8(driver.readAllStandardError());
    QCOMPARE(events, expected);
    QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver.exitCode(), exitCode);
}

void tst_LauncherMain::laterLaunchOnlyForwards()
{
    Installation installation;
    QVERIFY(installation.Prepare({ QStringLiteral("Core"), QStringLiteral("Alpha") }, false));
    // The running instance logs elsewhere, so a log file in the usual place can only come from
    // a context made by the later launch.
    const QString firstLog = installation.Root() + QStringLiteral("/logs/first.log");
    QVERIFY(WriteFile(
        installation.UserDataRoot(QStringLiteral("first")) + QStringLiteral("/configs/vllog.conf"),
        "FilePath=" + QFileInfo(firstLog).path().toUtf8() + "\nFileName=first.log\n"));

    ViewerProcess first;
    QVERIFY(first.Start(installation));
    QVERIFY(QFile::exists(firstLog));

    QProcess later;
    later.setProcessEnvironment(installation.Environment(QStringLiteral("later"), QString()));
    later.start(installation.Driver(), DriverArguments());
    QVERIFY(later.waitForStarted(30000));
    const qint64 laterPid = later.processId();
    QVERIFY2(later.waitForFinished(30000), "the later launch did not end");
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    // It hands over without joining the session: nothing named after it is left behind.
    QVERIFY(!QFileInfo::exists(installation.SocketOf(laterPid)));
    QVERIFY(!QFileInfo::exists(installation.SocketOf(laterPid) + QStringLiteral("-lockfile")));

    // Each argument names a file in the launch's working folder, whether there is one or not.
    QStringList arguments(installation.Driver());
    for (const QString &argument : DriverArguments())
        arguments.append(QDir::current().canonicalPath() + QLatin1Char('/') + argument);
    const QString forwarded = arguments.join(QChar(0x7f));
    // As the message handler gets it: without the stream's trailing space.
    QString mainMessage;
    QDebug(&mainMessage) << "main" << forwarded;
    mainMessage.chop(1);
    const QStringList laterLines = AllLines(ParseOutput(later.readAllStandardOutput()));
    QCOMPARE(laterLines, QStringList({ "0 debug " + mainMessage, "0 exit 0" }));
    QVERIFY(!QFileInfo::exists(installation.UserDataRoot(QStringLiteral("later"))));
    QVERIFY(!QFileInfo::exists(installation.TempDir()
                               + QStringLiteral("/velmor/vadirurazeva/vadirurazeva.log")));

    // The forwarded command line closes the running instance's window, ending its run.
    QTRY_COMPARE_WITH_TIMEOUT(first.process.state(), QProcess::NotRunning, 30000);
    first.output += first.process.readAllStandardOutput();
    QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process.exitCode(), 0);
    const QStringList expected {
        "1 info Core: thread pool %THREADS%",
        "1 info Core: Initialize|%DRIVER%",
        "1 info Alpha: Initialize",
        "1 info Core: SetMainContext %APPDIR% 0",
        "1 info Core: MainWindow",
        "1 info Core: FileOpenRequest " + forwarded,
        "1 info Alpha: AboutToShutdown",
        "1 info Core: AboutToShutdown",
        "1 info Core: application quits",
        "1 info Alpha: destroyed",
        "1 info Core: destroyed",
        "0 exit 0",
    };
    QStringList expanded;
    for (const QString &event : expected)
        expanded.append(installation.Expand(event));
    QCOMPARE(Events(ParseOutput(first.output)), expanded);
}

void tst_LauncherMain::laterLaunchFromAnotherFolder()
{
    Installation installation;
    QVERIFY(installation.Prepare({ QStringLiteral("Core") }, false));
    const QString elsewhere = installation.Root() + QStringLiteral("/elsewhere");
    QVERIFY(WriteFile(elsewhere + QStringLiteral("/d.ofd"), "document"));
    // Where the running instance works, a file of the same name that must not be opened.
    QVERIFY(WriteFile(installation.AppDir() + QStringLiteral("/d.ofd"), "another document"));

    ViewerProcess first;
    QVERIFY(first.Start(installation, installation.AppDir()));

    QProcess later;
    later.setProcessEnvironment(installation.Environment(QStringLiteral("later"), QString()));
    later.setWorkingDirectory(elsewhere);
    later.start(installation.Driver(),
                { QStringLiteral("d.ofd"), QStringLiteral("none.ofd"), QStringLiteral("--flag") });
    QVERIFY2(later.waitForFinished(30000), "the later launch did not end");
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(first.process.state(), QProcess::NotRunning, 30000);
    first.output += first.process.readAllStandardOutput();
    // The working folder as the later launch sees it, links resolved; a missing file is named
    // there too, so that the viewer's error names the file meant.
    const QString seen = QDir(elsewhere).canonicalPath();
    const QStringList forwarded { installation.Driver(), seen + QStringLiteral("/d.ofd"),
                                  seen + QStringLiteral("/none.ofd"), QStringLiteral("--flag") };
    const QStringList events = Events(ParseOutput(first.output));
    QVERIFY2(events.contains(QStringLiteral("1 info Core: FileOpenRequest ")
                             + forwarded.join(QChar(0x7f))),
             qPrintable(events.join(QLatin1Char('\n'))));
}

void tst_LauncherMain::terminationSignalEndsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A viewer told to end by a signal quits its event loop: the plugins shut down, the normal
// teardown runs, and nothing named after it is left in the session.
void tst_LauncherMain::terminationSignalEndsCleanly()
{
    QFETCH(int, signalNumber);
    Installation installation;
    QVERIFY(installation.Prepare({ QStringLiteral("Core") }, false));
    ViewerProcess first;
    QVERIFY(first.Start(installation));
    const qint64 pid = first.process.processId();
    QVERIFY(QFileInfo::exists(installation.SocketOf(pid)));

    QCOMPARE(::kill(pid_t(pid), signalNumber), 0);
    QVERIFY(first.process.waitForFinished(30000));
    first.output += first.process.readAllStandardOutput();
    QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process.exitCode(), 0);
    const QStringList events = Events(ParseOutput(first.output));
    QCOMPARE(events.mid(events.size() - 4),
             QStringList({ "1 info Core: AboutToShutdown", "1 info Core: application quits",
                           "1 info Core: destroyed", "0 exit 0" }));
    QVERIFY(!QFileInfo::exists(installation.SocketOf(pid)));
    QVERIFY(!QFileInfo::exists(installation.SocketOf(pid) + QStringLiteral("-lockfile")));
}

// A launch that arrives while the first instance shows why it cannot start (and will end with
// 1) must not be taken by it: it finds no viewer and reports the failure itself.
void tst_LauncherMain::laterLaunchDuringFatalBox()
{
    Installation installation;
    QVERIFY(installation.Prepare({}, false));
    QProcessEnvironment environment = installation.Environment(QStringLiteral("first"), QString());
    environment.insert(QStringLiteral("LAUNCHERTEST_BOX_MS"), QStringLiteral("3000"));

    QProcess first;
    QByteArray firstOutput;
    connect(&first, &QProcess::readyReadStandardOutput,
            [&] { firstOutput += first.readAllStandardOutput(); });
    first.setProcessEnvironment(environment);
    first.start(installation.Driver(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(firstOutput.contains("\tbox\t"), 30000);

    QProcess later;
    later.setProcessEnvironment(installation.Environment(QStringLiteral("later"), QString()));
    later.start(installation.Driver(), DriverArguments());
    QVERIFY2(later.waitForFinished(30000), "the later launch did not end");
    const QByteArray laterOutput = later.readAllStandardOutput();
    QCOMPARE(later.exitCode(), 1);
    QVERIFY2(laterOutput.contains("\tbox\t"), laterOutput.constData());
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 1);
}

void tst_LauncherMain::launchWithoutDisplay_data()
{
    // The later launch's window system: unset names it nothing.
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
    QTest::addColumn<QString>("display"); // DISPLAY

    QTest::newRow("no display") << QString() << QString();
    QTest::newRow("xcb without a display") << QStringLiteral("xcb") << QString();
    // Nothing listens there, as with a display whose authority this user lacks.
    QTest::newRow("display that refuses") << QString() << QStringLiteral(":4711");
}

// A launch that only hands its documents over needs no screen. Only a launch that is to become
// the viewer does, and without one it says so in one line instead of aborting.
void tst_LauncherMain::launchWithoutDisplay()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);

    Installation installation;
    QVERIFY(installation.Prepare({ QStringLiteral("Core") }, false));
    const auto withoutDisplay = [&](const QString &user) {
        QProcessEnvironment env = installation.Environment(user, QString());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (const auto &[name, value] : { std::pair(QStringLiteral("QT_QPA_PLATFORM"), platform),
                                           std::pair(QStringLiteral("DISPLAY"), display) }) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        return env;
    };

    QProcess alone;
    alone.setProcessEnvironment(withoutDisplay(QStringLiteral("alone")));
    alone.start(installation.Driver(), { QStringLiteral("alone.ofd") });
    QVERIFY2(alone.waitForFinished(30000), "the launch did not end");
    QCOMPARE(alone.exitStatus(), QProcess::NormalExit);
    QCOMPARE(alone.exitCode(), 2);
    const QStringList said = QString::fromLocal8Bit(alone.readAllStandardError())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(
                 QLatin1String("vadirurazeva: the viewer cannot start: no display can be opened")),
             qPrintable(said.first()));
    // It never started as a viewer: no context, no log, nothing of the user's made.
    QVERIFY(!QFileInfo::exists(installation.UserDataRoot(QStringLiteral("alone"))));

    ViewerProcess first;
    QVERIFY(first.Start(installation));

    QProcess later;
    later.setProcessEnvironment(withoutDisplay(QStringLiteral("later")));
    later.start(installation.Driver(), { QStringLiteral("/d.ofd") });
    QVERIFY2(later.waitForFinished(30000), "the later launch did not end");
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(later.readAllStandardError(), QByteArray());

    // The text closes the viewer's window, which ends its run.
    QTRY_COMPARE_WITH_TIMEOUT(first.process.state(), QProcess::NotRunning, 30000);
    first.output += first.process.readAllStandardOutput();
    QVERIFY2(Events(ParseOutput(first.output))
                 .contains(QStringLiteral("1 info Core: FileOpenRequest ") + installation.Driver()
                           + QChar(0x7f) + QStringLiteral("/d.ofd")),
             first.output.constData());
}

void tst_LauncherMain::laterLaunchToStoppedViewer_data()
{
    QTest::addColumn<bool>("socketRemoved");
    QTest::addColumn<int>("exitCode");
    // Nothing can reach it: the documents were not handed over, and the launch says so.
    QTest::newRow("socket removed") << true << 2;
    // The text waits in its connection, read when the viewer runs again.
    QTest::newRow("socket kept") << false << 0;
}

// A viewer that is alive but stopped takes no text. A launch must not report success for
// documents that went nowhere, nor become a second viewer beside a live one.
void tst_LauncherMain::laterLaunchToStoppedViewer()
{
    QFETCH(bool, socketRemoved);
    QFETCH(int, exitCode);

    Installation installation;
    QVERIFY(installation.Prepare({ QStringLiteral("Core") }, false));
    ViewerProcess first;
    QVERIFY(first.Start(installation));
    const qint64 viewerPid = first.process.processId();
    const QString socket = installation.SocketOf(viewerPid);
    struct stat status;
    QVERIFY2(::stat(QFile::encodeName(socket).constData(), &status) == 0
                 && S_ISSOCK(status.st_mode),
             qPrintable(socket));

    // Continued whatever happens below, so that the viewer can end.
    struct Stopped
    {
        pid_t pid;
        ~Stopped() { ::kill(pid, SIGCONT); }
    } stopped { pid_t(viewerPid) };
    QCOMPARE(::kill(stopped.pid, SIGSTOP), 0);
    // A signal is delivered in its own time; until then the viewer could still listen again.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessState(viewerPid), 'T', 10000);
    if (socketRemoved)
        QVERIFY(QFile::remove(socket));

    QProcess later;
    later.setProcessEnvironment(installation.Environment(QStringLiteral("later"), QString()));
    later.start(installation.Driver(), { QStringLiteral("while-stopped.ofd") });
    if (!later.waitForFinished(60000))
        QFAIL(later.readAllStandardOutput().prepend("the launch did not end: ").constData());
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), exitCode);
    // Its one line about it, and nothing else: no box, no start-up of a viewer of its own.
    QStringList reported;
    for (const DriverLine &line : ParseOutput(later.readAllStandardOutput())) {
        if (line.kind != QLatin1String("debug") && line.kind != QLatin1String("exit"))
            reported << line.kind + QLatin1Char(' ') + line.text;
    }
    QStringList expected;
    if (exitCode == 2)
        expected << QStringLiteral("warning vadirurazeva: the documents were not handed over: the "
                                   "running viewer (process %1) did not take them")
                        .arg(viewerPid);
    QCOMPARE(reported, expected);
    // Still one viewer, and this launch is not it.
    QCOMPARE(first.process.state(), QProcess::Running);

    QCOMPARE(::kill(stopped.pid, SIGCONT), 0);
    // The launches run in the test's folder, where the missing documents are named.
    const QString request = QStringLiteral("1 info Core: FileOpenRequest ") + installation.Driver()
        + QChar(0x7f) + QDir::current().canonicalPath() + QLatin1Char('/');
    if (socketRemoved) {
        // The viewer listens again and serves the next launch; the refused text never arrives.
        QProcess next;
        next.setProcessEnvironment(installation.Environment(QStringLiteral("next"), QString()));
        next.start(installation.Driver(), { QStringLiteral("after-stop.ofd") });
        QVERIFY2(next.waitForFinished(60000), "the next launch did not end");
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
    }
    // The request closes the viewer's window, which ends its run.
    QTRY_COMPARE_WITH_TIMEOUT(first.process.state(), QProcess::NotRunning, 30000);
    first.output += first.process.readAllStandardOutput();
    QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process.exitCode(), 0);
    QStringList requests;
    for (const QString &event : Events(ParseOutput(first.output))) {
        if (event.startsWith(QLatin1String("1 info Core: FileOpenRequest")))
            requests << event;
    }
    QCOMPARE(requests,
             QStringList(request
                         + (socketRemoved ? QStringLiteral("after-stop.ofd")
                                          : QStringLiteral("while-stopped.ofd"))));
}

void tst_LauncherMain::translatedErrorBox_data()
{
    QTest::addColumn<QString>("locale"); // LC_ALL
    QTest::addColumn<QString>("override"); // General/OverrideLanguage

    QTest::newRow("system locale zh_CN") << "zh_CN.UTF-8" << QString();
    QTest::newRow("override zh_CN") << "C.UTF-8"
                                    << "zh_CN";
}

// The launcher's texts come from the built uiframework_zh_CN.qm in languages/, Qt's (the box's
// button) from Qt's own translations folder, as languages/ has no qt_zh_CN.
void tst_LauncherMain::translatedErrorBox()
{
    QFETCH(QString, locale);
    QFETCH(QString, override);

    Installation installation;
    QVERIFY(installation.Prepare({ QStringLiteral("Core") }, false));
    const QString languages = installation.AppDir() + QStringLiteral("/languages");
    QVERIFY(QDir().mkpath(languages));
    QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_LANGUAGES_DIR "/uiframework_zh_CN.qm"),
                        languages + QStringLiteral("/uiframework_zh_CN.qm")));
    {
        QSettings settings(installation.UserDataRoot(QStringLiteral("home"))
                               + QStringLiteral("/ravlinapp.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Plugins/Disabled"), QStringList(QStringLiteral("Core")));
        if (!override.isEmpty())
            settings.setValue(QStringLiteral("General/OverrideLanguage"), override);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    QProcessEnvironment environment = installation.Environment(QStringLiteral("home"), QString());
    environment.insert(QStringLiteral("LC_ALL"), locale);
    QProcess driver;
    driver.setProcessEnvironment(environment);
    driver.start(installation.Driver(), QStringList());
    QVERIFY2(driver.waitForFinished(60000), "the driver did not end");
    QStringList lines;
    for (const DriverLine &line : ParseOutput(driver.readAllStandardOutput())) {
        if (line.kind == QLatin1String("box") || line.kind == QLatin1String("button")
            || line.kind == QLatin1String("exit"))
            lines.append(line.kind + QLatin1Char(' ') + line.text);
    }
    QCOMPARE(lines,
             QStringList({ QString::fromUtf8("box vadirurazeva\n无法加载核心：核心插件已停用"),
                           QString::fromUtf8("button 确定"), QStringLiteral("exit 1") }));
    QCOMPARE(driver.exitCode(), 1);
}

QTEST_MAIN(tst_LauncherMain)

#include "tst_launchermain.moc"
