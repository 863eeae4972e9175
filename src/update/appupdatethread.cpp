#include "appupdatethread.h"

#include "pluginsearchpaths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

AppUpdateThread::AppUpdateThread() { }

AppUpdateThread::~AppUpdateThread() { }

void AppUpdateThread::Slot_AppUpdate()
{
    const QString updater = CanonicalAppDir() + QLatin1String("/AppUpdate.exe");
    // Started through the desktop shell so that it runs on its own; whether it started is
    // not our business.
    if (QFileInfo(updater).exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(updater));
    emit Signal_Quit();
}
