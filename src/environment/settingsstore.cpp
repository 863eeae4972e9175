#include "settingsstore.h"

#include "appmaincontext.h"
#include "loggersetup.h"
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

// Whether a section header is plainly one that a read of `key` leaves alone. Qt parses the
// values of a section only when a key in it is read: the section of the key's group (written
// "[%General]" for the group General), and any whose name is a textual start of the key.
// "[General]" holds the keys outside every group. Anything unusual counts as that section.
bool SectionConcernsKey(const QByteArray &headerLine, const QString &key)
{
    QByteArray header = headerLine;
    if (header.endsWith('\r'))
        header.chop(1);
    if (header.size() < 3 || !header.endsWith(']'))
        return true;
    QByteArray name = header.mid(1, header.size() - 2);
    const bool escaped = name.startsWith('%');
    if (escaped)
        name.remove(0, 1);
    if (name.isEmpty())
        return true;
    for (const char c : qAsConst(name)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/';
        if (!plain)
            return true;
    }
    if (!escaped && name == "General")
        return !key.contains(QLatin1Char('/'));
    return key.startsWith(QString::fromLatin1(name), Qt::CaseInsensitive);
}

// Whether reading `key` from an INI file of this content would make Qt deserialize a value,
// which a damaged value turns into an unbounded allocation. The file is cut into sections at
// lines that begin with "[" outside a continued line or an open quote; the text before the
// first header counts as "[General]". Where the cut is uncertain the guard errs on refusing.
bool KeyReadMayDeserialize(const QByteArray &content, const QString &key)
{
    const QList<QByteArray> lines = content.split('\n');
    bool concerned = !key.contains(QLatin1Char('/'));
    QByteArray section;
    bool inQuotes = false;
    bool continued = false;
    for (const QByteArray &line : lines) {
        if (line.startsWith('[') && !inQuotes && !continued) {
            if (concerned && MayHoldSerializedValue(section))
                return true;
            section.clear();
            concerned = SectionConcernsKey(line, key);
        }
        section += line;
        section += '\n';
        bool escape = false;
        for (const char c : line) {
            if (escape) {
                escape = false;
                continue;
            }
            if (c == '\\')
                escape = true;
            else if (c == '"')
                inQuotes = !inQuotes;
        }
        QByteArray trimmed = line;
        if (trimmed.endsWith('\r'))
            trimmed.chop(1);
        continued = escape || trimmed.endsWith('\\');
    }
    return concerned && MayHoldSerializedValue(section);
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
