// A stand-in for the logging library that creates no file: a configuration could name any path.
// It reads the whole record as the real library would, and stops the run when the launcher
// breaks a promise about it.

#include "dararere.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct StubLogger
{
    std::string filePath;
    std::string appenderType;
    int level = 0;
};

void broken(const char *what)
{
    std::fprintf(stderr, "LoggerConfig: %s\n", what);
    std::abort();
}

} // namespace

extern "C" {

void *DARarere_CreateLoggerWithLog4cpp(const LoggerConfig *config)
{
    if (!config)
        broken("no record");
    if (config->reserved != 0)
        broken("reserved is not 0");
    if (!config->filePath || !config->reservedText || !config->appenderType)
        broken("a text is missing");
    if (std::strlen(config->reservedText) != 0)
        broken("reservedText is not empty");
    if (config->logLevel < DARARERE_FATAL || config->logLevel > DARARERE_DEBUG)
        broken("logLevel outside 0..4");
    // Copies, as the library keeps them past the call; the sanitizer checks every byte read.
    static StubLogger logger;
    logger.filePath = config->filePath;
    logger.appenderType = config->appenderType;
    logger.level = config->logLevel;
    // Like the real library: an appender type it does not know gives no logger.
    return logger.appenderType == "sizerolling" ? &logger : nullptr;
}

void *DARarere_CreateDefaultLogger(const char *name)
{
    if (!name || std::strcmp(name, "READER") != 0)
        broken("the default logger is not READER");
    static StubLogger fallback;
    return &fallback;
}

void DARarere_Write(void *, int, const char *) { }
}
