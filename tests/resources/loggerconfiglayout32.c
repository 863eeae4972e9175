/* The record the launcher hands to the logging library, as a 32-bit Windows build lays it out.
   Compiled (never run) by tst_loggerconfiglayout for 32-bit targets, as C and as C++: a
   library built by another compiler reads these offsets. */
#include "dararere.h"

#include <stddef.h>

#ifdef __cplusplus
#define LAYOUT_ASSERT(condition, text) static_assert(condition, text)
#else
#define LAYOUT_ASSERT(condition, text) _Static_assert(condition, text)
#endif

LAYOUT_ASSERT(sizeof(void *) == 4, "not a 32-bit target");
LAYOUT_ASSERT(offsetof(LoggerConfig, reserved) == 0, "reserved");
LAYOUT_ASSERT(offsetof(LoggerConfig, filePath) == 4, "filePath");
LAYOUT_ASSERT(offsetof(LoggerConfig, reservedText) == 8, "reservedText");
LAYOUT_ASSERT(offsetof(LoggerConfig, appenderType) == 12, "appenderType");
LAYOUT_ASSERT(offsetof(LoggerConfig, logLevel) == 16, "logLevel");
LAYOUT_ASSERT(offsetof(LoggerConfig, append) == 20, "append");
LAYOUT_ASSERT(sizeof(((LoggerConfig *)0)->append) == 1, "append is one byte");
LAYOUT_ASSERT(offsetof(LoggerConfig, maxSize) == 24, "maxSize");
LAYOUT_ASSERT(offsetof(LoggerConfig, backupCount) == 28, "backupCount");
LAYOUT_ASSERT(sizeof(LoggerConfig) == 32, "size");
