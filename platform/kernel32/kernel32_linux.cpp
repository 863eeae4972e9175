// Named Windows kernel objects on Linux.
//
// Every named object is a file in a folder that only this user can enter, so another user's
// processes never meet it. Counting and ownership are open-file-description byte-range locks
// (F_OFD_SETLK): the kernel drops them when the handle's file is closed, also when the process
// dies, so a lock held by a crashed process is free again. A semaphore slot is one locked byte;
// a mutex is byte 0. Every open handle also holds a read lock on a presence byte; the last
// handle to close can upgrade it to a write lock and removes the file, so an object lives
// exactly while some process holds a handle to it.

#include "kernel32.h"
#include "kernel32_diagnostics.h"
#include "privatefolder.h"
#include "sessionfolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// Codes above this bit carry an errno value.
constexpr DWORD ErrnoCodeBit = 0x20000000u;
constexpr LONG MaximumSemaphoreCount = 4096;
constexpr off_t MutexByte = 0;
constexpr off_t MutexOwnedFlag = 1; // data byte: 1 while some handle owns the mutex
constexpr off_t PresenceByte = 1 << 20;
constexpr long MaxPollPauseMs = 2;

void setErrnoError(int error)
{
    lastError = ErrnoCodeBit | static_cast<DWORD>(error);
}

enum class Kind { Semaphore, Mutex };

struct Object
{
    Kind kind;
    int fd = -1;
    std::string path; // empty for unnamed objects
    std::mutex guard;
    std::condition_variable changed;
    // semaphore: the slots this handle has taken
    std::vector<bool> held;
    LONG heldCount = 0;
    // mutex: the owning thread and its recursion count
    std::thread::id owner;
    int recursion = 0;
    bool acquiring = false;
};

std::mutex registryMutex;
std::set<Object *> registry;

Object *lookup(HANDLE handle, Kind kind)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(static_cast<Object *>(handle));
    if (it == registry.end() || (*it)->kind != kind) {
        lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return *it;
}

bool lockRange(int fd, short type, off_t start, bool wait, off_t length = 1)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    int r;
    do {
        r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r == -1 && errno == EINTR);
    return r == 0;
}

bool lockedByOthers(int fd, off_t start)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) == -1)
        return true;
    return fl.l_type != F_UNLCK;
}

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

std::string toUtf8(LPCWSTR name)
{
    std::string out;
    for (const char16_t *p = name; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Object names can be long paths; two independent 64-bit FNV-1a hashes name the file.
std::string hashedName(const std::string &name)
{
    uint64_t a = 14695981039346656037ull;
    uint64_t b = 0x9ae16a3b2f90404full;
    for (unsigned char c : name) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buffer;
}

// The user's object folder, inside the session folder that every process of the user agrees
// on, whatever its environment. Chosen once: objects in two folders would never meet.
const std::string &objectFolder()
{
    static const std::string folder = [] {
        const std::string &session = PrivateFiles::sessionFolder();
        if (session.empty())
            return std::string();
        const std::string objects = session + "/kernel32-objects";
        std::string why;
        if (!PrivateFiles::ensurePrivateFolder(objects, &why)) {
            std::fprintf(stderr, "kernel32: %s\n", why.c_str());
            return std::string();
        }
        return objects;
    }();
    return folder;
}

std::string objectPath(Kind kind, LPCWSTR name)
{
    const std::string &folder = objectFolder();
    if (folder.empty())
        return folder;
    return folder + (kind == Kind::Semaphore ? "/sem-" : "/mtx-") + hashedName(toUtf8(name));
}

bool isUnnamed(LPCWSTR name)
{
    return !name || !*name;
}

// Opens (or creates) the object's file and registers this handle's presence on it.
int openObject(Kind kind, LPCWSTR name, std::string *path, bool *created)
{
    *created = false;
    if (isUnnamed(name)) {
        const std::string &folder = objectFolder();
        int fd = folder.empty() ? -1 : open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (folder.empty())
                lastError = ERROR_ACCESS_DENIED;
            else
                setErrnoError(errno);
            return -1;
        }
        *created = true;
        return fd;
    }
    *path = objectPath(kind, name);
    if (path->empty()) {
        lastError = ERROR_ACCESS_DENIED;
        return -1;
    }
    // The file may vanish between open and the presence lock when its last handle closes;
    // then it is simply made again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool madeHere = true;
        int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            madeHere = false;
            fd = open(path->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT)
                continue;
        }
        if (fd < 0) {
            setErrnoError(errno);
            return -1;
        }
        if (!lockRange(fd, F_RDLCK, PresenceByte, true)) {
            setErrnoError(errno);
            close(fd);
            return -1;
        }
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && opened.st_nlink > 0 && stat(path->c_str(), &named) == 0
            && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            *created = madeHere;
            return fd;
        }
        close(fd);
    }
    lastError = ERROR_ACCESS_DENIED;
    return -1;
}

HANDLE registerObject(Object *object, bool created)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.insert(object);
    }
    lastError = created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    return object;
}

void sleepMs(long ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) { }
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

} // namespace

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    // Slots belong to the handle that took them (so that a dead process's slots come back);
    // an object therefore always starts with every slot free.
    if (maximumCount <= 0 || maximumCount > MaximumSemaphoreCount || initialCount != maximumCount) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto *object = new Object;
    object->kind = Kind::Semaphore;
    bool created = false;
    object->fd = openObject(Kind::Semaphore, name, &object->path, &created);
    if (object->fd < 0) {
        delete object;
        return nullptr;
    }
    object->held.assign(size_t(maximumCount), false);
    return registerObject(object, created);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    auto *object = new Object;
    object->kind = Kind::Mutex;
    bool created = false;
    object->fd = openObject(Kind::Mutex, name, &object->path, &created);
    if (object->fd < 0) {
        delete object;
        return nullptr;
    }
    if (initialOwner && created)
        waitMutex(object, 0);
    return registerObject(object, created);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Object *object = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry.find(static_cast<Object *>(handle));
        if (it != registry.end())
            object = *it;
    }
    if (!object) {
        lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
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

BOOL CloseHandle(HANDLE handle)
{
    Object *o = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry.find(static_cast<Object *>(handle));
        if (it == registry.end()) {
            lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        o = *it;
        registry.erase(it);
    }
    // Last handle anywhere: nobody else holds the presence byte, so the name can go.
    if (!o->path.empty() && lockRange(o->fd, F_WRLCK, PresenceByte, false))
        unlink(o->path.c_str());
    const int r = close(o->fd);
    const int error = errno;
    delete o;
    if (r != 0) {
        setErrnoError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     va_list *)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // The system's texts end in a carriage return and a line feed, as on Windows.
    std::string text;
    switch (messageId) {
    case ERROR_SUCCESS:
        text = "The operation completed successfully.";
        break;
    case ERROR_ACCESS_DENIED:
        text = "Access is denied.";
        break;
    case ERROR_INVALID_HANDLE:
        text = "The handle is invalid.";
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
        text = "Not enough memory resources are available to process this command.";
        break;
    case ERROR_INVALID_PARAMETER:
        text = "The parameter is incorrect.";
        break;
    case ERROR_INVALID_NAME:
        text = "The filename, directory name, or volume label syntax is incorrect.";
        break;
    case ERROR_ALREADY_EXISTS:
        text = "Cannot create a file when that file already exists.";
        break;
    case ERROR_NOT_OWNER:
        text = "Attempt to release mutex not owned by caller.";
        break;
    case ERROR_TOO_MANY_POSTS:
        text = "Too many posts were made to a semaphore.";
        break;
    default:
        if (messageId & ErrnoCodeBit) {
            char message[256];
            text = strerror_r(int(messageId & ~ErrnoCodeBit), message, sizeof message);
            text += '.';
            break;
        }
        lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    text += "\r\n";
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        char *memory = static_cast<char *>(std::malloc(text.size() + 1));
        if (!memory) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        std::memcpy(memory, text.c_str(), text.size() + 1);
        *reinterpret_cast<char **>(buffer) = memory;
        return DWORD(text.size());
    }
    if (size <= text.size()) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
}

BOOL ProcessIdToSessionId(DWORD processId, DWORD *sessionId)
{
    if (!sessionId) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (processId == DWORD(getpid())) {
        *sessionId = DWORD(getuid());
        return TRUE;
    }
    const std::string status = "/proc/" + std::to_string(processId) + "/status";
    FILE *file = std::fopen(status.c_str(), "re");
    if (!file) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    char line[256];
    BOOL found = FALSE;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long uid = 0;
        if (std::sscanf(line, "Uid: %lu", &uid) == 1) {
            *sessionId = DWORD(uid);
            found = TRUE;
            break;
        }
    }
    std::fclose(file);
    if (!found)
        lastError = ERROR_INVALID_PARAMETER;
    return found;
}

void Sleep(DWORD milliseconds)
{
    sleepMs(long(milliseconds));
}

LONG Kernel32_FreeSemaphoreSlots(LPCWSTR name, LONG maximumCount)
{
    const std::string path = objectPath(Kind::Semaphore, name);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    LONG freeSlots = 0;
    for (LONG i = 0; i < maximumCount; ++i)
        if (!lockedByOthers(fd, off_t(i)))
            ++freeSlots;
    close(fd);
    return freeSlots;
}

BOOL Kernel32_IsMutexFree(LPCWSTR name)
{
    const std::string path = objectPath(Kind::Mutex, name);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return !path.empty() && errno == ENOENT;
    const BOOL isFree = !lockedByOthers(fd, MutexByte);
    close(fd);
    return isFree;
}

const char *Kernel32_ObjectFolder()
{
    return objectFolder().c_str();
}
