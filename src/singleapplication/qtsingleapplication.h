#pragma once

#include "instancelist.h"
#include "qtlocalpeer.h"

#include <QApplication>
#include <QSet>

QT_BEGIN_NAMESPACE
class QSharedMemory;
QT_END_NAMESPACE

namespace SharedTools {

// The application object of a program that runs once per user session. Every instance
// registers its PID in a shared list and owns a peer named after that PID; a later instance
// finds the first live one and can send it a text, which arrives there as messageReceived and
// fileOpenRequest.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    bool isInstanceAlive(qint64 pid);
    // Hands the text to the running instance, or, when that one has gone or does not take it,
    // to the next live instance registered before this one. True once a live instance
    // acknowledged it or took it whole; otherwise *refusingPid is a live instance that would
    // not take it, or -1 when none is left (this instance is then the first one).
    bool handOver(const QString &message, int timeout, qint64 *refusingPid);
    // Stops being reachable: gives up the own name, so that later launches no longer hand
    // their texts to this instance (which is about to end without serving them), and leaves
    // the list. Messages still arrive through nothing afterwards.
    void withdraw();

    void setWindowToRaise(QWidget *widget, bool raiseOnMessage);

    // Room in the shared list: 128 PIDs, the last slot always the terminating 0.
    static constexpr int InstanceSlots = InstanceListSlots;

public slots:
    bool sendMessage(const QString &message, int timeout = 5000, qint64 pid = -1);
    void activateWindow();

signals:
    void messageReceived(const QString &message, QObject *socket);
    void fileOpenRequest(const QString &file);

protected:
    bool event(QEvent *event) override;

private:
    Q_DISABLE_COPY(QtSingleApplication)
    QString instancesLockFileName() const;
    QString peerId(qint64 pid) const;
    bool attachInstanceList(QString *problem);
    void registerInstance();
    void removeFromList();
    QtLocalPeer::Delivery deliverToRunning(const QString &message, int timeout,
                                           QSet<qint64> *refused);
    void chooseRunningInstance(const QSet<qint64> &excluded);

    qint64 firstPeer;
    QSharedMemory *instances;
    QtLocalPeer *pidPeer;
    QWidget *actWin;
    QString appId;
};

} // namespace SharedTools
