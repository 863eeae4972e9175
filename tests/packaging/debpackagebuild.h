#pragma once

// Makes the Debian package from this build tree as debian/rules would after its build steps: in
// a scratch copy of debian/, the binary steps that `dh binary` lists for debian/rules, with this
// build installed (cmake --install, the rules dh_auto_install follows) in place of
// dh_auto_install. So the package has the real metadata, install rules, stripping, debug
// symbols package and dependencies, without a second build of the viewer; only the compiler
// flags are this build's (the hardening flags of dpkg-buildpackage are checked apart, with
// blhc or hardening-check).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Result
{
    bool ok = false;
    QByteArray output;
};

// The environment of the packaging tools: the caller's, without what would change the package.
QProcessEnvironment ToolEnvironment();

Result Run(const QString &program, const QStringList &arguments,
           const QString &workingDirectory = QString(),
           const QProcessEnvironment &environment = ToolEnvironment(), int timeout = 300000);

// Copies what debhelper reads of debian/: its files (its own logs, stamps and substitution
// variables left out) and source/; not the build folder or package trees that a
// dpkg-buildpackage run may have left.
bool CopyPackagingFiles(const QString &from, const QString &to);

// The steps after the build that debian/rules runs for `binary`, in source (the folder that
// holds the copy of debian/), as dh lists them without running them; the installation from the
// build folder into the tree of the package named package takes the place of dh_auto_install.
// dh_builddeb writes the packages beside source.
bool MakePackage(const QString &source, const QString &package);
