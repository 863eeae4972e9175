#include "qtsingleapplication.h"

#include "qtlocalpeer.h"
#include "qtlockedfile.h"
#include "sessionfiles.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileOpenEvent>
#include <QSet>
#include <QSharedMemory>
#include <QThread>
#include <QWidget>

namespace SharedTools {

namespace {

const int InstanceListSize = QtSingleApplication::InstanceSlots * int(sizeof(qint64));
// The block can vanish between a failed create and the attach, when its last other
// holder exits just then, and another user can take the chosen key just before the create;
// a few more rounds settle it.
const int CreateAttachAttempts = 5;
// Between two sends to a live instance that dropped the first (milliseconds).
const unsigned long RetryPause = 50;

} // namespace

QtSingleApplication::QtSingleApplication(const QString &appId, int &argc, char **argv)
    : QApplication(argc, argv)
    , firstPeer(-1)
    , instances(nullptr)
    , pidPeer(nullptr)
    , actWin(nullptr)
    , appId(appId)
{
    QString problem;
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
    if (sessionFolder().isEmpty()) {
        *problem = QStringLiteral("no private session folder");
        return false;
    }
    // Our processes choose a key and create or attach one at a time, so all of them meet at
    // the same block however other users' blocks come and go.
    QtLockedFile lockFile(instancesLockFileName());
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
            return false;
        }
        delete instances;
        instances = newInstanceList(candidate);
        if (instances->create(InstanceListSize, QSharedMemory::ReadWrite))
            return true;
        // After a failed create, Qt's object cannot attach through a key file; a fresh one can.
        delete instances;
        instances = newInstanceList(candidate);
        if (!instances->attach(QSharedMemory::ReadWrite)) {
            *problem = instances->errorString();
            continue;
        }
        // Never read or write past a block that is too small, nor touch another user's one
        // (taken since the choice): the next round passes over its key.
        const bool own = isOwnBlock(instances, problem);
        if (own && hasRoom(instances, InstanceListSize, problem))
            return true;
        instances->detach();
        if (own)
            return false;
    }
    return false;
}

QSharedMemory *QtSingleApplication::newInstanceList(int candidate)
{
    auto *memory = new QSharedMemory(this);
    setInstanceListKey(memory, QtLocalPeer::sessionScopedKey(appId), candidate);
    return memory;
}

QString QtSingleApplication::instancesLockFileName() const
{
    QString name = sessionFolder();
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    return name + QtLocalPeer::sessionScopedKey(appId) + QLatin1String("-instances");
}

QString QtSingleApplication::peerId(qint64 pid) const
{
    return appId + QLatin1Char('-') + QString::number(pid, 10);
}

void QtSingleApplication::registerInstance()
{
    QtLockedFile lockFile(instancesLockFileName());
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock, true);

    // Whether this instance created the block or attached to it, another instance may have
    // registered in between, so the list is always walked to its end before appending.
    qint64 *pids = static_cast<qint64 *>(instances->data());
    int count = 0;
    for (; count < InstanceSlots && pids[count]; ++count) {
        if (firstPeer == -1 && isInstanceAlive(pids[count]))
            firstPeer = pids[count];
    }

    // Appending needs this slot and the terminating one. When the list is full, entries of
    // ended instances make room first.
    if (count > InstanceSlots - 2) {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            if (isInstanceAlive(pids[i]))
                pids[kept++] = pids[i];
        }
        for (int i = kept; i < count; ++i)
            pids[i] = 0;
        count = kept;
    }
    if (count <= InstanceSlots - 2) {
        pids[count] = QCoreApplication::applicationPid();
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
    if (pid != -1) {
        QtLocalPeer peer(this, peerId(pid));
        return peer.nameOwnedElsewhere();
    }
    // The running instance chosen at start may have ended since; another one registered
    // before this one then takes its place.
    QSet<qint64> gone;
    while (firstPeer != -1) {
        QtLocalPeer peer(this, peerId(firstPeer));
        if (peer.nameOwnedElsewhere())
            return true;
        gone.insert(firstPeer);
        chooseRunningInstance(gone);
    }
    return false;
}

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
    *refusingPid = -1;
    for (qint64 pid : qAsConst(refused)) {
        if (isInstanceAlive(pid)) {
            *refusingPid = pid;
            break;
        }
    }
    return false;
}

QtLocalPeer::Delivery QtSingleApplication::deliverToRunning(const QString &message, int timeout,
                                                            QSet<qint64> *refused)
{
    // A live instance that dropped the text (its server was down for a moment) is tried again
    // while the time allows; one that has gone is replaced by the next live one. The list holds
    // at most InstanceSlots instances, so this ends.
    const QDeadlineTimer retryUntil(timeout < 0 ? 0 : timeout);
    while (firstPeer != -1) {
        QtLocalPeer::Delivery delivery;
        {
            QtLocalPeer peer(this, peerId(firstPeer));
            delivery = peer.deliver(message, timeout);
        }
        if (delivery != QtLocalPeer::NotSent)
            return delivery;
        if (!retryUntil.hasExpired() && isInstanceAlive(firstPeer)) {
            QThread::msleep(RetryPause);
            continue;
        }
        refused->insert(firstPeer);
        chooseRunningInstance(*refused);
    }
    return QtLocalPeer::NotSent;
}

void QtSingleApplication::chooseRunningInstance(const QSet<qint64> &excluded)
{
    firstPeer = -1;
    if (!instances)
        return;
    QtLockedFile lockFile(instancesLockFileName());
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock, true);
    // Only instances registered before this one count: a later one is a launch that may itself
    // be looking for a viewer, and two launches must never hand their texts to each other.
    const qint64 ownPid = QCoreApplication::applicationPid();
    const auto *pids = static_cast<const qint64 *>(instances->constData());
    for (int i = 0; i < InstanceSlots && pids[i] && pids[i] != ownPid; ++i) {
        if (!excluded.contains(pids[i]) && isInstanceAlive(pids[i])) {
            firstPeer = pids[i];
            break;
        }
    }
    lockFile.unlock();
}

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
    actWin->setWindowState(actWin->windowState() & ~Qt::WindowMinimized);
    actWin->raise();
    actWin->activateWindow();
}

} // namespace SharedTools
