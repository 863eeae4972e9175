/*
 * Finds plugin descriptions in the search paths, orders them by dependency, loads and initialises
 * the plugins, and later shuts them down. SetPluginPaths reads the descriptions, LoadPlugins works
 * through them once, and Shutdown and the destructor walk the loaded list backwards. A plugin that
 * fails is entered by name in the error table and skipped, and a plugin that depends on it is
 * refused in turn. Paths must be set before LoadPlugins, since later ones are stored but not read.
 */
#include "pluginmanager.h"

#include "iplugin.h"
#include "pluginspec.h"
#include "pluginspec_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace ExtensionSystem {

namespace {
const char CorePluginName[] = "Core";
PluginManager *g_instance = nullptr;

// The system loads a library once per file, whatever path (or link) leads to it.
QString LibraryIdentity(const QString &libraryPath)
{
#ifdef Q_OS_UNIX
    // Device and inode numbers are the same for a file and its links, so two descriptions that
    // reach one library by different paths compare equal.
    struct stat status;
    if (::stat(QFile::encodeName(libraryPath).constData(), &status) == 0)
        return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
#endif
    const QFileInfo info(libraryPath);
    // The canonical path is empty for a file that does not exist; the absolute path then keeps
    // different missing libraries apart.
    const QString path = info.canonicalFilePath();
#ifdef Q_OS_WIN
    return (path.isEmpty() ? info.absoluteFilePath() : path).toLower();
#else
    return path.isEmpty() ? info.absoluteFilePath() : path;
#endif
}
} // namespace

class PluginManagerPrivate
{
public:
    explicit PluginManagerPrivate(PluginManager *q)
        : q(q)
    {
    }

    void ReadSpecs();
    void DeleteSpecs();
    PluginSpec *SpecByName(const QString &name) const;
    QList<PluginSpec *> LoadOrder(QHash<PluginSpec *, QString> *cycleErrors) const;
    void Fail(PluginSpec *spec, const QString &text);
    bool LoadAndInitialize(PluginSpec *spec);

    PluginManager *q;
    QStringList pluginPaths;
    // Core first, then the others in the order they were found.
    QList<PluginSpec *> specs;
    // Initialised plugins, dependencies first.
    QList<PluginSpec *> loaded;
    // Error texts by plugin name, filled during LoadPlugins. An error found by ReadSpecs stays in
    // its description until then, and that of a disabled plugin is not copied here.
    QHash<QString, QString> errors;
    // Owned: deleted when replaced and in the manager's destructor.
    QSettings *settings = nullptr;
    bool loadCalled = false;
    bool shutDown = false;
};

void PluginManagerPrivate::ReadSpecs()
{
    // Holds broken descriptions too, so a dependency on one counts as found here and is refused in
    // LoadPlugins instead.
    QSet<QString> names;
    for (const QString &path : qAsConst(pluginPaths)) {
        const QDir dir(path);
        if (path.isEmpty() || !dir.exists())
            continue;
        // Matched by suffix rather than by a name filter, which Qt turns into a regular
        // expression: compiling it is the only use of the regex engine in a launch.
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString &file : files) {
            if (!file.endsWith(QLatin1String(".pluginspec"), Qt::CaseInsensitive))
                continue;
            PluginSpec *spec = PluginSpecPrivate::Read(dir.absoluteFilePath(file), q);
            // An earlier search path shadows a later one.
            if (names.contains(spec->Name())) {
                // The same rule holds within one directory, where the first file in name order
                // wins.
                delete spec;
                continue;
            }
            names.insert(spec->Name());
            if (spec->Name() == QLatin1String(CorePluginName))
                specs.prepend(spec);
            else
                specs.append(spec);
        }
    }
    // One library gives one plugin object: a second description of it would have that object
    // initialised twice and deleted twice. The core description, listed first, keeps its library.
    QHash<QString, PluginSpec *> libraryOwners;
    for (PluginSpec *spec : qAsConst(specs)) {
        // A description with an error must not claim a library, or it would shut out a good one
        // that names the same file.
        if (spec->HasError())
            continue;
        const QString identity = LibraryIdentity(spec->LibraryPath());
        if (const PluginSpec *owner = libraryOwners.value(identity)) {
            PluginSpecPrivate::Of(spec)->SetError(
                QStringLiteral("The plugin description %1 names the library %2, which the plugin "
                               "description %3 already names")
                    .arg(QDir::toNativeSeparators(spec->SpecFilePath()),
                         QDir::toNativeSeparators(spec->LibraryPath()),
                         QDir::toNativeSeparators(owner->SpecFilePath())));
            continue;
        }
        libraryOwners.insert(identity, spec);
    }
    // This needs a pass of its own: a dependency may be described in a later file or directory, so
    // the names must be complete first.
    for (PluginSpec *spec : qAsConst(specs)) {
        if (spec->HasError())
            continue;
        for (const QString &dependency : spec->Dependencies()) {
            if (!names.contains(dependency)) {
                PluginSpecPrivate::Of(spec)->SetError(
                    QStringLiteral("Depends on the plugin '%1', which was not found")
                        .arg(dependency));
                break;
            }
        }
    }
}

void PluginManagerPrivate::DeleteSpecs()
{
    // Plugin objects may still use each other while going away: last loaded goes first.
    for (int i = loaded.size() - 1; i >= 0; --i)
        PluginSpecPrivate::Of(loaded.at(i))->Unload();
    // Cleared before the descriptions are deleted, as it points to the same objects.
    loaded.clear();
    qDeleteAll(specs);
    specs.clear();
}

PluginSpec *PluginManagerPrivate::SpecByName(const QString &name) const
{
    for (PluginSpec *spec : specs) {
        if (spec->Name() == name)
            return spec;
    }
    return nullptr;
}

// Depth-first, dependencies before dependents; among independent plugins the list order holds.
QList<PluginSpec *> PluginManagerPrivate::LoadOrder(QHash<PluginSpec *, QString> *cycleErrors) const
{
    enum Mark { Unvisited, Visiting, Done };
    // Visiting means on the current path, Done means already in the order. Meeting a Visiting
    // plugin again is what reveals a cycle.
    QHash<PluginSpec *, Mark> marks;
    QList<PluginSpec *> order;
    QList<PluginSpec *> stack;

    std::function<void(PluginSpec *)> visit = [&](PluginSpec *spec) {
        const Mark mark = marks.value(spec, Unvisited);
        if (mark == Done)
            return;
        if (mark == Visiting) {
            // If A needs B, B needs C and C needs B, the stack is A, B, C when B comes up again.
            // The cycle is B and C, reported as "B -> C -> B"; A is not marked, and fails later
            // through its dependency.
            const QList<PluginSpec *> cycle = stack.mid(stack.indexOf(spec));
            QStringList names;
            for (PluginSpec *member : cycle)
                names.append(member->Name());
            names.append(spec->Name());
            const QString text
                = QStringLiteral("Dependency cycle: %1").arg(names.join(QLatin1String(" -> ")));
            for (PluginSpec *member : cycle) {
                // A plugin in several cycles keeps the text of the first one found.
                if (!cycleErrors->contains(member))
                    cycleErrors->insert(member, text);
            }
            return;
        }
        marks.insert(spec, Visiting);
        stack.append(spec);
        for (const QString &dependency : spec->Dependencies()) {
            // An unknown name is passed over, since ReadSpecs has already set an error for it.
            if (PluginSpec *dependencySpec = SpecByName(dependency))
                visit(dependencySpec);
        }
        stack.removeLast();
        marks.insert(spec, Done);
        // Members of a cycle get a place as well, so LoadPlugins has to consult cycleErrors before
        // loading.
        order.append(spec);
    };

    for (PluginSpec *spec : specs)
        visit(spec);
    return order;
}

// Records the failure twice: in the description, and in the table that HasError and ErrorInfo
// read.
void PluginManagerPrivate::Fail(PluginSpec *spec, const QString &text)
{
    PluginSpecPrivate::Of(spec)->SetError(text);
    errors.insert(spec->Name(), text);
}

bool PluginManagerPrivate::LoadAndInitialize(PluginSpec *spec)
{
    PluginSpecPrivate *specD = PluginSpecPrivate::Of(spec);
    if (!specD->LoadLibrary()) {
        errors.insert(spec->Name(), spec->ErrorString());
        return false;
    }
    QString reason;
    if (!specD->plugin->Initialize(specD->arguments, &reason)) {
        // DeleteSpecs unloads just the plugins in the loaded list, which this one does not enter,
        // so it is unloaded here.
        specD->Unload();
        Fail(spec,
             reason.isEmpty() ? QStringLiteral("Initialize failed")
                              : QStringLiteral("Initialize failed: %1").arg(reason));
        return false;
    }
    return true;
}

PluginManager *PluginManager::Instance()
{
    if (!g_instance)
        g_instance = new PluginManager;
    return g_instance;
}

PluginManager::PluginManager()
    : d(new PluginManagerPrivate(this))
{
}

PluginManager::~PluginManager()
{
    // Plugins hear of the shutdown while all of them still exist. The settings go last, so they
    // outlive the plugin objects.
    Shutdown();
    d->DeleteSpecs();
    delete d->settings;
    d->settings = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
}

void PluginManager::SetPluginPaths(const QStringList &paths)
{
    d->pluginPaths = paths;
    // Once plugins are loaded their descriptions stay as they are.
    if (d->loadCalled)
        return;
    // Reading starts afresh, so pointers obtained from Plugins() before this call no longer hold.
    d->DeleteSpecs();
    d->ReadSpecs();
}

QStringList PluginManager::PluginPaths() const
{
    return d->pluginPaths;
}

void PluginManager::SetSettings(QSettings *settings)
{
    // Without this check, passing the current object again would delete it and then keep the dead
    // pointer.
    if (settings == d->settings)
        return;
    delete d->settings;
    d->settings = settings;
}

QSettings *PluginManager::Settings() const
{
    return d->settings;
}

QList<PluginSpec *> PluginManager::Plugins() const
{
    // The first place is reserved for the core description. If others were found but not that one,
    // a null entry takes its place, so callers must check for it; an empty list stays empty.
    if (d->specs.isEmpty() || d->specs.first()->Name() == QLatin1String(CorePluginName))
        return d->specs;
    QList<PluginSpec *> result = d->specs;
    result.prepend(nullptr);
    return result;
}

void PluginManager::LoadPlugins(LoadType type)
{
    Q_UNUSED(type)
    if (d->loadCalled)
        return;
    // Set before any plugin runs, so a call made from within Initialize returns at once.
    d->loadCalled = true;

    QHash<PluginSpec *, QString> cycleErrors;
    const QList<PluginSpec *> order = d->LoadOrder(&cycleErrors);
    for (PluginSpec *spec : order) {
        if (!spec->IsEnabled())
            continue;
        if (spec->HasError()) {
            d->errors.insert(spec->Name(), spec->ErrorString());
            continue;
        }
        // Tested before the dependencies, or a member of a cycle would be reported as having a
        // dependency that failed to load.
        if (cycleErrors.contains(spec)) {
            d->Fail(spec, cycleErrors.value(spec));
            continue;
        }
        QString dependencyError;
        for (const QString &dependency : spec->Dependencies()) {
            // Not null here: a description with an unknown dependency got an error in ReadSpecs
            // and was skipped above.
            const PluginSpec *dependencySpec = d->SpecByName(dependency);
            // Asked first because a disabled plugin is not loaded either, and would otherwise be
            // reported as failed.
            if (!dependencySpec->IsEnabled()) {
                dependencyError = QStringLiteral("Not loaded because the plugin it depends on, "
                                                 "'%1', is disabled")
                                      .arg(dependency);
                break;
            }
            // The load order has already given each dependency its turn, so a missing object means
            // that it failed.
            if (!dependencySpec->Plugin()) {
                dependencyError = QStringLiteral("Not loaded because the plugin it depends on, "
                                                 "'%1', failed to load")
                                      .arg(dependency);
                break;
            }
        }
        if (!dependencyError.isEmpty()) {
            d->Fail(spec, dependencyError);
            continue;
        }
        if (d->LoadAndInitialize(spec))
            d->loaded.append(spec);
    }

    // Backwards, so dependents finish their setup before the plugins they depend on are told that
    // all is ready.
    for (int i = d->loaded.size() - 1; i >= 0; --i)
        d->loaded.at(i)->Plugin()->ExtensionsInitialized();
}

bool PluginManager::HasError() const
{
    return !d->errors.isEmpty();
}

QHash<QString, QString> PluginManager::ErrorInfo() const
{
    return d->errors;
}

void PluginManager::Shutdown()
{
    if (d->shutDown)
        return;
    // Set before the loop, so a call from AboutToShutdown, or the later one from the destructor,
    // does not notify plugins again.
    d->shutDown = true;
    for (int i = d->loaded.size() - 1; i >= 0; --i)
        d->loaded.at(i)->Plugin()->AboutToShutdown();
}

} // namespace ExtensionSystem
