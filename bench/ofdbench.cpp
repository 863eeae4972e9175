// Measures the OFD engine on the real samples and prints one table. Every figure is the median
// of its runs (20 by default, --runs N).
//
//   unzip+parse  baseline: every entry of the package unpacked and every XML part read through
//                by QXmlStreamReader, in process; what any reader must do at least
//   in process   Document::open + renderPage(page 1) at 96 and at 150 dpi, a fresh document
//                each run (Qt's font caches warm after the first run; "first" is that run)
//   process      a whole `ofd-render [--dpi 150] INPUT OUT.png` at 96 and at 150 dpi, the two
//                alternating in the same rounds; baseline: `ofd-render` with no arguments,
//                which starts Qt the same way and stops at the usage line
//   peak RSS     the largest resident size of one ofd-render process over three runs,
//                measured by GNU time (/usr/bin/time)
//
//   bench_ofd [--runs N] [SAMPLES_DIR]

#include "median.h"
#include "ofd/document.h"
#include "ofd/render.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// Unpacks every entry and reads every XML part through; returns the element count so the
// work cannot be skipped.
int unzipAndParse(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return 0;
    int elements = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        if (zip.getCurrentFileName().endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
            QXmlStreamReader reader(data);
            while (!reader.atEnd())
                elements += reader.readNext() == QXmlStreamReader::StartElement;
        }
    }
    return elements;
}

struct ProcessRun
{
    double ms = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs a program with its output thrown away. The peak resident size comes from GNU time when
// asked for: wait4() of a child spawned from this process would count this process's own pages,
// which the child holds until its exec.
ProcessRun runProcess(QStringList arguments, bool measureMemory = false)
{
    QTemporaryDir scratch;
    const QString memoryFile = scratch.filePath(QStringLiteral("rss"));
    if (measureMemory)
        arguments = QStringList { QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                                  QStringLiteral("%M"), QStringLiteral("-o"), memoryFile }
            + arguments;
    QVector<QByteArray> storage;
    for (const QString &a : arguments)
        storage.append(QFile::encodeName(a));
    QVector<char *> argv;
    for (QByteArray &a : storage)
        argv.append(a.data());
    argv.append(nullptr);
    ProcessRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = timer.nsecsElapsed() / 1e6;
    if (measureMemory) {
        QFile memory(memoryFile);
        if (memory.open(QIODevice::ReadOnly))
            run.peakKiB = memory.readAll().trimmed().toLong();
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 20;
    QString samples = QStringLiteral(BENCH_OFD_SAMPLES);
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else
            samples = args[i];
    }
    const QString tool = QStringLiteral(BENCH_OFD_RENDER);
    QTemporaryDir out;
    const QString png = out.filePath(QStringLiteral("page.png"));

    QVector<double> bare;
    for (int r = 0; r < runs; ++r)
        bare.append(runProcess({ tool }).ms);
    const double bareMs = median(bare);

    std::printf("OFD engine, page 1 of each sample; medians of %d runs (ms); ratios against the "
                "unzip+parse baseline of the same file, and for processes against a bare start of "
                "ofd-render (%.1f ms)\n\n",
                runs, bareMs);
    std::printf("| sample | unzip+parse | in process 96 dpi | first run | in process 150 dpi "
                "| process 96 dpi | process 150 dpi | peak RSS |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    const QStringList files = QDir(samples).entryList({ QStringLiteral("*.ofd") }, QDir::Files);
    for (const QString &name : files) {
        const QString path = QDir(samples).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        QVector<double> baseline, at96, at150, process96, process150;
        double first = 0;
        long peak = 0;
        int sink = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            sink += unzipAndParse(bytes);
            baseline.append(t.nsecsElapsed() / 1e6);
        }
        for (qreal dpi : { 96.0, 150.0 }) {
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                QString error;
                const auto document = Ofd::Document::open(path, &error);
                if (document)
                    sink += Ofd::renderPage(*document, 0, dpi).width();
                const double ms = t.nsecsElapsed() / 1e6;
                if (dpi == 96.0 && r == 0)
                    first = ms;
                (dpi == 96.0 ? at96 : at150).append(ms);
            }
        }
        for (int r = 0; r < runs; ++r) {
            const ProcessRun run96 = runProcess({ tool, path, png });
            const ProcessRun run150
                = runProcess({ tool, QStringLiteral("--dpi"), QStringLiteral("150"), path, png });
            if (run96.status != 0 || run150.status != 0)
                std::fprintf(stderr, "ofd-render failed on %s\n", qPrintable(name));
            process96.append(run96.ms);
            process150.append(run150.ms);
        }
        for (int r = 0; r < 3; ++r)
            peak = std::max(peak, runProcess({ tool, path, png }, true).peakKiB);
        const double base = median(baseline);
        std::printf(
            "| %s | %.2f | %.1f (x%.0f) | %.1f | %.1f (x%.0f) | %.1f (x%.2f) | %.1f (x%.2f) "
            "| %.1f MiB |\n",
            qPrintable(name.section(QLatin1Char('.'), 0, 0)), base, median(at96),
            median(at96) / base, first, median(at150), median(at150) / base, median(process96),
            median(process96) / bareMs, median(process150), median(process150) / bareMs,
            peak / 1024.0);
        std::fflush(stdout);
        if (sink == 42)
            std::printf(" ");
    }
    return 0;
}
