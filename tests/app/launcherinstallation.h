#pragma once

// What the launcher's start-up tests run the driver in, and how they read what it prints.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One line of the driver's output: whether the context existed, the kind and the text.
struct DriverLine
{
    bool context;
    QString kind;
    QString text;
};

QList<DriverLine> ParseOutput(const QByteArray &output);

// The start-up's own story: plugin events, boxes, the updater and the end. The launcher's
// debug lines are left out; they belong to the steps' own tests.
QStringList Events(const QList<DriverLine> &lines);

QStringList AllLines(const QList<DriverLine> &lines);

bool WriteFile(const QString &path, const QByteArray &content);

// A folder that plays one installation of the viewer and the per-user folders of its users.
// Kept short: the single-instance sockets live in the temporary folder, and socket paths are
// limited to about 100 bytes.
class Installation
{
public:
    Installation();

    // Copies the driver into app/ and writes the listed plugin descriptions into app/addons; a
    // description named "Core:broken" is a core description whose library does not exist,
    // "Core:damaged" one whose library is not a library, and "Alpha:core" an Alpha description
    // naming the core test plugin's library.
    bool Prepare(const QStringList &specs, bool withUpdater);

    QString Root() const { return m_root.path(); }
    QString TempDir() const { return Root() + QStringLiteral("/tmp"); }
    QString AppDir() const { return m_appDir; }
    QString AddonsDir() const { return m_appDir + QStringLiteral("/addons"); }
    QString Driver() const { return m_appDir + QStringLiteral("/launcherdriver"); }
    // Where an instance of this installation listens (its session folder is in the runtime
    // folder given to it).
    QString SocketOf(qint64 pid) const;
    QString Home(const QString &user) const { return Root() + QLatin1Char('/') + user; }
    QString DataHome(const QString &user) const { return Home(user) + QStringLiteral("/data"); }
    // Where the launcher's context keeps the user's settings and configuration.
    QString UserDataRoot(const QString &user) const
    {
        return DataHome(user) + QStringLiteral("/velmor/vadirurazeva");
    }
    QString UserPluginDir(const QString &user) const
    {
        // Qt's old storage location, with the organisation and application names left empty.
        return DataHome(user) + QStringLiteral("/data///vadirurazeva/vadirurazeva/plugins/5.3.0");
    }

    // Users share the temporary folder: that is where instances find each other.
    QProcessEnvironment Environment(const QString &user, const QString &failingPlugins) const;

    // The text with %DRIVER%, %APPDIR%, %URL%, %SEARCHPATHS% and %THREADS% replaced by what
    // they are in this installation.
    QString Expand(QString text) const;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_runtime;
    QString m_appDir;
};

// The driver started as the session's viewer by the user "first", without arguments, with its
// standard output collected as it comes.
class ViewerProcess
{
public:
    // Starts it (in workingDir, when given) and waits until the core plugin made its window.
    bool Start(const Installation &installation, const QString &workingDir = QString());

    // Declared first, so that a process still running when this ends reports into it.
    QByteArray output;
    QProcess process;
};
