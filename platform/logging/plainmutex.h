#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

// A mutual-exclusion lock for std::lock_guard: std::mutex, or on Windows a slim reader/writer
// lock taken exclusively, since MinGW's win32 thread model has no std::mutex.
class PlainMutex
{
public:
    PlainMutex() = default;
    PlainMutex(const PlainMutex &) = delete;
    PlainMutex &operator=(const PlainMutex &) = delete;

#ifdef _WIN32
    void lock()
    {
        AcquireSRWLockExclusive(&m_lock);
    }
    void unlock()
    {
        ReleaseSRWLockExclusive(&m_lock);
    }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
#else
    void lock()
    {
        m_mutex.lock();
    }
    void unlock()
    {
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
#endif
};
