/*
 * Rolls a size-limited log file while routing its opens through the checks of PrivateFiles.
 * Creation opens the file twice, once checked and once by log4cpp, and compares the two
 * descriptors before handing out the appender. Later reopens and roll-overs close the inherited
 * descriptor and replace it with a checked one. That descriptor is the shared state: it is
 * negative whenever no acceptable file is open.
 */
#include "privaterollingfileappender.h"

#include "privatefolder.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

PrivateRollingFileAppender::PrivateRollingFileAppender(const std::string &name,
                                                       const std::string &fileName,
                                                       size_t maxFileSize,
                                                       unsigned int maxBackupIndex, bool append)
    : log4cpp::RollingFileAppender(name, fileName, maxFileSize, maxBackupIndex, append, 0600)
{
}

// The caller must pass a non-null why, since a mismatch writes to it directly.
std::unique_ptr<PrivateRollingFileAppender>
PrivateRollingFileAppender::create(const std::string &name, const std::string &fileName,
                                   size_t maxFileSize, unsigned int maxBackupIndex, bool append,
                                   std::string *why)
{
    // The checked open comes first; log4cpp's own open by name follows, and is kept only if it
    // reached the very file that was checked (another user may swap names in between).
    const int checked = PrivateFiles::openPrivateFileForAppend(fileName, false, why);
    if (checked < 0)
        return nullptr;
    std::unique_ptr<PrivateRollingFileAppender> appender(
        new PrivateRollingFileAppender(name, fileName, maxFileSize, maxBackupIndex, append));
    struct stat expected, opened;
    // Device and inode together identify a file whatever its name. The checked descriptor stays
    // open until after the comparison, so its inode number cannot be reused meanwhile.
    const bool same = fstat(checked, &expected) == 0 && appender->_fd >= 0
        && fstat(appender->_fd, &opened) == 0 && expected.st_dev == opened.st_dev
        && expected.st_ino == opened.st_ino;
    ::close(checked);
    if (!same) {
        *why = fileName + ": changed while it was being opened";
        return nullptr;
    }
    return appender;
}

std::string PrivateRollingFileAppender::backupName(unsigned int index) const
{
    std::string number = std::to_string(index);
    if (number.size() < _maxBackupIndexWidth)
        number.insert(0, _maxBackupIndexWidth - number.size(), '0');
    return _fileName + "." + number;
}

bool PrivateRollingFileAppender::openSafely(bool truncate)
{
    std::string why;
    _fd = PrivateFiles::openPrivateFileForAppend(_fileName, truncate, &why);
    if (_fd < 0) {
        std::fprintf(stderr, "log: %s; lines are dropped until it is a file of ours again\n",
                     why.c_str());
        return false;
    }
    return true;
}

bool PrivateRollingFileAppender::reopen()
{
    if (_fd >= 0)
        ::close(_fd);
    // Cleared before the new open, so a closed descriptor number is never kept.
    _fd = -1;
    return openSafely(false);
}

void PrivateRollingFileAppender::rollOver()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    if (_maxBackupIndex > 0) {
        std::remove(backupName(_maxBackupIndex).c_str());
        // Going from the highest index down frees each target name before it is needed. With three
        // backups, .3 is removed, .2 becomes .3, .1 becomes .2, and then the current file becomes
        // .1. Missing backups just make a rename fail, which is harmless.
        for (unsigned int i = _maxBackupIndex; i > 1; --i)
            std::rename(backupName(i - 1).c_str(), backupName(i).c_str());
        std::rename(_fileName.c_str(), backupName(1).c_str());
    }
    // Without backups the file starts over.
    openSafely(_maxBackupIndex == 0);
}
