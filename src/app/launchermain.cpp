#include "launchermain.h"

#include "appmaincontext.h"
#include "commandlineinfo.h"
#include "coreplugincheck.h"
#include "iplugin.h"
#include "launcharguments.h"
#include "launcherappid.h"
#include "pluginmanager.h"
#include "pluginsearchpaths.h"
#include "pluginspec.h"
#include "qtsingleapplication.h"
#include "settingsstore.h"
#include "startappupdate.h"
#include "translations.h"

#include <QDebug>
#include <QDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>

using ExtensionSystem::IPlugin;
using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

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

    SharedTools::QtSingleApplication app(LauncherAppId, argc, argv);
    QStringList arguments = QCoreApplication::arguments();

    // A later launch only hands its command line to the running instance.
    if (app.isInstanceAlive(-1)) {
        QString message = AbsoluteExistingPaths(arguments, QDir::currentPath()).join(QChar(0x7f));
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
        if (refusingPid != -1) {
            qWarning("vadirurazeva: the documents were not handed over: the running viewer "
                     "(process %lld) did not take them",
                     static_cast<long long>(refusingPid));
            return 2;
        }
        // Every viewer registered before this launch has gone: this one is the viewer now.
    }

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
