#include "notplugin.h"

#include "testlog.h"

namespace {
// Runs as soon as the library is loaded, before anyone asks for its root object.
const bool recordedLoad = (TestLog::Append(QStringLiteral("NotPlugin.loaded")), true);
} // namespace
