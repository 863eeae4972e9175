#include "qtlocalpeer.h"

#include "sessionfiles.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <atomic>

namespace SharedTools {

namespace {

const char ack[] = "ack";
const int AckSize = 3;
// One connection try, and the pause after a failed one (milliseconds).
const qint64 ConnectTryTime = 2;
const qint64 ConnectPause = 48;
// All the connection tries of a send without a time limit.
const qint64 UnlimitedSendConnectTime = 250;

typedef BOOL(WINAPI *ProcessIdToSessionIdFunction)(DWORD, DWORD *);
std::atomic<ProcessIdToSessionIdFunction> processIdToSessionId { nullptr };

ProcessIdToSessionIdFunction resolveProcessIdToSessionId()
{
#ifdef Q_OS_WIN
    QLibrary kernel32(QLatin1String("kernel32"));
    return reinterpret_cast<ProcessIdToSessionIdFunction>(kernel32.resolve("ProcessIdToSessionId"));
#else
    // Our kernel layer answers with the real user id, so each user gets names of their own.
    return &ProcessIdToSessionId;
#endif
}

void warnReception(const QString &reason)
{
    qWarning() << "QtLocalPeer: Message reception failed" << reason;
}

} // namespace

QtLocalPeer::QtLocalPeer(QObject *parent, const QString &appId)
    : QObject(parent)
    , id(appId)
{
    if (id.isEmpty())
        id = QCoreApplication::applicationFilePath();
    socketName = sessionScopedKey(id);
    server = new QLocalServer(this);
    // Without a session folder the lock file stays unnamed and cannot be opened: a name that
    // cannot be locked counts as owned elsewhere, and nothing lands in a shared folder.
    const QString folder = sessionFolder();
    if (!folder.isEmpty())
        lockFile.setFileName(QDir(folder).absolutePath() + QLatin1Char('/') + socketName
                             + QLatin1String("-lockfile"));
    lockFile.open(QIODevice::ReadWrite);
}

QtLocalPeer::~QtLocalPeer() = default;

QString QtLocalPeer::sessionScopedKey(const QString &id)
{
    QString key = QLatin1String("qtsingleapplication-");
    const QByteArray idBytes = id.toUtf8();
    const quint16 checksum = qChecksum(idBytes.constData(), uint(idBytes.size()));
    key += QString::number(checksum, 16);

    ProcessIdToSessionIdFunction function = processIdToSessionId.load();
    if (!function) {
        function = resolveProcessIdToSessionId();
        processIdToSessionId.store(function);
    }
    if (function) {
        DWORD sessionId = 0;
        function(GetCurrentProcessId(), &sessionId);
        key += QLatin1Char('-') + QString::number(sessionId, 16);
    }
    return key;
}

bool QtLocalPeer::nameOwnedElsewhere()
{
    if (lockFile.holdsLock())
        return false;
    if (!lockFile.lock(QtLockedFile::ExclusiveLock, false))
        return true;

    const QString path = serverPath(socketName);
    if (!QLocalServer::removeServer(path))
        qWarning("QtSingleCoreApplication: could not cleanup socket");
    // Only processes of the owning user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
                 server->errorString().toLocal8Bit().constData());
    QObject::connect(server, SIGNAL(newConnection()), this, SLOT(receiveConnection()));

    // Qt closes the server for good when one accept fails (at the descriptor limit, say), and
    // removes the socket file: every later launch would be lost. A light check brings it back.
    auto *watch = new QTimer(this);
    QObject::connect(watch, &QTimer::timeout, this, [this, path] {
        if (isServing(path)) {
            listeningLost = false;
            return;
        }
        const QString reason = server->errorString();
        server->close();
        QLocalServer::removeServer(path);
        if (server->listen(path)) {
            qWarning("QtLocalPeer: the local socket had stopped accepting (%s); it accepts again",
                     reason.toLocal8Bit().constData());
        } else if (!listeningLost) {
            qWarning("QtLocalPeer: the local socket stopped accepting (%s); trying again",
                     reason.toLocal8Bit().constData());
        }
        listeningLost = !server->isListening();
    });
    watch->start(ListenCheckInterval);
    return false;
}

// Whether the server still takes connections. After a failed accept Qt has closed the socket
// and removed its file, yet still reports the server as listening.
bool QtLocalPeer::isServing(const QString &path) const
{
#ifdef Q_OS_WIN
    Q_UNUSED(path)
    return server->isListening();
#else
    return server->isListening() && QFileInfo(path).exists();
#endif
}

bool QtLocalPeer::sendMessage(const QString &message, int timeout)
{
    return deliver(message, timeout) == Acknowledged;
}

QtLocalPeer::Delivery QtLocalPeer::deliver(const QString &message, int timeout)
{
    if (!nameOwnedElsewhere())
        return NotSent;

    // An owner that is still starting, or still busy with a burst of launches, does not accept
    // yet, and once its listen backlog is full a connect cannot complete; Qt then retries it
    // without pause for as long as it is asked to wait. Short tries with pauses in between
    // leave the processor to the owner, and they go on until the caller's time is used up: a
    // text that never gets through is a document that never opens.
    // A negative timeout ("wait for ever") bounds the tries as two immediate ones with a pause
    // between them would be, instead of retrying for ever against a name that never listens.
    const QDeadlineTimer deadline(timeout < 0 ? UnlimitedSendConnectTime : timeout);
    auto within = [&deadline](qint64 ms) {
        const qint64 left = deadline.remainingTime();
        return int(left < 0 ? ms : qMin(ms, left));
    };
    const QString path = serverPath(socketName);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path, QIODevice::ReadWrite);
        if (socket.waitForConnected(within(ConnectTryTime)))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return NotSent;
        Sleep(DWORD(within(ConnectPause)));
    }

    // The command line names the user's documents: it goes to a process of this user only.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qWarning("QtLocalPeer: %s is served by another user; nothing was sent",
                 qPrintable(QDir::toNativeSeparators(path)));
        return NotSent;
    }

    const QByteArray text = message.toUtf8();
    QDataStream stream(&socket);
    stream.writeBytes(text.constData(), uint(text.size()));
    const bool written = socket.waitForBytesWritten(timeout) || socket.bytesToWrite() == 0;
    bool result = written;
    result &= socket.waitForReadyRead(timeout);
    result &= socket.read(AckSize) == QByteArray(ack);
    if (result)
        return Acknowledged;
    // A connection the owner dropped (or never accepted before its server went down) carried
    // nothing; one still open is waiting in a busy owner, which reads it when it gets to it.
    return written && socket.state() == QLocalSocket::ConnectedState ? Written : NotSent;
}

void QtLocalPeer::receiveConnection()
{
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    if (!peerIsThisUser(socket->socketDescriptor())) {
        warnReception(QStringLiteral("the client runs as another user"));
        delete socket;
        return;
    }
    // A connection is kept for the receivers of messageReceived while it lasts; once the
    // client has gone it is freed, so that many launches do not pile up dead sockets.
    connect(socket, SIGNAL(disconnected()), socket, SLOT(deleteLater()));

    // Every wait below is bounded by one deadline, so a silent, slow or lying client
    // holds the event loop for a few seconds at most.
    const QDeadlineTimer deadline(ReceiveTimeLimit);
    while (socket->bytesAvailable() < qint64(sizeof(qint32))) {
        if (!socket->isValid() || socket->state() != QLocalSocket::ConnectedState) {
            delete socket;
            return;
        }
        if (deadline.hasExpired()) {
            warnReception(QStringLiteral("no message length within %1 ms").arg(ReceiveTimeLimit));
            delete socket;
            return;
        }
        socket->waitForReadyRead(int(qMin<qint64>(1000, deadline.remainingTime())));
    }

    QDataStream stream(socket);
    qint32 remaining = 0;
    stream >> remaining;
    if (remaining < 0 || remaining > MaxMessageSize) {
        qWarning() << "QtLocalPeer: Message reception failed" << socket->errorString()
                   << QStringLiteral("(announced length %1 outside 0..%2)")
                          .arg(remaining)
                          .arg(MaxMessageSize);
        delete socket;
        return;
    }

    QByteArray text(remaining, Qt::Uninitialized);
    char *position = text.data();
    int got = 0;
    while (remaining > 0) {
        got = stream.readRawData(position, remaining);
        if (got < 0)
            break;
        remaining -= got;
        position += got;
        if (remaining == 0)
            break;
        if (deadline.hasExpired()
            || !socket->waitForReadyRead(int(qMin<qint64>(2000, deadline.remainingTime()))))
            break;
    }
    if (got < 0) {
        qWarning() << "QtLocalPeer: Message reception failed" << socket->errorString();
        delete socket;
        return;
    }
    if (remaining > 0) {
        // Never deliver a text with a part that did not arrive.
        warnReception(QStringLiteral("%1 of %2 bytes missing").arg(remaining).arg(text.size()));
        delete socket;
        return;
    }

    const QString message = QString::fromUtf8(text);
    socket->write(ack, AckSize);
    socket->waitForBytesWritten(1000);
    emit messageReceived(message, socket);
    emit fileOpenRequest(message);
}

} // namespace SharedTools
