#pragma once

#include "pluginspec.h"

#include <QString>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QPluginLoader;
QT_END_NAMESPACE

namespace ExtensionSystem {

class IPlugin;
class PluginManager;

class PluginSpecPrivate
{
public:
    ~PluginSpecPrivate();

    // Reads "<Name>.pluginspec"; a description that cannot be used still comes back, with its error
    // set.
    static PluginSpec *Read(const QString &specFilePath, PluginManager *manager);
    static PluginSpecPrivate *Of(PluginSpec *spec) { return spec->d.get(); }

    // Loads the library and creates the plugin object; false with the error set on failure.
    bool LoadLibrary();
    // Deletes the plugin object, then unloads the library.
    void Unload();
    void SetError(const QString &text);

    QString name;
    QString version;
    QStringList dependencies;
    QString specFilePath;
    QString libraryPath;
    QString errorString;
    bool hasError = false;
    QStringList arguments;
    PluginManager *manager = nullptr;
    std::unique_ptr<QPluginLoader> loader;
    IPlugin *plugin = nullptr;

private:
    void ParseSpecFile();
};

} // namespace ExtensionSystem
