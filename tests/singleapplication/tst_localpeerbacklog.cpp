// Senders that reach an owner whose listen backlog is full: the owner is busy (still starting,
// or serving a burst of launches), so no connection is accepted for a while, and a connect
// beyond the backlog cannot complete until the owner takes connections again.

#include "helperprocess.h"
#include "processstats.h"
#include "qtlocalpeer.h"
#include "sessionfiles.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using SharedTools::QtLocalPeer;

namespace {

QString uniqueId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString socketPath(const QString &id)
{
    return SharedTools::serverPath(QtLocalPeer::sessionScopedKey(id));
}

// Connections that the owner has not accepted, as many as its backlog takes. A connect to a
// local socket with room completes at once; the first one that does not marks the backlog full.
std::vector<std::unique_ptr<QLocalSocket>> fillBacklog(const QString &path)
{
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (int i = 0; i < 4096; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(path);
        if (socket->state() != QLocalSocket::ConnectedState) {
            socket->abort();
            break;
        }
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

// The number the next descriptor a process opens would get.
int lowestFreeDescriptor(qint64 pid)
{
    QSet<int> open;
    const QStringList names
        = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        open.insert(name.toInt());
    int lowest = 0;
    while (open.contains(lowest))
        ++lowest;
    return lowest;
}

} // namespace

class tst_LocalPeerBacklog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendersBeyondTheBacklogAllArrive();
    void senderWaitingForRoomLeavesTheProcessor();
    void ownerAtItsDescriptorLimitKeepsServing();

private:
    QTemporaryDir tempDir;
};

void tst_LocalPeerBacklog::initTestCase()
{
    QVERIFY(tempDir.isValid());
    qputenv("TMPDIR", QFile::encodeName(tempDir.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tempDir.path()));
}

void tst_LocalPeerBacklog::sendersBeyondTheBacklogAllArrive()
{
    const QString id = uniqueId();
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.nameOwnedElsewhere());
    QSet<QString> arrived;
    connect(&owner, &QtLocalPeer::messageReceived, this,
            [&](const QString &message, QObject *) { arrived.insert(message); });

    auto fillers = fillBacklog(socketPath(id));
    QVERIFY(!fillers.empty());

    const int senderCount = 8;
    QSet<QString> sent;
    std::vector<std::unique_ptr<HelperProcess>> senders;
    for (int i = 0; i < senderCount; ++i) {
        const QString text = QStringLiteral("/docs/beyond-backlog-%1.ofd").arg(i);
        sent.insert(text);
        senders.push_back(std::make_unique<HelperProcess>(
            QStringList { QStringLiteral("send"), id, hexText(text) }));
    }
    for (const auto &sender : senders)
        QVERIFY(sender->process.waitForStarted(10000));

    // The owner is busy: it takes no connection while the senders try to get in.
    QThread::msleep(1500);
    fillers.clear();

    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), senderCount, 30000);
    QCOMPARE(arrived, sent);
    for (const auto &sender : senders)
        QCOMPARE(sender->nextLine(), QByteArray("sent 1"));
}

void tst_LocalPeerBacklog::senderWaitingForRoomLeavesTheProcessor()
{
    const QString id = uniqueId();
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.nameOwnedElsewhere());
    QSignalSpy arrived(&owner, &QtLocalPeer::messageReceived);
    auto fillers = fillBacklog(socketPath(id));
    QVERIFY(!fillers.empty());

    const QString text = QStringLiteral("/docs/waiting-for-room.ofd");
    HelperProcess sender({ QStringLiteral("send"), id, hexText(text) });
    QVERIFY(sender.process.waitForStarted(10000));
    const qint64 pid = sender.process.processId();

    // A sender that retried its connect without pause would use a whole processor for as
    // long as the owner is busy, and take it from the owner it waits for. The window starts
    // once the sender has long reached its connect.
    QThread::msleep(1000);
    const qint64 before = processorTimeMs(pid);
    QElapsedTimer window;
    window.start();
    QThread::msleep(1000);
    const qint64 used = processorTimeMs(pid) - before;
    const qint64 elapsed = window.elapsed();
    QVERIFY(before >= 0);
    qInfo("processor time of the waiting sender: %lld ms in %lld ms", static_cast<long long>(used),
          static_cast<long long>(elapsed));
    QVERIFY2(used * 2 < elapsed,
             qPrintable(QStringLiteral("the waiting sender used %1 ms of processor time in %2 ms")
                            .arg(used)
                            .arg(elapsed)));

    fillers.clear();
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 30000);
    QCOMPARE(arrived.at(0).at(0).toString(), text);
    QCOMPARE(sender.nextLine(), QByteArray("sent 1"));
}

// An owner that runs out of descriptors while a burst of launches connects fails to accept
// them; Qt then closes its server and removes the socket file. The owner must listen again, and
// every launch of the burst, and every later one, must still get its text through.
void tst_LocalPeerBacklog::ownerAtItsDescriptorLimitKeepsServing()
{
    const QString appId = uniqueId();
    QProcess owner;
    owner.start(QStringLiteral(SINGLEAPP_HELPER),
                { QStringLiteral("instance"), appId, hexText(QStringLiteral("-")) });
    QVERIFY(owner.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(owner.canReadLine(), 30000);
    QVERIFY(owner.readLine().startsWith("primary "));
    const pid_t ownerPid = pid_t(owner.processId());

    // The limit goes on the running owner (its start needs more, a sanitizer build's more
    // still) and down to the lowest number it has free: it keeps every descriptor it holds,
    // but cannot get one more, so the first accept surely fails. A limit below the descriptors
    // it polls would break its event loop instead.
    struct rlimit normal;
    QCOMPARE(prlimit(ownerPid, RLIMIT_NOFILE, nullptr, &normal), 0);
    const int lowest = lowestFreeDescriptor(ownerPid);
    QVERIFY(lowest > 2);
    struct rlimit exhausted = normal;
    exhausted.rlim_cur = rlim_t(lowest);
    QCOMPARE(prlimit(ownerPid, RLIMIT_NOFILE, &exhausted, nullptr), 0);

    const int burst = 40;
    std::vector<std::unique_ptr<HelperProcess>> senders;
    for (int i = 0; i < burst; ++i)
        senders.push_back(std::make_unique<HelperProcess>(QStringList {
            QStringLiteral("instance"), appId, hexText(QStringLiteral("doc-%1").arg(i)) }));

    // The owner says so when it finds its server closed, and again once it listens again
    // (which may have to wait for the limit to be raised). The reason given is Qt's account of
    // the failed accept.
    QByteArray ownerErrors;
    const QByteArray found("QtLocalPeer: the local socket");
    QTRY_VERIFY2_WITH_TIMEOUT((ownerErrors += owner.readAllStandardError()).contains(found),
                              ownerErrors.constData(), 30000);
    QCOMPARE(prlimit(ownerPid, RLIMIT_NOFILE, &normal, nullptr), 0);
    const QByteArray closed = ownerErrors.mid(ownerErrors.indexOf(found)).split('\n').first();
    qInfo("owner: %s", closed.constData());
    QVERIFY2(closed.contains(QByteArray("error ") + QByteArray::number(EMFILE) + ')'),
             closed.constData());
    QTRY_VERIFY2_WITH_TIMEOUT((ownerErrors += owner.readAllStandardError())
                                  .contains("QtLocalPeer: the local socket had stopped accepting"),
                              ownerErrors.constData(), 30000);
    QVERIFY2(ownerErrors.contains("; it accepts again\n"), ownerErrors.constData());

    for (auto &sender : senders)
        QVERIFY(sender->finish(30000));
    // The launch after the burst.
    senders.push_back(std::make_unique<HelperProcess>(QStringList {
        QStringLiteral("instance"), appId, hexText(QStringLiteral("doc-%1").arg(burst)) }));
    int sent = 0;
    for (auto &sender : senders) {
        if (sender->nextLine(30000) == "sent 1")
            ++sent;
    }
    QCOMPARE(sent, burst + 1);

    QSet<QString> arrived;
    QDeadlineTimer deadline(10000);
    while (arrived.size() < burst + 1 && !deadline.hasExpired()) {
        if (!owner.canReadLine() && !owner.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (owner.canReadLine()) {
            const QByteArray line = owner.readLine().trimmed();
            if (line.startsWith("message "))
                arrived.insert(QString::fromUtf8(QByteArray::fromHex(line.mid(8))));
        }
    }
    QCOMPARE(arrived.size(), burst + 1);
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(tst_LocalPeerBacklog)
#include "tst_localpeerbacklog.moc"
