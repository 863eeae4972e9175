#pragma once

#include <QString>
#include <QStringList>

// The arguments of a later launch as the running instance must see them: each argument after the
// program that names an existing file or folder relative to workingDir becomes an absolute,
// cleaned path; every other argument (options, absolute paths, names of nothing) is unchanged.
// The running instance has a working folder of its own, where a relative name means another
// file or none.
QStringList AbsoluteExistingPaths(const QStringList &arguments, const QString &workingDir);
