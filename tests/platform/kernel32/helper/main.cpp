// Holds a named kernel object for the layer's cross-process tests.
//
//   mutex <name>          own the mutex, print "owned", wait for the end of standard input
//   semaphore <name> <n>  take n slots, print "taken", wait for the end of standard input
// Either way it may be killed while holding.

#include "kernel32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::u16string wide(const char *text)
{
    std::u16string out;
    for (const char *p = text; *p; ++p)
        out += char16_t(static_cast<unsigned char>(*p));
    return out;
}

void waitForInputEnd()
{
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) { }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::u16string name = wide(argv[2]);
    if (std::strcmp(argv[1], "mutex") == 0) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex || WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED)
            return 1;
        std::puts("owned");
        std::fflush(stdout);
        waitForInputEnd();
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    if (std::strcmp(argv[1], "semaphore") == 0 && argc > 3) {
        HANDLE semaphore = CreateSemaphoreW(nullptr, 100, 100, name.c_str());
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i)
            if (!semaphore || WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0)
                return 1;
        std::puts("taken");
        std::fflush(stdout);
        waitForInputEnd();
        CloseHandle(semaphore);
        return 0;
    }
    return 2;
}
