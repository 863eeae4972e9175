#include "iplugin.h"
#include "maincontext.h"
#include "pluginmanager.h"
#include "pluginspec.h"

#ifdef TEST_WITH_DARARERE
#include "dararere.h"
#endif

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using ExtensionSystem::IPlugin;
using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

namespace {

QStringList g_infoLines;
QtMessageHandler g_testHandler = nullptr;

// Keeps the info lines; everything else still reaches the test's own handler.
void CaptureInfo(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg)
        g_infoLines.append(message);
    else if (g_testHandler)
        g_testHandler(type, context, message);
}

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
    void fileOpenRequest(const QString &request);
};

QStringList Rows(const QListWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

const QString Executable = QStringLiteral("/opt/viewer/vadirurazeva");

} // namespace

class tst_CorePlugin : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void listsEveryCommandLine();
    void writesRequestsToTheLogger();
    void translatesItsTexts();

private:
    IPlugin *LoadCore(const QStringList &arguments);
};

void tst_CorePlugin::cleanup()
{
    delete PluginManager::Instance();
    if (g_testHandler) {
        qInstallMessageHandler(g_testHandler);
        g_testHandler = nullptr;
    }
    g_infoLines.clear();
}

IPlugin *tst_CorePlugin::LoadCore(const QStringList &arguments)
{
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ QStringLiteral(ADDONS_DIR) });
    PluginSpec *core = manager->Plugins().value(0);
    if (!core || core->Name() != QLatin1String("Core"))
        return nullptr;
    core->SetArguments(arguments);
    manager->LoadPlugins(PluginManager::LoadAllPlugins);
    if (manager->HasError())
        qWarning() << manager->ErrorInfo();
    return core->Plugin();
}

void tst_CorePlugin::listsEveryCommandLine()
{
    g_testHandler = qInstallMessageHandler(CaptureInfo);
    IPlugin *plugin = LoadCore({ Executable, "/docs/a.ofd", "/docs/b c.ofd" });
    QVERIFY(plugin);

    QPointer<QWidget> window = plugin->MainWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("vadirurazeva"));
    // The plugin's own icon, in every size it ships.
    QCOMPARE(window->windowIcon().availableSizes(),
             QList<QSize>({ QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64),
                            QSize(128, 128), QSize(256, 256) }));
    QVERIFY(!window->windowIcon().pixmap(256).isNull());
    auto *list = window->findChild<QListWidget *>(QStringLiteral("requestList"));
    QVERIFY(list);
    QCOMPARE(Rows(list), QStringList({ "/docs/a.ofd", "/docs/b c.ofd" }));

    RequestSender sender;
    QVERIFY(QObject::connect(&sender, SIGNAL(fileOpenRequest(QString)), plugin,
                             SLOT(FileOpenRequest(QString))));
    const QChar separator(0x7f);
    emit sender.fileOpenRequest(Executable + separator + "/docs/c.ofd" + separator + "/docs/d.ofd");
    // A later launch without documents leaves the list alone.
    emit sender.fileOpenRequest(Executable);
    emit sender.fileOpenRequest(Executable + separator + "/docs/a.ofd");
    QCOMPARE(Rows(list),
             QStringList(
                 { "/docs/a.ofd", "/docs/b c.ofd", "/docs/c.ofd", "/docs/d.ofd", "/docs/a.ofd" }));

    const QStringList expectedLog {
        "Core: open request: /docs/a.ofd, /docs/b c.ofd",
        "Core: open request: /docs/c.ofd, /docs/d.ofd",
        "Core: open request: ",
        "Core: open request: /docs/a.ofd",
    };
    QCOMPARE(g_infoLines, expectedLog);

    plugin->SetMainContext(nullptr, 0);
    FakeContext withoutLogger(nullptr);
    plugin->SetMainContext(&withoutLogger, 0);
    QCOMPARE(plugin->MainWindow(), window.data());

    delete PluginManager::Instance();
    QVERIFY(window.isNull());
}

void tst_CorePlugin::writesRequestsToTheLogger()
{
#ifndef TEST_WITH_DARARERE
    QSKIP("built without the logging library");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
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
    const int start = text.indexOf(QStringLiteral("Core: open request: /docs/start.ofd"));
    const int later = text.indexOf(QStringLiteral("Core: open request: /docs/later.ofd"));
    QVERIFY2(start >= 0 && later > start, qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("/docs/start.ofd")), 1);
#endif
}

void tst_CorePlugin::translatesItsTexts()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("core_zh_CN"), QStringLiteral(LANGUAGES_DIR)));
    QVERIFY(QCoreApplication::installTranslator(&translator));

    IPlugin *plugin = LoadCore({ Executable });
    QVERIFY(plugin);
    QWidget *window = plugin->MainWindow();
    auto *heading = window->findChild<QLabel *>(QStringLiteral("requestHeading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QString::fromUtf8("打开的文档"));
    QCOMPARE(window->windowTitle(), QStringLiteral("vadirurazeva"));

    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(tst_CorePlugin)
#include "tst_coreplugin.moc"
