// Plays the other process in the single-instance tests.
//
//   lock <file> shared|exclusive      take a blocking lock, print "locked", hold it until
//                                     standard input closes (or the process is killed)
//   instance <appId> <text> [wait]    be an instance: a primary prints "primary <pid>" and then
//                                     "message <hex>" / "file <hex>" for what arrives, until
//                                     standard input closes; a later one sends <text> and
//                                     prints "sent 0|1". With "wait", it first prints
//                                     "registered" and waits for a line on standard input
//   send <peer id> <text>             send through a QtLocalPeer and print "sent 0|1"
//   key <id>                          print sessionScopedKey(<id>)
//   raw <socket name> <step>...       a hand-made client; steps: len=N (4-byte length),
//                                     data=TEXT, sleep=MS; then prints "reply <hex>" or
//                                     "noreply"
// Texts on the command line are hex-encoded UTF-8, so any text survives the trip.

#include "qtlocalpeer.h"
#include "qtlockedfile.h"
#include "qtsingleapplication.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace SharedTools;

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString decode(const char *hex)
{
    return QString::fromUtf8(QByteArray::fromHex(hex));
}

// Blocks until standard input reaches its end.
void waitForStdinEnd()
{
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) { }
}

int holdLock(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication app(argc, argv);
    QtLockedFile file(QString::fromLocal8Bit(argv[2]));
    file.open(QIODevice::ReadWrite);
    const bool shared = qstrcmp(argv[3], "shared") == 0;
    if (!file.lock(shared ? QtLockedFile::SharedLock : QtLockedFile::ExclusiveLock, true))
        return 1;
    say("locked");
    waitForStdinEnd();
    return file.unlock() ? 0 : 1;
}

int runInstance(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QString text = decode(argv[3]);
    QtSingleApplication app(QString::fromLocal8Bit(argv[2]), argc, argv);
    if (argc > 4 && qstrcmp(argv[4], "wait") == 0) {
        say("registered");
        char c = 0;
        while (read(0, &c, 1) == 1 && c != '\n') { }
    }
    if (app.isInstanceAlive(-1)) {
        const bool sent = app.sendMessage(text, 5000);
        say("sent " + QByteArray::number(sent ? 1 : 0));
        return 0;
    }
    QObject::connect(
        &app, &QtSingleApplication::messageReceived,
        [](const QString &message, QObject *) { say("message " + message.toUtf8().toHex()); });
    QObject::connect(&app, &QtSingleApplication::fileOpenRequest,
                     [](const QString &file) { say("file " + file.toUtf8().toHex()); });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    say("primary " + QByteArray::number(QCoreApplication::applicationPid()));
    return app.exec();
}

int sendThroughPeer(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication app(argc, argv);
    QtLocalPeer peer(nullptr, QString::fromLocal8Bit(argv[2]));
    say("sent " + QByteArray::number(peer.sendMessage(decode(argv[3]), 5000) ? 1 : 0));
    return 0;
}

int rawClient(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[2]));
    if (!socket.waitForConnected(5000)) {
        say("noconnect " + socket.errorString().toUtf8());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const QByteArray step(argv[i]);
        if (step.startsWith("len=")) {
            QDataStream stream(&socket);
            stream << qint32(step.mid(4).toLongLong());
        } else if (step.startsWith("data=")) {
            socket.write(step.mid(5));
        } else if (step.startsWith("sleep=")) {
            socket.waitForBytesWritten(1000);
            QThread::msleep(step.mid(6).toULong());
        }
    }
    socket.waitForBytesWritten(1000);
    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(1000))
        say("reply " + socket.readAll().toHex());
    else
        say("noreply");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QByteArray mode(argv[1]);
    if (mode == "lock")
        return holdLock(argc, argv);
    if (mode == "instance")
        return runInstance(argc, argv);
    if (mode == "send")
        return sendThroughPeer(argc, argv);
    if (mode == "key" && argc > 2) {
        say(QtLocalPeer::sessionScopedKey(QString::fromLocal8Bit(argv[2])).toUtf8());
        return 0;
    }
    if (mode == "raw")
        return rawClient(argc, argv);
    return 2;
}
