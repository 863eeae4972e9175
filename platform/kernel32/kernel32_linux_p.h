#pragma once

// What the files of the Linux layer share: the calling thread's error, the named objects and
// the byte-range locks they are made of. Not part of the Windows interface.

#include "kernel32.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Kernel32Linux {

extern thread_local DWORD lastError;

// The bytes of an object's file.
constexpr off_t MutexByte = 0;
constexpr off_t MutexOwnedFlag = 1; // data byte: 1 while some handle owns the mutex
constexpr off_t PresenceByte = 1 << 20;

// Sets the last error to a code that carries errno's value.
void setErrnoError(int error);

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

// The object behind an open handle of the given kind, or null with ERROR_INVALID_HANDLE.
Object *lookup(HANDLE handle, Kind kind);
// The object behind an open handle of either kind, or null with ERROR_INVALID_HANDLE.
Object *lookupAny(HANDLE handle);

bool lockRange(int fd, short type, off_t start, bool wait, off_t length = 1);
bool lockedByOthers(int fd, off_t start);

DWORD waitSemaphore(Object *o, DWORD timeout);
DWORD waitMutex(Object *o, DWORD timeout);

void sleepMs(long ms);

} // namespace Kernel32Linux
