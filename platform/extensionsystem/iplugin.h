#pragma once

#include "extensionsystem_global.h"

#include <QObject>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace apps {
class MainContext;
}

namespace ExtensionSystem {

// Interface id that every plugin names in Q_PLUGIN_METADATA.
#define ExtensionSystem_IPlugin_iid "velmor.vadirurazeva.ExtensionSystem.IPlugin/1.0"

// Base of every plugin object. The framework creates it through QPluginLoader and owns it.
class EXTENSIONSYSTEM_EXPORT IPlugin : public QObject
{
    Q_OBJECT
public:
    IPlugin();
    ~IPlugin() override;

    // Called once after the library is loaded, dependencies first. Returning false (with a
    // reason) records a load error for this plugin.
    virtual bool Initialize(const QStringList &arguments, QString *errorString) = 0;
    // Called once all plugins are initialised, in reverse load order.
    virtual void ExtensionsInitialized();
    // Called by PluginManager::Shutdown(), in reverse load order.
    virtual void AboutToShutdown();

    // The host hands over its application context; the second argument is reserved (0).
    virtual void SetMainContext(apps::MainContext *context, int reserved);
    // The window the host raises when a later launch sends it a command line.
    virtual QWidget *MainWindow();

public slots:
    // A command line forwarded by a later launch (arguments joined by U+007F), or a file
    // the operating system asked the application to open.
    virtual void FileOpenRequest(const QString &request);
};

} // namespace ExtensionSystem

Q_DECLARE_INTERFACE(ExtensionSystem::IPlugin, ExtensionSystem_IPlugin_iid)
