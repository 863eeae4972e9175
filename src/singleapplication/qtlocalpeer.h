#pragma once

#include "qtlockedfile.h"

#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QLocalServer;
QT_END_NAMESPACE

namespace SharedTools {

// A name that one process of the user's session owns and the others can send a text to.
// Whoever takes the write lock on the name's lock file owns it and listens on the socket;
// everyone else is a client.
class QtLocalPeer : public QObject
{
    Q_OBJECT
public:
    explicit QtLocalPeer(QObject *parent = nullptr, const QString &appId = QString());
    ~QtLocalPeer() override;

    bool nameOwnedElsewhere();
    bool sendMessage(const QString &message, int timeout);
    // How far a send got: acknowledged by the owner, or written whole to a connection it
    // accepted (a busy owner reads it when it gets to it) without an answer in time.
    enum Delivery { NotSent, Written, Acknowledged };
    Delivery deliver(const QString &message, int timeout);

    static QString sessionScopedKey(const QString &id);

    // Longest text a client may announce. A Windows command line is at most 32767 UTF-16
    // units (under 100 KiB as UTF-8); a Linux one is bounded by ARG_MAX (2 MiB here, a quarter
    // of the stack limit), and relative paths grow when they are made absolute: 64 MiB leaves
    // room for all of that.
    static constexpr qint32 MaxMessageSize = 64 * 1024 * 1024;
    // How long the owner waits, in all, for one client's message before dropping it.
    static constexpr int ReceiveTimeLimit = 3000;
    // How often the owner makes sure its server still listens (milliseconds).
    static constexpr int ListenCheckInterval = 500;

signals:
    void messageReceived(const QString &message, QObject *socket);
    void fileOpenRequest(const QString &file);

protected slots:
    void receiveConnection();

private:
    Q_DISABLE_COPY(QtLocalPeer)
    bool isServing(const QString &path) const;

    QString id;
    QString socketName;
    QLocalServer *server;
    QtLockedFile lockFile;
    bool listeningLost = false;
};

} // namespace SharedTools
