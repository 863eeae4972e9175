/*
 * Settles on one folder where the processes of a user can find each other. candidates() builds an
 * ordered list from the environment, the user id, the account's home and the host name;
 * choosePrivateFolder() takes the first entry that is short enough for a socket path and passes
 * ensurePrivateFolder(). sessionFolder() runs this once and keeps the result, even an empty one,
 * for the life of the process.
 */
#include "sessionfolder.h"

#include "privatefolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace PrivateFiles {

namespace {

// A runtime folder is usable when it is ours and closed to everyone else, as logind makes it.
bool isRuntimeFolder(const std::string &path)
{
    struct stat st;
    // lstat() looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0700 passes and
    // 0755 does not.
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string homeFolder()
{
    // The account's home, not $HOME, so every process of the user agrees.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *result = nullptr;
    // A missing account also returns 0, but with a null result, so both are tested. pw_dir points
    // into buffer and is copied into the returned string before buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
        && result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return std::string();
}

std::string hostName()
{
    char name[256] = {};
    // One byte is held back from the zeroed array, so a name cut to fit still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    // A slash would otherwise add a level to the folder path built from this name.
    for (char *c = name; *c; ++c)
        if (*c == '/')
            *c = '_';
    return name;
}

std::vector<std::string> candidates()
{
    std::vector<std::string> list;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && isRuntimeFolder(runtime))
        list.push_back(std::string(runtime) + "/velmor");
    const std::string userRuntime = "/run/user/" + std::to_string(getuid());
    if (isRuntimeFolder(userRuntime))
        list.push_back(userRuntime + "/velmor");
    // Listed without a check of its own; ensurePrivateFolder() decides later whether it is ours.
    list.push_back("/tmp/velmor-" + std::to_string(getuid()));
    const std::string home = homeFolder();
    // The host name keeps machines that share one home folder apart.
    if (!home.empty())
        list.push_back(home + "/.cache/velmor-session-" + hostName());
    return list;
}

} // namespace

std::string choosePrivateFolder(const char *const *candidates, int count)
{
    // A Unix socket's path is limited to sun_path, terminating zero included.
    const size_t longestFolder = sizeof(sockaddr_un::sun_path) - 2 - MaxSocketNameLength;
    for (int i = 0; i < count; ++i) {
        std::string why;
        // The 2 taken off above covers the slash and the terminating zero. With the 108 bytes of
        // Linux, 108 - 2 - 40 leaves 66 for the folder. Testing before ensurePrivateFolder() means
        // an overlong folder is not created.
        if (std::strlen(candidates[i]) > longestFolder) {
            std::fprintf(stderr,
                         "Session folder: %s is too long a path for a local socket; trying the "
                         "next place\n",
                         candidates[i]);
            continue;
        }
        if (ensurePrivateFolder(candidates[i], &why))
            return candidates[i];
        std::fprintf(stderr, "Session folder: %s; trying the next place\n", why.c_str());
    }
    return std::string();
}

const std::string &sessionFolder()
{
    // Initialization of a local static is thread-safe: callers that arrive together wait for the
    // first. Later changes to XDG_RUNTIME_DIR have no effect.
    static const std::string folder = [] {
        const std::vector<std::string> list = candidates();
        // These pointers borrow from the strings in list, which must stay unchanged until the
        // choice is made.
        std::vector<const char *> names;
        for (const std::string &name : list)
            names.push_back(name.c_str());
        const std::string chosen = choosePrivateFolder(names.data(), int(names.size()));
        if (chosen.empty())
            std::fprintf(stderr, "Session folder: no private folder could be made\n");
        return chosen;
    }();
    return folder;
}

} // namespace PrivateFiles
