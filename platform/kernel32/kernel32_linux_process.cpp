// The process functions: this process's id, a process's session (its user) and sleeping.

#include "kernel32.h"
#include "kernel32_linux_p.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <time.h>
#include <unistd.h>

namespace Kernel32Linux {

void sleepMs(long ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    // The nanosecond field must stay below one second, hence the split: 1500 ms gives 1 s and
    // 500000000 ns.
    ts.tv_nsec = (ms % 1000) * 1000000L;
    // A signal ends nanosleep early and leaves the unslept time in ts, so the next round sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) { }
}

} // namespace Kernel32Linux

using namespace Kernel32Linux;

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
}

// The real user id stands in for the session, so processes of one user share a session. The output
// is written only on success.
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
        // The Uid line lists several ids; the first is the real one, matching getuid above.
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
