/*
 * Loads the Core plugin through the real plugin manager and checks it from outside: documents
 * opened in tabs, the recent list, the log, the translation and a prompt unloading. Each test goes
 * through LoadCore(), which hands over the command line and loads the plugin, and then finds the
 * window's parts by object name. Later requests reach the plugin by signal or by direct call. Some
 * tests also install CaptureInfo(), which gathers info messages in a global list. After each test
 * cleanup() deletes the manager, puts the message handler back and empties that list, so the next
 * one starts afresh.
 */
#include "iplugin.h"
#include "maincontext.h"
#include "pluginmanager.h"
#include "pluginspec.h"

#ifdef TEST_WITH_DARARERE
#include "dararere.h"
#endif

#include "ofdbuilder.h"
#include "slowdocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using ExtensionSystem::IPlugin;
using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

namespace {

QStringList g_infoLines;
// The handler that CaptureInfo() replaced, or null while none is replaced; cleanup() uses it to
// tell whether there is something to restore.
QtMessageHandler g_testHandler = nullptr;

// Keeps the info lines; everything else still reaches the test's own handler.
void CaptureInfo(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only info messages are kept. Warnings and the rest go on to the former handler, so Qt Test
    // still reports them.
    if (type == QtInfoMsg)
        g_infoLines.append(message);
    else if (g_testHandler)
        g_testHandler(type, context, message);
}

// A host that offers nothing but a logger, which may be null; every path it is asked for is empty.
class FakeContext : public apps::MainContext
{
public:
    explicit FakeContext(void *logger)
        : m_logger(logger)
    {
    }
    void *Logger() override { return m_logger; }
    QString AppPath() override { return QString(); }
    QString UserDataPath() override { return QString(); }
    QString TempPath(QString) override { return QString(); }
    QString ConfigPath() override { return QString(); }
    QString TempFileName(const QString &, QString) override { return QString(); }

private:
    void *m_logger;
};

// Stands in for the application object, whose signal reaches the plugin the same way.
class RequestSender : public QObject
{
    Q_OBJECT
signals:
    // Connected by its text, so the parameter type here has to stay in step with the SIGNAL()
    // string in the test.
    void fileOpenRequest(const QString &request);
};

QStringList TabPaths(const QTabWidget *tabs)
{
    // Reads the tooltips because they carry the full path, where the tab's text is just the file
    // name.
    QStringList paths;
    for (int i = 0; i < tabs->count(); ++i)
        paths.append(tabs->tabToolTip(i));
    return paths;
}

// The program's own path leads each command line and request. It is not a document and must not
// show up in a tab or in the log.
const QString Executable = QStringLiteral("/opt/viewer/vadirurazeva");

} // namespace

class tst_CorePlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void opensEveryRequestInTabs();
    void recentDocumentsSurviveARestart();
    void writesRequestsToTheLogger();
    void translatesItsTexts();
    void unloadsPromptlyWhileASlowPageRenders();

private:
    IPlugin *LoadCore(const QStringList &arguments);

    // Documents the test builds: one page, two pages (signed), eleven pages.
    QTemporaryDir m_documents;
    QString m_a, m_b, m_c;
};

void tst_CorePlugin::initTestCase()
{
    // The documents are built once and shared by the tests, which open them without changing them.
    QVERIFY(m_documents.isValid());
    const QSizeF a4(210, 297);
    m_a = OfdTest::writeDocument(m_documents.filePath(QStringLiteral("a.ofd")),
                                 OfdTest::numberedPagesDocument(1, a4, QStringLiteral("A")));
    m_b = OfdTest::writeDocument(m_documents.filePath(QStringLiteral("b.ofd")),
                                 OfdTest::numberedPagesDocument(2, a4, QStringLiteral("B"), true));
    m_c = OfdTest::writeDocument(m_documents.filePath(QStringLiteral("c.ofd")),
                                 OfdTest::numberedPagesDocument(11, a4, QStringLiteral("C")));
    QVERIFY(!m_a.isEmpty() && !m_b.isEmpty() && !m_c.isEmpty());
}

void tst_CorePlugin::cleanup()
{
    // Deleting the manager takes the plugin and its window with it. It is done here so that it
    // happens even when a test has failed halfway.
    delete PluginManager::Instance();
    if (g_testHandler) {
        // Put back after the deletion, so that info messages sent during the unloading are still
        // captured.
        qInstallMessageHandler(g_testHandler);
        g_testHandler = nullptr;
    }
    g_infoLines.clear();
}

IPlugin *tst_CorePlugin::LoadCore(const QStringList &arguments)
{
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ QStringLiteral(ADDONS_DIR) });
    // value(0) gives null for an empty list, where an index would assert. Null is returned as well
    // when the first plugin found is not "Core".
    PluginSpec *core = manager->Plugins().value(0);
    if (!core || core->Name() != QLatin1String("Core"))
        return nullptr;
    // Must come before LoadPlugins(), since the plugin takes its arguments while it is being
    // loaded.
    core->SetArguments(arguments);
    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    // An error is only printed; the caller learns of a failed load from the null pointer and has
    // to check for it.
    if (manager->HasError())
        qWarning() << manager->ErrorInfo();
    return core->Plugin();
}

void tst_CorePlugin::opensEveryRequestInTabs()
{
    // Installed before the plugin is loaded, or the line for the start-up request would be missed.
    g_testHandler = qInstallMessageHandler(CaptureInfo);
    const QString a = m_a, b = m_b, c = m_c;
    // No such file exists, yet it is expected to get a tab like the others.
    const QString missing = QStringLiteral("/docs/none.ofd");
    IPlugin *plugin = LoadCore({ Executable, a, b });
    QVERIFY(plugin);

    // Turns null when the window is destroyed, which the end of the test relies on.
    QPointer<QWidget> window = plugin->MainWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // The plugin's own icon, in every size it ships.
    QCOMPARE(window->windowIcon().availableSizes(),
             QList<QSize>({ QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64),
                            QSize(128, 128), QSize(256, 256) }));
    QVERIFY(!window->windowIcon().pixmap(256).isNull());
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("documentTabs"));
    QVERIFY(tabs);
    QCOMPARE(TabPaths(tabs), QStringList({ a, b }));

    RequestSender sender;
    // The connection is made by name at run time, so a mismatch shows up here as false and not
    // when compiling.
    QVERIFY(QObject::connect(&sender, SIGNAL(fileOpenRequest(QString)), plugin,
                             SLOT(FileOpenRequest(QString))));
    // A request is one string, its parts divided by the character 0x7f: the program, then c, then
    // the missing file, which makes two documents.
    const QChar separator(0x7f);
    emit sender.fileOpenRequest(Executable + separator + c + separator + missing);
    QCOMPARE(TabPaths(tabs), QStringList({ a, b, c, missing }));
    // The last document of the request becomes the current tab: four tabs, index 3.
    QCOMPARE(tabs->currentIndex(), 3);
    // A later launch without documents changes nothing; one with an open document shows it.
    emit sender.fileOpenRequest(Executable);
    QCOMPARE(tabs->count(), 4);
    emit sender.fileOpenRequest(Executable + separator + a);
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->currentIndex(), 0);

    // One line per request, in order. The one without documents is still logged, with nothing
    // after the colon.
    const QStringList expectedLog {
        "Core: open request: " + a + ", " + b,
        "Core: open request: " + c + ", " + missing,
        "Core: open request: ",
        "Core: open request: " + a,
    };
    // Painting happens later, in the event loop, so it is waited for; the request lines are
    // written by then.
    QTRY_VERIFY(g_infoLines.contains("Core: first page painted: " + a));
    QStringList requests = g_infoLines.filter(QStringLiteral("Core: open request: "));
    QCOMPARE(requests, expectedLog);

    // A host without a context, or with one that has no logger, must leave the plugin working with
    // the same window.
    plugin->SetMainContext(nullptr, 0);
    FakeContext withoutLogger(nullptr);
    plugin->SetMainContext(&withoutLogger, 0);
    QCOMPARE(plugin->MainWindow(), window.data());

    delete PluginManager::Instance();
    QVERIFY(window.isNull());
}

// As the viewer quits: the plugin goes, and its library with it, while a page that takes
// seconds to draw is being drawn. What runs of its code is stopped first, not waited for.
void tst_CorePlugin::unloadsPromptlyWhileASlowPageRenders()
{
    g_testHandler = qInstallMessageHandler(CaptureInfo);
    const QString slow = OfdTest::writeDocument(m_documents.filePath(QStringLiteral("slow.ofd")),
                                                SlowTest::slowDocument());
    QVERIFY(!slow.isEmpty());
    // The slow document comes last, so its tab is the current one and its page is the one being
    // drawn.
    IPlugin *plugin = LoadCore({ Executable, m_a, slow });
    QVERIFY(plugin);
    QPointer<QWidget> window = plugin->MainWindow();
    QVERIFY(window);
    // Open, its page asked for and, a second on, still not drawn.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("documentTabs"));
    QVERIFY(tabs);
    QCOMPARE(tabs->tabToolTip(tabs->currentIndex()), slow);
    QTRY_VERIFY(tabs->currentWidget()->findChild<QWidget *>(QStringLiteral("pageView")));
    // Keeps the event loop running, so a page that was finished in this time would have been
    // logged.
    QTest::qWait(1000);
    // Checks the test's own premise: were the page drawn by now, the timing below would measure an
    // idle plugin.
    QVERIFY2(!g_infoLines.contains("Core: first page painted: " + slow),
             "the slow page no longer keeps the engine busy for a second");

    QElapsedTimer unloading;
    unloading.start();
    delete PluginManager::Instance();
    QVERIFY(window.isNull());
    QVERIFY2(unloading.elapsed() < 3000, qPrintable(QString::number(unloading.elapsed())));
}

// The list is kept in the settings file the framework holds, so a new run finds it.
void tst_CorePlugin::recentDocumentsSurviveARestart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("ravlinapp.ini"));
    const QString a = m_a, b = m_b;

    // The settings are given to the manager before the plugin is loaded, so the plugin finds them
    // from the start.
    PluginManager::Instance()->SetSettings(new QSettings(ini, QSettings::IniFormat));
    IPlugin *plugin = LoadCore({ Executable, a, b, QStringLiteral("/docs/none.ofd") });
    QVERIFY(plugin);
    auto *tabs = plugin->MainWindow()->findChild<QTabWidget *>(QStringLiteral("documentTabs"));
    QTRY_COMPARE(tabs->tabText(0), QFileInfo(a).fileName());
    // Three documents were asked for, but the missing one does not enter the list, so it settles
    // at 2.
    QTRY_VERIFY(QSettings(ini, QSettings::IniFormat)
                    .value(QStringLiteral("Core/RecentDocuments"))
                    .toStringList()
                    .size()
                == 2);
    // Ends the first run. What the second one knows can come only from the settings file.
    delete PluginManager::Instance();

    PluginManager::Instance()->SetSettings(new QSettings(ini, QSettings::IniFormat));
    plugin = LoadCore({ Executable });
    QVERIFY(plugin);
    auto *menu = plugin->MainWindow()->findChild<QMenu *>(QStringLiteral("recentMenu"));
    QVERIFY(menu);
    // Stands for opening the menu, so a list filled at that moment is there to be read.
    emit menu->aboutToShow();
    QStringList shown;
    for (QAction *action : menu->actions()) {
        // An action without a tooltip of its own returns its text, so being non-empty is not
        // enough. The leading slash picks out the entries that carry a document's path.
        if (!action->toolTip().isEmpty() && action->toolTip().startsWith(QLatin1Char('/')))
            shown.append(action->toolTip());
    }
    // Newest first; a document that could not be opened is not listed.
    QCOMPARE(shown, QStringList({ b, a }));
    // Choosing one opens it.
    menu->actions().first()->trigger();
    tabs = plugin->MainWindow()->findChild<QTabWidget *>(QStringLiteral("documentTabs"));
    // The second run was started without documents, so the one tab comes from the menu, whose
    // first entry is the newest, b.
    QCOMPARE(TabPaths(tabs), QStringList({ b }));
}

void tst_CorePlugin::writesRequestsToTheLogger()
{
#ifndef TEST_WITH_DARARERE
    QSKIP("built without the logging library");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Kept in a variable because the configuration holds just a pointer into it, which must stay
    // valid while the logger is created.
    const QByteArray logPath = QFile::encodeName(dir.filePath(QStringLiteral("core.log")));
    LoggerConfig config {};
    config.reserved = 0;
    config.filePath = logPath.constData();
    config.reservedText = "";
    config.appenderType = "sizerolling";
    config.logLevel = DARARERE_INFO;
    config.append = true;
    config.maxSize = 1024 * 1024;
    config.backupCount = 1;
    void *logger = DARarere_CreateLoggerWithLog4cpp(&config);
    QVERIFY(logger);

    IPlugin *plugin = LoadCore({ Executable, "/docs/start.ofd" });
    QVERIFY(plugin);
    // The start-up request arrived before the logger did; it is written once the logger is known.
    FakeContext context(logger);
    plugin->SetMainContext(&context, 0);
    plugin->FileOpenRequest(Executable + QChar(0x7f) + QStringLiteral("/docs/later.ofd"));

    QFile log(QFile::decodeName(logPath));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // indexOf() gives -1 for a missing line. The check below wants both lines, with the start-up
    // request before the later one.
    const int start = text.indexOf(QStringLiteral("Core: open request: /docs/start.ofd"));
    const int later = text.indexOf(QStringLiteral("Core: open request: /docs/later.ofd"));
    QVERIFY2(start >= 0 && later > start, qPrintable(text));
    // The request held back must be written once, not again with the next request.
    QCOMPARE(text.count(QStringLiteral("/docs/start.ofd")), 1);
#endif
}

void tst_CorePlugin::translatesItsTexts()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("core_zh_CN"), QStringLiteral(LANGUAGES_DIR)));
    // Installed before the plugin is loaded, so that the window's texts are translated as they are
    // made.
    QVERIFY(QCoreApplication::installTranslator(&translator));

    IPlugin *plugin = LoadCore({ Executable });
    QVERIFY(plugin);
    QWidget *window = plugin->MainWindow();
    auto *fileMenu = window->findChild<QMenu *>(QStringLiteral("fileMenu"));
    QVERIFY(fileMenu);
    QCOMPARE(fileMenu->title(), QString::fromUtf8("文件(&F)"));
    auto *welcome = window->findChild<QLabel *>(QStringLiteral("welcome"));
    QVERIFY(welcome);
    QVERIFY2(!welcome->text().contains(QLatin1String("Open")), qPrintable(welcome->text()));
    // The application's name stays the same in every language.
    QCOMPARE(window->windowTitle(), QStringLiteral("vadirurazeva"));

    // Taken out again so that tests run later see the untranslated texts.
    QCoreApplication::removeTranslator(&translator);
}

// Provides the QApplication for the plugin's widgets; the moc output below serves both Q_OBJECT
// classes of this source file.
QTEST_MAIN(tst_CorePlugin)
#include "tst_coreplugin.moc"
