#pragma once

#include <log4cpp/RollingFileAppender.hh>

#include <memory>
#include <string>

// log4cpp's size-rolling appender, with every open of the log file made safe for folders that
// other users can write to: the file is never opened through a symbolic link, never blocks on
// a FIFO, is created 0600, and is written only while it is a regular file of this user with no
// other name. Backups keep log4cpp's names ("<file>.<n>", n zero-padded to the width of the
// largest index).
class PrivateRollingFileAppender : public log4cpp::RollingFileAppender
{
public:
    // Null, with *why set, when the file cannot be opened safely.
    static std::unique_ptr<PrivateRollingFileAppender>
    create(const std::string &name, const std::string &fileName, size_t maxFileSize,
           unsigned int maxBackupIndex, bool append, std::string *why);

    bool reopen() override;

protected:
    void rollOver() override;

private:
    PrivateRollingFileAppender(const std::string &name, const std::string &fileName,
                               size_t maxFileSize, unsigned int maxBackupIndex, bool append);
    std::string backupName(unsigned int index) const;
    bool openSafely(bool truncate);
};
