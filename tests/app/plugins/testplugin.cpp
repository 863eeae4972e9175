/*
 * Reports initialisation, shutdown and destruction as one message line each, led by the plugin's
 * name, and lets an environment variable make Initialize fail.
 */
#include "testplugin.h"

#include <QtGlobal>

TestPlugin::TestPlugin(const QString &name)
    : m_name(name)
{
}

TestPlugin::~TestPlugin()
{
    Report(QStringLiteral("destroyed"));
}

bool TestPlugin::Initialize(const QStringList &arguments, QString *errorString)
{
    // Comes before the failure check, so a plugin told to fail still shows its call; arguments a
    // and b give "Initialize|a|b".
    Report((QStringList(QStringLiteral("Initialize")) + arguments).join(QLatin1Char('|')));
    const QStringList failing
        = qEnvironmentVariable("LAUNCHERTEST_FAIL").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (failing.contains(m_name)) {
        *errorString = m_name + QStringLiteral(" was told to fail");
        return false;
    }
    return true;
}

void TestPlugin::AboutToShutdown()
{
    Report(QStringLiteral("AboutToShutdown"));
}

void TestPlugin::Report(const QString &event) const
{
    qInfo("%s: %s", qUtf8Printable(m_name), qUtf8Printable(event));
}
