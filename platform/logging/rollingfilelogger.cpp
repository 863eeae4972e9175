/*
 * Appends log lines to one file and, once it reaches a size limit, renames it into a numbered
 * chain of backups and starts again. create() opens the file before the object exists, so a logger
 * begins life with a working descriptor. write() builds its line without the lock, then appends,
 * measures and rolls over while holding m_mutex, which therefore guards m_fd and the renames.
 * rollOver() closes, renames and reopens in that order, leaving m_fd at -1 when the reopening
 * fails.
 */
#include "rollingfilelogger.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include "privatefolder.h"

#include <unistd.h>
#endif

namespace {

// Indexed directly by the level number, so the order here is part of the interface.
const char *const LevelNames[] = { "FATAL", "ERROR", "WARN", "INFO", "DEBUG" };

int OpenForAppend(const std::string &fileName, bool truncate, std::string *why)
{
#ifdef _WIN32
    const int fd = ::_open(fileName.c_str(),
                           _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | (truncate ? _O_TRUNC : 0),
                           _S_IREAD | _S_IWRITE);
    if (fd < 0)
        *why = fileName + ": " + std::strerror(errno);
    return fd;
#else
    return PrivateFiles::openPrivateFileForAppend(fileName, truncate, why);
#endif
}

void CloseFile(int fd)
{
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// Writes all of data; false when the file took less.
bool WriteAll(int fd, const char *data, size_t size)
{
    // A short write is continued: if 60 of 100 bytes were taken, data moves on by 60 and 40
    // remain.
    while (size > 0) {
#ifdef _WIN32
        const int n = ::_write(fd, data, unsigned(size));
#else
        const ssize_t n = ::write(fd, data, size);
        // A signal that interrupts the call before any byte is taken leaves data and size as they
        // were, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
#endif
        // Zero counts as failure too; otherwise the loop could spin without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The offset of the end is the size. Moving the position does no harm because the file is in
// append mode, where each write goes to the end anyway. Failure gives -1.
long long FileSize(int fd)
{
#ifdef _WIN32
    return ::_lseeki64(fd, 0, SEEK_END);
#else
    return ::lseek(fd, 0, SEEK_END);
#endif
}

// "2024-05-01 12:00:00,123 [INFO] " in local time.
std::string LinePrefix(int level)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long millis
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
        % 1000;
    // A caller-owned tm is used because several threads can be here at once, and plain localtime()
    // shares one static buffer.
    std::tm local {};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[64];
    // The precision limits the copy to what strftime() reported, which is 0 when the stamp did not
    // fit. Milliseconds are padded, so 7 becomes 007.
    std::snprintf(prefix, sizeof prefix, "%.*s,%03lld [%s] ", int(length), stamp, millis,
                  LevelNames[level]);
    return prefix;
}

} // namespace

std::unique_ptr<RollingFileLogger> RollingFileLogger::create(const std::string &fileName,
                                                             size_t maxSize,
                                                             unsigned int backupCount, bool append,
                                                             int level, std::string *why)
{
    const int fd = OpenForAppend(fileName, !append, why);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<RollingFileLogger>(
        new RollingFileLogger(fileName, maxSize, backupCount, level, fd));
}

RollingFileLogger::RollingFileLogger(const std::string &fileName, size_t maxSize,
                                     unsigned int backupCount, int level, int fd)
    : m_fileName(fileName)
    , m_maxSize(maxSize)
    , m_backupCount(backupCount)
    , m_indexWidth(std::to_string(backupCount).size())
    , m_level(level)
    , m_fd(fd)
{
}

RollingFileLogger::~RollingFileLogger()
{
    if (m_fd >= 0)
        CloseFile(m_fd);
}

void RollingFileLogger::write(int level, const char *message)
{
    // With m_level 3, levels 0 to 3 pass and 4 is dropped. Negative levels must stop here, before
    // LinePrefix() uses the level as an index.
    if (level < 0 || level > m_level)
        return;
    // Formatted outside the lock; one write per line keeps lines whole in the file.
    std::string line = LinePrefix(level);
    line += message;
    line += '\n';
    const std::lock_guard<PlainMutex> lock(m_mutex);
    if (m_fd < 0)
        return;
    WriteAll(m_fd, line.data(), line.size());
    // The size is taken after the write, so a line is not split across files and the file may pass
    // the limit: at 990 bytes with a limit of 1000, a 40-byte line gives 1030 and then the
    // roll-over.
    const long long size = FileSize(m_fd);
    // The sign is tested before the cast, since -1 would turn into a huge unsigned number and
    // force a roll-over.
    if (size >= 0 && static_cast<unsigned long long>(size) >= m_maxSize)
        rollOver();
}

std::string RollingFileLogger::backupName(unsigned int index) const
{
    std::string number = std::to_string(index);
    // With 12 backups the width is 2, so index 3 becomes "03".
    if (number.size() < m_indexWidth)
        number.insert(0, m_indexWidth - number.size(), '0');
    return m_fileName + "." + number;
}

void RollingFileLogger::rollOver()
{
    // Closed before the renames, because Windows does not rename a file held open this way.
    CloseFile(m_fd);
    m_fd = -1;
    if (m_backupCount > 0) {
        std::remove(backupName(m_backupCount).c_str());
        // Runs from the oldest down so that no backup lands on one not yet moved: with 3 backups,
        // .3 is removed, .2 becomes .3, .1 becomes .2, and then the live file becomes .1. Backups
        // that do not exist yet just make their rename fail.
        for (unsigned int i = m_backupCount; i > 1; --i)
            std::rename(backupName(i - 1).c_str(), backupName(i).c_str());
        std::rename(m_fileName.c_str(), backupName(1).c_str());
    }
    // Without backups the file starts over.
    open(m_backupCount == 0);
}

bool RollingFileLogger::open(bool truncate)
{
    std::string why;
    m_fd = OpenForAppend(m_fileName, truncate, &why);
    if (m_fd < 0) {
        std::fprintf(stderr, "log: %s; lines are dropped until it is a file of ours again\n",
                     why.c_str());
        return false;
    }
    return true;
}
