#include "pluginsearchpaths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>

QString CanonicalAppDir()
{
    return QDir(QCoreApplication::applicationDirPath()).canonicalPath();
}

QStringList PluginSearchPaths(const QString &appDir)
{
    QStringList paths;
    paths.append(appDir + QLatin1Char('/') + QLatin1String("addons"));

    // Installed plugins already live under the folder the old Qt storage location computes;
    // QStandardPaths names a different folder on some platforms, so the old call stays.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QString dataLocation = QDesktopServices::storageLocation(QDesktopServices::DataLocation);
    QT_WARNING_POP
    paths.append(dataLocation + QLatin1Char('/') + QLatin1String("vadirurazeva") + QLatin1Char('/')
                 + QLatin1String("vadirurazeva") + QLatin1String("/plugins/")
                 + QLatin1String("5.3.0"));
    return paths;
}
