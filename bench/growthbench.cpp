// Measures how the cost of a document grows with its page count and prints one table. The same
// page is repeated 10, 100, 1,000 and 10,000 times, each copy a page part of its own
// (Doc_0/Pages/Page_N/Content.xml) in one package built here; every figure is the median of its
// runs (5 by default, --runs N; rows of 10,000 pages or more take at most 3), all measured in
// the same run:
//
//   open         Document::open of the file, in process
//   first page   Document::open + renderPage(first page) at 96 dpi, in process
//   last page    Document::open + renderPage(last page) at 96 dpi, in process
//   peak RSS     the largest resident size of a whole
//                `ofd-render --dpi 96 --page LAST IN.ofd OUT.png`, measured by GNU time
//                (/usr/bin/time), whose own small fork is all it adds
//
// Ratios are against the 10-page row of the same kind; the goals beside them are the ones a
// document opened page by page should meet. A one-page document is rendered first, unmeasured,
// so Qt's font caches are warm for every row; each round takes the three in-process figures in
// another order.
//
// The pages: an A4 text page (240 text objects with DeltaX, a frame and a rule), and, where the
// real samples are, page 1 of the VAT invoice with its template, resources and annotation,
// copied into a package of its own (the samples folder is only read).
//
//   bench_growth [--runs N] [--max-pages N] [--keep DIR] [SAMPLES_DIR]
//
// --max-pages leaves out the larger rows; --keep writes the documents to DIR and leaves them
// there, for profiling.

#include "benchprocess.h"
#include "median.h"
#include "ofd/document.h"
#include "ofd/render.h"
#include "ofdsamples.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

namespace {

const char Invoice[] = "01-invoice-vat-zhejiang-2020.ofd";
const QByteArray Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const QByteArray Namespace = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const int Sizes[] = { 10, 100, 1000, 10000 };
// Opening 10,000 pages takes seconds today; three runs keep the whole table within minutes.
const int LargeRow = 10000;
const int LargeRowRuns = 3;

// Writes a package entry by entry, so no document is ever held whole in memory. The fastest
// deflate level: the reader inflates any level alike, and 10,000 pages build in seconds.
class PackageWriter
{
public:
    explicit PackageWriter(const QString &path)
        : m_zip(path)
    {
        m_ok = m_zip.open(QuaZip::mdCreate);
    }
    Q_DISABLE_COPY(PackageWriter)

    void add(const QString &name, const QByteArray &bytes)
    {
        if (!m_ok)
            return;
        QuaZipFile file(&m_zip);
        m_ok = file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED,
                         Z_BEST_SPEED)
            && file.write(bytes) == bytes.size();
        file.close();
        m_ok = m_ok && file.getZipError() == ZIP_OK;
    }

    bool finish()
    {
        m_zip.close();
        return m_ok && m_zip.getZipError() == ZIP_OK;
    }

private:
    QuaZip m_zip;
    bool m_ok = false;
};

QByteArray pageList(int pages, int firstId)
{
    QByteArray list;
    list.reserve(pages * 64);
    for (int i = 0; i < pages; ++i)
        list += "<ofd:Page ID=\"" + QByteArray::number(firstId + i) + "\" BaseLoc=\"Pages/Page_"
            + QByteArray::number(i) + "/Content.xml\"/>";
    return list;
}

// One A4 page of text: 60 lines of 4 columns, each a TextObject with DeltaX and no colour of
// its own (black), two elements each, so that 10,000 pages stay within the engine's bound on
// the elements parsed at open; then a stroked frame and a rule. IDs are unique in the document.
QByteArray textPage(int index, int pages)
{
    const int base = 1000 + 1000 * index;
    int id = base + 2;
    QByteArray objects;
    objects.reserve(48 * 1024);
    for (int line = 0; line < 60; ++line) {
        const QByteArray y = QByteArray::number(25 + line * 4.3, 'f', 1);
        for (int column = 0; column < 4; ++column) {
            const QByteArray text = line == 0 && column == 0
                ? "Page " + QByteArray::number(index + 1) + " of " + QByteArray::number(pages)
                : "Item " + QByteArray::number(line * 4 + column) + " = "
                    + QByteArray::number((line + 1) * (column + 3) * 1.25, 'f', 2);
            objects += "<ofd:TextObject ID=\"" + QByteArray::number(id++) + "\" Boundary=\""
                + QByteArray::number(15 + column * 47) + ' ' + y
                + " 45 4.5\" Size=\"3\" Font=\"1\"><ofd:TextCode X=\"0\" Y=\"3\" DeltaX=\"g "
                + QByteArray::number(text.size() - 1) + " 2.1\">" + text
                + "</ofd:TextCode></ofd:TextObject>";
        }
    }
    objects += "<ofd:PathObject ID=\"" + QByteArray::number(id++)
        + "\" Boundary=\"10 10 190 277\" LineWidth=\"0.5\"><ofd:AbbreviatedData>M 0 0 L 190 0 "
          "L 190 277 L 0 277 C</ofd:AbbreviatedData></ofd:PathObject>";
    objects += "<ofd:PathObject ID=\"" + QByteArray::number(id++)
        + "\" Boundary=\"10 21 190 1\" LineWidth=\"0.3\"><ofd:AbbreviatedData>M 0 0.5 L 190 0.5"
          "</ofd:AbbreviatedData></ofd:PathObject>";
    return Head + "<ofd:Page " + Namespace + "><ofd:Content><ofd:Layer ID=\""
        + QByteArray::number(base + 1) + "\">" + objects + "</ofd:Layer></ofd:Content></ofd:Page>";
}

bool writeTextDocument(const QString &path, int pages)
{
    PackageWriter package(path);
    package.add(QStringLiteral("OFD.xml"),
                Head + "<ofd:OFD " + Namespace
                    + " DocType=\"OFD\" Version=\"1.1\"><ofd:DocBody><ofd:DocInfo>"
                      "<ofd:DocID>growth</ofd:DocID><ofd:Title>Growth</ofd:Title></ofd:DocInfo>"
                      "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    package.add(QStringLiteral("Doc_0/Document.xml"),
                Head + "<ofd:Document " + Namespace + "><ofd:CommonData><ofd:MaxUnitID>"
                    + QByteArray::number(1000 + 1000 * pages)
                    + "</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 210 297"
                      "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml"
                      "</ofd:PublicRes></ofd:CommonData><ofd:Pages>"
                    + pageList(pages, 1000 + 1000 * pages + 1) + "</ofd:Pages></ofd:Document>");
    package.add(QStringLiteral("Doc_0/PublicRes.xml"),
                Head + "<ofd:Res " + Namespace
                    + " BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"1\" "
                      "FontName=\"Liberation Serif\" FamilyName=\"Liberation Serif\"/>"
                      "</ofd:Fonts></ofd:Res>");
    for (int i = 0; i < pages; ++i)
        package.add(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i), textPage(i, pages));
    return package.finish();
}

// Every entry of a package but its folders; empty when it cannot be read.
QMap<QString, QByteArray> readPackage(const QString &path)
{
    QMap<QString, QByteArray> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        QuaZipFile file(&zip);
        if (name.endsWith(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
            continue;
        entries.insert(name, file.readAll());
    }
    return entries;
}

// The invoice's page 1 repeated: its content, template, resources, attachment and tags copied
// as they are, its annotation repeated for every page. The signature is left out, since it
// could not stand for a package it did not sign. Object IDs repeat from page to page.
bool writeInvoiceDocument(const QString &path, const QString &invoice, int pages, QString *error)
{
    QMap<QString, QByteArray> parts = readPackage(invoice);
    const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    const QString annotations = QStringLiteral("Doc_0/Annots/Annotations.xml");
    const QString annotation = QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml");
    if (!parts.contains(page) || !parts.contains(annotations) || !parts.contains(annotation)) {
        *error = QStringLiteral("%1 is not the invoice this benchmark copies").arg(invoice);
        return false;
    }
    const QByteArray content = parts.take(page);
    const QByteArray pageAnnotation = parts.take(annotation);
    for (const QString &name : parts.keys()) {
        if (name.startsWith(QLatin1String("Doc_0/Signs/")))
            parts.remove(name);
    }
    QByteArray &root = parts[QStringLiteral("OFD.xml")];
    const int signatures = root.indexOf("<ofd:Signatures>");
    const QByteArray signaturesEnd = "</ofd:Signatures>";
    const int signaturesTo = root.indexOf(signaturesEnd, signatures);
    if (signatures >= 0 && signaturesTo > signatures)
        root.remove(signatures, signaturesTo + signaturesEnd.size() - signatures);
    // Page IDs past every ID the invoice uses.
    const int firstId = 100000;
    QByteArray &document = parts[QStringLiteral("Doc_0/Document.xml")];
    const int from = document.indexOf("<ofd:Pages>");
    const int to = document.indexOf("</ofd:Pages>");
    if (from < 0 || to < from) {
        *error = QStringLiteral("%1 has no page list").arg(invoice);
        return false;
    }
    document.replace(from, to - from, "<ofd:Pages>" + pageList(pages, firstId));
    QByteArray list = Head + "<ofd:Annotations " + Namespace + ">";
    for (int i = 0; i < pages; ++i)
        list += "<ofd:Page PageID=\"" + QByteArray::number(firstId + i) + "\"><ofd:FileLoc>Page_"
            + QByteArray::number(i) + "/Annotation.xml</ofd:FileLoc></ofd:Page>";
    parts.insert(annotations, list + "</ofd:Annotations>");

    PackageWriter package(path);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        package.add(it.key(), it.value());
    for (int i = 0; i < pages; ++i) {
        package.add(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i), content);
        package.add(QStringLiteral("Doc_0/Annots/Page_%1/Annotation.xml").arg(i), pageAnnotation);
    }
    if (!package.finish()) {
        *error = QStringLiteral("could not write %1").arg(path);
        return false;
    }
    return true;
}

// Document::open, then the page pageIndex at 96 dpi unless it is negative; the milliseconds
// taken, or negative when the document does not open or the page does not render.
double openAndRender(const QString &path, int pageIndex, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    const auto document = Ofd::Document::open(path, error);
    if (!document)
        return -1;
    if (pageIndex >= 0 && Ofd::renderPage(*document, pageIndex, 96, error).isNull())
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// The peak resident size in KiB of a run of this program as GNU time reports it, or negative
// when it did not run or did not exit with 0. wait4() on a child spawned from here would count
// this process's own pages, which the child shares until its exec.
long peakKiB(const QStringList &arguments)
{
    QTemporaryDir scratch;
    const QString report = scratch.filePath(QStringLiteral("rss"));
    const QStringList command = QStringList { QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                                              QStringLiteral("%M"), QStringLiteral("-o"), report }
        + arguments;
    if (Bench::waitForExit(Bench::spawnQuiet(command)) != 0)
        return -1;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const long kib = file.readAll().trimmed().toLong(&ok);
    return ok ? kib : -1;
}

struct Row
{
    int pages = 0;
    int runs = 0;
    double buildSeconds = 0;
    double fileMiB = 0;
    double open = 0, first = 0, last = 0; // ms
    double peakMiB = 0;
    QString error; // set when the row could not be measured
};

Row measure(const QString &path, int pages, int runs, const QString &tool, const QString &png)
{
    Row row;
    row.pages = pages;
    row.runs = runs;
    row.fileMiB = QFileInfo(path).size() / 1048576.0;
    QVector<double> open, first, last, peak;
    const QString lastPage = QString::number(pages);
    int order[] = { 0, 1, 2 }; // open, first page, last page
    for (int r = 0; r < runs && row.error.isEmpty(); ++r) {
        QString error;
        // Each round takes the three in another order, so none always pays for what the one
        // before it left behind (the allocator's freed memory, the font caches).
        for (int kind : order) {
            if (kind == 0)
                open.append(openAndRender(path, -1, &error));
            else
                (kind == 1 ? first : last)
                    .append(openAndRender(path, kind == 1 ? 0 : pages - 1, &error));
        }
        std::next_permutation(std::begin(order), std::end(order));
        peak.append(peakKiB({ tool, QStringLiteral("--dpi"), QStringLiteral("96"),
                              QStringLiteral("--page"), lastPage, path, png })
                    / 1024.0);
        if (open.last() < 0 || first.last() < 0 || last.last() < 0)
            row.error = error.isEmpty() ? QStringLiteral("a page did not render") : error;
        else if (peak.last() < 0)
            row.error = QStringLiteral("ofd-render failed or /usr/bin/time is missing");
    }
    row.open = median(open);
    row.first = median(first);
    row.last = median(last);
    row.peakMiB = median(peak);
    return row;
}

QString ratio(double value, double base)
{
    return base > 0 ? QStringLiteral("x%1").arg(value / base, 0, 'f', 2) : QStringLiteral("-");
}

void printTable(const QString &kind, const QVector<Row> &rows)
{
    std::printf("\n%s\n\n", qPrintable(kind));
    std::printf("| pages | runs | build | package | open | first page | last page | last/first "
                "| peak RSS |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    const Row *base = nullptr;
    for (const Row &row : rows) {
        if (!row.error.isEmpty()) {
            std::printf("| %d | %d | %.2f s | %.2f MiB | failed: %s |||||\n", row.pages, row.runs,
                        row.buildSeconds, row.fileMiB, qPrintable(row.error));
            continue;
        }
        if (!base && row.pages == Sizes[0])
            base = &row;
        const auto against = [&](double value, double baseValue) {
            return base && base != &row ? QStringLiteral(" (%1)").arg(ratio(value, baseValue))
                                        : QString();
        };
        std::printf("| %d | %d | %.2f s | %.2f MiB | %.1f ms%s | %.1f ms%s | %.1f ms%s | x%.2f "
                    "| %.1f MiB%s |\n",
                    row.pages, row.runs, row.buildSeconds, row.fileMiB, row.open,
                    qPrintable(against(row.open, base ? base->open : 0)), row.first,
                    qPrintable(against(row.first, base ? base->first : 0)), row.last,
                    qPrintable(against(row.last, base ? base->last : 0)), row.last / row.first,
                    row.peakMiB, qPrintable(against(row.peakMiB, base ? base->peakMiB : 0)));
    }
    const Row *largest = nullptr;
    for (const Row &row : rows) {
        if (row.error.isEmpty() && row.pages > Sizes[0])
            largest = &row;
    }
    if (!base || !largest) {
        std::printf("\ngoals: not judged (no 10-page row and larger row both measured)\n");
        return;
    }
    const auto goal = [](const char *what, double value, double bound) {
        std::printf("- %s: x%.2f, goal at most x%.1f: %s\n", what, value, bound,
                    value <= bound ? "met" : "NOT met");
    };
    std::printf("\ngoals at %d pages against 10 pages:\n", largest->pages);
    goal("open + first page", largest->first / base->first, 1.5);
    goal("peak RSS of ofd-render on the last page", largest->peakMiB / base->peakMiB, 1.5);
    goal("last page against first page", largest->last / largest->first, 2.0);
    if (largest->pages < LargeRow)
        std::printf("(the goals are for %d pages; --max-pages left that row out)\n", LargeRow);
}

using Builder = std::function<bool(const QString &path, int pages, QString *error)>;

QVector<Row> runKind(const QString &name, const Builder &build, const QString &folder, int maxPages,
                     int runs, const QString &tool, const QString &png)
{
    QVector<Row> rows;
    for (int pages : Sizes) {
        if (pages > maxPages)
            break;
        const QString path
            = QDir(folder).filePath(QStringLiteral("%1-%2.ofd").arg(name).arg(pages));
        Row row;
        QString error;
        QElapsedTimer timer;
        timer.start();
        const bool built = build(path, pages, &error);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (built) {
            row = measure(path, pages, pages >= LargeRow ? qMin(runs, LargeRowRuns) : runs, tool,
                          png);
        } else {
            row.pages = pages;
            row.error = error.isEmpty() ? QStringLiteral("could not build the document") : error;
        }
        row.buildSeconds = seconds;
        rows.append(row);
        std::fprintf(stderr, "%s: %d pages measured\n", qPrintable(name), pages);
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5;
    int maxPages = LargeRow;
    QString keep;
    QString samples = OfdSamples::folder();
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--max-pages") && i + 1 < args.size())
            maxPages = args[++i].toInt();
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else if (args[i].startsWith(QLatin1String("--"))) {
            std::fprintf(stderr,
                         "usage: bench_growth [--runs N] [--max-pages N] [--keep DIR] "
                         "[SAMPLES_DIR]\n");
            return 2;
        } else
            samples = args[i];
    }
    QTemporaryDir scratch;
    QString folder = scratch.path();
    if (!keep.isEmpty()) {
        if (!QDir().mkpath(keep)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(keep));
            return 1;
        }
        folder = QFileInfo(keep).canonicalFilePath();
        if (folder == QFileInfo(samples).canonicalFilePath()) {
            std::fprintf(stderr, "--keep must not be the samples folder\n");
            return 1;
        }
    }
    const QString tool = QStringLiteral(BENCH_OFD_RENDER);
    const QString png = scratch.filePath(QStringLiteral("page.png"));

    const Builder text
        = [](const QString &path, int pages, QString *) { return writeTextDocument(path, pages); };
    // Warms Qt's font caches, unmeasured.
    const QString warm = scratch.filePath(QStringLiteral("warm.ofd"));
    QString error;
    if (!writeTextDocument(warm, 1) || openAndRender(warm, 0, &error) < 0) {
        std::fprintf(stderr, "the warm-up document did not render: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("Growth with the page count: medians of %d runs (rows of %d pages or more: at "
                "most %d); open, first and last page in process at 96 dpi; peak RSS of "
                "`ofd-render --dpi 96 --page LAST`; ratios against the 10-page row\n",
                runs, LargeRow, LargeRowRuns);
    printTable(QStringLiteral("A4 text page (240 text objects, 2 paths)"),
               runKind(QStringLiteral("text"), text, folder, maxPages, runs, tool, png));
    std::fflush(stdout);

    const QString invoice = QDir(samples).filePath(QLatin1String(Invoice));
    if (QFileInfo::exists(invoice)) {
        const Builder invoicePages = [&invoice](const QString &path, int pages, QString *why) {
            return writeInvoiceDocument(path, invoice, pages, why);
        };
        printTable(
            QStringLiteral("page 1 of %1 (template, annotation; no signature)")
                .arg(QLatin1String(Invoice)),
            runKind(QStringLiteral("invoice"), invoicePages, folder, maxPages, runs, tool, png));
    } else {
        std::printf("\nno invoice rows: the real OFD documents are not at %s\n",
                    qPrintable(QDir::toNativeSeparators(samples)));
    }
    if (!keep.isEmpty())
        std::printf("\nthe documents are kept in %s\n", qPrintable(folder));
    return 0;
}
