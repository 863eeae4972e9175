#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QTemporaryDir>

// A home, temporary and runtime folder of its own, and the environment that points there.
class Sandbox
{
public:
    Sandbox(const QByteArray &platform, const QByteArray &display);
    // Viewers that had to be killed leave their instance lists behind.
    ~Sandbox();

    const QByteArrayList &env() const { return m_env; }
    QString tmp() const { return m_dir.path() + QStringLiteral("/tmp"); }
    // Copies of the shared samples that a benchmark needs under names of its own.
    QString docs() const { return m_dir.path() + QStringLiteral("/docs"); }
    // Where the viewers' sockets, lock files and instance-list key live.
    QString session() const { return m_dir.path() + QStringLiteral("/run/velmor"); }
    QString logFile() const
    {
        return tmp() + QStringLiteral("/velmor/vadirurazeva/vadirurazeva.log");
    }

private:
    QTemporaryDir m_dir;
    QByteArrayList m_env;
};
