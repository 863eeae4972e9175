#include "qtlocalpeer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLibrary>
#include <QLocalServer>
#include <QLocalSocket>

#include <atomic>

namespace SharedTools {

namespace {

const char ack[] = "ack";
const int AckSize = 3;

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
    lockFile.setFileName(QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/') + socketName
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

    if (!QLocalServer::removeServer(socketName))
        qWarning("QtSingleCoreApplication: could not cleanup socket");
    // Only processes of the owning user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketName))
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
                 server->errorString().toLocal8Bit().constData());
    QObject::connect(server, SIGNAL(newConnection()), this, SLOT(receiveConnection()));
    return false;
}

bool QtLocalPeer::sendMessage(const QString &message, int timeout)
{
    if (!nameOwnedElsewhere())
        return false;

    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        socket.connectToServer(socketName, QIODevice::ReadWrite);
        connected = socket.waitForConnected(timeout / 2);
        if (connected || attempt > 0)
            break;
        Sleep(250);
    }
    if (!connected)
        return false;

    const QByteArray text = message.toUtf8();
    QDataStream stream(&socket);
    stream.writeBytes(text.constData(), uint(text.size()));
    bool result = socket.waitForBytesWritten(timeout);
    result &= socket.waitForReadyRead(timeout);
    result &= socket.read(AckSize) == QByteArray(ack);
    return result;
}

void QtLocalPeer::receiveConnection()
{
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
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
        warnReception(
            QStringLiteral("announced length %1 outside 0..%2").arg(remaining).arg(MaxMessageSize));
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
