#include "instancelist.h"

#include "qtlockedfile.h"
#include "sessionfiles.h"

#include <QDeadlineTimer>
#include <QSharedMemory>
#include <QThread>

namespace SharedTools {

namespace {

const int InstanceListSize = InstanceListSlots * int(sizeof(qint64));
// The block can vanish between a failed create and the attach, when its last other
// holder exits just then, and another user can take the chosen key just before the create;
// a few more rounds settle it.
const int CreateAttachAttempts = 5;
// Between two sends to a live instance that dropped the first (milliseconds).
const unsigned long RetryPause = 50;

QSharedMemory *newInstanceList(const QString &appId, int candidate, QObject *parent)
{
    auto *memory = new QSharedMemory(parent);
    setInstanceListKey(memory, QtLocalPeer::sessionScopedKey(appId), candidate);
    return memory;
}

} // namespace

QString instanceListLockFileName(const QString &appId)
{
    QString name = sessionFolder();
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    return name + QtLocalPeer::sessionScopedKey(appId) + QLatin1String("-instances");
}

QString instancePeerId(const QString &appId, qint64 pid)
{
    return appId + QLatin1Char('-') + QString::number(pid, 10);
}

bool isInstanceRunning(const QString &appId, qint64 pid)
{
    QtLocalPeer peer(nullptr, instancePeerId(appId, pid));
    return peer.nameOwnedElsewhere();
}

QSharedMemory *openInstanceList(const QString &appId, bool create, QObject *parent,
                                QString *problem)
{
    if (sessionFolder().isEmpty()) {
        *problem = QStringLiteral("no private session folder");
        return nullptr;
    }
    // Our processes choose a key and create or attach one at a time, so all of them meet at
    // the same block however other users' blocks come and go.
    QtLockedFile lockFile(instanceListLockFileName(appId));
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock, true);
    QString warned;
    for (int attempt = 0; attempt < CreateAttachAttempts; ++attempt) {
        QString passedOver;
        const int candidate
            = chooseInstanceListKey(QtLocalPeer::sessionScopedKey(appId), &passedOver);
        if (!passedOver.isEmpty() && passedOver != warned) {
            qWarning("QtSingleApplication: instance list keys passed over: %s",
                     qPrintable(passedOver));
            warned = passedOver;
        }
        if (candidate < 0) {
            *problem
                = QStringLiteral("another user holds a block at every key of the instance list");
            return nullptr;
        }
        QSharedMemory *list = newInstanceList(appId, candidate, parent);
        if (create && list->create(InstanceListSize, QSharedMemory::ReadWrite))
            return list;
        // After a failed create, Qt's object cannot attach through a key file; a fresh one can.
        delete list;
        list = newInstanceList(appId, candidate, parent);
        if (!list->attach(QSharedMemory::ReadWrite)) {
            *problem = list->errorString();
            delete list;
            // Without create, no block means no list yet: nothing to wait for.
            if (!create)
                return nullptr;
            continue;
        }
        // Never read or write past a block that is too small, nor touch another user's one
        // (taken since the choice): the next round passes over its key.
        const bool own = isOwnBlock(list, problem);
        if (own && hasRoom(list, InstanceListSize, problem))
            return list;
        list->detach();
        delete list;
        if (own)
            return nullptr;
    }
    return nullptr;
}

qint64 firstLiveInstance(QSharedMemory *list, const QString &appId, qint64 stopAt,
                         const QSet<qint64> &excluded)
{
    if (!list)
        return -1;
    QtLockedFile lockFile(instanceListLockFileName(appId));
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock, true);
    return firstLiveInstanceLocked(static_cast<qint64 *>(list->data()), appId, stopAt, excluded);
}

qint64 firstLiveInstanceLocked(qint64 *pids, const QString &appId, qint64 stopAt,
                               const QSet<qint64> &excluded)
{
    // Only instances registered before the caller count: a later one is a launch that may
    // itself be looking for a viewer, and two launches must never hand their texts to each
    // other. Entries are probed up to the first live one; the dead ones met leave the list,
    // the others keep their order.
    qint64 found = -1;
    bool probing = true;
    int kept = 0;
    int i = 0;
    for (; i < InstanceListSlots && pids[i]; ++i) {
        const qint64 pid = pids[i];
        if (pid == stopAt)
            probing = false;
        if (probing && !excluded.contains(pid)) {
            if (!isInstanceRunning(appId, pid))
                continue;
            found = pid;
            probing = false;
        }
        pids[kept++] = pid;
    }
    for (int k = kept; k < i; ++k)
        pids[k] = 0;
    return found;
}

QtLocalPeer::Delivery deliverToFirstLive(QSharedMemory *list, const QString &appId, qint64 stopAt,
                                         qint64 *running, const QString &message, int timeout,
                                         QSet<qint64> *refused)
{
    // One that has gone is replaced by the next live one. The list holds at most
    // InstanceListSlots instances, so this ends.
    const QDeadlineTimer retryUntil(timeout < 0 ? 0 : timeout);
    while (*running != -1) {
        QtLocalPeer::Delivery delivery;
        {
            QtLocalPeer peer(nullptr, instancePeerId(appId, *running));
            delivery = peer.deliver(message, timeout);
        }
        if (delivery != QtLocalPeer::NotSent)
            return delivery;
        if (!retryUntil.hasExpired() && isInstanceRunning(appId, *running)) {
            QThread::msleep(RetryPause);
            continue;
        }
        refused->insert(*running);
        *running = firstLiveInstance(list, appId, stopAt, *refused);
    }
    return QtLocalPeer::NotSent;
}

qint64 refusingInstance(const QString &appId, const QSet<qint64> &refused)
{
    for (qint64 pid : refused) {
        if (isInstanceRunning(appId, pid))
            return pid;
    }
    return -1;
}

} // namespace SharedTools
