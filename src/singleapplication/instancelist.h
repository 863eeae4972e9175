#pragma once

#include "qtlocalpeer.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QObject;
class QSharedMemory;
QT_END_NAMESPACE

namespace SharedTools {

// The shared list of the instances of an application in the user's session: a block of PIDs
// (InstanceListSlots of them, the last always the terminating 0), guarded by a lock file in the
// session folder. Each instance owns a peer named after its PID; an instance is alive while it
// holds that name. Both the application object of an instance and a launch that only hands its
// command line over (and so never joins the list) read it through these functions.
constexpr int InstanceListSlots = 128;

QString instanceListLockFileName(const QString &appId);
QString instancePeerId(const QString &appId, qint64 pid);
bool isInstanceRunning(const QString &appId, qint64 pid);

// Attaches the block at the key every process of the user agrees on, or, with create, makes
// it when there is none yet. Null, with the reason in *problem, when neither worked; the block
// is then never read or written. The object returned is a child of parent.
QSharedMemory *openInstanceList(const QString &appId, bool create, QObject *parent,
                                QString *problem);

// The first live instance in the list that registered before stopAt (the caller's own PID, or
// -1 for the whole list) and is not excluded; -1 when there is none. Entries found dead on the
// way leave the list, so that no later launch probes them again.
qint64 firstLiveInstance(QSharedMemory *list, const QString &appId, qint64 stopAt,
                         const QSet<qint64> &excluded);

// The same on the list's entries, for a caller that holds the list's lock.
qint64 firstLiveInstanceLocked(qint64 *pids, const QString &appId, qint64 stopAt,
                               const QSet<qint64> &excluded);

// Hands a text to *running, or, when that one has gone or drops the text, to the next live
// instance registered before stopAt. A live instance that dropped the text (its server was
// down for a moment) is tried again while the time allows. *running is -1 afterwards when no
// instance took it, and every instance that did not is in *refused.
QtLocalPeer::Delivery deliverToFirstLive(QSharedMemory *list, const QString &appId, qint64 stopAt,
                                         qint64 *running, const QString &message, int timeout,
                                         QSet<qint64> *refused);

// Of the instances that did not take a text, one that is still alive (it refused), or -1.
qint64 refusingInstance(const QString &appId, const QSet<qint64> &refused);

} // namespace SharedTools
