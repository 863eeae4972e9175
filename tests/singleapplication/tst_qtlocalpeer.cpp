/*
 * Checks one process owning a name and receiving text sent by others, with the test process as
 * owner in the message tests and helper processes as its clients. Owner and test share one thread,
 * so a test has to keep the event loop turning while a helper talks to it; a blocking wait would
 * leave the client unanswered. The first ownership query on a peer also takes a free name, which
 * makes the order of those calls part of each test. initTestCase points the session folder at a
 * temporary one before any peer exists.
 */
#include "helperprocess.h"
#include "qtlocalpeer.h"
#include "sessionfiles.h"
#include "warningcollector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <unistd.h>

using SharedTools::QtLocalPeer;

class tst_QtLocalPeer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order, initTestCase first, and calls a slot's _data
    // partner before it.
    void initTestCase();
    void keyIsChecksumAndUser();
    void keyOfAnotherUserDiffersOnlyInSession();
    void emptyIdUsesApplicationPath();
    void messageArrivesUnchanged_data();
    void messageArrivesUnchanged();
    void sendingToUnownedNameTakesIt();
    void unlimitedSendToSilentOwnerEnds();
    void misbehavingClientIsDropped_data();
    void misbehavingClientIsDropped();

private:
    // A fresh id gives each test its own lock file and socket name, so no test meets an owner or a
    // leftover of another.
    static QString uniqueId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // Sends through a helper process while this process keeps serving.
    static QByteArray sendFromHelper(const QString &id, const QString &text, QSignalSpy &until);

    QTemporaryDir tempDir;
};

void tst_QtLocalPeer::initTestCase()
{
    QVERIFY(tempDir.isValid());
    // Must come before the first peer or helper: lock files and sockets are placed by these
    // variables, and a process started later inherits them.
    qputenv("TMPDIR", QFile::encodeName(tempDir.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tempDir.path()));
}

// The last part of the key is the real user id in hexadecimal, so uid 1000 would end in -3e8.
void tst_QtLocalPeer::keyIsChecksumAndUser()
{
    // 0x906e is the ISO 3309 (X.25) CRC-16 of "123456789".
    QCOMPARE(QtLocalPeer::sessionScopedKey(QStringLiteral("123456789")),
             QStringLiteral("qtsingleapplication-906e-") + QString::number(getuid(), 16));
}

void tst_QtLocalPeer::keyOfAnotherUserDiffersOnlyInSession()
{
    if (geteuid() != 0)
        QSKIP("needs root to run the helper as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    QProcess process;
    process.start(setpriv,
                  { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral(SINGLEAPP_HELPER),
                    QStringLiteral("key"), QStringLiteral("123456789") });
    QVERIFY(process.waitForFinished(10000));
    // A nonzero exit includes setpriv failing to execute the helper because uid 65534 may not
    // enter its folder; that says nothing about keys, hence a skip.
    if (process.exitCode() != 0)
        QSKIP("the helper cannot run as nobody here (its folder is private)");
    const QString theirs = QString::fromUtf8(process.readAllStandardOutput().trimmed());
    // The checksum part equals our own for the same id; 65534 is fffe in hexadecimal.
    QCOMPARE(theirs, QStringLiteral("qtsingleapplication-906e-fffe"));
    QVERIFY(theirs != QtLocalPeer::sessionScopedKey(QStringLiteral("123456789")));
}

void tst_QtLocalPeer::emptyIdUsesApplicationPath()
{
    QtLocalPeer peer(nullptr, QString());
    const QString key = QtLocalPeer::sessionScopedKey(QCoreApplication::applicationFilePath());
    QVERIFY(QFileInfo::exists(SharedTools::sessionFolder() + QLatin1Char('/') + key
                              + QLatin1String("-lockfile")));
    // This query makes peer the owner. Asked the other way round, the second peer would take the
    // name and the last check would fail.
    QVERIFY(!peer.nameOwnedElsewhere());
    QtLocalPeer other(nullptr, QCoreApplication::applicationFilePath());
    QVERIFY(other.nameOwnedElsewhere());
}

// The spy must watch a signal of the owner living in this process: waiting on it runs the event
// loop in which the owner accepts and reads the helper's connection. The wait's result is ignored,
// since the helper's own line tells how the send ended.
QByteArray tst_QtLocalPeer::sendFromHelper(const QString &id, const QString &text,
                                           QSignalSpy &until)
{
    HelperProcess helper({ QStringLiteral("send"), id, hexText(text) });
    until.wait(10000);
    return helper.nextLine();
}

void tst_QtLocalPeer::messageArrivesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("/home/u/a.ofd");
    // The last character lies outside the 16-bit range: two QChars but four UTF-8 bytes, so a
    // length counted in characters would cut the text.
    QTest::newRow("non-ascii") << QStringLiteral("/home/u/文档 ü \U0001F600.ofd");
    QTest::newRow("joined arguments")
        << QStringLiteral("/opt/v/vadirurazeva\x7f/a.ofd\x7f/b c.ofd");
}

void tst_QtLocalPeer::messageArrivesUnchanged()
{
    QFETCH(QString, text);
    const QString id = uniqueId();
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.nameOwnedElsewhere());
    QVERIFY(!owner.nameOwnedElsewhere()); // still ours, nothing changes

    // One list for both signals, so that the final comparison also checks their order: the message
    // first, then the file.
    QStringList events;
    connect(&owner, &QtLocalPeer::messageReceived, this,
            [&](const QString &message, QObject *socket) {
                events << QStringLiteral("message:") + message;
                QVERIFY(qobject_cast<QLocalSocket *>(socket));
            });
    connect(&owner, &QtLocalPeer::fileOpenRequest, this,
            [&](const QString &file) { events << QStringLiteral("file:") + file; });
    // Spies on the later of the two signals, so both events are recorded once the wait returns.
    QSignalSpy fileSpy(&owner, &QtLocalPeer::fileOpenRequest);

    QCOMPARE(sendFromHelper(id, text, fileSpy), QByteArray("sent 1"));
    QCOMPARE(events,
             (QStringList { QStringLiteral("message:") + text, QStringLiteral("file:") + text }));
}

void tst_QtLocalPeer::sendingToUnownedNameTakesIt()
{
    const QString id = uniqueId();
    QtLocalPeer sender(nullptr, id);
    // The send fails for want of an owner, but the attempt itself takes the name, as the second
    // peer then finds.
    QVERIFY(!sender.sendMessage(QStringLiteral("anyone?"), 1000));
    QtLocalPeer other(nullptr, id);
    QVERIFY(other.nameOwnedElsewhere());
}

// An owner that holds its name but never listens (it hangs while starting, say): a send
// without a time limit gives up after its few tries instead of retrying for ever.
void tst_QtLocalPeer::unlimitedSendToSilentOwnerEnds()
{
    const QString id = uniqueId();
    const QString lockFile = SharedTools::sessionFolder() + QLatin1Char('/')
        + QtLocalPeer::sessionScopedKey(id) + QStringLiteral("-lockfile");
    HelperProcess owner({ QStringLiteral("lock"), lockFile, QStringLiteral("exclusive") });
    // Without waiting for this line the client could get the lock first and become the owner
    // itself.
    QCOMPARE(owner.nextLine(), QByteArray("locked"));
    QtLocalPeer client(nullptr, id);
    QVERIFY(!client.sendMessage(QStringLiteral("text"), -1));
    QCOMPARE(client.deliver(QStringLiteral("text"), -1), QtLocalPeer::NotSent);
}

void tst_QtLocalPeer::misbehavingClientIsDropped_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("delivered");

    const QString none; // null: nothing delivered
    QTest::newRow("connects and leaves")
        << QStringList { QStringLiteral("sleep=200") } << false << QByteArray("noreply") << none;
    QTest::newRow("stays silent") << QStringList { QStringLiteral("sleep=4000") } << true
                                  << QByteArray("noreply") << none;
    QTest::newRow("huge length") << QStringList { QStringLiteral("len=2147483647") } << true
                                 << QByteArray("noreply") << none;
    QTest::newRow("negative length")
        << QStringList { QStringLiteral("len=-5") } << true << QByteArray("noreply") << none;
    QTest::newRow("stops half-way")
        << QStringList { QStringLiteral("len=10"), QStringLiteral("data=abc"),
                         QStringLiteral("sleep=300") }
        << true << QByteArray("noreply") << none;
    // Six bytes announced, three sent, three more after half a second: the owner has to keep the
    // first part and wait, without a warning.
    QTest::newRow("text in pieces")
        << QStringList { QStringLiteral("len=6"), QStringLiteral("data=abc"),
                         QStringLiteral("sleep=500"), QStringLiteral("data=def") }
        << false << QByteArray("reply 61636b") << QStringLiteral("abcdef");
}

void tst_QtLocalPeer::misbehavingClientIsDropped()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, warned);
    QFETCH(QByteArray, reply);
    QFETCH(QString, delivered);

    const QString id = uniqueId();
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.nameOwnedElsewhere());
    QSignalSpy messages(&owner, &QtLocalPeer::messageReceived);

    {
        // Lives only in this block, so warnings are gathered for the misbehaving client alone.
        WarningCollector collector;
        HelperProcess client(
            QStringList { QStringLiteral("raw"),
                          SharedTools::serverPath(QtLocalPeer::sessionScopedKey(id)) }
            + steps);
        // Serve the connection while the client runs, then collect its verdict.
        QByteArray line;
        // Alternates short turns of the event loop with short reads of the helper's output. The 15
        // seconds leave room for the longest script, which sleeps for 4.
        QDeadlineTimer deadline(15000);
        while (line.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(20);
            line = client.nextLine(20);
        }
        QCOMPARE(line, reply);
        QVERIFY(client.finish());
        QTest::qWait(50);
        // Passes when a warning is expected and present, or neither; past it, a warned row has at
        // least one entry for first() below.
        QVERIFY2(collector.warnings.isEmpty() != warned,
                 qPrintable(collector.warnings.join(QLatin1Char('\n'))));
        if (warned)
            QVERIFY(collector.warnings.first().startsWith(
                QLatin1String("QtLocalPeer: Message reception failed")));
    }
    // Tests for null, not empty, so a row could still expect an empty text to be delivered.
    if (delivered.isNull()) {
        QCOMPARE(messages.count(), 0);
    } else {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(), delivered);
    }

    // Still serving: a well-behaved sender gets through afterwards.
    QSignalSpy files(&owner, &QtLocalPeer::fileOpenRequest);
    QCOMPARE(sendFromHelper(id, QStringLiteral("after"), files), QByteArray("sent 1"));
    QCOMPARE(files.last().first().toString(), QStringLiteral("after"));
}

QTEST_GUILESS_MAIN(tst_QtLocalPeer)
#include "tst_qtlocalpeer.moc"
