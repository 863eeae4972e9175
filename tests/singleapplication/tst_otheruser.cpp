// The real viewer on a machine shared with another user, who plants things where our files
// would go before our first launch: lock files for every socket name, links and FIFOs at the
// log path, folders of the usual names. The other user is a real process of another uid
// (setpriv, so the test needs root). Every time, each later launch must reach our one viewer,
// nothing of ours may be written through the other user's links, and nothing we create may be
// readable by the other user. The other user also holds System V blocks at our instance list's
// keys, connects to our viewer and serves a socket at our viewer's name; and our own launches
// run with and without XDG_RUNTIME_DIR, in a mount namespace of their own where /tmp, /run/user
// and the home are the test's.

#include "launcherappid.h"
#include "qtlocalpeer.h"
#include "systemvobjects.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

QStringList asOtherUserCommand(const QString &program)
{
    return { QStringLiteral("setpriv"),
             QStringLiteral("--reuid=%1").arg(OtherUid),
             QStringLiteral("--regid=%1").arg(OtherUid),
             QStringLiteral("--clear-groups"),
             QStringLiteral("--"),
             program };
}

// Makes a block at a System V key as the other user, as anyone on the machine may: the keys
// of all blocks are listed in /proc/sysvipc/shm.
bool holdKeyAsOtherUser(key_t key, int mode)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(OtherUid) != 0 || setuid(OtherUid) != 0)
            _exit(2);
        _exit(shmget(key, 1024, IPC_CREAT | IPC_EXCL | mode) == -1 ? 1 : 0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// Who made the block at a key; -1 when there is none.
qint64 blockCreator(key_t key)
{
    const int id = shmget(key, 0, 0);
    struct shmid_ds status;
    if (id == -1 || shmctl(id, IPC_STAT, &status) != 0)
        return -1;
    return status.shm_perm.cuid;
}

// Folders of one round: the shared temporary folder (as /tmp is), a private runtime folder
// and a home, all under root.
struct Round
{
    QString root, shared, runtime, home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("TMPDIR"), shared);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }
};

// A viewer started with a first document, and what it printed so far.
class Viewer
{
public:
    Viewer(QStringList command, const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString program = command.takeFirst();
        process.start(program, command << QStringLiteral("/docs/first.ofd"));
    }
    ~Viewer()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool saw(const QByteArray &text)
    {
        output += process.readAll();
        return output.contains(text);
    }

    QProcess process;
    QByteArray output;
};

// Our socket names, as the shared folder held them before they moved to the session folder.
const char PlantSocketLinks[]
    = "perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) or die; "
      "bind(S, pack_sockaddr_un(\"listening\")) or die; listen(S, 50) or die; "
      "for my $n (0 .. 65535) { link(\"listening\", sprintf(\"qtsingleapplication-%x-0\", $n)) } "
      "open(my $f, \">\", \"ready\"); close($f); sleep 600' >/dev/null 2>&1 & echo $! > their-pid; "
      "while [ ! -e ready ]; do sleep 0.1; done";

} // namespace

class tst_OtherUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void laterLaunchesReachOurViewer_data();
    void laterLaunchesReachOurViewer();
    void heldInstanceListKeys_data();
    void heldInstanceListKeys();
    void connectionsAcrossUsers_data();
    void connectionsAcrossUsers();
    void withAndWithoutRuntimeVariable_data();
    void withAndWithoutRuntimeVariable();

private:
    void makeRound(Round *round, bool deepTemp = false, uid_t owner = 0);
    void reachViewer(Viewer *viewer, const QStringList &command,
                     const QProcessEnvironment &environment, int launches = LaterLaunches);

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

void tst_OtherUser::makeRound(Round *round, bool deepTemp, uid_t owner)
{
    static int count = 0;
    round->root = sandbox.filePath(QStringLiteral("round-%1").arg(++count));
    // The shared temporary folder, as /tmp is: everyone may create, nobody may remove others'.
    round->shared = round->root + QStringLiteral("/shared");
    if (deepTemp)
        round->shared
            += QStringLiteral("/") + QString(100 - round->shared.size() - 1, QLatin1Char('t'));
    round->runtime = round->root + QStringLiteral("/run");
    round->home = round->root + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(round->shared) && QDir().mkpath(round->runtime)
            && QDir().mkpath(round->home));
    QVERIFY(::chmod(QFile::encodeName(round->root).constData(), 0711) == 0);
    QVERIFY(::chmod(QFile::encodeName(round->shared).constData(), 01777) == 0);
    QVERIFY(::chmod(QFile::encodeName(round->runtime).constData(), 0700) == 0);
    for (const QString &folder : { round->runtime, round->home })
        QVERIFY(::chown(QFile::encodeName(folder).constData(), owner, owner) == 0);
}

// Starts later launches, each with a document of its own, and checks that each ends at once
// and its document reaches the viewer.
void tst_OtherUser::reachViewer(Viewer *viewer, const QStringList &command,
                                const QProcessEnvironment &environment, int launches)
{
    QTRY_VERIFY2_WITH_TIMEOUT(viewer->saw(requestLine(QStringLiteral("/docs/first.ofd"))),
                              viewer->output.constData(), 30000);
    for (int i = 0; i < launches; ++i) {
        static int count = 0;
        const QString document = QStringLiteral("/docs/later-%1.ofd").arg(++count);
        QProcess later;
        later.setProcessEnvironment(environment);
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start(command.first(), command.mid(1) << document);
        QVERIFY(later.waitForFinished(30000));
        QVERIFY2(later.exitCode() == 0, later.readAll().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(viewer->saw(requestLine(document)), viewer->output.constData(),
                                  15000);
    }
    QCOMPARE(viewer->process.state(), QProcess::Running);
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
    QTest::newRow("a live socket of theirs linked at every name")
        << QString::fromLatin1(PlantSocketLinks) << QString() << false;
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

    Round round;
    makeRound(&round, deepTemp);
    if (QTest::currentTestFailed())
        return;
    const QString victim = round.home + QStringLiteral("/victim.txt");
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("ours\n");
    victimFile.close();

    qint64 theirProcess = 0;
    const auto cleanup = qScopeGuard([&] {
        if (theirProcess > 0)
            ::kill(pid_t(theirProcess), SIGKILL);
        RemoveSystemVObjects(round.runtime + QStringLiteral("/velmor"));
        // The other user's files are theirs to remove; as root we do it for them.
        QDir(round.root).removeRecursively();
    });
    const QString prelude
        = QStringLiteral("cd '%1' || exit 1; VICTIM='%2'; ").arg(round.shared, victim);
    if (!plant.isEmpty()) {
        QByteArray output;
        const bool planted = asOtherUser(prelude + plant, &output);
        QFile pidFile(round.shared + QStringLiteral("/their-pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            theirProcess = pidFile.readAll().trimmed().toLongLong();
        QVERIFY2(planted, output.constData());
    }
    if (!ownPlant.isEmpty())
        QCOMPARE(
            QProcess::execute(QStringLiteral("sh"), { QStringLiteral("-c"), prelude + ownPlant }),
            0);

    const QProcessEnvironment environment = round.environment();
    Viewer viewer({ QStringLiteral(VIEWER_EXECUTABLE) }, environment);
    reachViewer(&viewer, { QStringLiteral(VIEWER_EXECUTABLE) }, environment);
    if (QTest::currentTestFailed())
        return;

    // Nothing went through the links, and nothing of ours is open to the other user.
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    QCOMPARE(victimFile.readAll(), QByteArray("ours\n"));
    victimFile.close();
    for (const QString &folder : { round.shared, round.runtime }) {
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            struct stat st;
            QVERIFY(::lstat(path.constData(), &st) == 0);
            if (st.st_uid != geteuid() || S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode))
                continue;
            QVERIFY2(!readableByOthers(QFile::decodeName(path), round.root), path.constData());
        }
    }
    // Our logs are closed to the other user.
    QDirIterator logs(round.root, { QStringLiteral("*.log") }, QDir::Files,
                      QDirIterator::Subdirectories);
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
}

void tst_OtherUser::heldInstanceListKeys_data()
{
    QTest::addColumn<int>("held"); // how many of the list's keys, from the first
    QTest::addColumn<int>("mode"); // of the other user's blocks

    QTest::newRow("the first key, closed to others") << 1 << 0600;
    QTest::newRow("the first key, open to all") << 1 << 0666;
    QTest::newRow("the first three keys") << 3 << 0600;
    // No list can be had: the viewer runs alone and says why.
    QTest::newRow("all four keys") << 4 << 0600;
}

// The key files of an earlier session stayed in the session folder (as after a reboot with
// the folder on disk), and the other user made blocks at their keys before our first launch.
void tst_OtherUser::heldInstanceListKeys()
{
    QFETCH(int, held);
    QFETCH(int, mode);

    Round round;
    makeRound(&round);
    if (QTest::currentTestFailed())
        return;
    const QString session = round.runtime + QStringLiteral("/velmor");
    QList<key_t> theirKeys;
    const auto cleanup = qScopeGuard([&] {
        for (key_t key : qAsConst(theirKeys))
            RemoveSharedMemoryAt(key);
        RemoveSystemVObjects(session);
        QDir(round.root).removeRecursively();
    });
    QVERIFY(QDir().mkpath(session));
    QVERIFY(::chmod(QFile::encodeName(session).constData(), 0700) == 0);
    const QString key = QtLocalPeer::sessionScopedKey(LauncherAppId);
    auto keyFile = [&](int i) {
        return session + QLatin1Char('/') + key + QStringLiteral("-instances")
            + (i ? QStringLiteral("-%1").arg(i + 1) : QString()) + QStringLiteral(".key");
    };
    for (int i = 0; i < held; ++i) {
        // A key is 24 bits of the file's inode and device: a block of someone else's may sit
        // at it already; another file gives another key.
        key_t systemKey = -1;
        for (int attempt = 0; systemKey == -1 && attempt < 16; ++attempt) {
            const QString name = keyFile(i) + QStringLiteral(".try-%1").arg(attempt);
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            const key_t tried = ftok(QFile::encodeName(name).constData(), 'Q');
            QVERIFY(tried != -1);
            if (blockCreator(tried) == -1 && QFile::rename(name, keyFile(i)))
                systemKey = tried;
        }
        QVERIFY(systemKey != -1);
        QVERIFY(holdKeyAsOtherUser(systemKey, mode));
        theirKeys << systemKey;
    }

    const QProcessEnvironment environment = round.environment();
    Viewer viewer({ QStringLiteral(VIEWER_EXECUTABLE) }, environment);
    if (held == 4) {
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.saw(requestLine(QStringLiteral("/docs/first.ofd"))),
                                  viewer.output.constData(), 30000);
        QVERIFY2(viewer.saw("another user holds a block at every key of the instance list"),
                 viewer.output.constData());
        for (key_t theirs : qAsConst(theirKeys))
            QCOMPARE(blockCreator(theirs), qint64(OtherUid));
        return;
    }
    reachViewer(&viewer, { QStringLiteral(VIEWER_EXECUTABLE) }, environment);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(viewer.saw("instance list keys passed over"), viewer.output.constData());
    // Our list is the first key past theirs, and their blocks are left as they were.
    const key_t ours = ftok(QFile::encodeName(keyFile(held)).constData(), 'Q');
    QVERIFY(ours != -1);
    QCOMPARE(blockCreator(ours), qint64(geteuid()));
    for (key_t theirs : qAsConst(theirKeys))
        QCOMPARE(blockCreator(theirs), qint64(OtherUid));
}

void tst_OtherUser::connectionsAcrossUsers_data()
{
    // Here the viewer is the other user's (65534) and root plays the intruder, who alone can
    // reach a socket in someone's private folder.
    QTest::addColumn<bool>("intruderServes");
    QTest::newRow("a client of another user sends a document") << false;
    QTest::newRow("another user serves at the viewer's socket") << true;
}

void tst_OtherUser::connectionsAcrossUsers()
{
    QFETCH(bool, intruderServes);

    Round round;
    makeRound(&round, false, OtherUid);
    if (QTest::currentTestFailed())
        return;
    const QString session = round.runtime + QStringLiteral("/velmor");
    const auto cleanup = qScopeGuard([&] {
        RemoveSystemVObjects(session);
        QDir(round.root).removeRecursively();
    });
    const QStringList command = asOtherUserCommand(QStringLiteral(VIEWER_EXECUTABLE));
    const QProcessEnvironment environment = round.environment();
    Viewer viewer(command, environment);
    QTRY_VERIFY2_WITH_TIMEOUT(viewer.saw(requestLine(QStringLiteral("/docs/first.ofd"))),
                              viewer.output.constData(), 30000);
    const QStringList sockets = QDir(session).entryList(QDir::System);
    QCOMPARE(sockets.size(), 1);
    const QString path = session + QLatin1Char('/') + sockets.first();
    const QString intruderDocument = QStringLiteral("/docs/intruder.ofd");

    if (!intruderServes) {
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(10000));
        const QByteArray text = intruderDocument.toUtf8();
        QDataStream stream(&socket);
        stream.writeBytes(text.constData(), uint(text.size()));
        QVERIFY(socket.waitForBytesWritten(10000) || socket.bytesToWrite() == 0);
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT(
            (answer += socket.readAll(), socket.state() == QLocalSocket::UnconnectedState), 15000);
        QCOMPARE(answer, QByteArray());
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.saw("the client runs as another user"),
                                  viewer.output.constData(), 15000);
    } else {
        QVERIFY(QFile::remove(path));
        QLocalServer server;
        server.setSocketOptions(QLocalServer::WorldAccessOption);
        QVERIFY(server.listen(path));
        QByteArray received;
        int connections = 0;
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            while (QLocalSocket *client = server.nextPendingConnection()) {
                ++connections;
                received += client->readAll();
                QObject::connect(client, &QLocalSocket::readyRead,
                                 [&received, client] { received += client->readAll(); });
            }
        });
        QProcess later;
        later.setProcessEnvironment(environment);
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start(command.first(), command.mid(1) << intruderDocument);
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 60000);
        // The launch warns in its log, which the viewer's log file may be.
        QByteArray output = later.readAll();
        QDirIterator logs(round.shared, { QStringLiteral("*.log") }, QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile log(logs.next());
            if (log.open(QIODevice::ReadOnly))
                output += log.readAll();
        }
        QVERIFY2(output.contains("is served by another user; nothing was sent"),
                 output.constData());
        QVERIFY(later.exitCode() != 0);
        QVERIFY(connections > 0);
        QCOMPARE(received, QByteArray());
        // Once the intruder has gone, the viewer listens at its name again.
        server.close();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).exists() && QFileInfo(path).ownerId() == OtherUid,
                                 15000);
    }
    QVERIFY(!viewer.saw(requestLine(intruderDocument)));
    // The viewer still serves its own user.
    reachViewer(&viewer, command, environment, 1);
}

void tst_OtherUser::withAndWithoutRuntimeVariable_data()
{
    // Run as root in the namespace, after /tmp, /run/user and root's home became empty.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("viewerRuntime"); // empty: the variable is unset
    QTest::addColumn<QString>("laterRuntime");
    QTest::addColumn<QByteArray>("warning");

    const QString userRuntime = QStringLiteral("mkdir -m 0700 /run/user/0");
    QTest::newRow("viewer with /run/user/<uid>, later launches without")
        << userRuntime << "/run/user/0" << QString() << QByteArray();
    QTest::newRow("viewer without, later launches with /run/user/<uid>")
        << userRuntime << QString() << "/run/user/0" << QByteArray();
    QTest::newRow("unset, /tmp/velmor-<uid> taken by another user")
        << asOtherUserCommand(QStringLiteral("mkdir")).join(QLatin1Char(' '))
            + QStringLiteral(" -m 0755 /tmp/velmor-0")
        << QString() << QString() << QByteArray("/tmp/velmor-0");
    QTest::newRow("unset, /tmp/velmor-<uid> a link of another user's")
        << asOtherUserCommand(QStringLiteral("ln")).join(QLatin1Char(' '))
            + QStringLiteral(" -s /run/user /tmp/velmor-0")
        << QString() << QString() << QByteArray("/tmp/velmor-0");
}

// Every process of the viewer shares a mount namespace, and an IPC namespace, with the fixed
// places of the session folder (/tmp, /run/user, the account's home) made empty and private.
void tst_OtherUser::withAndWithoutRuntimeVariable()
{
    QFETCH(QString, setup);
    QFETCH(QString, viewerRuntime);
    QFETCH(QString, laterRuntime);
    QFETCH(QByteArray, warning);

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         { "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR" })
        base.remove(QString::fromLatin1(name));
    base.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto withRuntime = [&base](const QString &runtime) {
        QProcessEnvironment environment = base;
        if (!runtime.isEmpty())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return environment;
    };

    // The viewer's own folder may itself be under one of those places (a checkout in /tmp or
    // in root's home): it is parked on /mnt first and moved back over its path afterwards.
    QString binFolder = QFileInfo(QStringLiteral(VIEWER_EXECUTABLE)).absolutePath();
    binFolder = QLatin1Char('\'') + binFolder.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
        + QLatin1Char('\'');
    const QString prepare
        = QStringLiteral("mount --bind %2 /mnt && "
                         "mount -t tmpfs -o mode=1777 tmpfs /tmp && "
                         "mount -t tmpfs -o mode=0755 tmpfs /run/user && "
                         "mount -t tmpfs -o mode=0700 tmpfs /root && "
                         "mkdir -p %2 && mount --move /mnt %2 && %1 && exec \"$0\" \"$@\"")
              .arg(setup, binFolder);
    Viewer viewer({ QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--ipc"),
                    QStringLiteral("--propagation"), QStringLiteral("private"),
                    QStringLiteral("sh"), QStringLiteral("-c"), prepare,
                    QStringLiteral(VIEWER_EXECUTABLE) },
                  withRuntime(viewerRuntime));
    QTRY_VERIFY2_WITH_TIMEOUT(viewer.saw(requestLine(QStringLiteral("/docs/first.ofd"))),
                              viewer.output.constData(), 30000);
    const QString pid = QString::number(viewer.process.processId());
    reachViewer(&viewer,
                { QStringLiteral("nsenter"), QStringLiteral("--target"), pid,
                  QStringLiteral("--mount"), QStringLiteral("--ipc"), QStringLiteral("--"),
                  QStringLiteral(VIEWER_EXECUTABLE) },
                withRuntime(laterRuntime));
    if (!warning.isEmpty())
        QVERIFY2(viewer.saw("Session folder: " + warning), viewer.output.constData());
}

QTEST_GUILESS_MAIN(tst_OtherUser)
#include "tst_otheruser.moc"
