#pragma once

#include "plainmutex.h"

#include <cstddef>
#include <memory>
#include <string>

// A log file that rolls over by size into numbered backups ("<file>.<n>", 1 the newest, n
// zero-padded to the width of the largest index). Lines from several threads never interleave.
//
// On POSIX systems, where a log folder may be one that other users can write to, the file is
// never opened through a symbolic link, never blocks on a FIFO, is created 0600, and is written
// only while it is a regular file of this user with no other name; the same checks are made at
// every roll-over.
class RollingFileLogger
{
public:
    // Null, with *why set, when the file cannot be opened (safely). level is the most verbose
    // level written (0 FATAL ... 4 DEBUG).
    static std::unique_ptr<RollingFileLogger> create(const std::string &fileName, size_t maxSize,
                                                     unsigned int backupCount, bool append,
                                                     int level, std::string *why);
    ~RollingFileLogger();

    RollingFileLogger(const RollingFileLogger &) = delete;
    RollingFileLogger &operator=(const RollingFileLogger &) = delete;

    // One line: local date and time to the millisecond, the level in brackets, the text.
    void write(int level, const char *message);

private:
    RollingFileLogger(const std::string &fileName, size_t maxSize, unsigned int backupCount,
                      int level, int fd);
    std::string backupName(unsigned int index) const;
    void rollOver();
    bool open(bool truncate);

    const std::string m_fileName;
    const size_t m_maxSize;
    const unsigned int m_backupCount;
    const size_t m_indexWidth;
    const int m_level;
    PlainMutex m_mutex;
    int m_fd = -1; // -1 once the file could not be reopened: lines are dropped
};
