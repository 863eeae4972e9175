/*
 * Replaces the logging library's C entry points with ones that log nothing: the two creators copy
 * their arguments into one process-wide state and return the address of a static char, or null
 * when told to refuse. A test calls Reset, sets refusals if it wants them, constructs a context
 * and then reads the records. Reset clears refusals as well as records, so it goes before
 * SetRefused, and results have to be read before the next Reset.
 */
#include "fakedararere.h"

#include "dararere.h"

#include <cstring>

namespace {

// The context calls the library once per construction on one thread; no locking needed.
struct State
{
    bool refuseConfigured = false;
    bool refuseDefault = false;
    int configuredCalls = 0;
    FakeDararere::Record lastRecord;
    std::vector<std::string> defaultNames;
};

State &state()
{
    static State instance;
    return instance;
}

char configuredHandle;
char defaultHandle;

} // namespace

namespace FakeDararere {

void Reset()
{
    state() = State();
}

void SetRefused(bool configured, bool defaultLogger)
{
    state().refuseConfigured = configured;
    state().refuseDefault = defaultLogger;
}

int ConfiguredCalls()
{
    return state().configuredCalls;
}

Record LastRecord()
{
    return state().lastRecord;
}

std::vector<std::string> DefaultLoggerNames()
{
    return state().defaultNames;
}

void *ConfiguredHandle()
{
    return &configuredHandle;
}

void *DefaultHandle()
{
    return &defaultHandle;
}

} // namespace FakeDararere

extern "C" {

DARARERE_API void *DARarere_CreateLoggerWithLog4cpp(const LoggerConfig *config)
{
    State &s = state();
    ++s.configuredCalls;
    // A null config still counts as a call and replaces the previous record with the defaults, so
    // numbers read as -1.
    FakeDararere::Record record;
    if (config) {
        record.reserved = config->reserved;
        record.filePath = config->filePath ? config->filePath : "<null>";
        record.reservedTextIsNull = config->reservedText == nullptr;
        record.reservedText = config->reservedText ? config->reservedText : "";
        record.appenderType = config->appenderType ? config->appenderType : "<null>";
        record.logLevel = config->logLevel;
        unsigned char appendByte;
        // Copying the byte keeps its exact value: 1 is recorded as 1 and 205 as 205, whereas
        // reading a bool that holds anything but 0 or 1 is undefined.
        std::memcpy(&appendByte, &config->append, 1);
        record.appendByte = appendByte;
        record.maxSize = config->maxSize;
        record.backupCount = config->backupCount;
    }
    s.lastRecord = record;
    return s.refuseConfigured ? nullptr : &configuredHandle;
}

DARARERE_API void *DARarere_CreateDefaultLogger(const char *name)
{
    State &s = state();
    s.defaultNames.push_back(name ? name : "<null>");
    return s.refuseDefault ? nullptr : &defaultHandle;
}

// The context never writes through its handle.
DARARERE_API void DARarere_Write(void *, int, const char *) { }

} // extern "C"
