/*
 * Builds a throwaway installation of the launcher for tests and turns the driver's output into
 * comparable text. Prepare() must succeed first: it sets the application folder, copies the driver
 * there and writes the plugin specs. Environment() then points a process at the temporary folders,
 * and Expand() fills the paths of this installation into expected lines. ParseOutput() reads what
 * the driver printed, and Events() or AllLines() flatten it to strings.
 */
#include "launcherinstallation.h"

#include <QTest>

#include "launcherappid.h"
#include "launchermain.h"
#include "qtlocalpeer.h"
#include "shortruntimefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

namespace {

// Undoes the driver's escaping in one pass from left to right. The text C:\new arrives as C:\\new;
// the pair of backslashes is consumed together, so the n after it stays a letter, where replacing
// \n throughout would make a line break. A lone backslash at the end is kept.
QString Unescaped(const QString &text)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\\') || i + 1 == text.size()) {
            result.append(text.at(i));
            continue;
        }
        const QChar next = text.at(++i);
        result.append(next == QLatin1Char('n')       ? QChar('\n')
                          : next == QLatin1Char('t') ? QChar('\t')
                                                     : next);
    }
    return result;
}

} // namespace

QList<DriverLine> ParseOutput(const QByteArray &output)
{
    QList<DriverLine> lines;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The driver escapes tabs inside the text, so a whole line has exactly two. The empty
        // piece after the last line feed is dropped here.
        if (fields.size() == 3)
            lines.append(
                { fields.at(0) == QLatin1String("1"), fields.at(1), Unescaped(fields.at(2)) });
    }
    return lines;
}

QStringList Events(const QList<DriverLine> &lines)
{
    static const QStringList kinds { QStringLiteral("info"), QStringLiteral("box"),
                                     QStringLiteral("url"), QStringLiteral("exit") };
    QStringList events;
    for (const DriverLine &line : lines) {
        if (kinds.contains(line.kind))
            events.append(QString::number(line.context) + QLatin1Char(' ') + line.kind
                          + QLatin1Char(' ') + line.text);
    }
    return events;
}

// The same form as Events(), such as "1 info Core: MainWindow", but with debug, warning, critical
// and button lines kept.
QStringList AllLines(const QList<DriverLine> &lines)
{
    QStringList all;
    for (const DriverLine &line : lines)
        all.append(QString::number(line.context) + QLatin1Char(' ') + line.kind + QLatin1Char(' ')
                   + line.text);
    return all;
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

Installation::Installation()
    : m_root(QDir::tempPath() + QStringLiteral("/XXXXXX"))
    , m_runtime(ShortRuntimeFolderTemplate())
{
}

bool Installation::Prepare(const QStringList &specs, bool withUpdater)
{
    if (!m_root.isValid() || !m_runtime.isValid() || !QDir().mkpath(Root() + QStringLiteral("/app"))
        || !QDir().mkpath(TempDir()))
        return false;
    QFile::setPermissions(TempDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The launcher builds the updater's path from its canonical folder, so symbolic links in the
    // temporary path must be resolved here too, or %URL% would not match. An absent folder would
    // give an empty path.
    m_appDir = QDir(Root() + QStringLiteral("/app")).canonicalPath();
    if (!QFile::copy(QStringLiteral(LAUNCHER_DRIVER), Driver()))
        return false;
    // The content hardly matters: the launcher only checks that the file exists, and the driver
    // catches the URL instead of opening it.
    if (withUpdater && !WriteFile(m_appDir + QStringLiteral("/AppUpdate.exe"), "#!/bin/sh\n"))
        return false;
    // The part before the colon picks the spec's name, the whole text its library. "Alpha:core" is
    // a spec named Alpha that points at the Core library; a text not listed below names a library
    // that is not written here, so loading meets a missing file.
    for (const QString &spec : specs) {
        const bool alpha = spec.startsWith(QLatin1String("Alpha"));
        const QByteArray name = alpha ? "Alpha" : "Core";
        const QByteArray library = spec == QLatin1String("Alpha") ? ALPHA_TEST_PLUGIN
            : spec == QLatin1String("Core") || spec == QLatin1String("Alpha:core")
            ? CORE_TEST_PLUGIN
            : spec == QLatin1String("Core:damaged") ? "libDamagedCore.so"
                                                    : "libAbsentCore.so";
        // The literal is split because a hex escape takes every hex digit that follows, and E is
        // one.
        if (spec == QLatin1String("Core:damaged")
            && !WriteFile(AddonsDir() + QStringLiteral("/libDamagedCore.so"),
                          "\x7f"
                          "ELF, cut short"))
            return false;
        if (!WriteFile(AddonsDir() + QLatin1Char('/') + QString::fromLatin1(name)
                           + QStringLiteral(".pluginspec"),
                       "{ \"name\": \"" + name + "\", \"library\": \"" + library + "\" }"))
            return false;
    }
    return true;
}

// Must give the path the driver itself listens on, so it uses the runtime folder that
// Environment() passes on.
QString Installation::SocketOf(qint64 pid) const
{
    return m_runtime.path() + QStringLiteral("/velmor/")
        + SharedTools::QtLocalPeer::sessionScopedKey(LauncherAppId + QLatin1Char('-')
                                                     + QString::number(pid));
}

// The home, configuration, cache and data folders depend on the user; the temporary and runtime
// folders are the same for all.
QProcessEnvironment Installation::Environment(const QString &user,
                                              const QString &failingPlugins) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home(user));
    env.insert(QStringLiteral("TMPDIR"), TempDir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home(user) + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Home(user) + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome(user));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LAUNCHERTEST_FAIL"), failingPlugins);
    return env;
}

QString Installation::Expand(QString text) const
{
    text.replace(QLatin1String("%DRIVER%"), Driver());
    text.replace(QLatin1String("%APPDIR%"), m_appDir);
    text.replace(QLatin1String("%URL%"),
                 QUrl::fromLocalFile(m_appDir + QStringLiteral("/AppUpdate.exe")).toString());
    // Built for the user "home", so it suits runs whose environment was made for that user.
    text.replace(QLatin1String("%SEARCHPATHS%"),
                 QDir::toNativeSeparators(AddonsDir() + QLatin1Char(',')
                                          + UserPluginDir(QStringLiteral("home"))));
    text.replace(QLatin1String("%THREADS%"),
                 QString::number(WidenedThreadCount(QThread::idealThreadCount())));
    return text;
}

bool ViewerProcess::Start(const Installation &installation, const QString &workingDir)
{
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { output += process.readAllStandardOutput(); });
    process.setProcessEnvironment(installation.Environment(QStringLiteral("first"), QString()));
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(installation.Driver(), QStringList());
    // Waiting runs the event loop, which lets the handler above collect output. The search covers
    // everything collected, since a line can arrive in pieces. On success the process is left
    // running; after 30 seconds without the line the result is false.
    return QTest::qWaitFor([this] { return output.contains("\tinfo\tCore: MainWindow\n"); }, 30000);
}
