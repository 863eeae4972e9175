#include "dararere.h"

#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/RollingFileAppender.hh>

#ifndef _WIN32
#include "privatefolder.h"
#include "privaterollingfileappender.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// A handle is a log4cpp::Category with exactly one appender of its own and no additivity, so
// plugins linked to the same log4cpp may also use it directly. Category::callAppenders holds
// the category's mutex while the appender formats and writes, so lines written from several
// threads never interleave.

namespace {

constexpr size_t DefaultMaxSize = 10 * 1024 * 1024;
constexpr unsigned int DefaultBackupCount = 5;
// A roll-over renames every backup index down to 1, whether the file exists or not, on the
// thread that writes the line; a larger count would freeze that thread.
constexpr int MaxBackupCount = 1000;
constexpr int DefaultLevel = DARARERE_INFO;

bool PriorityForLevel(int level, log4cpp::Priority::Value *priority)
{
    switch (level) {
    case DARARERE_FATAL:
        *priority = log4cpp::Priority::FATAL;
        return true;
    case DARARERE_ERROR:
        *priority = log4cpp::Priority::ERROR;
        return true;
    case DARARERE_WARN:
        *priority = log4cpp::Priority::WARN;
        return true;
    case DARARERE_INFO:
        *priority = log4cpp::Priority::INFO;
        return true;
    case DARARERE_DEBUG:
        *priority = log4cpp::Priority::DEBUG;
        return true;
    default:
        return false;
    }
}

#ifdef _WIN32
// log4cpp opens the file inside the appender's constructor and only prints to stderr when that
// fails, so the file is opened (and created) here first to be able to refuse the logger.
bool CanOpenForAppending(const std::string &filePath)
{
    if (filePath.empty())
        return false;
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(filePath).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    std::FILE *file = std::fopen(filePath.c_str(), "ab");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}
#endif

log4cpp::Category *BuildLogger(const std::string &categoryName, const std::string &filePath,
                               size_t maxSize, unsigned int backupCount, bool append,
                               log4cpp::Priority::Value priority)
{
#ifdef _WIN32
    if (!CanOpenForAppending(filePath))
        return nullptr;
    auto appender = std::make_unique<log4cpp::RollingFileAppender>(categoryName, filePath, maxSize,
                                                                   backupCount, append);
#else
    if (filePath.empty())
        return nullptr;
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(filePath).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    std::string why;
    auto appender = PrivateRollingFileAppender::create(categoryName, filePath, maxSize, backupCount,
                                                       append, &why);
    if (!appender) {
        std::fprintf(stderr, "log: %s\n", why.c_str());
        return nullptr;
    }
#endif

    auto layout = std::make_unique<log4cpp::PatternLayout>();
    layout->setConversionPattern("%d{%Y-%m-%d %H:%M:%S,%l} [%p] %m%n");
    appender->setLayout(layout.release());

    log4cpp::Category &category = log4cpp::Category::getInstance(categoryName);
    category.setAdditivity(false);
    category.removeAllAppenders();
    category.addAppender(appender.release());
    category.setPriority(priority);
    return &category;
}

std::string NextCategoryName()
{
    static std::atomic<unsigned long> counter { 0 };
    return "dararere.logger." + std::to_string(++counter);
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
    log4cpp::Priority::Value priority;
    if (!PriorityForLevel(config->logLevel, &priority))
        return nullptr;
    // A size of 0 would roll on every line, and a negative count has no meaning.
    if (config->maxSize <= 0 || config->backupCount < 0)
        return nullptr;

    const int backupCount = std::min(config->backupCount, MaxBackupCount);

    try {
        return BuildLogger(NextCategoryName(), config->filePath,
                           static_cast<size_t>(config->maxSize),
                           static_cast<unsigned int>(backupCount), config->append, priority);
    } catch (...) {
        return nullptr;
    }
}

DARARERE_API void *DARarere_CreateDefaultLogger(const char *name)
{
    if (!name || !*name || std::strpbrk(name, "/\\"))
        return nullptr;

    // One logger per name: two appenders rolling the same file would overwrite each other.
    static std::mutex mutex;
    static std::map<std::string, log4cpp::Category *> loggers;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = loggers.find(name);
    if (found != loggers.end())
        return found->second;

    log4cpp::Priority::Value priority;
    PriorityForLevel(DefaultLevel, &priority);
    try {
        log4cpp::Category *logger = BuildLogger(std::string("dararere.default.") + name,
                                                DefaultLogFolder() + "/" + name + ".log",
                                                DefaultMaxSize, DefaultBackupCount, true, priority);
        if (logger)
            loggers.emplace(name, logger);
        return logger;
    } catch (...) {
        return nullptr;
    }
}

DARARERE_API void DARarere_Write(void *logger, int level, const char *message)
{
    log4cpp::Priority::Value priority;
    if (!logger || !message || !PriorityForLevel(level, &priority))
        return;
    // The std::string overload: the text is never taken as a printf format.
    static_cast<log4cpp::Category *>(logger)->log(priority, std::string(message));
}

} // extern "C"
