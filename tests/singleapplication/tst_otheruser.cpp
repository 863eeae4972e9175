// The real viewer on a machine shared with another user, who plants things where our files
// would go before our first launch: lock files for every socket name, links and FIFOs at the
// log path, folders of the usual names. The other user is a real process of another uid
// (setpriv, so the test needs root). Every time, each later launch must reach our one viewer,
// nothing of ours may be written through the other user's links, and nothing we create may be
// readable by the other user.

#include "launcherappid.h"
#include "qtlocalpeer.h"
#include "systemvobjects.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using SharedTools::QtLocalPeer;

namespace {

const uid_t OtherUid = 65534;
const int LaterLaunches = 3;

QByteArray requestLine(const QString &path)
{
    return "Core: open request: " + path.toUtf8();
}

// Runs a shell script as the other user; true when it succeeded.
bool asOtherUser(const QString &script, QByteArray *output = nullptr)
{
    QProcess shell;
    shell.start(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=%1").arg(OtherUid),
                  QStringLiteral("--regid=%1").arg(OtherUid), QStringLiteral("--clear-groups"),
                  QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script });
    if (!shell.waitForFinished(60000))
        return false;
    if (output)
        *output = shell.readAllStandardOutput() + shell.readAllStandardError();
    return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// Whether another user could read (or list) an entry of ours: its own mode lets them, and no
// folder of ours between it and the top keeps them from reaching it.
bool readableByOthers(const QString &path, const QString &top)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 044) == 0)
        return false;
    for (QString folder = QFileInfo(path).path(); folder.startsWith(top) && folder != top;
         folder = QFileInfo(folder).path()) {
        if (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && st.st_uid == geteuid()
            && (st.st_mode & 011) == 0)
            return false;
    }
    return true;
}

} // namespace

class tst_OtherUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void laterLaunchesReachOurViewer_data();
    void laterLaunchesReachOurViewer();

private:
    QTemporaryDir sandbox;
};

void tst_OtherUser::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("playing another user needs root (setpriv)");
    QVERIFY(sandbox.isValid());
    // The other user may pass through the sandbox, not list it.
    QVERIFY(::chmod(QFile::encodeName(sandbox.path()).constData(), 0711) == 0);
    QVERIFY(asOtherUser(QStringLiteral("true")));
}

void tst_OtherUser::laterLaunchesReachOurViewer_data()
{
    QTest::addColumn<QString>("plant"); // run by the other user in the shared folder
    QTest::addColumn<QString>("ownPlant"); // run by us in the shared folder
    QTest::addColumn<bool>("deepTemp");

    // Every socket, lock and key name the viewer could have used in the shared folder.
    QTest::newRow("lock files for every name")
        << "umask 077; for n in $(seq 0 65535); do printf 'qtsingleapplication-%x-0-lockfile\\n' "
           "$n; done | xargs touch"
        << QString() << false;
    QTest::newRow("their velmor folder with a link at our log")
        << "mkdir -p velmor/vadirurazeva && chmod -R 777 velmor && "
           "ln -s \"$VICTIM\" velmor/vadirurazeva/vadirurazeva.log"
        << QString() << false;
    QTest::newRow("their per-user folder too")
        << "mkdir -p velmor velmor-0 && chmod 755 velmor velmor-0" << QString() << false;
    QTest::newRow("a FIFO at our own log path")
        << QString()
        << "mkdir -p velmor/vadirurazeva && mkfifo velmor/vadirurazeva/vadirurazeva.log" << false;
    QTest::newRow("a link at our own log path")
        << QString()
        << "mkdir -p velmor/vadirurazeva && ln -s \"$VICTIM\" velmor/vadirurazeva/vadirurazeva.log"
        << false;
    QTest::newRow("a temporary folder of about 100 characters") << QString() << QString() << true;
}

void tst_OtherUser::laterLaunchesReachOurViewer()
{
    QFETCH(QString, plant);
    QFETCH(QString, ownPlant);
    QFETCH(bool, deepTemp);

    static int round = 0;
    const QString root = sandbox.filePath(QStringLiteral("round-%1").arg(++round));
    // The shared temporary folder, as /tmp is: everyone may create, nobody may remove others'.
    QString shared = root + QStringLiteral("/shared");
    if (deepTemp)
        shared += QStringLiteral("/") + QString(100 - shared.size() - 1, QLatin1Char('t'));
    const QString runtime = root + QStringLiteral("/run");
    const QString home = root + QStringLiteral("/home");
    const QString victim = home + QStringLiteral("/victim.txt");
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(runtime) && QDir().mkpath(home));
    QVERIFY(::chmod(QFile::encodeName(root).constData(), 0711) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("ours\n");
    victimFile.close();

    const QString prelude = QStringLiteral("cd '%1' && VICTIM='%2' && ").arg(shared, victim);
    if (!plant.isEmpty()) {
        QByteArray output;
        QVERIFY2(asOtherUser(prelude + plant, &output), output.constData());
    }
    if (!ownPlant.isEmpty())
        QCOMPARE(
            QProcess::execute(QStringLiteral("sh"), { QStringLiteral("-c"), prelude + ownPlant }),
            0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), shared);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(QStringLiteral(VIEWER_EXECUTABLE), { QStringLiteral("/docs/first.ofd") });
    QVERIFY(viewer.waitForStarted(30000));
    QByteArray output;
    auto seen = [&](const QByteArray &text) {
        output += viewer.readAll();
        return output.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(requestLine(QStringLiteral("/docs/first.ofd"))), 30000);

    for (int i = 0; i < LaterLaunches; ++i) {
        const QString document = QStringLiteral("/docs/later-%1.ofd").arg(i);
        QProcess later;
        later.setProcessEnvironment(environment);
        later.start(QStringLiteral(VIEWER_EXECUTABLE), { document });
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(seen(requestLine(document)), output.constData(), 15000);
    }
    QCOMPARE(viewer.state(), QProcess::Running);

    // Nothing went through the links, and nothing of ours is open to the other user.
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    QCOMPARE(victimFile.readAll(), QByteArray("ours\n"));
    victimFile.close();
    for (const QString &folder : { shared, runtime }) {
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            struct stat st;
            QVERIFY(::lstat(path.constData(), &st) == 0);
            if (st.st_uid != geteuid() || S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode))
                continue;
            QVERIFY2(!readableByOthers(QFile::decodeName(path), root), path.constData());
        }
    }
    // Our logs are closed to the other user.
    QDirIterator logs(root, { QStringLiteral("*.log") }, QDir::Files, QDirIterator::Subdirectories);
    int ownLogs = 0;
    while (logs.hasNext()) {
        const QString log = logs.next();
        struct stat st;
        if (::lstat(QFile::encodeName(log).constData(), &st) != 0 || st.st_uid != geteuid()
            || !S_ISREG(st.st_mode))
            continue;
        ++ownLogs;
        QVERIFY2(!asOtherUser(QStringLiteral("cat '%1' >/dev/null").arg(log)), qPrintable(log));
    }
    if (ownPlant.isEmpty())
        QVERIFY(ownLogs > 0);

    viewer.terminate();
    if (!viewer.waitForFinished(10000)) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    RemoveSystemVObjects(runtime + QStringLiteral("/velmor"));
    // The other user's files are theirs to remove; as root we do it for them.
    QDir(root).removeRecursively();
}

QTEST_GUILESS_MAIN(tst_OtherUser)
#include "tst_otheruser.moc"
