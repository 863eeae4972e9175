#pragma once

#include "extensionsystem_global.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ExtensionSystem {

class IPlugin;
class PluginManager;
class PluginSpecPrivate;

// One plugin as described by its "<Name>.pluginspec" file. Owned by the PluginManager.
class EXTENSIONSYSTEM_EXPORT PluginSpec
{
public:
    ~PluginSpec();

    QString Name() const;
    QString Version() const;
    QStringList Dependencies() const;
    QString SpecFilePath() const;
    QString LibraryPath() const;

    bool HasError() const;
    QString ErrorString() const;
    bool IsEnabled() const;

    void SetArguments(const QStringList &arguments);
    QStringList Arguments() const;

    // The plugin object once loaded and initialised; null before, or when loading failed.
    IPlugin *Plugin() const;

private:
    PluginSpec();
    Q_DISABLE_COPY(PluginSpec)
    friend class PluginManager;
    friend class PluginSpecPrivate;
    std::unique_ptr<PluginSpecPrivate> d;
};

} // namespace ExtensionSystem
