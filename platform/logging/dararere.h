#pragma once

// The logging library: a small C interface so that the host and plugins built with other
// compilers can share one logger. Handles are opaque and are never released.

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(DARARERE_LIBRARY)
#define DARARERE_API __declspec(dllexport)
#else
#define DARARERE_API __declspec(dllimport)
#endif
#else
#define DARARERE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Plain C layout with natural alignment: 32 bytes on a 32-bit target.
typedef struct LoggerConfig
{
    int32_t reserved; // always 0
    const char *filePath; // log file, local 8-bit encoding, NUL-terminated
    const char *reservedText; // always "" (never null)
    const char *appenderType; // UTF-8; "sizerolling" is the size-rolling file appender
    int32_t logLevel; // 0 FATAL, 1 ERROR, 2 WARN, 3 INFO, 4 DEBUG
    bool append; // append to an existing file instead of truncating it
    int32_t maxSize; // bytes before the file rolls over
    int32_t backupCount; // rolled files kept beside the current one
} LoggerConfig;

// Levels for DARarere_Write, the same numbers as LoggerConfig::logLevel.
enum {
    DARARERE_FATAL = 0,
    DARARERE_ERROR = 1,
    DARARERE_WARN = 2,
    DARARERE_INFO = 3,
    DARARERE_DEBUG = 4
};

// A logger built from the record; null when the record cannot be honoured (unknown appender
// type, a file that cannot be opened). The record and its texts are copied before returning.
DARARERE_API void *DARarere_CreateLoggerWithLog4cpp(const LoggerConfig *config);
// The named fallback logger; see the library's README for where it writes.
DARARERE_API void *DARarere_CreateDefaultLogger(const char *name);
// Writes one line (UTF-8) at a level through a handle; a null handle or text is ignored,
// and so is a line above the logger's level.
DARARERE_API void DARarere_Write(void *logger, int level, const char *message);

#ifdef __cplusplus
}
#endif
