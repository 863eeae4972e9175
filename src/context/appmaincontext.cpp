#include "appmaincontext.h"

#include "contextpaths.h"
#include "loggersetup.h"

#include <QCoreApplication>
#include <QUuid>

#include <atomic>

namespace {

// Atomic so that GetMainContext stays lock-free and still well-defined from any thread.
std::atomic<AppMainContext *> g_mainContext { nullptr };

QString ExecutableDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return dir;
}

} // namespace

AppMainContext::AppMainContext(const QString &appPath)
    : m_appPath(appPath.isEmpty() ? ExecutableDir() : appPath)
{
    // The configuration path comes first: it is the first use of the user data root, which
    // creates the root folder before the logger looks for its configuration there.
    const QString configFile = ContextPaths::UserDataRoot() + QStringLiteral("/configs/vllog.conf");
    m_logger
        = CreateLogger(ContextPaths::TempDir(), QStringLiteral("vadirurazeva.log"), configFile);
}

void *AppMainContext::Logger()
{
    return m_logger;
}

QString AppMainContext::AppPath()
{
    return m_appPath;
}

QString AppMainContext::UserDataPath()
{
    return ContextPaths::UserDataRoot();
}

QString AppMainContext::TempPath(QString reserved)
{
    Q_UNUSED(reserved)
    return ContextPaths::TempDir();
}

QString AppMainContext::ConfigPath()
{
    return ContextPaths::ConfigDir();
}

QString AppMainContext::TempFileName(const QString &suffix, QString reserved)
{
    Q_UNUSED(reserved)
    QString name = QUuid::createUuid().toString();
    name.remove(QLatin1Char('{'));
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char('}'));
    if (suffix.isEmpty())
        name += QStringLiteral(".tmp");
    else if (suffix.startsWith(QLatin1Char('.')))
        name += suffix;
    else
        name += QLatin1Char('.') + suffix;
    return ContextPaths::TempDir() + QLatin1Char('/') + name;
}

// The logging handle belongs to the logging library for the life of the process.
AppMainContext::~AppMainContext()
{
    // Only forget the pointer if it is still ours, so GetMainContext never hands out a deleted
    // context while a newer one stays reachable.
    AppMainContext *self = this;
    g_mainContext.compare_exchange_strong(self, nullptr);
}

AppMainContext *CreateMainContext(const QString &appPath)
{
    // If the constructor throws, new releases the memory and the pointer is left as it was.
    auto *context = new AppMainContext(appPath);
    g_mainContext.store(context);
    return context;
}

AppMainContext *GetMainContext()
{
    return g_mainContext.load();
}
