/*
 * Keeps one list of entries that the plugins append to and a test takes, emptying it.
 */
#include "testlog.h"

namespace TestLog {

namespace {
QStringList &Entries()
{
    static QStringList entries;
    return entries;
}
} // namespace

void Append(const QString &entry)
{
    Entries().append(entry);
}

QStringList Take()
{
    QStringList entries = Entries();
    Entries().clear();
    return entries;
}

} // namespace TestLog
