// The calling thread's last error and the system's texts for the codes the layer sets.

#include "kernel32.h"
#include "kernel32_linux_p.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Kernel32Linux {

// Each thread starts at ERROR_SUCCESS and sees only its own failures. Success does not reset the
// value here, so it is worth reading only right after a call has reported failure.
thread_local DWORD lastError = ERROR_SUCCESS;

namespace {

// Codes above this bit carry an errno value.
constexpr DWORD ErrnoCodeBit = 0x20000000u;

} // namespace

// The added bit keeps errno numbers apart from Windows codes: errno 5 becomes 0x20000005, while a
// plain 5 would read as ERROR_ACCESS_DENIED.
void setErrnoError(int error)
{
    lastError = ErrnoCodeBit | static_cast<DWORD>(error);
}

} // namespace Kernel32Linux

using namespace Kernel32Linux;

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

// Picks the text first, then hands it over in one of two ways. Returns its length without the
// terminating null, or 0 with the last error set.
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
            // This is the GNU strerror_r, which may return a fixed string and leave message
            // untouched, so the returned pointer is what counts.
            text = strerror_r(int(messageId & ~ErrnoCodeBit), message, sizeof message);
            text += '.';
            break;
        }
        lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    text += "\r\n";
    // In this mode buffer is really the address of a char pointer, and size is not looked at. The
    // caller owns the block and gives it back through LocalFree.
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
    // The terminating null needs room too: "Access is denied." with its line end is 19 characters,
    // so a size of 19 fails and 20 fits.
    if (size <= text.size()) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

HLOCAL LocalFree(HLOCAL memory)
{
    // Pairs with the malloc in FormatMessageA; a null pointer is allowed.
    std::free(memory);
    return nullptr;
}
