#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

// Makes INI the default format and hands the user settings object to the plugin manager.
void SetupSettings();
// The settings object on the user settings file, after the first-use migration.
QSettings *UserSettings();
QSettings *CreateUserSettings();
// Copies a file or a whole folder tree, never overwriting or merging; true when all was copied.
bool CopyPath(const QString &source, const QString &target);
