#pragma once

#include <QString>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

// Makes INI the default format and hands the user settings object to the plugin manager.
void SetupSettings();
// The settings object on the user settings file, after the first-use migration.
QSettings *UserSettings();
QSettings *CreateUserSettings();
// Reads a key of the user settings file for the launcher itself. Invalid, with a debug line, when
// reading it would make Qt deserialize a value of the file: a damaged one ends the process.
QVariant LauncherSetting(const QSettings *settings, const QString &key);
// Copies a file or a whole folder tree, never overwriting or merging; true when all was copied.
// Links are copied as links; pipes, sockets and devices are not copied.
bool CopyPath(const QString &source, const QString &target);
