// Waiting for and releasing the named semaphores and mutexes of kernel32_linux.cpp.

#include "kernel32.h"
#include "kernel32_linux_p.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Kernel32Linux {

namespace {

constexpr long MaxPollPauseMs = 2;

// The end of the run of slots, starting at the busy slot start, that one other handle holds: a
// writer's slots merge into one lock record, so a single query tells that all of them are taken.
size_t busyRunEnd(int fd, size_t start, size_t count)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) == -1 || fl.l_type == F_UNLCK)
        return start + 1;
    const size_t end = fl.l_len == 0 ? count : size_t(fl.l_start + fl.l_len);
    return std::max(start + 1, std::min(end, count));
}

bool isBusy(int error)
{
    return error == EAGAIN || error == EACCES;
}

using Clock = std::chrono::steady_clock;

// Remaining milliseconds of a finite wait, or -1 for INFINITE.
long remainingMs(DWORD timeout, Clock::time_point start)
{
    if (timeout == INFINITE)
        return -1;
    const auto spent
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= long(timeout) ? 0 : long(timeout) - spent;
}

DWORD takeMutexLock(Object *o, DWORD timeout, std::unique_lock<std::mutex> &guard)
{
    if (timeout == INFINITE) {
        o->acquiring = true;
        guard.unlock();
        const bool ok = lockRange(o->fd, F_WRLCK, MutexByte, true);
        const int error = errno;
        guard.lock();
        o->acquiring = false;
        if (!ok) {
            setErrnoError(error);
            return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    const auto start = Clock::now();
    long pause = 1;
    for (;;) {
        if (lockRange(o->fd, F_WRLCK, MutexByte, false))
            return WAIT_OBJECT_0;
        if (!isBusy(errno)) {
            setErrnoError(errno);
            return WAIT_FAILED;
        }
        const long left = remainingMs(timeout, start);
        if (left == 0)
            return WAIT_TIMEOUT;
        o->acquiring = true;
        guard.unlock();
        sleepMs(std::min(pause, left));
        pause = std::min(pause * 2, 8L);
        guard.lock();
        o->acquiring = false;
    }
}

} // namespace

DWORD waitSemaphore(Object *o, DWORD timeout)
{
    const auto start = Clock::now();
    long pause = 1;
    std::unique_lock<std::mutex> guard(o->guard);
    for (;;) {
        // Slots held by single-slot holders (readers) are cheaper to try one by one than to
        // query; the first such run switches the skipping off for this round.
        bool skipRuns = true;
        for (size_t i = 0; i < o->held.size();) {
            if (o->held[i]) {
                ++i;
                continue;
            }
            if (lockRange(o->fd, F_WRLCK, off_t(i), false)) {
                o->held[i] = true;
                ++o->heldCount;
                return WAIT_OBJECT_0;
            }
            if (!isBusy(errno)) {
                setErrnoError(errno);
                return WAIT_FAILED;
            }
            if (!skipRuns) {
                ++i;
                continue;
            }
            const size_t end = busyRunEnd(o->fd, i, o->held.size());
            skipRuns = end > i + 1;
            i = end;
        }
        const long left = remainingMs(timeout, start);
        if (left == 0)
            return WAIT_TIMEOUT;
        // No kernel wait covers "any of these bytes": poll with a short, growing pause. Only a
        // writer that holds the mutex polls here, so a short cap costs little and hands the
        // lock over soon after its holder lets go.
        guard.unlock();
        sleepMs(left < 0 ? pause : std::min(pause, left));
        pause = std::min(pause * 2, MaxPollPauseMs);
        guard.lock();
    }
}

DWORD waitMutex(Object *o, DWORD timeout)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(o->guard);
    if (o->owner == self) {
        ++o->recursion;
        return WAIT_OBJECT_0;
    }
    // The byte lock belongs to the handle, not the thread: threads sharing one handle queue
    // here first.
    const auto start = Clock::now();
    while (o->owner != std::thread::id() || o->acquiring) {
        const long left = remainingMs(timeout, start);
        if (left == 0)
            return WAIT_TIMEOUT;
        if (left < 0)
            o->changed.wait(guard);
        else
            o->changed.wait_for(guard, std::chrono::milliseconds(left));
    }
    const long left = remainingMs(timeout, start);
    const DWORD result = takeMutexLock(o, left < 0 ? INFINITE : DWORD(left), guard);
    if (result != WAIT_OBJECT_0) {
        o->changed.notify_all();
        return result;
    }
    // A set flag means the previous owner died while holding the mutex.
    char flag = 0;
    const bool abandoned = pread(o->fd, &flag, 1, MutexOwnedFlag) == 1 && flag == 1;
    flag = 1;
    if (pwrite(o->fd, &flag, 1, MutexOwnedFlag) != 1) {
        setErrnoError(errno);
        lockRange(o->fd, F_UNLCK, MutexByte, false);
        o->changed.notify_all();
        return WAIT_FAILED;
    }
    o->owner = self;
    o->recursion = 1;
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

} // namespace Kernel32Linux

using namespace Kernel32Linux;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Object *object = lookupAny(handle);
    if (!object)
        return WAIT_FAILED;
    return object->kind == Kind::Semaphore ? waitSemaphore(object, milliseconds)
                                           : waitMutex(object, milliseconds);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount)
{
    Object *o = lookup(semaphore, Kind::Semaphore);
    if (!o)
        return FALSE;
    std::lock_guard<std::mutex> guard(o->guard);
    if (releaseCount <= 0) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // Releasing more than this handle took would raise the count past its maximum.
    if (releaseCount > o->heldCount) {
        lastError = ERROR_TOO_MANY_POSTS;
        return FALSE;
    }
    if (previousCount) {
        LONG freeSlots = 0;
        for (size_t i = 0; i < o->held.size(); ++i)
            if (!o->held[i] && !lockedByOthers(o->fd, off_t(i)))
                ++freeSlots;
        *previousCount = freeSlots;
    }
    // The highest held slots go first; each run of neighbouring slots is one unlock.
    LONG left = releaseCount;
    for (size_t end = o->held.size(); end > 0 && left > 0;) {
        if (!o->held[end - 1]) {
            --end;
            continue;
        }
        size_t begin = end - 1;
        while (begin > 0 && o->held[begin - 1] && LONG(end - begin) < left)
            --begin;
        lockRange(o->fd, F_UNLCK, off_t(begin), false, off_t(end - begin));
        for (size_t i = begin; i < end; ++i)
            o->held[i] = false;
        o->heldCount -= LONG(end - begin);
        left -= LONG(end - begin);
        end = begin;
    }
    return TRUE;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    Object *o = lookup(mutex, Kind::Mutex);
    if (!o)
        return FALSE;
    std::lock_guard<std::mutex> guard(o->guard);
    if (o->owner != std::this_thread::get_id()) {
        lastError = ERROR_NOT_OWNER;
        return FALSE;
    }
    if (--o->recursion > 0)
        return TRUE;
    const char flag = 0;
    if (pwrite(o->fd, &flag, 1, MutexOwnedFlag) != 1) {
        setErrnoError(errno);
        ++o->recursion;
        return FALSE;
    }
    lockRange(o->fd, F_UNLCK, MutexByte, false);
    o->owner = std::thread::id();
    o->changed.notify_all();
    return TRUE;
}
