/*
 * Runs the packaging tools one after another on a copy of debian/ and a finished build. The copy
 * has to be made first; a dry run of debian/rules then yields the list of steps, and these are run
 * in order in the folder holding the copy. Every tool goes through one blocking runner, whose
 * result stops the sequence at the first failure. The steps hand their work on through the files
 * on disk, not through state kept here.
 */
#include "debpackagebuild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

QProcessEnvironment ToolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A DH_NO_ACT inherited from the caller would turn the real steps into dry runs. Where this
    // variable or DESTDIR is wanted, MakePackage sets it on a copy for that one call.
    for (const char *name : { "DEB_BUILD_OPTIONS", "DEB_BUILD_PROFILES", "DH_OPTIONS", "DH_NO_ACT",
                              "DESTDIR", "LD_LIBRARY_PATH", "QT_PLUGIN_PATH" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

Result Run(const QString &program, const QStringList &arguments, const QString &workingDirectory,
           const QProcessEnvironment &environment, int timeout)
{
    // The result starts as failed, so the early returns below need to fill in just the message.
    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        result.output = (program + QStringLiteral(" does not start")).toUtf8();
        return result;
    }
    // The timeout is in milliseconds. A process still running is killed when the QProcess is
    // destroyed on return.
    if (!process.waitForFinished(timeout)) {
        result.output = (program + QStringLiteral(" does not finish")).toUtf8();
        return result;
    }
    result.output = process.readAll();
    // The exit code means nothing after a crash, so the exit status is checked too.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

bool CopyPackagingFiles(const QString &from, const QString &to)
{
    // The empty name stands for the top folder itself; subfolders other than source/ are not
    // entered.
    for (const QString &folder : { QString(), QStringLiteral("/source") }) {
        if (!QDir().mkpath(to + folder))
            return false;
        const QDir source(from + folder);
        for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Hidden)) {
            const QString name = entry.fileName();
            if (name == QLatin1String("files") || name.endsWith(QLatin1String(".substvars"))
                || name.contains(QLatin1String("debhelper")))
                continue;
            // QFile::copy does not overwrite, so the target must not hold these files yet.
            if (!QFile::copy(entry.filePath(), to + folder + QLatin1Char('/') + name))
                return false;
        }
    }
    return true;
}

bool MakePackage(const QString &source, const QString &package)
{
    QProcessEnvironment listing = ToolEnvironment();
    // Makes dh print its steps without running them.
    listing.insert(QStringLiteral("DH_NO_ACT"), QStringLiteral("1"));
    const Result sequence = Run(QStringLiteral(MAKE),
                                { QStringLiteral("-s"), QStringLiteral("-f"),
                                  QStringLiteral("debian/rules"), QStringLiteral("binary") },
                                source, listing);
    if (!sequence.ok) {
        qWarning("%s", sequence.output.constData());
        return false;
    }
    QStringList steps;
    // Set by the create-stamp line, which ends the build part and is itself left out; the steps
    // kept begin with the line after it.
    bool built = false;
    for (const QString &line : QString::fromUtf8(sequence.output).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("   ")))
            continue; // dh's own command line, as make echoes it
        if (built)
            steps << line.trimmed();
        else
            built = line.trimmed().startsWith(QLatin1String("create-stamp"));
    }
    // The install step appears as a plain dh command or, if debian/rules overrides it, as a call
    // of that target.
    const auto isInstall = [](const QString &step) {
        return step.startsWith(QLatin1String("dh_auto_install"))
            || step == QLatin1String("debian/rules override_dh_auto_install");
    };
    // An empty list counts 0 install steps, so last() is not reached with nothing in it.
    if (std::count_if(steps.cbegin(), steps.cend(), isInstall) != 1
        || !steps.last().startsWith(QLatin1String("dh_builddeb"))) {
        qWarning("unexpected sequence:\n%s", sequence.output.constData());
        return false;
    }

    for (const QString &step : steps) {
        Result result;
        if (isInstall(step)) {
            // With the prefix /usr, the files land in source/debian/<package>/usr, the tree that
            // the later steps work on.
            QProcessEnvironment environment = ToolEnvironment();
            environment.insert(QStringLiteral("DESTDIR"),
                               source + QStringLiteral("/debian/") + package);
            result = Run(QStringLiteral(CMAKE_COMMAND),
                         { QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                           QStringLiteral("--prefix"), QStringLiteral("/usr") },
                         source, environment);
        } else {
            // Split at blanks with no regard for quotes, so a step's arguments must not contain
            // blanks.
            QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QString program = words.takeFirst();
            if (program == QLatin1String("debian/rules")) {
                // For example, "debian/rules override_dh_x" becomes make with -f debian/rules
                // override_dh_x. The arguments are put together before program is replaced.
                words = QStringList { QStringLiteral("-f"), program } + words;
                program = QStringLiteral(MAKE);
            }
            result = Run(program, words, source);
        }
        if (!result.ok) {
            qWarning("%s failed:\n%s", qPrintable(step), result.output.constData());
            return false;
        }
    }
    return true;
}
