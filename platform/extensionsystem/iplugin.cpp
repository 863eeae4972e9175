/*
 * Gives the optional plugin hooks defaults that do nothing, so a plugin must supply only
 * Initialize and overrides others as needed.
 */
#include "iplugin.h"

namespace ExtensionSystem {

IPlugin::IPlugin() = default;

IPlugin::~IPlugin() = default;

void IPlugin::ExtensionsInitialized() { }

void IPlugin::AboutToShutdown() { }

void IPlugin::SetMainContext(apps::MainContext *, int) { }

QWidget *IPlugin::MainWindow()
{
    return nullptr;
}

void IPlugin::FileOpenRequest(const QString &) { }

} // namespace ExtensionSystem
