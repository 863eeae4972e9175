#include "batch.h"

#include "exitstatus.h"

#include "ofd/document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <sys/stat.h>

namespace RenderTool {

namespace {

void printLine(const QString &line)
{
    std::fprintf(stderr, "ofd-render: %s\n", qPrintable(line));
}

// The inputs with "-" replaced by the lines of standard input; empty lines name nothing.
QStringList expandStandardInput(const QStringList &inputs)
{
    QStringList expanded;
    for (const QString &input : inputs) {
        if (input != QLatin1String("-")) {
            expanded.append(input);
            continue;
        }
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            continue;
        while (!in.atEnd()) {
            QString line = QFile::decodeName(in.readLine());
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.isEmpty())
                expanded.append(line);
        }
    }
    return expanded;
}

// Both spellings of a path, as named and with links resolved, to compare an output with.
QSet<QString> spellings(const QString &path)
{
    const QFileInfo info(path);
    QSet<QString> set { QDir::cleanPath(info.absoluteFilePath()) };
    if (info.exists())
        set.insert(info.canonicalFilePath());
    return set;
}

// The folder's canonical path, made when missing; empty with *error when it cannot hold outputs.
QString prepareFolder(const QString &outDir, QString *error)
{
    if (!QFileInfo::exists(outDir) && !QDir().mkpath(outDir)) {
        *error = QStringLiteral("%1: cannot be made").arg(outDir);
        return QString();
    }
    const QFileInfo info(outDir);
    if (!info.isDir()) {
        *error = QStringLiteral("%1: is not a folder").arg(outDir);
        return QString();
    }
    const QString folder = info.canonicalFilePath();
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".ofd-render-XXXXXX")));
    if (!probe.open()) {
        *error = QStringLiteral("%1: cannot be written").arg(outDir);
        return QString();
    }
    return folder;
}

// Writes through a hidden file beside the output and renames it into place: a reader never sees
// half a file, and an output name that is a link is replaced, not followed out of the folder.
Outcome convertOne(const QString &input, const QString &output, const Conversion &conversion,
                   mode_t permissions)
{
    QString error;
    const std::shared_ptr<const Ofd::Document> document = Ofd::Document::open(input, &error);
    if (!document)
        return { ExitDamaged, error };
    const QFileInfo target(output);
    QTemporaryFile file(
        target.dir().filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX")));
    Outcome outcome = convert(*document, input, conversion, output,
                              [&file]() -> QIODevice * { return file.open() ? &file : nullptr; });
    if (outcome.failed())
        return outcome;
    if (!file.flush() || fchmod(file.handle(), permissions) != 0)
        return { ExitUsage, QStringLiteral("%1: cannot be written").arg(output) };
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(output).constData())
        != 0)
        return { ExitUsage, QStringLiteral("%1: cannot be written").arg(output) };
    file.setAutoRemove(false);
    return {};
}

// The output names in DIR, in the order of the inputs (see convertBatch).
QStringList outputNames(const QStringList &inputs, const QString &outDir, const QString &suffix)
{
    QSet<QString> inputPaths;
    for (const QString &input : inputs)
        inputPaths.unite(spellings(input));
    const QDir dir(outDir);
    QSet<QString> taken;
    QStringList names;
    for (const QString &input : inputs) {
        QString base = QFileInfo(input).completeBaseName();
        if (base.isEmpty())
            base = QStringLiteral("document");
        QString name = base + suffix;
        for (int n = 2;
             taken.contains(name) || spellings(dir.filePath(name)).intersects(inputPaths); ++n)
            name = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
        taken.insert(name);
        names.append(name);
    }
    return names;
}

} // namespace

int convertBatch(const QStringList &arguments, const QString &outDir, const Conversion &conversion)
{
    QString error;
    const QString folder = prepareFolder(outDir, &error);
    if (folder.isEmpty()) {
        printLine(error);
        return ExitUsage;
    }
    const QStringList inputs = expandStandardInput(arguments);
    const QStringList names = outputNames(
        inputs, folder, conversion.pdf ? QStringLiteral(".pdf") : QStringLiteral(".png"));
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t permissions = 0666 & ~mask;

    QMutex mutex;
    bool unwritable = false;
    bool damaged = false;
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    for (int i = 0; i < inputs.size(); ++i) {
        const QString input = inputs[i];
        // Named in messages as DIR was given, so the line points where the user looks.
        const QString shown = QDir(outDir).filePath(names[i]);
        const QString output = QDir(folder).filePath(names[i]);
        pool.start([=, &mutex, &unwritable, &damaged]() {
            Outcome outcome = convertOne(input, output, conversion, permissions);
            if (!outcome.failed())
                return;
            outcome.message.replace(output, shown);
            QMutexLocker lock(&mutex);
            printLine(outcome.message);
            (outcome.exitStatus == ExitUsage ? unwritable : damaged) = true;
        });
    }
    pool.waitForDone();
    return unwritable ? ExitUsage : damaged ? ExitDamaged : 0;
}

} // namespace RenderTool
