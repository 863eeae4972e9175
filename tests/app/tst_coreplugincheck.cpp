/*
 * Checks what FindCorePlugin and ReportPluginErrors tell the user in message boxes, and when they
 * show none. Each test writes plugin descriptions into a temporary folder, points the
 * PluginManager singleton at it and then makes the call with a BoxReader alive. The box blocks the
 * call until it is answered, so the reader's timer has to record and close it before the test can
 * go on to compare the texts. The manager is shared through Instance(), so the setup made on it
 * here is what the functions under test see.
 */
#include "coreplugincheck.h"
#include "launcherappid.h"
#include "pluginmanager.h"
#include "pluginspec.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

namespace {

void WriteFile(const QString &path, const QByteArray &content)
{
    // QFile does not create folders, and nested ones such as app/addons do not exist yet when the
    // first file is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// A description whose library file exists (its content only matters once loading starts).
void WriteSpec(const QString &dir, const QString &name, const QByteArray &libraryContent)
{
    // The name "Alpha" gives Alpha.pluginspec naming libAlpha.so, with both files in the same
    // folder.
    const QString library = QStringLiteral("lib") + name + QStringLiteral(".so");
    WriteFile(dir + QLatin1Char('/') + library, libraryContent);
    WriteFile(dir + QLatin1Char('/') + name + QStringLiteral(".pluginspec"),
              "{ \"name\": \"" + name.toUtf8() + "\", \"library\": \"" + library.toUtf8() + "\" }");
}

// Writes the description alone and never the library it names. That is enough to put it in error
// without loading: findCorePlugin expects an error text although it never calls LoadPlugins.
void WriteBrokenSpec(const QString &dir, const QString &name)
{
    WriteFile(dir + QLatin1Char('/') + name + QStringLiteral(".pluginspec"),
              "{ \"name\": \"" + name.toUtf8() + "\", \"library\": \"libAbsent.so\" }");
}

// Reads every error box that comes up and closes it with its button.
class BoxReader : public QObject
{
    Q_OBJECT
public:
    BoxReader()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxReader::Poll);
        // Fires inside the box's own event loop. Without it the box would wait for a user and the
        // call under test would not return.
        m_timer.start(5);
    }

    // The four lists grow together, so the same index in each describes the same box.
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttons;

private:
    void Poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer may fire again while the same box is still up. The mark keeps it from being
        // recorded twice, which would break the comparisons that expect exactly one box.
        if (!box || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        titles.append(box->windowTitle());
        texts.append(box->text());
        icons.append(box->icon());
        buttons.append(box->standardButtons());
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->close();
    }

    QTimer m_timer;
};

} // namespace

class tst_CorePluginCheck : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void findCorePlugin_data();
    void findCorePlugin();
    void translatedTexts_data();
    void translatedTexts();
    void reportsLoadErrorsInOneBox();
    void noLoadErrorNoBox();
};

void tst_CorePluginCheck::cleanup()
{
    // QtTest calls this after every data row, not just after every test function, so the paths and
    // disabled names of one row do not reach the next.
    delete PluginManager::Instance();
}

void tst_CorePluginCheck::findCorePlugin_data()
{
    QTest::addColumn<QStringList>("usableSpecs");
    QTest::addColumn<QStringList>("brokenSpecs");
    QTest::addColumn<QStringList>("disabled");
    // "<paths>" stands for the search paths, "<error>" for the first description's error text.
    QTest::addColumn<QString>("expectedText");

    const QString notFound
        = QStringLiteral("Failed to load core: Could not find 'Core.pluginspec' in <paths>");
    QTest::newRow("no description at all")
        << QStringList() << QStringList() << QStringList() << notFound;
    QTest::newRow("descriptions, but no Core")
        << QStringList { "Alpha" } << QStringList { "Beta" } << QStringList() << notFound;
    QTest::newRow("Core in error")
        << QStringList { "Alpha" } << QStringList { "Core" } << QStringList()
        << QStringLiteral("Failed to load core: <error>");
    QTest::newRow("Core disabled")
        << QStringList { "Core", "Alpha" } << QStringList() << QStringList { "Core" }
        << QStringLiteral("Failed to load core: CorePlugin is disabled");
    // When both hold, the description's error is reported and not that it is disabled.
    QTest::newRow("Core in error and disabled")
        << QStringList() << QStringList { "Core" } << QStringList { "Core" }
        << QStringLiteral("Failed to load core: <error>");
    // Trouble with another plugin is no concern of this check: Alpha is both broken and disabled,
    // yet Core is returned and no box appears.
    QTest::newRow("usable Core") << QStringList { "Core" } << QStringList { "Alpha" }
                                 << QStringList { "Alpha" } << QString();
}

void tst_CorePluginCheck::findCorePlugin()
{
    QFETCH(QStringList, usableSpecs);
    QFETCH(QStringList, brokenSpecs);
    QFETCH(QStringList, disabled);
    QFETCH(QString, expectedText);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString addons = dir.filePath(QStringLiteral("app/addons"));
    const QString userPlugins = dir.filePath(QStringLiteral("user/plugins/5.3.0"));
    // Core goes into the application's folder and other usable plugins into the user's, so the
    // rows with a usable Alpha put a description on the second search path.
    for (const QString &name : usableSpecs)
        WriteSpec(name == QLatin1String("Core") ? addons : userPlugins, name, QByteArray());
    for (const QString &name : brokenSpecs)
        WriteBrokenSpec(addons, name);

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ addons, userPlugins });
    auto *settings = new QSettings(dir.filePath(QStringLiteral("user.ini")), QSettings::IniFormat);
    settings->setValue(QStringLiteral("Plugins/Disabled"), disabled);
    manager->SetSettings(settings);

    BoxReader reader;
    PluginSpec *core = FindCorePlugin();

    if (expectedText.isEmpty()) {
        QVERIFY(reader.texts.isEmpty());
        QVERIFY(core);
        // Compares pointers: the result has to be the manager's own object, and Core has to come
        // first in its list although the broken Alpha lies in the same folder.
        QCOMPARE(core, manager->Plugins().first());
        return;
    }
    QVERIFY(!core);
    // value(0) gives null when there is no description at all, as in the first row, where first()
    // would not be allowed on the empty list.
    const PluginSpec *first = manager->Plugins().value(0);
    // The paths are expected in the order they were set, joined by a comma without a space.
    expectedText.replace(QStringLiteral("<paths>"), addons + QLatin1Char(',') + userPlugins);
    expectedText.replace(QStringLiteral("<error>"), first ? first->ErrorString() : QString());
    // Guards the expectation itself: with an empty error text it would shrink to "Failed to load
    // core: ", and a box that gives no reason would pass.
    QVERIFY(!expectedText.endsWith(QLatin1String(": ")));
    // Comparing the whole list also checks that there was exactly one box.
    QCOMPARE(reader.texts, QStringList(expectedText));
    QCOMPARE(reader.titles, QStringList(QStringLiteral("vadirurazeva")));
    QCOMPARE(reader.icons.value(0), QMessageBox::Critical);
    QCOMPARE(reader.buttons.value(0), QMessageBox::StandardButtons(QMessageBox::Ok));
}

void tst_CorePluginCheck::translatedTexts_data()
{
    QTest::addColumn<bool>("coreInstalled");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("not found") << false
                               << QString::fromUtf8(
                                      "无法加载核心：在 <paths> 中找不到 Core.pluginspec");
    QTest::newRow("disabled") << true << QString::fromUtf8("无法加载核心：核心插件已停用");
}

void tst_CorePluginCheck::translatedTexts()
{
    QFETCH(bool, coreInstalled);
    QFETCH(QString, expectedText);

    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("launcher_zh_CN"),
                            QStringLiteral(FIXTURE_TRANSLATIONS_DIR)));
    // Has to be in place before FindCorePlugin runs, because a text is translated at the moment it
    // is looked up.
    QVERIFY(QCoreApplication::installTranslator(&translator));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (coreInstalled)
        WriteSpec(dir.path(), QStringLiteral("Core"), QByteArray());
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    auto *settings = new QSettings(dir.filePath(QStringLiteral("user.ini")), QSettings::IniFormat);
    // Set in both rows. Where Core is not installed the entry matches no description, and the box
    // has to say "not found" and not "disabled".
    settings->setValue(QStringLiteral("Plugins/Disabled"), QStringList(QStringLiteral("Core")));
    manager->SetSettings(settings);

    BoxReader reader;
    QVERIFY(!FindCorePlugin());
    QCoreApplication::removeTranslator(&translator);

    expectedText.replace(QStringLiteral("<paths>"), dir.path());
    QCOMPARE(reader.texts, QStringList(expectedText));
    // The title is an id, never translated.
    QCOMPARE(reader.titles, QStringList(LauncherAppId));
}

void tst_CorePluginCheck::reportsLoadErrorsInOneBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The library files exist, so the descriptions themselves are in order and the errors arise
    // only when LoadPlugins tries to open them.
    WriteSpec(dir.path(), QStringLiteral("Alpha"), "not a library");
    WriteSpec(dir.path(), QStringLiteral("Beta"), "not a library either");
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    manager->LoadPlugins(PluginManager::LoadAllPlugins);

    const QHash<QString, QString> errors = manager->ErrorInfo();
    QCOMPARE(errors.size(), 2);
    QVERIFY(!errors.value(QStringLiteral("Alpha")).isEmpty());
    QVERIFY(!errors.value(QStringLiteral("Beta")).isEmpty());
    // Entries come in the hash's own order, each as name, line break, error, blank line.
    QString expected;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        expected += it.key() + QLatin1Char('\n') + it.value() + QStringLiteral("\n\n");

    BoxReader reader;
    ReportPluginErrors();
    QCOMPARE(reader.texts, QStringList(expected));
    QCOMPARE(reader.titles, QStringList(QStringLiteral("vadirurazeva")));
    // Two failed plugins give two separators. This also needs both error texts to be free of blank
    // lines of their own.
    QCOMPARE(reader.texts.first().count(QStringLiteral("\n\n")), 2);
    QVERIFY(reader.texts.first().endsWith(QLatin1String("\n\n")));
}

void tst_CorePluginCheck::noLoadErrorNoBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Never loaded, so its broken library is no error.
    WriteSpec(dir.path(), QStringLiteral("Alpha"), "not a library");
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ dir.path() });
    auto *settings = new QSettings(dir.filePath(QStringLiteral("user.ini")), QSettings::IniFormat);
    settings->setValue(QStringLiteral("Plugins/Disabled"), QStringList(QStringLiteral("Alpha")));
    manager->SetSettings(settings);
    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    // Confirms the setup first, so that the missing box below is the right answer to a manager
    // without errors.
    QVERIFY(!manager->HasError());

    BoxReader reader;
    ReportPluginErrors();
    // A box would have been read and closed before ReportPluginErrors returned.
    QVERIFY(reader.texts.isEmpty());
}

// Makes a QApplication, which message boxes and activeModalWidget need; the guiless variant would
// not do here.
QTEST_MAIN(tst_CorePluginCheck)
#include "tst_coreplugincheck.moc"
