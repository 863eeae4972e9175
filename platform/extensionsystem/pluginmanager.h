#pragma once

#include "extensionsystem_global.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace ExtensionSystem {

class PluginSpec;
class PluginManagerPrivate;

class EXTENSIONSYSTEM_EXPORT PluginManager : public QObject
{
    Q_OBJECT
public:
    enum LoadType {
        LoadAllPlugins = 0,
    };

    // The process-wide manager, created on first use. Whoever deletes it ends it; the next
    // call creates a fresh one.
    static PluginManager *Instance();
    ~PluginManager() override;

    void SetPluginPaths(const QStringList &paths);
    QStringList PluginPaths() const;

    // Takes ownership of the settings object.
    void SetSettings(QSettings *settings);
    QSettings *Settings() const;

    // The descriptions found in the plugin paths; the description named "Core" comes first.
    QList<PluginSpec *> Plugins() const;

    void LoadPlugins(LoadType type);

    bool HasError() const;
    // Plugin name to the text of its load error.
    QHash<QString, QString> ErrorInfo() const;

public slots:
    void Shutdown();

private:
    PluginManager();
    Q_DISABLE_COPY(PluginManager)
    std::unique_ptr<PluginManagerPrivate> d;
};

} // namespace ExtensionSystem
