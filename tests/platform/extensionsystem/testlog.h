#pragma once

#include <QStringList>

#if defined(TESTLOG_LIBRARY)
#define TESTLOG_EXPORT Q_DECL_EXPORT
#else
#define TESTLOG_EXPORT Q_DECL_IMPORT
#endif

// What the test plugins did, in the order they did it. It lives in a library of its own so
// that the test and every plugin library share one list.
namespace TestLog {
TESTLOG_EXPORT void Append(const QString &entry);
TESTLOG_EXPORT QStringList Take();
} // namespace TestLog
