#pragma once

#include "iplugin.h"

// Records every call the framework makes. Built once per plugin name (TEST_PLUGIN_NAME);
// with TEST_PLUGIN_FAIL_INITIALIZE its Initialize refuses.
class RecorderPlugin : public ExtensionSystem::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ExtensionSystem_IPlugin_iid)
public:
    RecorderPlugin();
    ~RecorderPlugin() override;

    bool Initialize(const QStringList &arguments, QString *errorString) override;
    void ExtensionsInitialized() override;
    void AboutToShutdown() override;
};
