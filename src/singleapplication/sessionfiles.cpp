#include "sessionfiles.h"

#include <QDir>
#include <QFile>
#include <QSharedMemory>

#ifndef Q_OS_WIN
#include "sessionfolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SharedTools {

#ifndef Q_OS_WIN
namespace {

enum class KeyState { NoKeyFile, Free, Ours, Taken, Unusable };

QString instanceListKeyFile(const QString &key, int candidate)
{
    const QString folder = sessionFolder();
    if (folder.isEmpty())
        return QString();
    QString name = folder + QLatin1Char('/') + key + QLatin1String("-instances");
    if (candidate > 0)
        name += QLatin1Char('-') + QString::number(candidate + 1);
    return name + QLatin1String(".key");
}

// Qt derives the System V key from the key file with the project id 'Q'.
bool blockStatus(const QByteArray &keyFile, struct shmid_ds *status, int *error = nullptr)
{
    const key_t systemKey = ftok(keyFile.constData(), 'Q');
    const int id = systemKey == -1 ? -1 : shmget(systemKey, 0, 0);
    const bool read = id != -1 && shmctl(id, IPC_STAT, status) == 0;
    if (error)
        *error = read ? 0 : errno;
    return read;
}

// Both the owner and the creator: an owner can hand a block over to another user.
bool isOurs(const struct shmid_ds &status)
{
    return status.shm_perm.uid == geteuid() && status.shm_perm.cuid == geteuid();
}

KeyState blockAtKey(const QString &keyFile, bool makeKeyFile)
{
    const QByteArray path = QFile::encodeName(keyFile);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return KeyState::Unusable;
        if (!makeKeyFile)
            return KeyState::NoKeyFile;
        // The folder is ours alone, so the file is too; ftok needs it to exist.
        const int fd
            = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd == -1 && errno != EEXIST)
            return KeyState::Unusable;
        if (fd != -1)
            ::close(fd);
        if (::lstat(path.constData(), &st) != 0)
            return KeyState::Unusable;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return KeyState::Unusable;
    struct shmid_ds status;
    int error = 0;
    if (blockStatus(path, &status, &error))
        return isOurs(status) ? KeyState::Ours : KeyState::Taken;
    // A block we may not even look at is another user's.
    return error == ENOENT ? KeyState::Free : KeyState::Taken;
}

} // namespace
#endif

QString sessionFolder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    static const QString folder = QFile::decodeName(PrivateFiles::sessionFolder().c_str());
    return folder;
#endif
}

QString serverPath(const QString &socketName)
{
#ifdef Q_OS_WIN
    return socketName;
#else
    const QString folder = sessionFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + socketName;
#endif
}

bool peerIsThisUser(qintptr socketDescriptor)
{
#ifdef Q_OS_WIN
    Q_UNUSED(socketDescriptor)
    return true;
#else
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
#endif
}

void setInstanceListKey(QSharedMemory *memory, const QString &key, int candidate)
{
#ifdef Q_OS_WIN
    Q_UNUSED(candidate)
    memory->setKey(key);
#else
    // Without a private folder there is no key that another user could not pre-empt.
    memory->setNativeKey(instanceListKeyFile(key, candidate));
#endif
}

int chooseInstanceListKey(const QString &key, QString *passedOver)
{
    passedOver->clear();
#ifdef Q_OS_WIN
    Q_UNUSED(key)
    return 0;
#else
    if (sessionFolder().isEmpty())
        return -1;
    // A missing key file has no block of ours behind it (the file goes only with its block),
    // so it is made only for the key that is taken.
    KeyState states[InstanceListKeys] = {};
    auto chosen = [&](int candidate) {
        for (int i = 0; i < candidate; ++i) {
            if (states[i] != KeyState::Taken && states[i] != KeyState::Unusable)
                continue;
            if (!passedOver->isEmpty())
                *passedOver += QLatin1String(", ");
            *passedOver += instanceListKeyFile(key, i)
                + (states[i] == KeyState::Taken
                       ? QLatin1String(" (another user holds a block at its key)")
                       : QLatin1String(" (the key file cannot be made)"));
        }
        return candidate;
    };
    int firstFree = -1;
    for (int i = 0; i < InstanceListKeys; ++i) {
        states[i] = blockAtKey(instanceListKeyFile(key, i), false);
        if (states[i] == KeyState::Ours)
            return chosen(i);
        if (firstFree == -1 && (states[i] == KeyState::Free || states[i] == KeyState::NoKeyFile))
            firstFree = i;
    }
    for (int i = qMax(firstFree, 0); firstFree != -1 && i < InstanceListKeys; ++i) {
        if (states[i] == KeyState::NoKeyFile)
            states[i] = blockAtKey(instanceListKeyFile(key, i), true);
        // A new key file can land on a block of ours left by a killed instance (keys keep 16
        // bits of the inode). It is taken like any block of ours, since from now on every
        // later process finds the file and takes that block first; passing it over would put
        // them on a list of their own.
        if (states[i] == KeyState::Free || states[i] == KeyState::Ours)
            return chosen(i);
    }
    chosen(InstanceListKeys);
    return -1;
#endif
}

bool hasRoom(QSharedMemory *memory, int size, QString *why)
{
    if (memory->size() >= size)
        return true;
    *why = QStringLiteral("the block at the key holds %1 bytes, not %2")
               .arg(memory->size())
               .arg(size);
    return false;
}

bool isOwnBlock(QSharedMemory *memory, QString *why)
{
#ifdef Q_OS_WIN
    Q_UNUSED(memory)
    Q_UNUSED(why)
    return true;
#else
    struct shmid_ds status;
    if (!blockStatus(QFile::encodeName(memory->nativeKey()), &status)) {
        *why = QStringLiteral("the block's owner cannot be read");
        return false;
    }
    if (!isOurs(status)) {
        *why = QStringLiteral("the block at the key belongs to user %1").arg(status.shm_perm.cuid);
        return false;
    }
    return true;
#endif
}

} // namespace SharedTools
