#pragma once

// A stand-in for the logging library that records what the context hands to it. Only the
// context tests link it, in place of the real library.

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(FAKEDARARERE_LIBRARY)
#define FAKEDARARERE_API __declspec(dllexport)
#else
#define FAKEDARARERE_API __declspec(dllimport)
#endif
#else
#define FAKEDARARERE_API __attribute__((visibility("default")))
#endif

namespace FakeDararere {

// The fields of the last LoggerConfig received, copied during the call.
struct Record
{
    int32_t reserved = -1;
    std::string filePath;
    bool reservedTextIsNull = true;
    std::string reservedText;
    std::string appenderType;
    int32_t logLevel = -1;
    int appendByte = -1; // the raw byte of the boolean
    int32_t maxSize = -1;
    int32_t backupCount = -1;
};

// Forgets every call and accepts both kinds of logger again.
FAKEDARARERE_API void Reset();
// Makes the configured logger, the default logger, or both, come back null.
FAKEDARARERE_API void SetRefused(bool configured, bool defaultLogger);

FAKEDARARERE_API int ConfiguredCalls();
FAKEDARARERE_API Record LastRecord();
FAKEDARARERE_API std::vector<std::string> DefaultLoggerNames();

// The handles given out when not refused.
FAKEDARARERE_API void *ConfiguredHandle();
FAKEDARARERE_API void *DefaultHandle();

} // namespace FakeDararere
