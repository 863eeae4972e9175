#include "dararere.h"

#include "plainmutex.h"
#include "rollingfilelogger.h"

#ifndef _WIN32
#include "privatefolder.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A handle is a RollingFileLogger that lives until the process ends: the host and the plugins
// keep handles without ever giving them back.

namespace {

constexpr size_t DefaultMaxSize = 10 * 1024 * 1024;
constexpr unsigned int DefaultBackupCount = 5;
// A roll-over renames every backup index down to 1, whether the file exists or not, on the
// thread that writes the line; a larger count would freeze that thread.
constexpr int MaxBackupCount = 1000;
constexpr int DefaultLevel = DARARERE_INFO;

bool IsLevel(int level)
{
    return level >= DARARERE_FATAL && level <= DARARERE_DEBUG;
}

RollingFileLogger *BuildLogger(const std::string &filePath, size_t maxSize,
                               unsigned int backupCount, bool append, int level)
{
    if (filePath.empty())
        return nullptr;
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(filePath).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    std::string why;
    std::unique_ptr<RollingFileLogger> logger
        = RollingFileLogger::create(filePath, maxSize, backupCount, append, level, &why);
    if (!logger) {
        std::fprintf(stderr, "log: %s\n", why.c_str());
        return nullptr;
    }
    // Handles stay valid until the process ends, whoever still writes: every logger is kept in
    // a list that is never destroyed, not even by the static destructors at exit.
    static PlainMutex mutex;
    static auto *loggers = new std::vector<RollingFileLogger *>;
    const std::lock_guard<PlainMutex> lock(mutex);
    loggers->push_back(logger.release());
    return loggers->back();
}

// The same folder as the host's temporary folder: $TMPDIR (or /tmp) + "/velmor/vadirurazeva",
// or on a shared machine, where that is not ours, the same per-user folder the host uses.
std::string DefaultLogFolder()
{
#if defined(_WIN32)
    std::error_code error;
    std::string temp = std::filesystem::temp_directory_path(error).string();
#else
    const char *tmpdir = std::getenv("TMPDIR");
    std::string temp = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
#endif
    while (temp.size() > 1 && (temp.back() == '/' || temp.back() == '\\'))
        temp.pop_back();
#if defined(_WIN32)
    return temp + "/velmor/vadirurazeva";
#else
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    const std::string cache = (cacheHome && *cacheHome == '/') ? std::string(cacheHome)
        : (home && *home == '/')                               ? std::string(home) + "/.cache"
                                                               : std::string();
    std::string warning;
    const std::string folder = PrivateFiles::userTempFolder(temp, cache, &warning);
    if (!warning.empty())
        std::fprintf(stderr, "log: %s\n", warning.c_str());
    return folder.empty() ? temp + "/velmor/vadirurazeva" : folder;
#endif
}

} // namespace

extern "C" {

DARARERE_API void *DARarere_CreateLoggerWithLog4cpp(const LoggerConfig *config)
{
    if (!config || !config->filePath || !config->appenderType)
        return nullptr;
    if (std::strcmp(config->appenderType, "sizerolling") != 0)
        return nullptr;
    if (!IsLevel(config->logLevel))
        return nullptr;
    // A size of 0 would roll on every line, and a negative count has no meaning.
    if (config->maxSize <= 0 || config->backupCount < 0)
        return nullptr;

    const int backupCount = std::min(config->backupCount, MaxBackupCount);

    try {
        return BuildLogger(config->filePath, static_cast<size_t>(config->maxSize),
                           static_cast<unsigned int>(backupCount), config->append,
                           config->logLevel);
    } catch (...) {
        return nullptr;
    }
}

DARARERE_API void *DARarere_CreateDefaultLogger(const char *name)
{
    if (!name || !*name || std::strpbrk(name, "/\\"))
        return nullptr;

    // One logger per name: two appenders rolling the same file would overwrite each other.
    static PlainMutex mutex;
    static std::map<std::string, RollingFileLogger *> loggers;
    const std::lock_guard<PlainMutex> lock(mutex);
    auto found = loggers.find(name);
    if (found != loggers.end())
        return found->second;

    try {
        RollingFileLogger *logger
            = BuildLogger(DefaultLogFolder() + "/" + name + ".log", DefaultMaxSize,
                          DefaultBackupCount, true, DefaultLevel);
        if (logger)
            loggers.emplace(name, logger);
        return logger;
    } catch (...) {
        return nullptr;
    }
}

DARARERE_API void DARarere_Write(void *logger, int level, const char *message)
{
    if (!logger || !message || !IsLevel(level))
        return;
    // The text is copied as it is, never taken as a printf format.
    static_cast<RollingFileLogger *>(logger)->write(level, message);
}

} // extern "C"
