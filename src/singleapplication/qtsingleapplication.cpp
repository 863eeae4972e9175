/*
 * Links the instances of one application id through a list of PIDs in shared memory. Start-up
 * attaches the block, then under the exclusive file lock picks the first live entry, appends this
 * process and opens its peer. Later sends begin at that entry and may move to another when it has
 * ended. A 0 ends the list, and leaving it means rewriting it without this process, under the same
 * lock.
 */
#include "qtsingleapplication.h"

#include "instancelist.h"
#include "qtlocalpeer.h"
#include "qtlockedfile.h"

#include <QDebug>
#include <QDir>
#include <QFileOpenEvent>
#include <QSet>
#include <QSharedMemory>
#include <QWidget>

namespace SharedTools {

QtSingleApplication::QtSingleApplication(const QString &appId, int &argc, char **argv)
    : QApplication(argc, argv)
    , firstPeer(-1)
    , instances(nullptr)
    , pidPeer(nullptr)
    , actWin(nullptr)
    , appId(appId)
{
    QString problem;
    // Without the block the application still runs, but with no list and no peer; removeFromList()
    // and setWindowToRaise() check for that.
    if (!attachInstanceList(&problem)) {
        qWarning() << "Failed to initialize instances shared memory: " << problem;
        delete instances;
        instances = nullptr;
        return;
    }
    registerInstance();
}

bool QtSingleApplication::attachInstanceList(QString *problem)
{
    instances = openInstanceList(appId, true, this, problem);
    return instances != nullptr;
}

QString QtSingleApplication::instancesLockFileName() const
{
    return instanceListLockFileName(appId);
}

QString QtSingleApplication::peerId(qint64 pid) const
{
    return instancePeerId(appId, pid);
}

void QtSingleApplication::registerInstance()
{
    QtLockedFile lockFile(instancesLockFileName());
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock, true);

    // Whether this instance created the block or attached to it, another instance may have
    // registered in between, so the list is always walked to its end before appending.
    // Dead entries met before the first live one leave the list on the way.
    qint64 *pids = static_cast<qint64 *>(instances->data());
    // The -1 stands where later calls pass the own PID, which has not been appended yet.
    firstPeer = firstLiveInstanceLocked(pids, appId, -1, QSet<qint64>());
    int count = 0;
    while (count < InstanceSlots && pids[count])
        ++count;

    // Appending needs this slot and the terminating one. When the list is full, entries of
    // ended instances make room first.
    if (count > InstanceSlots - 2) {
        // Packs the live PIDs to the front in their old order. With 127 entries of which 3 have
        // ended, kept becomes 124 and slots 124 to 126 are cleared.
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            if (isInstanceAlive(pids[i]))
                pids[kept++] = pids[i];
        }
        for (int i = kept; i < count; ++i)
            pids[i] = 0;
        count = kept;
    }
    // At most 126 entries may be there already: the new PID then takes slot 126 and the 0 slot
    // 127.
    if (count <= InstanceSlots - 2) {
        pids[count] = QCoreApplication::applicationPid();
        // removeFromList() can leave old PIDs behind its 0; without a new 0 here, one of them
        // would rejoin the list.
        pids[count + 1] = 0;
    } else {
        qWarning("QtSingleApplication: the instance list is full (%d instances); this instance "
                 "runs without registering, so later launches will not find it",
                 count);
    }

    // clang-format off
    pidPeer = new QtLocalPeer(this, peerId(QCoreApplication::applicationPid()));
    connect(pidPeer, SIGNAL(messageReceived(QString,QObject*)),
            SIGNAL(messageReceived(QString,QObject*)));
    connect(pidPeer, SIGNAL(fileOpenRequest(const QString)),
            SIGNAL(fileOpenRequest(const QString)));
    // clang-format on
    pidPeer->nameOwnedElsewhere();

    lockFile.unlock();
}

void QtSingleApplication::withdraw()
{
    // With the pointer null, a later setWindowToRaise() makes no connection. The destructor runs
    // removeFromList() again and then finds no own entry.
    delete pidPeer;
    pidPeer = nullptr;
    removeFromList();
}

QtSingleApplication::~QtSingleApplication()
{
    removeFromList();
}

void QtSingleApplication::removeFromList()
{
    if (!instances)
        return;
    const qint64 appPid = QCoreApplication::applicationPid();
    QtLockedFile lockFile(instancesLockFileName());
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock, true);

    qint64 *pids = static_cast<qint64 *>(instances->data());
    int kept = 0;
    // Drops ended PIDs along with the own one. If 10 has ended and 20 is this process, 10, 20, 30
    // becomes 30, 0, 30, and readers stop at the 0.
    for (int i = 0; i < InstanceSlots && pids[i]; ++i) {
        if (pids[i] != appPid && isInstanceAlive(pids[i]))
            pids[kept++] = pids[i];
    }
    if (kept < InstanceSlots)
        pids[kept] = 0;
    lockFile.unlock();
}

bool QtSingleApplication::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        auto *openEvent = static_cast<QFileOpenEvent *>(event);
        emit fileOpenRequest(openEvent->file());
        return true;
    }
    return QApplication::event(event);
}

bool QtSingleApplication::isInstanceAlive(qint64 pid)
{
    if (pid != -1)
        return isInstanceRunning(appId, pid);
    // The running instance chosen at start may have ended since; another one registered
    // before this one then takes its place.
    QSet<qint64> gone;
    // Each ended PID joins the excluded set, so the next choice passes it over; the loop ends at a
    // live instance or at -1.
    while (firstPeer != -1) {
        if (isInstanceRunning(appId, firstPeer))
            return true;
        gone.insert(firstPeer);
        chooseRunningInstance(gone);
    }
    return false;
}

// A given PID is addressed alone, through a temporary peer on its name. With -1 only an
// acknowledged delivery counts, while handOver() accepts any result but NotSent.
bool QtSingleApplication::sendMessage(const QString &message, int timeout, qint64 pid)
{
    if (pid != -1) {
        QtLocalPeer peer(this, peerId(pid));
        return peer.sendMessage(message, timeout);
    }
    QSet<qint64> refused;
    return deliverToRunning(message, timeout, &refused) == QtLocalPeer::Acknowledged;
}

bool QtSingleApplication::handOver(const QString &message, int timeout, qint64 *refusingPid)
{
    QSet<qint64> refused;
    if (deliverToRunning(message, timeout, &refused) != QtLocalPeer::NotSent)
        return true;
    *refusingPid = refusingInstance(appId, refused);
    return false;
}

QtLocalPeer::Delivery QtSingleApplication::deliverToRunning(const QString &message, int timeout,
                                                            QSet<qint64> *refused)
{
    return deliverToFirstLive(instances, appId, QCoreApplication::applicationPid(), &firstPeer,
                              message, timeout, refused);
}

void QtSingleApplication::chooseRunningInstance(const QSet<qint64> &excluded)
{
    firstPeer = firstLiveInstance(instances, appId, QCoreApplication::applicationPid(), excluded);
}

// The widget is stored even without a peer, for direct calls of activateWindow(). It is not owned;
// pass null before it is destroyed.
void QtSingleApplication::setWindowToRaise(QWidget *widget, bool raiseOnMessage)
{
    actWin = widget;
    if (!pidPeer)
        return;
    // clang-format off
    if (raiseOnMessage)
        connect(pidPeer, SIGNAL(messageReceived(QString,QObject*)), this, SLOT(activateWindow()));
    else
        disconnect(pidPeer, SIGNAL(messageReceived(QString,QObject*)), this,
                   SLOT(activateWindow()));
    // clang-format on
}

void QtSingleApplication::activateWindow()
{
    if (!actWin)
        return;
    // Clears only the minimized bit, so a window that was also maximized comes back maximized.
    actWin->setWindowState(actWin->windowState() & ~Qt::WindowMinimized);
    actWin->raise();
    actWin->activateWindow();
}

} // namespace SharedTools
