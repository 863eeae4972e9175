#include "launchermain.h"

#include "appmaincontext.h"
#include "commandlineinfo.h"
#include "coreplugincheck.h"
#include "displayfailure.h"
#include "iplugin.h"
#include "laterlaunch.h"
#include "launcharguments.h"
#include "launcherappid.h"
#include "pluginmanager.h"
#include "pluginsearchpaths.h"
#include "pluginspec.h"
#include "qtsingleapplication.h"
#include "quitsignals.h"
#include "settingsstore.h"
#include "startappupdate.h"
#include "translations.h"

#include <QDebug>
#include <QDir>
#include <QOpenGLContext>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>

using ExtensionSystem::IPlugin;
using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

namespace {

QString ForwardedCommandLine(const QStringList &arguments)
{
    return AbsolutePathArguments(arguments, QDir::currentPath()).join(QChar(0x7f));
}

int RefusedExitCode(qint64 refusingPid)
{
    qWarning("vadirurazeva: the documents were not handed over: the running viewer (process %lld) "
             "did not take them",
             static_cast<long long>(refusingPid));
    return 2;
}

// The exit code of a launch that handed its command line to the running viewer (0) or found
// one that would not take it (2); -1 when no viewer runs, and this launch is to become one.
int HandOverToRunningViewer(int argc, char **argv)
{
    int coreArgc = argc;
    QCoreApplication application(coreArgc, argv);
    SharedTools::LaterLaunch launch(LauncherAppId);
    if (!launch.instanceRunning())
        return -1;
    const QString message
        = ForwardedCommandLine(WithoutQtGuiOptions(QCoreApplication::arguments()));
    qDebug() << "main" << message;
    qint64 refusingPid = -1;
    if (launch.handOver(message, 5000, &refusingPid))
        return 0;
    return refusingPid != -1 ? RefusedExitCode(refusingPid) : -1;
}

} // namespace

int WidenedThreadCount(int defaultCount)
{
    return 2 * defaultCount > 4 ? 2 * defaultCount : 4;
}

int LauncherMain(int argc, char **argv)
{
    // Answered before the application object, which would need a display, and before the
    // session, the settings and the plugins, which a request for help must not touch.
    const CommandLineInfo info = ReadCommandLineInfo(argc, argv);
    if (info.handled) {
        std::fwrite(info.text.constData(), 1, size_t(info.text.size()), stdout);
        std::fflush(stdout);
        return 0;
    }

    // A later launch only hands its command line over, which needs no display: the running
    // viewer is looked for before the application object, which would need one.
    if (const int handedOver = HandOverToRunningViewer(argc, argv); handedOver >= 0)
        return handedOver;

    // The viewer paints with the CPU: Qt's GLX integration would only load Mesa (some 50 MB)
    // for nothing. One asked for by the user still holds.
    const bool noGlIntegration = !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (noGlIntegration)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    auto noDisplayEndsWithALine = std::make_unique<DisplayFailureGuard>();
    SharedTools::QtSingleApplication app(LauncherAppId, argc, argv);
    noDisplayEndsWithALine.reset();
    // The platform plugin chooses its integration the first time it is asked whether there is
    // OpenGL: asked now, the choice is made, and programs started from here (the one that opens
    // an attachment) choose for themselves.
    if (noGlIntegration) {
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    QStringList arguments = QCoreApplication::arguments();

    // A viewer that started since the look above: this launch hands over after all.
    if (app.isInstanceAlive(-1)) {
        const QString message = ForwardedCommandLine(arguments);
        qDebug() << "main" << message;
        qint64 refusingPid = -1;
        if (app.handOver(message, 5000, &refusingPid)) {
            // Done: leave the session (peer name, lock file and list entry go, as in the normal
            // teardown) and end without tearing down the application object, which costs a
            // later launch a fifth of its run for nothing. Its window system connection and
            // memory go with the process.
            WithdrawFromSession();
            std::fflush(nullptr);
            std::_Exit(0);
        }
        if (refusingPid != -1)
            return RefusedExitCode(refusingPid);
        // Every viewer registered before this launch has gone: this one is the viewer now.
    }

    // From here a termination signal ends the viewer through the normal teardown: one that
    // arrives during start-up waits in its pipe until the event loop runs.
    QuitOnTerminationSignals(&app);

    // Declared in this order so that, whatever way main is left, the plugin manager goes
    // before the context the plugins were given.
    std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));

    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(WidenedThreadCount(pool->maxThreadCount()));

    std::unique_ptr<PluginManager> manager(PluginManager::Instance());
    QString appDir = CanonicalAppDir();
    manager->SetPluginPaths(PluginSearchPaths(appDir));
    SetupSettings();
    SetupTranslations(&app, appDir);

    int exitCode = 1;
    if (PluginSpec *core = FindCorePlugin()) {
        core->SetArguments(arguments);
        manager->LoadPlugins(PluginManager::LoadAllPlugins);
        if (!core->Plugin())
            WithdrawFromSession();
        ReportPluginErrors();

        QObject::connect(&app, SIGNAL(lastWindowClosed()), &app, SLOT(quit()));
        QObject::connect(&app, SIGNAL(aboutToQuit()), manager.get(), SLOT(Shutdown()));
        // Without the core plugin's object no window ever shows: a viewer left running would
        // take the documents of later launches and show none of them. So it ends, with 1.
        if (IPlugin *plugin = core->Plugin()) {
            QObject::connect(&app, SIGNAL(fileOpenRequest(QString)), plugin,
                             SLOT(FileOpenRequest(QString)));
            plugin->SetMainContext(context.get(), 0);
            app.setWindowToRaise(plugin->MainWindow(), true);
            StartAppUpdateThread();
            exitCode = app.exec();
        }
    }

    appDir.clear();
    manager.reset();
    context.reset();
    arguments.clear();
    return exitCode;
}
