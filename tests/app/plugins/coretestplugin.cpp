#include "maincontext.h"
#include "testplugin.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

// Stands in for the core plugin: owns the main window and takes the host's context and
// forwarded command lines. A forwarded command line closes the window, which ends the run.
class CoreTestPlugin : public TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ExtensionSystem_IPlugin_iid)
public:
    CoreTestPlugin()
        : TestPlugin(QStringLiteral("Core"))
    {
    }

    ~CoreTestPlugin() override { delete m_window; }

    bool Initialize(const QStringList &arguments, QString *errorString) override
    {
        // Plugins are loaded with the pool the launcher widened before loading.
        Report(
            QStringLiteral("thread pool %1").arg(QThreadPool::globalInstance()->maxThreadCount()));
        if (!TestPlugin::Initialize(arguments, errorString))
            return false;
        m_window = new QWidget;
        m_window->setWindowTitle(QStringLiteral("Core test window"));
        return true;
    }

    void ExtensionsInitialized() override { m_window->show(); }

    void SetMainContext(apps::MainContext *context, int reserved) override
    {
        Report(QStringLiteral("SetMainContext %1 %2").arg(context->AppPath()).arg(reserved));
        // Connected after the launcher's own connections, so this reports after its shutdown.
        connect(qApp, &QCoreApplication::aboutToQuit, this,
                [this] { Report(QStringLiteral("application quits")); });
    }

    QWidget *MainWindow() override
    {
        Report(QStringLiteral("MainWindow"));
        return m_window;
    }

    void FileOpenRequest(const QString &request) override
    {
        Report(QStringLiteral("FileOpenRequest ") + request);
        m_window->close();
    }

private:
    QPointer<QWidget> m_window;
};

#include "coretestplugin.moc"
