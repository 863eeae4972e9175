/*
 * Gives child processes a throwaway folder tree and a copy of the benchmark's environment
 * redirected into it. The destructor clears the session's System V objects, and the folders then
 * go with the temporary-directory member.
 */
#include "sandbox.h"

#include "process.h"

#include "systemvobjects.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

extern char **environ;

Sandbox::Sandbox(const QByteArray &platform, const QByteArray &display)
{
    if (!m_dir.isValid())
        fail(QStringLiteral("cannot create a temporary folder"));
    const QString root = m_dir.path();
    for (const char *sub : { "home", "tmp", "run", "config", "data", "cache", "docs" })
        QDir(root).mkpath(QLatin1String(sub));
    ::chmod(QFile::encodeName(root + QStringLiteral("/run")).constData(), 0700);

    // Inherited entries with these names are dropped, since a duplicate name would leave it open
    // which value a child reads. WAYLAND_DISPLAY is never set again, and DISPLAY only when one was
    // given.
    const QSet<QByteArray> replaced
        = { "HOME",           "TMPDIR",         "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
            "XDG_DATA_HOME",  "XDG_CACHE_HOME", "QT_QPA_PLATFORM", "DISPLAY",
            "WAYLAND_DISPLAY" };
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!replaced.contains(entry.left(entry.indexOf('='))))
            m_env << entry;
    }
    const QByteArray r = QFile::encodeName(root);
    m_env << "HOME=" + r + "/home"
          << "TMPDIR=" + r + "/tmp"
          << "XDG_RUNTIME_DIR=" + r + "/run"
          << "XDG_CONFIG_HOME=" + r + "/config"
          << "XDG_DATA_HOME=" + r + "/data"
          << "XDG_CACHE_HOME=" + r + "/cache"
          << "QT_QPA_PLATFORM=" + platform;
    if (!display.isEmpty())
        m_env << "DISPLAY=" + display;
}

Sandbox::~Sandbox()
{
    // The destructor body runs before m_dir is destroyed, so the session folder still exists here.
    RemoveSystemVObjects(session());
}
