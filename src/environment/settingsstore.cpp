#include "settingsstore.h"

#include "appmaincontext.h"
#include "pluginmanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const QLatin1String SettingsBaseName("ravlinapp");
const QLatin1String LegacyFolderName("velmor");

} // namespace

void SetupSettings()
{
    // Settings objects that plugins create later without naming a format must not end up in
    // the Windows registry.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    ExtensionSystem::PluginManager::Instance()->SetSettings(UserSettings());
}

QSettings *UserSettings()
{
    QSettings *settings = CreateUserSettings();

    const QFileInfo settingsFile(settings->fileName());
    if (settingsFile.exists())
        return settings;

    const QDir userDir(settingsFile.absolutePath());
    if (!userDir.exists()) {
        qDebug() << "UserSettings" << userDir.path();
        userDir.mkpath(userDir.absolutePath());
    }

    // Earlier versions kept their data in a folder beside the user data directory; it is carried
    // over the first time the settings file is missing.
    QDir legacyDir = userDir;
    legacyDir.cdUp();
    if (!legacyDir.cd(LegacyFolderName) || legacyDir == userDir)
        return settings;

    const QStringList names = legacyDir.entryList(QDir::NoFilter, QDir::NoSort);
    for (const QString &name : names) {
        if (name.toLower() == SettingsBaseName)
            CopyPath(legacyDir.absoluteFilePath(name), userDir.absoluteFilePath(name));
    }

    // A fresh object, so that what is handed on sees the folder as the copy left it.
    delete settings;
    return CreateUserSettings();
}

QSettings *CreateUserSettings()
{
    Q_ASSERT(GetMainContext());
    const QString fileName = GetMainContext()->UserDataPath() + QLatin1Char('/') + SettingsBaseName
        + QLatin1String(".ini");
    qDebug() << "CreateUserSettings" << fileName;
    return new QSettings(fileName, QSettings::IniFormat);
}

bool CopyPath(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isDir())
        return QFile::copy(source, target);

    // mkdir fails on an existing folder, so a copy never merges into one.
    QDir parent(target);
    parent.cdUp();
    if (!parent.mkdir(QFileInfo(target).fileName()))
        return false;

    const QStringList names = QDir(source).entryList(QDir::Dirs | QDir::Files | QDir::Hidden
                                                         | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::NoSort);
    for (const QString &name : names) {
        if (!CopyPath(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
            return false;
    }
    return true;
}
