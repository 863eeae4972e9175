// Measures reading invoice data for a month's receipts and prints one table, every figure
// measured in the same run:
//
//   one process   baseline: `ofd-render --invoice-data --csv` given every copy at once
//   per file      the same copies, one `ofd-render --invoice-data --csv FILE` each, against it
//                 (goal: at least 5 times the baseline)
//
// The copies: of the samples' signed VAT invoice where the samples are, else of an invoice
// built here (an attached record and tagged page objects, unsigned). Each figure is the median
// of its rounds (1 by default, --runs N); --count N copies (default 1000).
//
//   bench_invoice [--runs N] [--count N] [SAMPLES_DIR]

#include "benchprocess.h"
#include "median.h"
#include "ofdbuilder.h"
#include "ofdsamples.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char Invoice[] = "01-invoice-vat-zhejiang-2020.ofd";

// The wall time of a program run with its output sent to outputPath; negative when it did not
// exit with 0 or 3 (data read, from a document whose signature does not stand).
double runProcess(const QStringList &arguments, const QByteArray &outputPath = "/dev/null")
{
    QElapsedTimer timer;
    timer.start();
    const int status = Bench::waitForExit(Bench::spawnQuiet(arguments, outputPath));
    const double ms = timer.nsecsElapsed() / 1e6;
    return status == 0 || status == 3 ? ms : -1;
}

// An invoice with an attached record and its number and total tagged on the page.
QByteArray builtInvoice()
{
    using namespace OfdTest;
    const QByteArray record
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><eInvoice "
          "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\"><fp:InvoiceCode>033002000211"
          "</fp:InvoiceCode><fp:InvoiceNo>83089647</fp:InvoiceNo><fp:IssueDate>2020年07月23日"
          "</fp:IssueDate><fp:Seller><fp:SellerName>Seller Ltd</fp:SellerName><fp:SellerTaxID>"
          "92330781MA2EDMFU50</fp:SellerTaxID></fp:Seller><fp:TaxInclusiveTotalAmount>526.00"
          "</fp:TaxInclusiveTotalAmount></eInvoice>";
    const QByteArray tags
        = "<Invoice xmlns:ofd=\"http://www.ofdspec.org/2016\"><InvoiceNo><ofd:ObjectRef "
          "PageRef=\"10\">31</ofd:ObjectRef></InvoiceNo><TaxInclusiveTotalAmount><ofd:ObjectRef "
          "PageRef=\"10\">32</ofd:ObjectRef></TaxInclusiveTotalAmount></Invoice>";
    const QByteArray page = textObject(31, QStringLiteral("83089647"), QPointF(10, 10), 3)
        + textObject(32, QStringLiteral("¥526.00"), QPointF(50, 30), 3);
    return zipPackage(invoiceParts(page, { { QStringLiteral("original_invoice"), record } }, tags));
}

int lineCount(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count("\r\n") : -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 1;
    int count = 1000;
    QString samples = OfdSamples::folder();
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = qMax(1, args[++i].toInt());
        else
            samples = args[i];
    }
    const QString tool = QStringLiteral(BENCH_OFD_RENDER);
    QTemporaryDir scratch;
    const QString sample = QDir(samples).filePath(QLatin1String(Invoice));
    QByteArray bytes;
    QString what;
    QFile source(sample);
    if (source.open(QIODevice::ReadOnly)) {
        bytes = source.readAll();
        what = QString::fromLatin1(Invoice);
    } else {
        std::printf("(no %s: the samples are not at %s; a built invoice instead)\n", Invoice,
                    qPrintable(samples));
        bytes = builtInvoice();
        what = QStringLiteral("built invoice");
    }
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path
            = scratch.filePath(QStringLiteral("invoice-%1.ofd").arg(i, 4, 10, QLatin1Char('0')));
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_invoice: %s cannot be written\n", qPrintable(path));
            return 1;
        }
        files.append(path);
    }

    const QStringList command { tool, QStringLiteral("--invoice-data"), QStringLiteral("--csv") };
    const QString csv = scratch.filePath(QStringLiteral("all.csv"));
    QVector<double> once, each;
    int failures = 0;
    for (int r = 0; r < runs; ++r) {
        const double ms = runProcess(command + files, QFile::encodeName(csv));
        // A table without a row per invoice would time work not done.
        if (ms < 0 || lineCount(csv) != count + 1)
            ++failures;
        once.append(ms);
        QElapsedTimer t;
        t.start();
        for (const QString &file : files) {
            if (runProcess(command + QStringList { file }) < 0)
                ++failures;
        }
        each.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("Invoice data of %d copies of %s as CSV; medians of %d rounds (ms)\n\n", count,
                qPrintable(what), runs);
    std::printf("| one process | per file | per file / one process |\n");
    std::printf("|---:|---:|---:|\n");
    std::printf("| %.0f | %.0f | x%.1f (goal: at least x5) |\n", median(once), median(each),
                median(each) / median(once));
    if (failures)
        std::fprintf(stderr, "bench_invoice: %d runs did not give every invoice's row\n", failures);
    return failures ? 1 : 0;
}
