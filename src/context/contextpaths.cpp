#include "contextpaths.h"

#include <QDir>
#include <QStandardPaths>

namespace ContextPaths {

QString UserDataRootFor(const QString &dataLocation)
{
    QString path = dataLocation;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without any "/" the index is -1 and left() keeps the whole string.
    int length = path.lastIndexOf(QLatin1Char('/'));
    path = path.left(length);
    while (path.endsWith(QLatin1Char('/'))) {
        --length;
        path = path.left(length);
    }
    return path + QStringLiteral("/velmor/vadirurazeva");
}

QString UserDataRoot()
{
    // Function-local static: threads arriving during the first computation wait for it. A
    // failure is cached too, so the folder is never retried.
    static const QString root = [] {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const QString candidate
            = UserDataRootFor(QStandardPaths::writableLocation(QStandardPaths::DataLocation));
        QT_WARNING_POP
        if (QDir(candidate).exists() || QDir().mkpath(candidate))
            return candidate;
        return QString();
    }();
    return root;
}

QString ConfigDir()
{
    static const QString configDir = UserDataRoot() + QStringLiteral("/configs");
    return configDir;
}

QString TempDir()
{
    QString temp = QDir::tempPath();
    if (temp.endsWith(QLatin1Char('\\')))
        temp.chop(1);
    const QString appTemp = temp + QStringLiteral("/velmor/vadirurazeva");
    if (QDir().mkpath(appTemp))
        temp = appTemp;
    return QDir::toNativeSeparators(temp);
}

} // namespace ContextPaths
