// Measures converting many invoices and prints two tables, every figure measured in this run:
//
//   PNG settings  page 1 of each sample at 150 dpi as RGB, written by libpng with a row-filter
//                 choice and zlib level/strategy (medians of --runs writes, in process), against
//                 the previous converter's Qt writer at quality 80; the file size beside each.
//                 The converter writes with the setting marked "chosen".
//   batch         `ofd-render --dpi 150 --out-dir DIR` over N copies of one invoice in one
//                 process, against the baseline: N runs of `ofd-render --dpi 150 IN OUT.png`
//                 one after another; and the same N runs as many at a time as there are cores,
//                 as a shell loop with xargs -P would. Goal: the batch 1.7 times as fast as
//                 the single runs one after another on 2 cores for N = 1000.
//
// The invoice is the samples' first one where they are, else a one-page document of text and
// rules made here.
//
//   bench_render_batch [--count N] [--runs N] [SAMPLES_DIR]

#include "benchprocess.h"
#include "median.h"
#include "ofd/document.h"
#include "ofd/render.h"
#include "ofdbuilder.h"
#include "pngwriter.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <png.h>
#include <sys/wait.h>
#include <zlib.h>

namespace {

const char Invoice[] = "01-invoice-vat-zhejiang-2020.ofd";

// Runs the commands, at most parallel at once; the seconds they took, negative when one failed.
double runAll(const QVector<QStringList> &commands, int parallel)
{
    QElapsedTimer timer;
    timer.start();
    int next = 0;
    int running = 0;
    bool failed = false;
    while (next < commands.size() || running > 0) {
        while (running < parallel && next < commands.size()) {
            if (Bench::spawnQuiet(commands[next++]) == 0)
                failed = true;
            else
                ++running;
        }
        int status = 0;
        if (wait(&status) < 0)
            break;
        --running;
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return failed ? -seconds : seconds;
}

// One page of an invoice's kind: a title, rows of text and the rules between them.
QByteArray builtInvoice()
{
    QByteArray content;
    int id = 100;
    content += OfdTest::textObject(id++, QStringLiteral("Invoice 发票 No. 0123456789"),
                                   QPointF(60, 15), 6);
    for (int row = 0; row < 16; ++row) {
        const qreal y = 30 + row * 6;
        content += OfdTest::filledRectangle(id++, QRectF(10, y - 4.5, 190, 0.2));
        content += OfdTest::textObject(
            id++,
            QStringLiteral("Item %1  service fee 服务费  %2.00").arg(row + 1).arg((row + 3) * 117),
            QPointF(12, y), 3.5);
    }
    auto parts = OfdTest::onePageParts(content);
    parts[QStringLiteral("Doc_0/Document.xml")].replace("0 0 100 50", "0 0 210 140");
    return OfdTest::zipPackage(parts);
}

struct Setting
{
    const char *name;
    RenderTool::PngSettings png;
    int qtQuality = -2; // above -2: Qt's own writer, of the RGB image at this quality
};

void pngTable(const QStringList &files, int runs)
{
    const RenderTool::PngSettings chosen = RenderTool::pageSettings();
    // The previous converter wrote RGB through Qt at quality 80, zlib level 1 with every filter.
    const Setting settings[] = {
        { "Qt writer, RGB, quality 80 (before)", {}, 80 },
        { "Qt writer, RGB, defaults", {}, -1 },
        { "all filters, level 6 (libpng's defaults)", { PNG_ALL_FILTERS, 6, Z_FILTERED } },
        { "all filters, level 1", { PNG_ALL_FILTERS, 1, Z_DEFAULT_STRATEGY } },
        { "none, level 1", { PNG_FILTER_NONE, 1, Z_DEFAULT_STRATEGY } },
        { "sub, level 1", { PNG_FILTER_SUB, 1, Z_DEFAULT_STRATEGY } },
        { "up, level 1", { PNG_FILTER_UP, 1, Z_DEFAULT_STRATEGY } },
        { "paeth, level 1", { PNG_FILTER_PAETH, 1, Z_DEFAULT_STRATEGY } },
        { "none, run-length", { PNG_FILTER_NONE, 1, Z_RLE } },
        { "sub, run-length", { PNG_FILTER_SUB, 1, Z_RLE } },
        { "up, run-length", { PNG_FILTER_UP, 1, Z_RLE } },
        { "up, level 2", { PNG_FILTER_UP, 2, Z_DEFAULT_STRATEGY } },
        { "up, level 3", { PNG_FILTER_UP, 3, Z_DEFAULT_STRATEGY } },
    };
    QVector<QImage> pages;
    for (const QString &file : files) {
        QString error;
        const auto document = Ofd::Document::open(file, &error);
        if (document)
            pages.append(Ofd::renderPage(*document, 0, 150).convertToFormat(QImage::Format_RGB888));
    }
    std::printf("PNG writing, page 1 of %d documents at 150 dpi; each figure the sum over the "
                "pages of the median of %d writes\n\n",
                int(pages.size()), runs);
    std::printf(
        "| setting | write ms | x before | size KiB | x before |\n|---|---:|---:|---:|---:|\n");
    double beforeMs = 0, beforeSize = 0;
    for (const Setting &s : settings) {
        double ms = 0, size = 0;
        for (const QImage &page : pages) {
            QVector<double> times;
            for (int r = 0; r < runs; ++r) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                QElapsedTimer t;
                t.start();
                if (s.qtQuality > -2) {
                    QImageWriter writer(&buffer, "PNG");
                    writer.setQuality(s.qtQuality);
                    writer.write(page);
                } else {
                    RenderTool::writePng(page, &buffer, s.png);
                }
                times.append(t.nsecsElapsed() / 1e6);
                size = r == 0 ? size + bytes.size() : size;
            }
            ms += median(times);
        }
        if (&s == settings) {
            beforeMs = ms;
            beforeSize = size;
        }
        const bool isChosen = s.qtQuality == -2 && s.png.filters == chosen.filters
            && s.png.level == chosen.level && s.png.strategy == chosen.strategy;
        std::printf("| %s%s | %.1f | %.2f | %.0f | %.2f |\n", s.name, isChosen ? " (chosen)" : "",
                    ms, ms / beforeMs, size / 1024, size / beforeSize);
        std::fflush(stdout);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 1000;
    int runs = 10;
    QString samples = QStringLiteral(OFD_SAMPLES_DIR);
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else
            samples = args[i];
    }
    const QString tool = QStringLiteral(BENCH_OFD_RENDER);
    QTemporaryDir scratch;
    const QDir dir(scratch.path());

    QStringList sampleFiles;
    for (const QString &name : QDir(samples).entryList({ QStringLiteral("*.ofd") }, QDir::Files))
        sampleFiles.append(QDir(samples).filePath(name));
    QByteArray invoice;
    QString source;
    QFile sample(QDir(samples).filePath(QLatin1String(Invoice)));
    if (sample.open(QIODevice::ReadOnly)) {
        invoice = sample.readAll();
        source = QLatin1String(Invoice);
    } else {
        invoice = builtInvoice();
        source = QStringLiteral("a built one-page invoice (no samples at %1)").arg(samples);
        QFile built(dir.filePath(QStringLiteral("built.ofd")));
        if (built.open(QIODevice::WriteOnly) && built.write(invoice) == invoice.size())
            sampleFiles = QStringList { built.fileName() };
    }
    pngTable(sampleFiles, runs);

    QStringList inputs;
    dir.mkpath(QStringLiteral("in"));
    for (int i = 0; i < count; ++i) {
        QFile copy(
            dir.filePath(QStringLiteral("in/invoice-%1.ofd").arg(i, 4, 10, QLatin1Char('0'))));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(invoice) != invoice.size()) {
            std::fprintf(stderr, "bench_render_batch: cannot write %s\n",
                         qPrintable(copy.fileName()));
            return 1;
        }
        inputs.append(copy.fileName());
    }
    const QString dpi = QStringLiteral("150");
    QVector<QStringList> singles;
    for (int i = 0; i < count; ++i)
        singles.append({ tool, QStringLiteral("--dpi"), dpi, inputs[i],
                         dir.filePath(QStringLiteral("single-%1.png").arg(i)) });
    const QVector<QStringList> batch { QStringList { tool, QStringLiteral("--dpi"), dpi,
                                                     QStringLiteral("--out-dir"),
                                                     dir.filePath(QStringLiteral("batch")) }
                                       + inputs };
    const int cores = QThread::idealThreadCount();
    const double oneByOne = runAll(singles, 1);
    const double atOnce = runAll(singles, cores);
    const double inBatch = runAll(batch, 1);
    std::printf("Converting %d copies of %s to PNG at 150 dpi, %d cores; seconds, and the "
                "single runs' time over the batch's\n\n",
                count, qPrintable(source), cores);
    std::printf("| how | seconds | per document ms | x batch |\n|---|---:|---:|---:|\n");
    const auto row = [&](const char *how, double seconds) {
        std::printf("| %s | %.2f%s | %.1f | %.2f |\n", how, qAbs(seconds),
                    seconds < 0 ? " (a run failed)" : "", qAbs(seconds) * 1000 / count,
                    qAbs(seconds) / qAbs(inBatch));
    };
    row("ofd-render once per document, one after another (baseline)", oneByOne);
    row("ofd-render once per document, one per core at once", atOnce);
    row("ofd-render --out-dir, all in one process", inBatch);
    return inBatch < 0 || oneByOne < 0 || atOnce < 0 ? 1 : 0;
}
