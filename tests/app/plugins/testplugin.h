#pragma once

#include "iplugin.h"

// A plugin that reports its life on Qt's message channel, so that the launcher's start-up
// order can be read from the host's output. It fails to initialise when its name is listed in
// the environment variable LAUNCHERTEST_FAIL.
class TestPlugin : public ExtensionSystem::IPlugin
{
    Q_OBJECT
public:
    explicit TestPlugin(const QString &name);
    ~TestPlugin() override;

    bool Initialize(const QStringList &arguments, QString *errorString) override;
    void AboutToShutdown() override;

protected:
    void Report(const QString &event) const;

private:
    QString m_name;
};
