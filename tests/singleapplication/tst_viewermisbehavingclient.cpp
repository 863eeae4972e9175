// The real viewer, with the reference core plugin, against a local client of the same user that
// misbehaves: connections that say nothing, lengths no text can have, texts that come in pieces.
// Afterwards a real later launch must still reach the viewer, the viewer must still run, its
// memory must not have grown by a whole message, and no single stall of its event loop may have
// outlasted the reception bound.
//
// A stall is measured from outside, on the misbehaving connections themselves: the viewer serves
// one connection at a time and comes back to its event loop in between, so the time from the
// moment a connection reached the head of the queue (it was opened while the viewer was idle,
// or the one before it was let go) until the viewer lets it go (the client sees the end of the
// connection) or answers it is the time the viewer's event loop spent on it.

#include "launcherappid.h"
#include "processstats.h"
#include "qtlocalpeer.h"
#include "systemvobjects.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using SharedTools::QtLocalPeer;

namespace {

// What a loaded machine may add to a stall between the viewer letting a connection go and this
// process noticing it.
const qint64 StallMargin = 500;
const qint64 StallBound = QtLocalPeer::ReceiveTimeLimit + StallMargin;

QByteArray lengthField(qint32 length)
{
    QByteArray field;
    QDataStream stream(&field, QIODevice::WriteOnly);
    stream << length;
    return field;
}

// A command line as a later launch sends it: the program, U+007F, the document.
QByteArray commandLine(const QString &path)
{
    return (QStringLiteral(VIEWER_EXECUTABLE) + QChar(0x7f) + path).toUtf8();
}

QByteArray requestLine(const QString &path)
{
    return "Core: open request: " + path.toUtf8();
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class tst_ViewerMisbehavingClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void silentConnectionsAreDroppedInTurn();
    void impossibleLengthsAreRefused_data();
    void impossibleLengthsAreRefused();
    void slowTexts_data();
    void slowTexts();
    void laterLaunchStillReachesTheViewer();

private:
    QString tmpDir() const { return sandbox.path() + QStringLiteral("/tmp"); }
    std::unique_ptr<QLocalSocket> openConnection();
    bool sendRequest(const QString &path);
    bool outputContains(const QByteArray &text) const { return output.contains(text); }
    void noteStall(qint64 ms, const QString &what);
    void waitUntilViewerIsIdle();

    QTemporaryDir sandbox;
    QProcessEnvironment environment;
    QProcess viewer;
    QByteArray output;
    QString socketPath;
    QElapsedTimer clock;
    qint64 residentBefore = 0;
    qint64 worstStall = 0;
    QString worstStallWhat;
};

void tst_ViewerMisbehavingClient::initTestCase()
{
    QVERIFY(sandbox.isValid());
    const QString root = sandbox.path();
    for (const char *sub : { "home", "tmp", "run", "config", "data", "cache" })
        QVERIFY(QDir(root).mkpath(QLatin1String(sub)));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TMPDIR"), tmpDir());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // In a sanitizer build, memory the viewer frees would sit in AddressSanitizer's quarantine
    // and count as resident; without it the viewer's size means what it means in the product.
    // Other builds ignore the variable.
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + QStringLiteral(":quarantine_size_mb=0"));

    connect(&viewer, &QProcess::readyReadStandardError, this,
            [this] { output += viewer.readAllStandardError(); });
    viewer.setProcessEnvironment(environment);
    viewer.setProgram(QStringLiteral(VIEWER_EXECUTABLE));
    viewer.setArguments({ QStringLiteral("/docs/first.ofd") });
    viewer.start();
    QVERIFY(viewer.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(outputContains(requestLine(QStringLiteral("/docs/first.ofd"))), 30000);

    socketPath = root + QStringLiteral("/run/velmor/")
        + QtLocalPeer::sessionScopedKey(LauncherAppId + QLatin1Char('-')
                                        + QString::number(viewer.processId()));
    clock.start();

    // A few ordinary requests first, so that what the viewer allocates for serving at all is
    // in place before its memory is taken as the baseline.
    for (int i = 0; i < 3; ++i)
        QVERIFY(sendRequest(QStringLiteral("/docs/warm-up-%1.ofd").arg(i)));
    residentBefore = residentKiB(viewer.processId());
    QVERIFY(residentBefore > 0);
}

void tst_ViewerMisbehavingClient::cleanup()
{
    QCOMPARE(viewer.state(), QProcess::Running);
}

void tst_ViewerMisbehavingClient::cleanupTestCase()
{
    if (viewer.state() != QProcess::NotRunning) {
        viewer.terminate();
        if (!viewer.waitForFinished(10000)) {
            viewer.kill();
            viewer.waitForFinished(10000);
        }
    }
    RemoveSystemVObjects(sandbox.path() + QStringLiteral("/run/velmor"));
    qInfo("worst stall of the viewer's event loop: %lld ms (%s); bound %d ms",
          static_cast<long long>(worstStall), qPrintable(worstStallWhat),
          QtLocalPeer::ReceiveTimeLimit);
}

std::unique_ptr<QLocalSocket> tst_ViewerMisbehavingClient::openConnection()
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath);
    socket->waitForConnected(5000);
    return socket;
}

// One well-formed request, as a later launch makes it; true once the viewer acknowledged it and
// its core plugin reported the document.
bool tst_ViewerMisbehavingClient::sendRequest(const QString &path)
{
    const auto socket = openConnection();
    if (socket->state() != QLocalSocket::ConnectedState)
        return false;
    const QByteArray text = commandLine(path);
    socket->write(lengthField(text.size()) + text);
    if (!socket->waitForBytesWritten(5000) && socket->bytesToWrite() > 0)
        return false;
    if (!socket->waitForReadyRead(10000) || socket->read(3) != "ack")
        return false;
    QDeadlineTimer deadline(10000);
    while (!outputContains(requestLine(path)) && !deadline.hasExpired())
        QTest::qWait(10);
    return outputContains(requestLine(path));
}

void tst_ViewerMisbehavingClient::noteStall(qint64 ms, const QString &what)
{
    if (ms > worstStall) {
        worstStall = ms;
        worstStallWhat = what;
    }
    QVERIFY2(
        ms <= StallBound,
        qPrintable(
            QStringLiteral("%1: the viewer's event loop stalled for %2 ms").arg(what).arg(ms)));
}

// A stall is counted from the moment a connection could be served; work the viewer still does for
// an earlier request (a tab for a document that does not exist, say) would be counted with it.
// Idle means no CPU time used over a quarter of a second; a viewer that never settles is measured
// as it is after ten seconds.
void tst_ViewerMisbehavingClient::waitUntilViewerIsIdle()
{
    QDeadlineTimer deadline(10000);
    qint64 before = processorTimeMs(viewer.processId());
    while (!deadline.hasExpired()) {
        QTest::qWait(250);
        const qint64 now = processorTimeMs(viewer.processId());
        if (now >= 0 && now == before)
            return;
        before = now;
    }
}

void tst_ViewerMisbehavingClient::silentConnectionsAreDroppedInTurn()
{
    waitUntilViewerIsIdle();
    const int count = 5;
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    std::vector<qint64> droppedAt;
    for (int i = 0; i < count; ++i) {
        silent.push_back(openConnection());
        QCOMPARE(silent.back()->state(), QLocalSocket::ConnectedState);
        connect(silent.back().get(), &QLocalSocket::disconnected, this,
                [&] { droppedAt.push_back(clock.elapsed()); });
    }
    const qint64 opened = clock.elapsed();

    QTRY_COMPARE_WITH_TIMEOUT(int(droppedAt.size()), count, int(count * StallBound + 5000));
    std::sort(droppedAt.begin(), droppedAt.end());
    qint64 headOfQueue = opened;
    for (int i = 0; i < count; ++i) {
        noteStall(droppedAt[size_t(i)] - headOfQueue,
                  QStringLiteral("silent connection %1 of %2").arg(i + 1).arg(count));
        headOfQueue = droppedAt[size_t(i)];
    }
    for (const auto &socket : silent)
        QVERIFY(socket->readAll().isEmpty()); // no "ack" for nothing
}

void tst_ViewerMisbehavingClient::impossibleLengthsAreRefused_data()
{
    QTest::addColumn<qint32>("length");
    QTest::newRow("2^31-1") << qint32(0x7fffffff);
    QTest::newRow("one past the longest text") << qint32(QtLocalPeer::MaxMessageSize + 1);
    QTest::newRow("-1") << qint32(-1);
    QTest::newRow("-2^31") << qint32(-0x7fffffff - 1);
}

void tst_ViewerMisbehavingClient::impossibleLengthsAreRefused()
{
    QFETCH(qint32, length);
    const int warningsBefore = output.count("QtLocalPeer: Message reception failed");
    const auto socket = openConnection();
    QCOMPARE(socket->state(), QLocalSocket::ConnectedState);
    bool dropped = false;
    qint64 droppedAt = 0;
    connect(socket.get(), &QLocalSocket::disconnected, this, [&] {
        dropped = true;
        droppedAt = clock.elapsed();
    });
    const qint64 sent = clock.elapsed();
    socket->write(lengthField(length));
    // A text follows, as a lying client would send it; the viewer must not wait for the rest.
    socket->write(QByteArray(1024, 'x'));

    QTRY_VERIFY_WITH_TIMEOUT(dropped, int(StallBound + 5000));
    noteStall(droppedAt - sent, QStringLiteral("length %1").arg(length));
    QVERIFY(socket->readAll().isEmpty());
    QTRY_COMPARE(output.count("QtLocalPeer: Message reception failed"), warningsBefore + 1);
}

void tst_ViewerMisbehavingClient::slowTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint32>("announced");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("document"); // empty: the text must not be delivered

    const QByteArray near = commandLine(QStringLiteral("/docs/slow-near.ofd"));
    QTest::newRow("three pieces 500 ms apart")
        << near << qint32(near.size()) << 3 << 500 << QStringLiteral("/docs/slow-near.ofd");
    const QByteArray far = commandLine(QStringLiteral("/docs/slow-far.ofd"));
    QTest::newRow("three pieces 2 s apart") << far << qint32(far.size()) << 3 << 2000 << QString();
    QTest::newRow("half of the longest text, then silence")
        << QByteArray(QtLocalPeer::MaxMessageSize / 2, 'x') << qint32(QtLocalPeer::MaxMessageSize)
        << 1 << 0 << QString();
}

void tst_ViewerMisbehavingClient::slowTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(qint32, announced);
    QFETCH(int, pieces);
    QFETCH(int, gapMs);
    QFETCH(QString, document);

    const auto socket = openConnection();
    QCOMPARE(socket->state(), QLocalSocket::ConnectedState);
    bool dropped = false;
    qint64 endedAt = 0;
    connect(socket.get(), &QLocalSocket::disconnected, this, [&] {
        dropped = true;
        endedAt = clock.elapsed();
    });
    QByteArray reply;
    connect(socket.get(), &QLocalSocket::readyRead, this, [&] {
        reply += socket->readAll();
        if (reply == "ack")
            endedAt = clock.elapsed();
    });

    const qint64 opened = clock.elapsed();
    const int pieceSize = (text.size() + pieces - 1) / pieces;
    for (int i = 0; i < pieces && !dropped; ++i) {
        QByteArray piece = text.mid(i * pieceSize, pieceSize);
        if (i == 0)
            piece.prepend(lengthField(announced));
        socket->write(piece);
        QTRY_COMPARE_WITH_TIMEOUT(socket->bytesToWrite(), qint64(0), 10000);
        if (i + 1 < pieces)
            QTest::qWait(gapMs);
    }

    if (document.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(dropped, int(StallBound + 5000));
        QVERIFY(reply.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(reply, QByteArray("ack"), int(StallBound + 5000));
        QTRY_VERIFY(outputContains(requestLine(document)));
    }
    noteStall(endedAt - opened, QString::fromLatin1(QTest::currentDataTag()));
    if (document.isEmpty())
        QVERIFY(!outputContains("slow-far"));
}

void tst_ViewerMisbehavingClient::laterLaunchStillReachesTheViewer()
{
    const QString document = QStringLiteral("/docs/after-the-misbehaving-client.ofd");
    QProcess later;
    later.setProcessEnvironment(environment);
    later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    later.start(QStringLiteral(VIEWER_EXECUTABLE), { document });
    QVERIFY(later.waitForFinished(30000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(outputContains(requestLine(document)), 10000);

    const QString logPath = tmpDir() + QStringLiteral("/velmor/vadirurazeva/vadirurazeva.log");
    auto logged = [&] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(requestLine(document));
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), 10000);

    const qint64 residentAfter = residentKiB(viewer.processId());
    qInfo("viewer resident size: %lld KiB before the misbehaving client, %lld KiB after",
          static_cast<long long>(residentBefore), static_cast<long long>(residentAfter));
    QVERIFY(residentAfter > 0);
    QVERIFY2(residentAfter - residentBefore <= QtLocalPeer::MaxMessageSize / 1024,
             qPrintable(
                 QStringLiteral("the viewer grew by %1 KiB").arg(residentAfter - residentBefore)));
}

QTEST_GUILESS_MAIN(tst_ViewerMisbehavingClient)
#include "tst_viewermisbehavingclient.moc"
