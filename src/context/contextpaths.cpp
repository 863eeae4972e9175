#include "contextpaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include "privatefolder.h"

#include <atomic>
#endif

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

#ifndef Q_OS_WIN
namespace {

QString PrivateTempDir(const QString &temp)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    std::string warning;
    const std::string folder = PrivateFiles::userTempFolder(
        QFile::encodeName(temp).toStdString(), QFile::encodeName(cache).toStdString(), &warning);
    // Said once: the folder is asked for on every call.
    static std::atomic<bool> warned { false };
    if (!warning.empty() && !warned.exchange(true))
        qWarning("TempPath: %s; using %s", warning.c_str(),
                 folder.empty() ? qPrintable(temp) : folder.c_str());
    return folder.empty() ? temp : QFile::decodeName(folder.c_str());
}

} // namespace
#endif

QString TempDir()
{
    QString temp = QDir::tempPath();
    if (temp.endsWith(QLatin1Char('\\')))
        temp.chop(1);
#ifdef Q_OS_WIN
    const QString appTemp = temp + QStringLiteral("/velmor/vadirurazeva");
    if (QDir().mkpath(appTemp))
        temp = appTemp;
#else
    temp = PrivateTempDir(temp);
#endif
    return QDir::toNativeSeparators(temp);
}

} // namespace ContextPaths
