#pragma once

#include <QString>
#include <QStringList>

// The canonical folder of the executable (links and dot segments resolved).
QString CanonicalAppDir();
// The folders searched for plugins: beside the executable first, then the per-user one.
QStringList PluginSearchPaths(const QString &appDir);
