// Named Windows kernel objects on Linux: the store of named objects and the handles on them.
//
// Every named object is a file in a folder that only this user can enter, so another user's
// processes never meet it. Counting and ownership are open-file-description byte-range locks
// (F_OFD_SETLK): the kernel drops them when the handle's file is closed, also when the process
// dies, so a lock held by a crashed process is free again. A semaphore slot is one locked byte;
// a mutex is byte 0. Every open handle also holds a read lock on a presence byte; the last
// handle to close can upgrade it to a write lock and removes the file, so an object lives
// exactly while some process holds a handle to it.
//
// The waits and releases are in kernel32_linux_waits.cpp, the error codes and their texts in
// kernel32_linux_errors.cpp, the process functions in kernel32_linux_process.cpp.

#include "kernel32.h"
#include "kernel32_diagnostics.h"
#include "kernel32_linux_p.h"
#include "privatefolder.h"
#include "sessionfolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Kernel32Linux {

namespace {

constexpr LONG MaximumSemaphoreCount = 4096;

std::mutex registryMutex;
std::set<Object *> registry;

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

} // namespace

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

Object *lookupAny(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(static_cast<Object *>(handle));
    if (it == registry.end()) {
        lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return *it;
}

bool lockRange(int fd, short type, off_t start, bool wait, off_t length)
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

} // namespace Kernel32Linux

using namespace Kernel32Linux;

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
