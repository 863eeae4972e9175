/*
 * Drives the plugin manager from outside, with real descriptions and small recording plugins. A
 * typical test writes .pluginspec files into a temporary folder or uses the built ones in
 * TEST_PLUGIN_DIR, passes the folder to SetPluginPaths and then loads. It checks the specs and
 * ErrorInfo() for the manager's view, and the shared TestLog for what the plugins really went
 * through. Manager and log are both process-wide, so init() and cleanup() reset them around each
 * test. TestLog::Take() empties the log, so a comparison covers just the calls since the Take()
 * before it.
 */
#include "iplugin.h"
#include "pluginmanager.h"
#include "pluginspec.h"
#include "testlog.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

namespace {

// Builds the absolute path of a test plugin from the build's prefix and suffix. It doesn't look
// whether the file exists, and the "tstplugin_" part has to match the names the build gives these
// libraries.
QString LibraryOf(const QString &name)
{
    return QDir(QStringLiteral(TEST_PLUGIN_DIR))
        .absoluteFilePath(QStringLiteral(TEST_MODULE_PREFIX "tstplugin_") + name
                          + QStringLiteral(TEST_MODULE_SUFFIX));
}

// Creates the parent folders first, so a path such as first/nested/Delta.pluginspec works in an
// empty temporary folder. The file is closed when the helper returns, so the manager reads the
// complete content. A failed open marks the running test as failed but leaves only this helper.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// Puts the JSON together by hand and escapes nothing, so names, versions and paths must not hold
// quotes or backslashes.
QByteArray SpecJson(const QString &name, const QString &library,
                    const QStringList &dependencies = QStringList(),
                    const QString &version = QStringLiteral("1.0.0"))
{
    QByteArray deps;
    // The separator depends on whether something was written before: Core and Alpha become "Core",
    // "Alpha", and no dependencies leave an empty list [].
    for (const QString &dependency : dependencies)
        deps += (deps.isEmpty() ? "\"" : ", \"") + dependency.toUtf8() + '"';
    return "{ \"name\": \"" + name.toUtf8() + "\", \"version\": \"" + version.toUtf8()
        + "\", \"library\": \"" + library.toUtf8() + "\", \"dependencies\": [" + deps + "] }";
}

// A description for one of the built test plugins, named after it.
void WritePluginSpec(const QString &dir, const QString &name,
                     const QStringList &dependencies = QStringList())
{
    // The file takes the plugin's name because the manager refuses a description whose name
    // differs from its file name.
    WriteFile(dir + QLatin1Char('/') + name + QStringLiteral(".pluginspec"),
              SpecJson(name, LibraryOf(name), dependencies));
}

// A null entry turns into "<null>", so that an empty head of the list shows up in a comparison
// instead of being dereferenced.
QStringList Names(const QList<PluginSpec *> &specs)
{
    QStringList names;
    for (const PluginSpec *spec : specs)
        names.append(spec ? spec->Name() : QStringLiteral("<null>"));
    return names;
}

// Searches the manager's current list on each call, which spares a test from knowing the position.
// The list may begin with a null entry, which is skipped; an unknown name gives null.
PluginSpec *SpecNamed(const QString &name)
{
    const QList<PluginSpec *> specs = PluginManager::Instance()->Plugins();
    for (PluginSpec *spec : specs) {
        if (spec && spec->Name() == name)
            return spec;
    }
    return nullptr;
}

// Needed wherever ErrorInfo() holds more than one key, since a QHash returns its keys in no
// defined order.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row. A slot ending in _data
// supplies the rows for the slot with the same name before the suffix.
class tst_PluginManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void discoveryOrderAndFirstPathWins();
    void listHead_data();
    void listHead();
    void specErrors_data();
    void specErrors();
    void disabledThroughSettings();
    void serializedValueBesideDisabledList_data();
    void serializedValueBesideDisabledList();
    void dependencyOrder();
    void shutdownAndDeletion_data();
    void shutdownAndDeletion();
    void failingInitializeAndItsDependent();
    void libraryFailures_data();
    void libraryFailures();
    void oneLibraryOneDescription_data();
    void oneLibraryOneDescription();
    void dependencyCycle();
};

void tst_PluginManager::init()
{
    TestLog::Take();
}

void tst_PluginManager::cleanup()
{
    // Deleting the manager makes loaded plugins log their last calls, so the log is emptied after
    // it and not before. If the test has already deleted its manager, Instance() creates a new one
    // here, which goes at once.
    delete PluginManager::Instance();
    TestLog::Take();
}

// Spreads descriptions over two folders, with Alpha in both, to pin down which file wins and in
// what order the list comes.
void tst_PluginManager::discoveryOrderAndFirstPathWins()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString first = root.filePath(QStringLiteral("first"));
    const QString second = root.filePath(QStringLiteral("second"));
    const QString missing = root.filePath(QStringLiteral("missing"));

    WriteFile(first + QStringLiteral("/Beta.pluginspec"),
              SpecJson(QStringLiteral("Beta"), LibraryOf(QStringLiteral("Beta"))));
    WriteFile(first + QStringLiteral("/Alpha.pluginspec"),
              SpecJson(QStringLiteral("Alpha"), LibraryOf(QStringLiteral("Alpha")), {},
                       QStringLiteral("1-first")));
    WriteFile(first + QStringLiteral("/readme.txt"), "not a description");
    // Only the folders themselves are searched.
    WriteFile(first + QStringLiteral("/nested/Delta.pluginspec"),
              SpecJson(QStringLiteral("Delta"), LibraryOf(QStringLiteral("Delta"))));
    // The two Alpha files differ only in their version, which later tells which of them was taken.
    WriteFile(second + QStringLiteral("/Alpha.pluginspec"),
              SpecJson(QStringLiteral("Alpha"), LibraryOf(QStringLiteral("Alpha")), {},
                       QStringLiteral("2-second")));
    WriteFile(second + QStringLiteral("/Gamma.pluginspec"),
              SpecJson(QStringLiteral("Gamma"), LibraryOf(QStringLiteral("Gamma")),
                       { QStringLiteral("Alpha") }));
    // Core lies in the last folder searched, so its first place in the list can't come from the
    // search order.
    WriteFile(second + QStringLiteral("/Core.pluginspec"),
              SpecJson(QStringLiteral("Core"), LibraryOf(QStringLiteral("Core"))));

    PluginManager *manager = PluginManager::Instance();
    QCOMPARE(PluginManager::Instance(), manager);
    // The folder that doesn't exist comes first: it must stay in PluginPaths() as given, yet not
    // stop the search of the two after it.
    const QStringList paths { missing, first, second };
    manager->SetPluginPaths(paths);
    QCOMPARE(manager->PluginPaths(), paths);

    const QList<PluginSpec *> specs = manager->Plugins();
    QCOMPARE(Names(specs),
             QStringList({ QStringLiteral("Core"), QStringLiteral("Alpha"), QStringLiteral("Beta"),
                           QStringLiteral("Gamma") }));
    // Gamma from the second folder depends on Alpha from the first, so this also shows that
    // dependencies are resolved across folders.
    for (const PluginSpec *spec : specs)
        QVERIFY2(!spec->HasError(), qPrintable(spec->ErrorString()));

    // The list is Core, Alpha, Beta, Gamma, so index 1 is Alpha, 0 is Core and 3 is Gamma.
    const PluginSpec *alpha = specs.at(1);
    QCOMPARE(alpha->Version(), QStringLiteral("1-first"));
    QCOMPARE(alpha->SpecFilePath(),
             QDir(first).absoluteFilePath(QStringLiteral("Alpha.pluginspec")));
    QCOMPARE(alpha->LibraryPath(), LibraryOf(QStringLiteral("Alpha")));
    QCOMPARE(specs.at(0)->SpecFilePath(),
             QDir(second).absoluteFilePath(QStringLiteral("Core.pluginspec")));
    QCOMPARE(specs.at(3)->Dependencies(), QStringList(QStringLiteral("Alpha")));
}

// The first place of the list belongs to Core. The rows cover what stands there when Core is
// present, absent or spelled differently.
void tst_PluginManager::listHead_data()
{
    QTest::addColumn<QStringList>("specNames");
    QTest::addColumn<QStringList>("expected");

    const QString null = QStringLiteral("<null>");
    // With no description at all the list is empty; it doesn't hold a lone null head.
    QTest::newRow("no description") << QStringList() << QStringList();
    QTest::newRow("Core only") << QStringList { "Core" } << QStringList { "Core" };
    QTest::newRow("Core among others")
        << QStringList { "Alpha", "Core", "Zeta" } << QStringList { "Core", "Alpha", "Zeta" };
    // Zeta and Alpha without Core give <null>, Alpha, Zeta: the head stays reserved and the others
    // are sorted by name behind it.
    QTest::newRow("no Core") << QStringList { "Zeta", "Alpha" }
                             << QStringList { null, "Alpha", "Zeta" };
    // The match is case-sensitive, so "core" is an ordinary plugin in second place.
    QTest::newRow("name differs in case") << QStringList { "core" } << QStringList { null, "core" };
}

void tst_PluginManager::listHead()
{
    QFETCH(QStringList, specNames);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The descriptions are only listed, so any existing file serves as their library.
    WriteFile(dir.filePath(QStringLiteral("placeholder.so")), "");
    for (const QString &name : specNames) {
        WriteFile(dir.filePath(name + QStringLiteral(".pluginspec")),
                  SpecJson(name, QStringLiteral("placeholder.so")));
    }

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path(), dir.filePath(QStringLiteral("absent")) });
    QCOMPARE(Names(manager->Plugins()), expected);
}

// Each row is the content of Broken.pluginspec and a part of the message it must produce. Only a
// part is compared, so paths and further wording may change freely.
void tst_PluginManager::specErrors_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("not JSON") << QByteArray("{ \"name\": ")
                              << "Cannot parse the plugin description file";
    QTest::newRow("not an object") << QByteArray("[ \"Broken\" ]") << "does not hold a JSON object";
    // libBroken.so does exist in the test folder, so this row and the others naming it fail for
    // their own reason and not for a missing library.
    QTest::newRow("no name") << QByteArray("{ \"library\": \"libBroken.so\" }")
                             << "gives no \"name\"";
    QTest::newRow("name differs from file")
        << QByteArray("{ \"name\": \"Other\", \"library\": \"libBroken.so\" }")
        << "names the plugin 'Other', but its file is named 'Broken.pluginspec'";
    QTest::newRow("version not a string")
        << QByteArray("{ \"name\": \"Broken\", \"version\": 2, \"library\": \"libBroken.so\" }")
        << "\"version\" of the plugin description must be a string";
    QTest::newRow("no library") << QByteArray("{ \"name\": \"Broken\" }") << "gives no \"library\"";
    QTest::newRow("missing library")
        << QByteArray("{ \"name\": \"Broken\", \"library\": \"libAbsent.so\" }")
        << "libAbsent.so does not exist";
    QTest::newRow("dependencies not a list")
        << QByteArray("{ \"name\": \"Broken\", \"library\": \"libBroken.so\", "
                      "\"dependencies\": \"Core\" }")
        << "must be a list of plugin names";
    // Core is present in the folder and Nowhere is not, so the message must pick out the second
    // entry.
    QTest::newRow("missing dependency")
        << QByteArray("{ \"name\": \"Broken\", \"library\": \"libBroken.so\", "
                      "\"dependencies\": [\"Core\", \"Nowhere\"] }")
        << "Depends on the plugin 'Nowhere', which was not found";
}

void tst_PluginManager::specErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expectedError);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty file is enough, because these faults are found in the description before the
    // library is opened.
    WriteFile(dir.filePath(QStringLiteral("libBroken.so")), "");
    WriteFile(dir.filePath(QStringLiteral("Broken.pluginspec")), content);
    WritePluginSpec(dir.path(), QStringLiteral("Core"));

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    // The list says Broken even for the rows that give no name or the name 'Other', so a faulty
    // description is still listed, under the name of its file.
    QCOMPARE(Names(manager->Plugins()),
             QStringList({ QStringLiteral("Core"), QStringLiteral("Broken") }));
    // The pointer is used again after LoadPlugins(), so the specs must outlive loading.
    PluginSpec *broken = manager->Plugins().at(1);
    QVERIFY(broken->HasError());
    QVERIFY2(broken->ErrorString().contains(expectedError), qPrintable(broken->ErrorString()));
    QVERIFY(!manager->Plugins().at(0)->HasError());

    // A broken description is reported as a load error and keeps nothing else from loading.
    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    QVERIFY(manager->HasError());
    QCOMPARE(manager->ErrorInfo().keys(), QStringList(QStringLiteral("Broken")));
    // The manager's report and the spec's own error must be the same text.
    QCOMPARE(manager->ErrorInfo().value(QStringLiteral("Broken")), broken->ErrorString());
    QVERIFY(!broken->Plugin());
    QVERIFY(manager->Plugins().at(0)->Plugin());
}

// Core is needed by Alpha and Gamma, and Alpha by Beta. Disabling Alpha must therefore stop Beta
// too, while Core and Gamma load as usual.
void tst_PluginManager::disabledThroughSettings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    WritePluginSpec(plugins, QStringLiteral("Core"));
    WritePluginSpec(plugins, QStringLiteral("Alpha"), { QStringLiteral("Core") });
    WritePluginSpec(plugins, QStringLiteral("Beta"), { QStringLiteral("Alpha") });
    WritePluginSpec(plugins, QStringLiteral("Gamma"), { QStringLiteral("Core") });
    const QString disabling = dir.filePath(QStringLiteral("disabling.ini"));
    // QSettings reads the comma-separated value as a list. Delta has no description here, and such
    // a name must do no harm.
    WriteFile(disabling, "[Plugins]\nDisabled=Alpha, Delta\n");
    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    // This file has no Plugins section, which must leave the plugins enabled.
    WriteFile(plain, "[General]\nOverrideLanguage=C\n");

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ plugins });
    for (const PluginSpec *spec : manager->Plugins())
        QVERIFY2(spec->IsEnabled(), qPrintable(spec->Name()));

    // QPointer becomes null when its object is deleted, which is how the test can see that the
    // manager gave up the old settings.
    QPointer<QSettings> plainSettings = new QSettings(plain, QSettings::IniFormat);
    manager->SetSettings(plainSettings);
    QCOMPARE(manager->Settings(), plainSettings.data());
    QVERIFY(SpecNamed(QStringLiteral("Alpha"))->IsEnabled());

    // The manager owns what it is given: a replacement deletes the object before it.
    auto *disablingSettings = new QSettings(disabling, QSettings::IniFormat);
    manager->SetSettings(disablingSettings);
    QVERIFY(plainSettings.isNull());
    QCOMPARE(manager->Settings(), disablingSettings);
    QVERIFY(!SpecNamed(QStringLiteral("Alpha"))->IsEnabled());
    QVERIFY(SpecNamed(QStringLiteral("Core"))->IsEnabled());
    // IsEnabled() tells only whether the plugin itself is disabled. Beta stays enabled although
    // Alpha, which it needs, is not; the consequence appears only when loading.
    QVERIFY(SpecNamed(QStringLiteral("Beta"))->IsEnabled());
    QVERIFY(!SpecNamed(QStringLiteral("Alpha"))->HasError());

    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    QVERIFY(!SpecNamed(QStringLiteral("Alpha"))->Plugin());
    QVERIFY(!SpecNamed(QStringLiteral("Beta"))->Plugin());
    QVERIFY(SpecNamed(QStringLiteral("Gamma"))->Plugin());
    // A disabled plugin is no error; a plugin that needs it is.
    QCOMPARE(manager->ErrorInfo().keys(), QStringList(QStringLiteral("Beta")));
    QVERIFY2(manager->ErrorInfo()
                 .value(QStringLiteral("Beta"))
                 .contains(QStringLiteral("'Alpha', is disabled")),
             qPrintable(manager->ErrorInfo().value(QStringLiteral("Beta"))));
    QVERIFY(SpecNamed(QStringLiteral("Beta"))->HasError());
    const QStringList log = TestLog::Take();
    // Joining the log lets one search for "Alpha." rule out every kind of entry, even
    // "Alpha.created", so the library's plugin object was never made.
    QVERIFY(!log.join(QLatin1Char(' ')).contains(QStringLiteral("Alpha.")));
    QVERIFY(!log.join(QLatin1Char(' ')).contains(QStringLiteral("Beta.")));
    QVERIFY(log.contains(QStringLiteral("Gamma.Initialize")));

    // Asked again, the answer follows the settings object of the moment.
    disablingSettings->setValue(QStringLiteral("Plugins/Disabled"), QStringList());
    QVERIFY(SpecNamed(QStringLiteral("Alpha"))->IsEnabled());
}

// The column "refused" says whether the disabled list has to be ignored as a whole, which leaves
// Alpha enabled.
void tst_PluginManager::serializedValueBesideDisabledList_data()
{
    QTest::addColumn<QByteArray>("settingsText");
    QTest::addColumn<bool>("refused");

    // A count of 2^31 - 1 list entries: reading it would allocate until the process ends.
    const QByteArray damaged = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";
    QTest::newRow("damaged list") << "[Plugins]\nDisabled=" + damaged + "\n" << true;
    // The list itself is sound here, but a damaged neighbour in the same section is enough to
    // refuse it.
    QTest::newRow("damaged value beside the list") << "[Plugins]\nDisabled=Alpha\nSaved=" + damaged
            + "\n" << true;
    // Damage outside [Plugins] must not matter: Alpha stays disabled and no warning appears.
    QTest::newRow("damaged value in another section")
        << "[Plugins]\nDisabled=Alpha\n[Other]\nSaved=" + damaged + "\n"
        << false;
}

void tst_PluginManager::serializedValueBesideDisabledList()
{
    QFETCH(QByteArray, settingsText);
    QFETCH(bool, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WritePluginSpec(dir.path(), QStringLiteral("Core"));
    WritePluginSpec(dir.path(), QStringLiteral("Alpha"));
    const QString settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    WriteFile(settingsFile, settingsText);

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    manager->SetSettings(new QSettings(settingsFile, QSettings::IniFormat));
    // The message handler is a plain function pointer, so the lambda can't capture anything. A
    // static list can be reached without a capture, but it survives from row to row and has to be
    // cleared.
    static QStringList warnings;
    warnings.clear();
    // Installed after SetSettings(), so the single expected warning has to come from the
    // IsEnabled() calls below.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    // The answers are stored and checked later, because a failing check returns from the test and
    // would leave the handler installed.
    const bool alphaEnabled = SpecNamed(QStringLiteral("Alpha"))->IsEnabled();
    const bool alphaEnabledAgain = SpecNamed(QStringLiteral("Alpha"))->IsEnabled();
    const bool coreEnabled = SpecNamed(QStringLiteral("Core"))->IsEnabled();
    // Must come before the first check, so that later tests get the usual message output back.
    qInstallMessageHandler(previous);

    // Both columns coincide: a refused list leaves Alpha enabled (true), an accepted one disables
    // it (false).
    QCOMPARE(alphaEnabled, refused);
    QCOMPARE(alphaEnabledAgain, refused);
    QVERIFY(coreEnabled);
    // Named once, however often the question is asked.
    QCOMPARE(warnings.size(), refused ? 1 : 0);
    if (refused)
        QVERIFY2(warnings.first().contains(QDir::toNativeSeparators(settingsFile))
                     && warnings.first().contains(QStringLiteral("every plugin is enabled")),
                 qPrintable(warnings.first()));
}

// Uses the descriptions from the build folder and compares the complete call log, so an extra,
// missing or misplaced call fails the test.
void tst_PluginManager::dependencyOrder()
{
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ QStringLiteral(TEST_PLUGIN_DIR) });
    QCOMPARE(Names(manager->Plugins()),
             QStringList({ QStringLiteral("Core"), QStringLiteral("Alpha"), QStringLiteral("Beta"),
                           QStringLiteral("Gamma") }));
    manager->Plugins().at(0)->SetArguments(
        { QStringLiteral("/opt/viewer/vadirurazeva"), QStringLiteral("a.ofd") });
    QCOMPARE(manager->Plugins().at(0)->Arguments().size(), 2);
    // Listing the plugins and setting arguments must not create a plugin yet.
    QVERIFY(TestLog::Take().isEmpty());

    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    QVERIFY2(!manager->HasError(),
             qPrintable(QStringList(manager->ErrorInfo().values()).join('\n')));
    for (const PluginSpec *spec : manager->Plugins())
        QVERIFY2(spec->Plugin() && !spec->HasError(), qPrintable(spec->Name()));

    // Alpha needs Gamma, Gamma needs Core and Beta, Beta needs Core.
    const QStringList expected {
        "Core.created",
        "Core.Initialize",
        "Core.arguments=/opt/viewer/vadirurazeva|a.ofd",
        "Beta.created",
        "Beta.Initialize",
        "Gamma.created",
        "Gamma.Initialize",
        "Alpha.created",
        "Alpha.Initialize",
        "Alpha.ExtensionsInitialized",
        "Gamma.ExtensionsInitialized",
        "Beta.ExtensionsInitialized",
        "Core.ExtensionsInitialized",
    };
    // The list runs Core, Alpha, Beta, Gamma, but dependencies go first: Alpha waits for Gamma,
    // and Gamma for Beta, which gives Core, Beta, Gamma, Alpha. Each plugin is initialized before
    // the next is created. ExtensionsInitialized starts only when all four are initialized and
    // runs backwards, so a plugin hears it before those it depends on.
    QCOMPARE(TestLog::Take(), expected);

    // Loading a second time must neither create nor initialize anything again.
    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    QCOMPARE(TestLog::Take(), QStringList());
}

// Both rows must end with the same deletions; they differ in who triggers AboutToShutdown.
void tst_PluginManager::shutdownAndDeletion_data()
{
    QTest::addColumn<bool>("shutdownFirst");
    QTest::newRow("Shutdown, then delete") << true;
    QTest::newRow("delete without Shutdown") << false;
}

void tst_PluginManager::shutdownAndDeletion()
{
    QFETCH(bool, shutdownFirst);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ QStringLiteral(TEST_PLUGIN_DIR) });
    QPointer<QSettings> settings
        = new QSettings(dir.filePath(QStringLiteral("user.ini")), QSettings::IniFormat);
    manager->SetSettings(settings);
    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    QVERIFY(!manager->HasError());
    // Drops the entries from loading, so the comparisons below start at shutdown.
    TestLog::Take();

    // The reverse of the load order Core, Beta, Gamma, Alpha: a plugin is told before the ones it
    // depends on.
    const QStringList shutdownCalls { "Alpha.AboutToShutdown", "Gamma.AboutToShutdown",
                                      "Beta.AboutToShutdown", "Core.AboutToShutdown" };
    if (shutdownFirst) {
        manager->Shutdown();
        QCOMPARE(TestLog::Take(), shutdownCalls);
        // Shutdown() deletes no plugin, as the comparison above shows, and calling it again must
        // be without effect.
        manager->Shutdown();
        QCOMPARE(TestLog::Take(), QStringList());
    }

    delete manager;
    // After Shutdown() the destructor adds only the four deletions. Without it, the destructor
    // makes the four AboutToShutdown calls first, so eight entries are expected, with no deletion
    // before the last of those calls.
    QStringList expected = shutdownFirst ? QStringList() : shutdownCalls;
    expected << "Alpha.deleted"
             << "Gamma.deleted"
             << "Beta.deleted"
             << "Core.deleted";
    QCOMPARE(TestLog::Take(), expected);
    // The settings belong to the manager and go with it.
    QVERIFY(settings.isNull());

    // A fresh manager after the old one is gone, which loads the plugins anew.
    PluginManager *fresh = PluginManager::Instance();
    // Paths, list and settings must all start empty, so nothing carries over from the deleted
    // manager.
    QVERIFY(fresh->PluginPaths().isEmpty());
    QVERIFY(fresh->Plugins().isEmpty());
    QVERIFY(!fresh->Settings());
    fresh->SetPluginPaths({ QStringLiteral(TEST_PLUGIN_DIR) });
    fresh->LoadPlugins(PluginManager::LoadAllPlugins);
    QVERIFY(TestLog::Take().contains(QStringLiteral("Core.Initialize")));
}

// Failing needs Core and is needed by Delta, while Gamma needs only Core. The refusal must reach
// Delta and leave Gamma alone.
void tst_PluginManager::failingInitializeAndItsDependent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WritePluginSpec(dir.path(), QStringLiteral("Core"));
    WritePluginSpec(dir.path(), QStringLiteral("Failing"), { QStringLiteral("Core") });
    WritePluginSpec(dir.path(), QStringLiteral("Delta"), { QStringLiteral("Failing") });
    WritePluginSpec(dir.path(), QStringLiteral("Gamma"), { QStringLiteral("Core") });

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    // The descriptions are all in order; the refusal can't be known before Initialize runs.
    for (const PluginSpec *spec : manager->Plugins())
        QVERIFY(!spec->HasError());
    manager->LoadPlugins(PluginManager::LoadAllPlugins);

    QVERIFY(manager->HasError());
    const QHash<QString, QString> errors = manager->ErrorInfo();
    QCOMPARE(Sorted(errors.keys()), QStringList({ "Delta", "Failing" }));
    // The text after the colon is what the plugin wrote into errorString, so the manager must pass
    // it on with its own prefix.
    QVERIFY2(errors.value("Failing").contains("Initialize failed: refused by Failing"),
             qPrintable(errors.value("Failing")));
    QVERIFY2(errors.value("Delta").contains("'Failing', failed to load"),
             qPrintable(errors.value("Delta")));
    for (const QString &name : { QStringLiteral("Failing"), QStringLiteral("Delta") }) {
        PluginSpec *spec = SpecNamed(name);
        QVERIFY(spec->HasError());
        QCOMPARE(spec->ErrorString(), errors.value(name));
        // The refusing plugin object has been deleted, so its spec must not keep a pointer to it.
        QVERIFY(!spec->Plugin());
    }
    QVERIFY(SpecNamed(QStringLiteral("Core"))->Plugin());
    QVERIFY(SpecNamed(QStringLiteral("Gamma"))->Plugin());

    // The refusing plugin is discarded at once; its dependent is never created.
    const QStringList expected {
        "Core.created",
        "Core.Initialize",
        "Failing.created",
        "Failing.Initialize",
        "Failing.deleted",
        "Gamma.created",
        "Gamma.Initialize",
        "Gamma.ExtensionsInitialized",
        "Core.ExtensionsInitialized",
    };
    // By name Delta comes before Failing, but it has to wait for it, so Failing is tried first and
    // Delta then leaves no entry. Failing gets neither ExtensionsInitialized nor AboutToShutdown.
    QCOMPARE(TestLog::Take(), expected);
}

void tst_PluginManager::libraryFailures_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("notALibrary");

    // A bare file name is looked up in the folder of the description, where the test puts the text
    // file.
    QTest::newRow("not a library") << QStringLiteral("libjunk.so") << true;
    // This is a real Qt plugin with a different interface ID. Running its code would add
    // "NotPlugin.loaded" to the log, which the comparison at the end would catch.
    QTest::newRow("not an IPlugin") << LibraryOf(QStringLiteral("NotPlugin")) << false;
}

void tst_PluginManager::libraryFailures()
{
    QFETCH(QString, library);
    QFETCH(bool, notALibrary);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteFile(dir.filePath(QStringLiteral("libjunk.so")), "this is text, not code\n");
    WriteFile(dir.filePath(QStringLiteral("Odd.pluginspec")), SpecJson("Odd", library));
    WritePluginSpec(dir.path(), QStringLiteral("Core"));

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    PluginSpec *odd = SpecNamed(QStringLiteral("Odd"));
    // The file exists, and that is all the description stage asks; its content matters only when
    // loading.
    QVERIFY(!odd->HasError());
    manager->LoadPlugins(PluginManager::LoadAllPlugins);

    QCOMPARE(manager->ErrorInfo().keys(), QStringList(QStringLiteral("Odd")));
    const QString error = manager->ErrorInfo().value(QStringLiteral("Odd"));
    if (notALibrary) {
        // The loader's own explanation is passed on.
        QPluginLoader reference(odd->LibraryPath());
        // Trying the same path with a separate loader supplies the expected text, so the test
        // doesn't depend on how Qt words it.
        QVERIFY(!reference.load());
        QVERIFY2(error.contains(reference.errorString()), qPrintable(error));
    } else {
        QVERIFY2(error.contains(QStringLiteral("does not provide an ExtensionSystem::IPlugin")),
                 qPrintable(error));
    }
    QVERIFY(odd->HasError());
    QCOMPARE(odd->ErrorString(), error);
    QVERIFY(!odd->Plugin());
    QVERIFY(SpecNamed(QStringLiteral("Core"))->Plugin());
    // A library built for something else is refused from its metadata, before any of its code
    // runs.
    QCOMPARE(TestLog::Take(),
             QStringList({ "Core.created", "Core.Initialize", "Core.ExtensionsInitialized" }));
}

// The first five rows reach one and the same file in different ways, so Alpha must be refused.
// Only the copy is a file of its own.
void tst_PluginManager::oneLibraryOneDescription_data()
{
    QTest::addColumn<QString>("alphaLibrary"); // "$DIR" stands for the descriptions' folder
    QTest::addColumn<bool>("shared");

    QTest::newRow("same name") << QStringLiteral("lib.so") << true;
    QTest::newRow("absolute path") << QStringLiteral("$DIR/lib.so") << true;
    QTest::newRow("dotted path") << QStringLiteral("./sub/../lib.so") << true;
    QTest::newRow("symbolic link") << QStringLiteral("link.so") << true;
    // A hard link has no target to resolve, so comparing resolved paths would miss it; the files
    // themselves must be compared.
    QTest::newRow("hard link") << QStringLiteral("hard.so") << true;
    // The same bytes in another file count as another library.
    QTest::newRow("copy") << QStringLiteral("copy.so") << false;
}

void tst_PluginManager::oneLibraryOneDescription()
{
    QFETCH(QString, alphaLibrary);
    QFETCH(bool, shared);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("lib.so"));
    QVERIFY(QFile::copy(LibraryOf(QStringLiteral("Core")), library));
    QVERIFY(QFile::copy(library, dir.filePath(QStringLiteral("copy.so"))));
    QVERIFY(QFile::link(library, dir.filePath(QStringLiteral("link.so"))));
    // QFile::link() makes a symbolic link, so the hard link needs the system call. encodeName()
    // turns the path into the bytes the file system expects.
    QVERIFY(::link(QFile::encodeName(library).constData(),
                   QFile::encodeName(dir.filePath(QStringLiteral("hard.so"))).constData())
            == 0);
    // The path ./sub/../lib.so can be followed only if sub exists.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    WriteFile(dir.filePath(QStringLiteral("Core.pluginspec")), SpecJson("Core", "lib.so"));
    // Found first, yet the core description keeps the library.
    WriteFile(dir.filePath(QStringLiteral("Alpha.pluginspec")),
              SpecJson("Alpha", QString(alphaLibrary).replace("$DIR", dir.path())));

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    PluginSpec *core = SpecNamed(QStringLiteral("Core"));
    PluginSpec *alpha = SpecNamed(QStringLiteral("Alpha"));
    // The clash is found while reading the descriptions, before LoadPlugins() is called.
    QVERIFY(!core->HasError());
    QCOMPARE(alpha->HasError(), shared);
    if (shared) {
        // Both descriptions are named, so the user knows which file to remove.
        const QString error = alpha->ErrorString();
        QVERIFY2(error.contains(QDir::toNativeSeparators(alpha->SpecFilePath()))
                     && error.contains(QDir::toNativeSeparators(core->SpecFilePath())),
                 qPrintable(error));
    }
    manager->LoadPlugins(PluginManager::LoadAllPlugins);

    QCOMPARE(manager->ErrorInfo().keys(),
             shared ? QStringList(QStringLiteral("Alpha")) : QStringList());
    QVERIFY(core->Plugin());
    // With a shared library Alpha gets no plugin, not even the object that belongs to Core.
    QCOMPARE(alpha->Plugin() != nullptr, !shared);
    QVERIFY(core->Plugin() != alpha->Plugin());
    // The copy is another library with an object of its own, which records under the same name.
    const QStringList expected = shared
        ? QStringList { "Core.created", "Core.Initialize", "Core.ExtensionsInitialized" }
        : QStringList { "Core.created",
                        "Core.Initialize",
                        "Core.created",
                        "Core.Initialize",
                        "Core.ExtensionsInitialized",
                        "Core.ExtensionsInitialized" };
    QCOMPARE(TestLog::Take(), expected);

    delete manager;
    // One object is deleted for a shared library and two for the copy. Both are recorded as Core,
    // the name compiled into the library.
    QCOMPARE(TestLog::Take().count(QStringLiteral("Core.deleted")), shared ? 1 : 2);
}

// Alpha and Beta need each other. Gamma needs Alpha without being part of the cycle, and Core
// stands outside it although Beta needs it.
void tst_PluginManager::dependencyCycle()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WritePluginSpec(dir.path(), QStringLiteral("Core"));
    WritePluginSpec(dir.path(), QStringLiteral("Alpha"), { QStringLiteral("Beta") });
    WritePluginSpec(dir.path(), QStringLiteral("Beta"),
                    { QStringLiteral("Core"), QStringLiteral("Alpha") });
    WritePluginSpec(dir.path(), QStringLiteral("Gamma"), { QStringLiteral("Alpha") });

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    manager->LoadPlugins(PluginManager::LoadAllPlugins);

    const QHash<QString, QString> errors = manager->ErrorInfo();
    QCOMPARE(Sorted(errors.keys()), QStringList({ "Alpha", "Beta", "Gamma" }));
    // Alpha is listed before Beta, so the cycle is reported from Alpha: to Beta and back to Alpha.
    QVERIFY2(errors.value("Alpha").contains("Dependency cycle: Alpha -> Beta -> Alpha"),
             qPrintable(errors.value("Alpha")));
    QVERIFY2(errors.value("Beta").contains("Dependency cycle"), qPrintable(errors.value("Beta")));
    // Gamma isn't on the cycle, so it gets the ordinary message about a dependency that failed.
    QVERIFY2(errors.value("Gamma").contains("'Alpha', failed to load"),
             qPrintable(errors.value("Gamma")));
    // Only Core is created: plugins on the cycle or behind it must be given up before their
    // objects are made.
    QCOMPARE(TestLog::Take(),
             QStringList({ "Core.created", "Core.Initialize", "Core.ExtensionsInitialized" }));
}

// Supplies a main() with a QCoreApplication only, so no display is needed. The .moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_PluginManager)
#include "tst_pluginmanager.moc"
