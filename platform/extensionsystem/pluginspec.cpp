/*
 * Reads a JSON plugin description into a PluginSpec, tells whether the plugin is enabled, and
 * loads and unloads its library. PluginSpec is a thin front that shares its whole state with
 * PluginSpecPrivate, where the work is done. Read comes first and fills in the name, the
 * dependencies and the library path, which LoadLibrary then turns into a plugin object; Unload
 * undoes that. Failures are not thrown but kept in the spec through SetError, and LoadLibrary does
 * not look at an earlier one, so its caller has to.
 */
#include "pluginspec.h"

#include "inisafety.h"
#include "iplugin.h"
#include "pluginmanager.h"
#include "pluginspec_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageLogger>
#include <QPluginLoader>
#include <QSet>
#include <QSettings>

namespace ExtensionSystem {

namespace {
const char DisabledPluginsKey[] = "Plugins/Disabled";
// Read cuts this many characters off the file name without comparing them, so callers must pass
// only files that end in it: "Core.pluginspec" has 15 characters, loses 11 and leaves "Core".
const char SpecFileSuffix[] = ".pluginspec";
} // namespace

PluginSpec::PluginSpec()
    : d(new PluginSpecPrivate)
{
}

PluginSpec::~PluginSpec()
{
    // The private part holds the plugin as a raw pointer and its destructor is defaulted, so
    // without this call the plugin object would leak and the library would stay loaded.
    d->Unload();
}

QString PluginSpec::Name() const
{
    return d->name;
}

QString PluginSpec::Version() const
{
    return d->version;
}

QStringList PluginSpec::Dependencies() const
{
    return d->dependencies;
}

QString PluginSpec::SpecFilePath() const
{
    return d->specFilePath;
}

QString PluginSpec::LibraryPath() const
{
    return d->libraryPath;
}

bool PluginSpec::HasError() const
{
    return d->hasError;
}

QString PluginSpec::ErrorString() const
{
    return d->errorString;
}

bool PluginSpec::IsEnabled() const
{
    // Read afresh on each call, so a changed list counts at once. Without a manager or settings
    // there is no list, and the plugin counts as enabled.
    const QSettings *settings = d->manager ? d->manager->Settings() : nullptr;
    if (!settings)
        return true;
    // The list shares its file with the plugins' own values; a damaged serialized value read
    // along with it would end the process, so such a file leaves every plugin enabled.
    if (settings->format() == QSettings::IniFormat) {
        QFile file(settings->fileName());
        if (file.open(QIODevice::ReadOnly)
            && KeyReadMayDeserialize(file.readAll(), QLatin1String(DisabledPluginsKey))) {
            // Once for each file: the question is asked for every plugin, many times.
            static QSet<QString> warnedFiles;
            if (!warnedFiles.contains(file.fileName())) {
                warnedFiles.insert(file.fileName());
                QMessageLogger(nullptr, 0, nullptr)
                    .warning("ExtensionSystem: not reading %s from %s, which Qt could read as "
                             "serialized data; every plugin is enabled",
                             DisabledPluginsKey,
                             qPrintable(QDir::toNativeSeparators(file.fileName())));
            }
            return true;
        }
    }
    // A missing key gives an empty list, which disables nothing. Names must match whole and in
    // case.
    return !settings->value(QLatin1String(DisabledPluginsKey)).toStringList().contains(d->name);
}

void PluginSpec::SetArguments(const QStringList &arguments)
{
    d->arguments = arguments;
}

QStringList PluginSpec::Arguments() const
{
    return d->arguments;
}

// Set as soon as LoadLibrary has the object. The spec keeps ownership, and the pointer dangles
// after Unload.
IPlugin *PluginSpec::Plugin() const
{
    return d->plugin;
}

// Defaulted here because the header only forward-declares QPluginLoader, which unique_ptr must see
// complete to delete it.
PluginSpecPrivate::~PluginSpecPrivate() = default;

// Never returns null; the caller owns the result and must check HasError.
PluginSpec *PluginSpecPrivate::Read(const QString &specFilePath, PluginManager *manager)
{
    auto *spec = new PluginSpec;
    PluginSpecPrivate *d = spec->d.get();
    const QFileInfo info(specFilePath);
    d->manager = manager;
    d->specFilePath = info.absoluteFilePath();
    // The file name is the plugin's identity, so even an unreadable description has a name.
    d->name = info.fileName().chopped(int(qstrlen(SpecFileSuffix)));
    // Needs name and specFilePath already set: it compares the one and resolves the library
    // against the other.
    d->ParseSpecFile();
    return spec;
}

// Stops at the first failure and keeps what was read before it: a bad dependency list leaves the
// version set but the library path empty.
void PluginSpecPrivate::ParseSpecFile()
{
    QFile file(specFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(QStringLiteral("Cannot read the plugin description file %1: %2")
                     .arg(QDir::toNativeSeparators(specFilePath), file.errorString()));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        SetError(QStringLiteral("Cannot parse the plugin description file %1: %2 at offset %3")
                     .arg(QDir::toNativeSeparators(specFilePath), parseError.errorString(),
                          QString::number(parseError.offset)));
        return;
    }
    if (!document.isObject()) {
        SetError(QStringLiteral("The plugin description file %1 does not hold a JSON object")
                     .arg(QDir::toNativeSeparators(specFilePath)));
        return;
    }
    const QJsonObject object = document.object();

    const QJsonValue nameValue = object.value(QLatin1String("name"));
    if (!nameValue.isString()) {
        SetError(QStringLiteral("The plugin description file gives no \"name\""));
        return;
    }
    if (nameValue.toString() != name) {
        SetError(
            QStringLiteral("The plugin description file names the plugin '%1', but its file is "
                           "named '%2%3'")
                .arg(nameValue.toString(), name, QLatin1String(SpecFileSuffix)));
        return;
    }

    const QJsonValue versionValue = object.value(QLatin1String("version"));
    // The version may be left out and is then empty, but a number such as 1.2 is refused.
    if (!versionValue.isUndefined() && !versionValue.isString()) {
        SetError(QStringLiteral("The \"version\" of the plugin description must be a string"));
        return;
    }
    version = versionValue.toString();

    const QJsonValue dependenciesValue = object.value(QLatin1String("dependencies"));
    if (!dependenciesValue.isUndefined()) {
        // Anything but an array converts to an empty one, so the loop is skipped and only the flag
        // below reports the error.
        const QJsonArray array = dependenciesValue.toArray();
        bool valid = dependenciesValue.isArray();
        for (const QJsonValue &entry : array) {
            valid = valid && entry.isString() && !entry.toString().isEmpty();
            dependencies.append(entry.toString());
        }
        if (!valid) {
            // The loop runs on past a bad entry: ["Core", 3] has appended "Core" and an empty
            // string by now, and neither may remain.
            dependencies.clear();
            SetError(
                QStringLiteral("The \"dependencies\" of the plugin description must be a list of "
                               "plugin names"));
            return;
        }
    }

    // A missing, non-string or empty value all end up as an empty string here.
    const QString library = object.value(QLatin1String("library")).toString();
    if (library.isEmpty()) {
        SetError(QStringLiteral("The plugin description file gives no \"library\""));
        return;
    }
    // A relative name starts from the description's folder, not the working directory; an absolute
    // one is kept.
    libraryPath = QFileInfo(specFilePath).absoluteDir().absoluteFilePath(library);
    if (!QFileInfo(libraryPath).isFile()) {
        SetError(QStringLiteral("The library %1 does not exist")
                     .arg(QDir::toNativeSeparators(libraryPath)));
        return;
    }
}

bool PluginSpecPrivate::LoadLibrary()
{
    loader.reset(new QPluginLoader(libraryPath));
    // The loader reads the metadata from the file without loading it, so a library built for
    // something else is refused before its static initialisers run. A file without metadata is
    // left to load(), which refuses it unloaded too and says why.
    const QJsonObject metaData = loader->metaData();
    if (!metaData.isEmpty()
        && metaData.value(QLatin1String("IID")).toString()
            != QLatin1String(ExtensionSystem_IPlugin_iid)) {
        SetError(QStringLiteral("The library %1 does not provide an ExtensionSystem::IPlugin")
                     .arg(QDir::toNativeSeparators(libraryPath)));
        loader.reset();
        return false;
    }
    if (!loader->load()) {
        SetError(QStringLiteral("Cannot load the library: %1").arg(loader->errorString()));
        loader.reset();
        return false;
    }
    // Checked through the meta-object rather than qobject_cast, which would also demand
    // Q_INTERFACES in every plugin class.
    plugin = static_cast<IPlugin *>(IPlugin::staticMetaObject.cast(loader->instance()));
    if (!plugin) {
        SetError(QStringLiteral("The library %1 does not provide an ExtensionSystem::IPlugin")
                     .arg(QDir::toNativeSeparators(libraryPath)));
        // Here the library is already loaded, so dropping the loader alone, as above, would leave
        // it in memory.
        Unload();
        return false;
    }
    return true;
}

void PluginSpecPrivate::Unload()
{
    // A set loader marks a loaded library, which makes a second call harmless.
    if (!loader)
        return;
    // The plugin object's code lives in the library, so it goes first.
    delete plugin;
    plugin = nullptr;
    loader->unload();
    loader.reset();
}

void PluginSpecPrivate::SetError(const QString &text)
{
    hasError = true;
    errorString = text;
}

} // namespace ExtensionSystem
