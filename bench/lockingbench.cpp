// The cost of one QtLockedFile lock and unlock, beside the cost of the kernel-object calls
// alone that it is made of. unlock() closes and deletes the file, so every locked round opens
// the file again, as every real caller does.

#include "kernel32.h"
#include "qtlockedfile.h"

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using SharedTools::QtLockedFile;

namespace {

QString lockPath()
{
    static QTemporaryDir dir;
    return dir.path() + QStringLiteral("/bench-lockfile");
}

QString objectName(const char *prefix)
{
    return QLatin1String(prefix) + QFileInfo(lockPath()).absoluteFilePath().toLower();
}

LPCWSTR wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

void lockUnlock(benchmark::State &state, QtLockedFile::LockKind kind)
{
    QtLockedFile file(lockPath());
    for (auto _ : state) {
        file.open(QIODevice::ReadWrite);
        if (!file.lock(kind, true) || !file.unlock())
            state.SkipWithError("lock or unlock failed");
    }
}

void BM_ExclusiveLockUnlock(benchmark::State &state)
{
    lockUnlock(state, QtLockedFile::ExclusiveLock);
}

void BM_SharedLockUnlock(benchmark::State &state)
{
    lockUnlock(state, QtLockedFile::SharedLock);
}

// What finding out whether an instance is alive costs: a fresh object's non-blocking exclusive
// attempt on a lock that another holder has (an open file description of its own, as in another
// process).
void BM_ProbeHeldLock(benchmark::State &state)
{
    QtLockedFile holder(lockPath());
    holder.open(QIODevice::ReadWrite);
    holder.lock(QtLockedFile::ExclusiveLock, true);
    for (auto _ : state) {
        QtLockedFile probe(lockPath());
        probe.open(QIODevice::ReadWrite);
        if (probe.lock(QtLockedFile::ExclusiveLock, false))
            state.SkipWithError("the probe took a held lock");
    }
}

// What an exclusive lock and unlock ask of the kernel-object layer, with the handles open.
void BM_KernelExclusive(benchmark::State &state)
{
    const QString semaphoreName = objectName("QtLockedFile semaphore ");
    const QString mutexName = objectName("QtLockedFile mutex ");
    HANDLE semaphore = CreateSemaphoreW(nullptr, QtLockedFile::MaxReaders, QtLockedFile::MaxReaders,
                                        wide(semaphoreName));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(mutexName));
    for (auto _ : state) {
        WaitForSingleObject(mutex, INFINITE);
        for (int i = 0; i < QtLockedFile::MaxReaders; ++i)
            WaitForSingleObject(semaphore, INFINITE);
        ReleaseMutex(mutex);
        ReleaseSemaphore(semaphore, QtLockedFile::MaxReaders, nullptr);
    }
    CloseHandle(mutex);
    CloseHandle(semaphore);
}

void BM_KernelShared(benchmark::State &state)
{
    const QString semaphoreName = objectName("QtLockedFile semaphore ");
    HANDLE semaphore = CreateSemaphoreW(nullptr, QtLockedFile::MaxReaders, QtLockedFile::MaxReaders,
                                        wide(semaphoreName));
    for (auto _ : state) {
        WaitForSingleObject(semaphore, INFINITE);
        ReleaseSemaphore(semaphore, 1, nullptr);
    }
    CloseHandle(semaphore);
}

// The file part of a locked round: open (creating the file) and remove.
void BM_FileOpenRemove(benchmark::State &state)
{
    QFile file(lockPath());
    for (auto _ : state) {
        file.open(QIODevice::ReadWrite);
        file.remove();
    }
}

// What each short-lived peer pays once: creating and closing the two named objects.
void BM_KernelCreateClose(benchmark::State &state)
{
    const QString semaphoreName = objectName("QtLockedFile semaphore ");
    const QString mutexName = objectName("QtLockedFile mutex ");
    for (auto _ : state) {
        HANDLE semaphore = CreateSemaphoreW(nullptr, QtLockedFile::MaxReaders,
                                            QtLockedFile::MaxReaders, wide(semaphoreName));
        HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(mutexName));
        CloseHandle(mutex);
        CloseHandle(semaphore);
    }
}

} // namespace

BENCHMARK(BM_ExclusiveLockUnlock);
BENCHMARK(BM_SharedLockUnlock);
BENCHMARK(BM_ProbeHeldLock);
BENCHMARK(BM_KernelExclusive);
BENCHMARK(BM_KernelShared);
BENCHMARK(BM_FileOpenRemove);
BENCHMARK(BM_KernelCreateClose);

BENCHMARK_MAIN();
