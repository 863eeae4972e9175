#include "helperprocess.h"
#include "qtlocalpeer.h"
#include "qtsingleapplication.h"
#include "sessionfiles.h"

#include <QFileOpenEvent>
#include <QMetaMethod>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

using SharedTools::QtLocalPeer;
using SharedTools::QtSingleApplication;

Q_DECLARE_METATYPE(const QMetaObject *)

namespace {

QString uniqueId()
{
    return QStringLiteral("tst-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The shared list of an application id, read from outside its instances.
QList<qint64> instanceList(const QString &appId)
{
    QSharedMemory block;
    SharedTools::setInstanceListKey(&block, QtLocalPeer::sessionScopedKey(appId));
    if (!block.attach(QSharedMemory::ReadOnly))
        return {};
    QList<qint64> pids;
    const auto *entries = static_cast<const qint64 *>(block.constData());
    for (int i = 0; i < QtSingleApplication::InstanceSlots && entries[i]; ++i)
        pids << entries[i];
    return pids;
}

// The block's key is derived from a file's inode, and a block stays behind when every process
// attached to it was killed; so a fresh temporary folder can meet a block that a killed
// instance of an earlier run left, with that instance's entries in it. Those entries are
// stale, and the list is right when everything before the expected tail is.
bool endsWithAfterStaleEntries(const QList<qint64> &list, const QList<qint64> &tail)
{
    if (list.size() < tail.size() || list.mid(list.size() - tail.size()) != tail)
        return false;
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    for (int i = 0; i < list.size() - tail.size(); ++i) {
        if (app->isInstanceAlive(list.at(i)))
            return false;
    }
    return true;
}

QByteArray listText(const QList<qint64> &list)
{
    QByteArrayList numbers;
    for (qint64 pid : list)
        numbers << QByteArray::number(pid);
    return numbers.join(' ');
}

// A System V block of a given size that this test makes at the key of an application id's
// instance list, before any instance does, and holds attached: Qt removes a block at its last
// detach. Removed with its key file when the test ends.
class PlantedBlock
{
public:
    PlantedBlock(const QString &appId, int size)
    {
        QSharedMemory list;
        SharedTools::setInstanceListKey(&list, QtLocalPeer::sessionScopedKey(appId));
        keyFile = list.nativeKey();
        // System V keys are made from the file's inode, and a block that an earlier run left
        // behind may sit at one: such files are kept aside (so that the next one gets another
        // inode) until one leads to a free key.
        QStringList passedOver;
        for (int attempt = 0; attempt < 32 && id == -1; ++attempt) {
            const QString candidate = keyFile + QStringLiteral(".%1").arg(attempt);
            QFile file(candidate);
            if (!file.open(QIODevice::WriteOnly))
                break;
            file.close();
            const key_t key = ftok(QFile::encodeName(candidate).constData(), 'Q');
            id = key == -1 ? -1 : shmget(key, size_t(size), IPC_CREAT | IPC_EXCL | 0600);
            if (id != -1 && !QFile::rename(candidate, keyFile)) {
                shmctl(id, IPC_RMID, nullptr);
                id = -1;
            }
            if (id == -1)
                passedOver << candidate;
        }
        for (const QString &name : qAsConst(passedOver))
            QFile::remove(name);
        if (id != -1)
            data = static_cast<unsigned char *>(shmat(id, nullptr, 0));
        if (data == reinterpret_cast<void *>(-1))
            data = nullptr;
    }
    ~PlantedBlock()
    {
        if (data)
            shmdt(data);
        if (id != -1)
            shmctl(id, IPC_RMID, nullptr);
        QFile::remove(keyFile);
    }
    struct shmid_ds status() const
    {
        struct shmid_ds result;
        std::memset(&result, 0, sizeof result);
        shmctl(id, IPC_STAT, &result);
        return result;
    }

    QString keyFile;
    int id = -1;
    // Mapped whole pages, so a write past the block's end lands where this test sees it.
    unsigned char *data = nullptr;
};

// PIDs that no instance can hold: their peers' lock files are free.
qint64 deadPid(int n)
{
    return 0x7ffffff0LL - n;
}

} // namespace

class tst_QtSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void metaObjects_data();
    void metaObjects();
    void firstInstanceIsAlone();
    void fileOpenEventBecomesRequest();
    void activateWindowRestoresMinimised();
    void laterLaunchDeliversBothSignals_data();
    void laterLaunchDeliversBothSignals();
    void killedPrimaryIsReplaced();
    void primaryGoneWhileLaunchesWait();
    void staleAndFullListsMakeRoom_data();
    void staleAndFullListsMakeRoom();
    void simultaneousLaunchesYieldOneInstance();
    void smallBlockAtTheListKey();
};

void tst_QtSingleApplication::metaObjects_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QString>("className");
    // signature|kind|access|return type|parameter names
    QTest::addColumn<QStringList>("methods");
    QTest::newRow("QtSingleApplication")
        << &QtSingleApplication::staticMetaObject
        << QStringLiteral("SharedTools::QtSingleApplication")
        << QStringList {
               QStringLiteral(
                   "messageReceived(QString,QObject*)|signal|public|void|message,socket"),
               QStringLiteral("fileOpenRequest(QString)|signal|public|void|file"),
               QStringLiteral(
                   "sendMessage(QString,int,qlonglong)|slot|public|bool|message,timeout,pid"),
               QStringLiteral("sendMessage(QString,int)|slot|public|bool|message,timeout"),
               QStringLiteral("sendMessage(QString)|slot|public|bool|message"),
               QStringLiteral("activateWindow()|slot|public|void|")
           };
    QTest::newRow("QtLocalPeer")
        << &QtLocalPeer::staticMetaObject << QStringLiteral("SharedTools::QtLocalPeer")
        << QStringList { QStringLiteral(
                             "messageReceived(QString,QObject*)|signal|public|void|message,socket"),
                         QStringLiteral("fileOpenRequest(QString)|signal|public|void|file"),
                         QStringLiteral("receiveConnection()|slot|protected|void|") };
}

void tst_QtSingleApplication::metaObjects()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QString, className);
    QFETCH(QStringList, methods);
    QCOMPARE(QString::fromLatin1(meta->className()), className);
    QStringList actual;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        QStringList names;
        for (const QByteArray &name : m.parameterNames())
            names << QString::fromLatin1(name);
        actual << QStringList { QString::fromLatin1(m.methodSignature()),
                                m.methodType() == QMetaMethod::Signal ? QStringLiteral("signal")
                                                                      : QStringLiteral("slot"),
                                m.access() == QMetaMethod::Public ? QStringLiteral("public")
                                                                  : QStringLiteral("protected"),
                                QString::fromLatin1(m.typeName()), names.join(QLatin1Char(',')) }
                      .join(QLatin1Char('|'));
    }
    QCOMPARE(actual, methods);
}

void tst_QtSingleApplication::firstInstanceIsAlone()
{
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QVERIFY(app);
    QVERIFY(!app->isInstanceAlive(-1));
    QVERIFY(!app->sendMessage(QStringLiteral("to nobody")));
    const QList<qint64> list = instanceList(qApp->property("testAppId").toString());
    QVERIFY2(endsWithAfterStaleEntries(list, { QCoreApplication::applicationPid() }),
             listText(list).constData());
}

void tst_QtSingleApplication::fileOpenEventBecomesRequest()
{
    QSignalSpy spy(qApp, SIGNAL(fileOpenRequest(QString)));
    QFileOpenEvent event(QStringLiteral("/tmp/some document.ofd"));
    QVERIFY(QCoreApplication::sendEvent(qApp, &event));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), QStringLiteral("/tmp/some document.ofd"));
}

void tst_QtSingleApplication::activateWindowRestoresMinimised()
{
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QWidget window;
    window.show();
    window.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    app->setWindowToRaise(&window, true);
    app->activateWindow();
    QCOMPARE(window.windowState(), Qt::WindowStates(Qt::WindowMaximized));
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    app->setWindowToRaise(nullptr, false);
}

void tst_QtSingleApplication::laterLaunchDeliversBothSignals_data()
{
    QTest::addColumn<bool>("raiseOnMessage");
    QTest::newRow("raising") << true;
    QTest::newRow("raising switched off") << false;
}

void tst_QtSingleApplication::laterLaunchDeliversBothSignals()
{
    QFETCH(bool, raiseOnMessage);
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QWidget window;
    window.show();
    window.setWindowState(Qt::WindowMinimized);
    app->setWindowToRaise(&window, true);
    if (!raiseOnMessage)
        app->setWindowToRaise(&window, false);

    const QString text = QStringLiteral("/opt/vadirurazeva\x7f/home/u/文档.ofd");
    QStringList events;
    QMetaObject::Connection a
        = connect(app, &QtSingleApplication::messageReceived, this,
                  [&](const QString &m) { events << QStringLiteral("message:") + m; });
    QMetaObject::Connection b
        = connect(app, &QtSingleApplication::fileOpenRequest, this,
                  [&](const QString &f) { events << QStringLiteral("file:") + f; });
    QSignalSpy files(app, SIGNAL(fileOpenRequest(QString)));

    HelperProcess later(
        { QStringLiteral("instance"), app->property("testAppId").toString(), hexText(text) });
    QVERIFY(files.wait(10000));
    QCOMPARE(later.nextLine(), QByteArray("sent 1"));
    disconnect(a);
    disconnect(b);
    QCOMPARE(events,
             (QStringList { QStringLiteral("message:") + text, QStringLiteral("file:") + text }));
    QVERIFY(later.finish());
    QCOMPARE(later.process.exitCode(), 0);
    QCOMPARE(window.windowState().testFlag(Qt::WindowMinimized), !raiseOnMessage);
    app->setWindowToRaise(nullptr, false);
}

void tst_QtSingleApplication::killedPrimaryIsReplaced()
{
    const QString appId = uniqueId();
    HelperProcess first({ QStringLiteral("instance"), appId, hexText(QStringLiteral("first")) });
    const QByteArray firstLine = first.nextLine();
    QVERIFY2(firstLine.startsWith("primary "), firstLine.constData());
    first.crash();

    HelperProcess second({ QStringLiteral("instance"), appId, hexText(QStringLiteral("second")) });
    const QByteArray secondLine = second.nextLine();
    QVERIFY2(secondLine.startsWith("primary "), secondLine.constData());
    const qint64 firstPid = firstLine.mid(8).toLongLong();
    const qint64 secondPid = secondLine.mid(8).toLongLong();
    // The crashed entry left the list when the second found it dead.
    const QList<qint64> list = instanceList(appId);
    QVERIFY2(!list.contains(firstPid) && endsWithAfterStaleEntries(list, { secondPid }),
             listText(list).constData());

    HelperProcess third({ QStringLiteral("instance"), appId, hexText(QStringLiteral("third")) });
    QCOMPARE(third.nextLine(), QByteArray("sent 1"));
    QCOMPARE(second.nextLine(), QByteArray("message ") + QByteArray("third").toHex());
    QCOMPARE(second.nextLine(), QByteArray("file ") + QByteArray("third").toHex());
    QVERIFY(third.finish());
    QCOMPARE(instanceList(appId), QList<qint64> { secondPid });
}

// Two launches register while a viewer runs, and the viewer ends before either looks for it:
// the first of them becomes the viewer, and the second hands its text to it (it must not
// become a second viewer, and the two must not hand their texts to each other).
void tst_QtSingleApplication::primaryGoneWhileLaunchesWait()
{
    const QString appId = uniqueId();
    HelperProcess viewer({ QStringLiteral("instance"), appId, hexText(QStringLiteral("viewer")) });
    QVERIFY(viewer.nextLine().startsWith("primary "));
    HelperProcess one({ QStringLiteral("instance"), appId, hexText(QStringLiteral("one")),
                        QStringLiteral("wait") });
    QCOMPARE(one.nextLine(), QByteArray("registered"));
    HelperProcess two({ QStringLiteral("instance"), appId, hexText(QStringLiteral("two")),
                        QStringLiteral("wait") });
    QCOMPARE(two.nextLine(), QByteArray("registered"));
    viewer.crash();

    two.process.write("\n");
    one.process.write("\n");
    QVERIFY(one.nextLine().startsWith("primary "));
    QCOMPARE(two.nextLine(), QByteArray("sent 1"));
    QCOMPARE(one.nextLine(), "message " + QByteArray("two").toHex());
}

void tst_QtSingleApplication::staleAndFullListsMakeRoom_data()
{
    QTest::addColumn<int>("staleEntries");
    QTest::newRow("a few stale entries") << 3;
    QTest::newRow("full of stale entries") << QtSingleApplication::InstanceSlots;
}

void tst_QtSingleApplication::staleAndFullListsMakeRoom()
{
    QFETCH(int, staleEntries);
    const QString appId = uniqueId();
    QSharedMemory block;
    SharedTools::setInstanceListKey(&block, QtLocalPeer::sessionScopedKey(appId));
    const int size = QtSingleApplication::InstanceSlots * int(sizeof(qint64));
    // A block left by an earlier run may already sit at the key: it is taken over as is.
    QVERIFY(block.create(size) || block.attach());
    auto *entries = static_cast<qint64 *>(block.data());
    std::memset(entries, 0, size_t(size));
    for (int i = 0; i < staleEntries; ++i)
        entries[i] = deadPid(i);

    HelperProcess primary({ QStringLiteral("instance"), appId, hexText(QStringLiteral("p")) });
    const QByteArray line = primary.nextLine();
    QVERIFY2(line.startsWith("primary "), line.constData());
    const qint64 primaryPid = line.mid(8).toLongLong();
    // The stale entries were probed on the way to the end and left the list then.
    QCOMPARE(instanceList(appId), QList<qint64> { primaryPid });
    // Even a list that had no terminator ends in one now.
    QCOMPARE(entries[QtSingleApplication::InstanceSlots - 1], qint64(0));

    // Instances that ended uncleanly since, ahead of the primary: the next launch that meets
    // them drops them, so that none is probed twice.
    for (int i = 0; i < 3; ++i)
        entries[i] = deadPid(i);
    entries[3] = primaryPid;
    entries[4] = 0;
    HelperProcess later({ QStringLiteral("instance"), appId, hexText(QStringLiteral("later")) });
    QCOMPARE(later.nextLine(), QByteArray("sent 1"));
    QCOMPARE(primary.nextLine(), QByteArray("message ") + QByteArray("later").toHex());
    QTRY_COMPARE(instanceList(appId), QList<qint64> { primaryPid });
}

void tst_QtSingleApplication::simultaneousLaunchesYieldOneInstance()
{
    const QString appId = uniqueId();
    const int launches = 16;
    std::vector<std::unique_ptr<HelperProcess>> processes;
    for (int i = 0; i < launches; ++i)
        processes.push_back(std::make_unique<HelperProcess>(QStringList {
            QStringLiteral("instance"), appId, hexText(QStringLiteral("doc-%1.ofd").arg(i)) }));

    int primaries = 0;
    HelperProcess *primary = nullptr;
    QStringList delivered;
    for (int i = 0; i < launches; ++i) {
        const QByteArray line = processes[size_t(i)]->nextLine(20000);
        if (line.startsWith("primary ")) {
            ++primaries;
            primary = processes[size_t(i)].get();
            delivered << QStringLiteral("doc-%1.ofd").arg(i); // its own command line
        } else {
            QCOMPARE(line, QByteArray("sent 1"));
        }
    }
    QCOMPARE(primaries, 1);
    for (int i = 0; i < launches - 1; ++i) {
        const QByteArray message = primary->nextLine();
        QVERIFY2(message.startsWith("message "), message.constData());
        QCOMPARE(primary->nextLine(), QByteArray("file ") + message.mid(8));
        delivered << QString::fromUtf8(QByteArray::fromHex(message.mid(8)));
    }
    delivered.sort();
    QStringList expected;
    for (int i = 0; i < launches; ++i)
        expected << QStringLiteral("doc-%1.ofd").arg(i);
    expected.sort();
    QCOMPARE(delivered, expected);
}

// Keys are 16 bits of an inode and collide: a block of another size can sit at the list's key
// before any instance runs. It is not a list; launches must neither read nor write it as one
// (128 PIDs), and must still run, without losing a document.
void tst_QtSingleApplication::smallBlockAtTheListKey()
{
    const QString appId = uniqueId();
    const int size = 16;
    const unsigned char fill = 0xa5;
    PlantedBlock block(appId, size);
    QVERIFY2(block.data, qPrintable(block.keyFile));
    // No zero in it: read as a list, it would hold PIDs and no end.
    std::memset(block.data, fill, size_t(size));

    HelperProcess first({ QStringLiteral("instance"), appId, hexText(QStringLiteral("first")) });
    const QByteArray firstLine = first.nextLine();
    QVERIFY2(firstLine.startsWith("primary "), firstLine.constData());
    // It keeps nothing attached to a block it cannot use.
    QCOMPARE(block.status().shm_nattch, shmatt_t(1));

    // Another launch becomes a viewer of its own or hands its text to the first one.
    HelperProcess second({ QStringLiteral("instance"), appId, hexText(QStringLiteral("second")) });
    const QByteArray secondLine = second.nextLine();
    if (secondLine == "sent 1") {
        QCOMPARE(first.nextLine(), "message " + QByteArray("second").toHex());
    } else {
        QVERIFY2(secondLine.startsWith("primary "), secondLine.constData());
        second.closeInput();
    }
    QVERIFY(second.finish());
    first.closeInput();
    QVERIFY(first.finish());
    QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process.exitCode(), 0);
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);

    const struct shmid_ds status = block.status();
    QCOMPARE(int(status.shm_segsz), size);
    for (int i = 0; i < QtSingleApplication::InstanceSlots * int(sizeof(qint64)); ++i)
        QVERIFY2(block.data[i] == (i < size ? fill : 0),
                 qPrintable(QStringLiteral("byte %1 of the block was written").arg(i)));
}

int main(int argc, char **argv)
{
    // Sockets, lock files and the shared block all live in the session folder.
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.path()));
    const QString appId = uniqueId();
    QtSingleApplication app(appId, argc, argv);
    app.setProperty("testAppId", appId);
    tst_QtSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"
