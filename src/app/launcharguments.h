#pragma once

#include <QString>
#include <QStringList>

// The arguments of a later launch as the running instance must see them. The running instance
// has a working folder of its own, where a relative name means another file or none, so every
// argument after the program that names a file relative to workingDir becomes an absolute,
// cleaned path, whether that file exists or not: a missing one is then reported under the name
// the user meant. Options (a leading '-'), URLs (a scheme of two letters or more before ':'),
// empty arguments and absolute paths stay as they are, unless a file of that relative name
// exists.
QStringList AbsolutePathArguments(const QStringList &arguments, const QString &workingDir);

// The arguments without the options that Qt's GUI application object takes for itself
// ("-platform xcb", "-style=fusion", "-reverse", …). A later launch reads its arguments before
// it has such an object, which would have removed them; the running instance must not take
// them for documents.
QStringList WithoutQtGuiOptions(const QStringList &arguments);
