#include "settingsstore.h"

#include "appmaincontext.h"
#include "inisafety.h"
#include "pluginmanager.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageLogger>
#include <QSettings>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QLatin1String SettingsBaseName("ravlinapp");
const QLatin1String LegacyFolderName("velmor");

// Diagnostics go out without file, line or function, whatever the build type.
QDebug Debug()
{
    return QMessageLogger(nullptr, 0, nullptr).debug();
}

// Links are copied as links, never followed: a link to a large folder elsewhere must not be
// copied in, nor may the copy read anything outside the legacy folder.
bool CopyLink(const QString &source, const QString &target)
{
#ifdef Q_OS_UNIX
    char linkTarget[4096];
    const ssize_t length
        = ::readlink(QFile::encodeName(source).constData(), linkTarget, sizeof linkTarget);
    if (length < 0 || size_t(length) >= sizeof linkTarget)
        return false;
    linkTarget[length] = '\0';
    return ::symlink(linkTarget, QFile::encodeName(target).constData()) == 0;
#else
    Q_UNUSED(source)
    Q_UNUSED(target)
    return false;
#endif
}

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
        Debug() << "UserSettings" << userDir.path();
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
    Debug() << "CreateUserSettings" << fileName;
    return new QSettings(fileName, QSettings::IniFormat);
}

QVariant LauncherSetting(const QSettings *settings, const QString &key)
{
    QFile file(settings->fileName());
    if (file.open(QIODevice::ReadOnly) && KeyReadMayDeserialize(file.readAll(), key)) {
        Debug() << "LauncherSetting"
                << "not reading" << key
                << "from a settings file that Qt could read as serialized data:"
                << settings->fileName();
        return QVariant();
    }
    return settings->value(key, QVariant());
}

bool CopyPath(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (info.isSymLink())
        return CopyLink(source, target);
    if (!info.isDir()) {
        // Reading a pipe, socket or device could block the start-up for ever: only regular
        // files are copied.
        if (info.exists() && !info.isFile())
            return false;
        return QFile::copy(source, target);
    }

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
