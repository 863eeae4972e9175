#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

// A viewer ended by a signal leaves its instance list, a System V block keyed by a file in its
// session folder ("<key>-instances.key", or "<key>-instances-<n>.key" past keys that other
// users hold; in older layouts "qipc_*" files in the temporary folder, with a semaphore beside
// the block); removing the folder alone would leak them. Removes the objects those files name;
// for tests and benchmarks that kill viewers.
inline void RemoveSystemVObjects(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        { QStringLiteral("qipc_*"), QStringLiteral("*-instances*.key") }, QDir::Files);
    for (const QString &name : names) {
        const key_t key = ftok(QFile::encodeName(dir.filePath(name)).constData(), 'Q');
        if (key == -1)
            continue;
        if (name.startsWith(QLatin1String("qipc_systemsem_"))) {
            const int id = semget(key, 1, 0);
            if (id != -1)
                semctl(id, 0, IPC_RMID);
        } else {
            const int id = shmget(key, 0, 0);
            if (id != -1)
                shmctl(id, IPC_RMID, nullptr);
        }
    }
}

// Removes the block at a System V key whoever made it (root may); for tests that play another
// user holding our key.
inline void RemoveSharedMemoryAt(key_t key)
{
    const int id = shmget(key, 0, 0);
    if (id != -1)
        shmctl(id, IPC_RMID, nullptr);
}
