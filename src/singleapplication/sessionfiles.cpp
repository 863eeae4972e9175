#include "sessionfiles.h"

#include <QDir>
#include <QFile>
#include <QSharedMemory>

#ifndef Q_OS_WIN
#include "sessionfolder.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace SharedTools {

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

void setInstanceListKey(QSharedMemory *memory, const QString &key)
{
#ifdef Q_OS_WIN
    memory->setKey(key);
#else
    const QString folder = sessionFolder();
    // Without a private folder there is no key that another user could not pre-empt.
    memory->setNativeKey(folder.isEmpty()
                             ? QString()
                             : folder + QLatin1Char('/') + key + QLatin1String("-instances.key"));
#endif
}

bool isOwnBlock(QSharedMemory *memory, int size, QString *why)
{
    if (memory->size() < size) {
        *why = QStringLiteral("the block at the key holds %1 bytes, not %2")
                   .arg(memory->size())
                   .arg(size);
        return false;
    }
#ifndef Q_OS_WIN
    // Qt derives the System V key from the key file with the project id 'Q'.
    const key_t systemKey = ftok(QFile::encodeName(memory->nativeKey()).constData(), 'Q');
    const int id = systemKey == -1 ? -1 : shmget(systemKey, 0, 0);
    struct shmid_ds status;
    if (id == -1 || shmctl(id, IPC_STAT, &status) != 0) {
        *why = QStringLiteral("the block's owner cannot be read");
        return false;
    }
    if (status.shm_perm.uid != geteuid() || status.shm_perm.cuid != geteuid()) {
        *why = QStringLiteral("the block at the key belongs to user %1").arg(status.shm_perm.cuid);
        return false;
    }
#endif
    return true;
}

} // namespace SharedTools
