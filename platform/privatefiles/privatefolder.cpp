/*
 * Creates folders and opens files for one user, judging owner, type and mode on the opened
 * descriptor instead of the path. ensurePrivateFolder() first lets makeFolders() create missing
 * levels, then opens and checks the last one; openPrivateFileForAppend() opens first and changes
 * the file only after its checks. userTempFolder() runs the folder check over a list of candidates
 * and takes the first that passes at both levels. Reasons for failure travel back as text through
 * an optional pointer.
 */
#include "privatefolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

void setWhy(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Tries the full path first and goes up only when a parent is missing. For /a/b/c with just /a
// present, the first mkdir fails with ENOENT, the recursive call makes /a/b, and the second mkdir
// makes c.
bool makeFolders(const std::string &path, std::string *why)
{
    // EEXIST says only that the name is taken, by whatever it may be; ensurePrivateFolder() finds
    // out afterwards what the last component is.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT) {
        setWhy(why, path + ": " + errnoText(errno));
        return false;
    }
    const std::string::size_type slash = path.find_last_of('/');
    // Ends the recursion: there is no parent left to make in a path without a slash or directly
    // under the root.
    if (slash == std::string::npos || slash == 0) {
        setWhy(why, path + ": " + errnoText(ENOENT));
        return false;
    }
    if (!makeFolders(path.substr(0, slash), why))
        return false;
    // EEXIST is accepted again because another process may have made the folder since the first
    // attempt.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    setWhy(why, path + ": " + errnoText(errno));
    return false;
}

} // namespace

bool ensurePrivateFolder(const std::string &path, std::string *why)
{
    if (path.empty() || path[0] != '/') {
        setWhy(why, "\"" + path + "\" is not an absolute path");
        return false;
    }
    if (!makeFolders(path, why))
        return false;
    // O_NOFOLLOW refuses a link at the last component; the checks run on what was opened, so
    // a swap between the check and the use changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Which of the two errors a link produces differs between systems, so both get the same
        // text.
        setWhy(why,
               path + ": "
                   + (errno == ELOOP || errno == ENOTDIR
                          ? std::string("not a folder (a link or a file)")
                          : errnoText(errno)));
        return false;
    }
    struct stat st;
    // Ownership is tested before the mode is touched. A mode of 0755 leaves 055 under the mask and
    // is narrowed; 0700 leaves 0 and needs no fchmod().
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        setWhy(why, path + ": " + errnoText(errno));
    } else if (st.st_uid != geteuid()) {
        setWhy(why, path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
        ok = false;
    } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        setWhy(why, path + ": cannot restrict its access: " + errnoText(errno));
        ok = false;
    }
    close(fd);
    return ok;
}

int openPrivateFileForAppend(const std::string &path, bool truncate, std::string *why)
{
    // Opening a FIFO for writing would wait for a reader; O_NONBLOCK makes it fail with ENXIO
    // instead. A link at the last component fails with ELOOP.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        setWhy(why,
               path + ": "
                   + (errno == ELOOP       ? std::string("a symbolic link")
                          : errno == ENXIO ? std::string("not a regular file")
                                           : errnoText(errno)));
        return -1;
    }
    struct stat st;
    std::string problem;
    if (fstat(fd, &st) != 0)
        problem = errnoText(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "not a regular file";
    else if (st.st_uid != geteuid())
        problem = "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    else if (st.st_nlink != 1)
        problem = "has other names (hard links)";
    if (problem.empty()) {
        // Drops the group and other bits but keeps the owner's, so 0644 becomes 0600.
        if ((st.st_mode & 077) != 0)
            fchmod(fd, st.st_mode & 0700);
        // O_NONBLOCK was needed only for the opening; callers expect ordinary blocking writes.
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // O_TRUNC in the open() call would have emptied the file before its owner and type were
        // known; here a refused file keeps its contents.
        if (truncate && ftruncate(fd, 0) != 0)
            problem = errnoText(errno);
    }
    if (!problem.empty()) {
        close(fd);
        setWhy(why, path + ": " + problem);
        return -1;
    }
    return fd;
}

} // namespace PrivateFiles

namespace PrivateFiles {

std::string userTempFolder(const std::string &temp, const std::string &cache, std::string *warning)
{
    const std::string uid = std::to_string(getuid());
    // Both levels are checked: a "velmor" folder of another user could have ours renamed away
    // and replaced.
    const std::string candidates[][2] = {
        { temp + "/velmor", temp + "/velmor/vadirurazeva" },
        { temp + "/velmor-" + uid, temp + "/velmor-" + uid + "/vadirurazeva" },
        { cache + "/velmor", cache + "/velmor/vadirurazeva-tmp" },
    };
    std::string problems;
    for (const auto &candidate : candidates) {
        // A candidate under a relative base is skipped without an entry in the warning.
        if (candidate[0].empty() || candidate[0][0] != '/')
            continue;
        std::string why;
        // The second level is tried only if the first passed, so why describes the level that
        // failed.
        if (ensurePrivateFolder(candidate[0], &why) && ensurePrivateFolder(candidate[1], &why)) {
            if (warning)
                *warning = problems;
            return candidate[1];
        }
        problems += (problems.empty() ? "" : "; ") + why;
    }
    if (warning)
        *warning = problems;
    return std::string();
}

} // namespace PrivateFiles
