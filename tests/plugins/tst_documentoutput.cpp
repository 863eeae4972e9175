// Printing through the engine's painter: pages placed on the sheet the way paper holds them, and
// a print that reports its progress and stops when asked. The printer writes PDF, which
// pdftoppm turns back into pixels.

#include "backgroundjobs.h"
#include "documentoutput.h"
#include "ofdbuilder.h"
#include "printjob.h"
#include "slowdocument.h"

#include "ofd/document.h"

#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The sheet in pixels at a low resolution, or a null image with *why.
QImage firstSheet(const QString &pdf, const QString &folder, QString *why)
{
    QProcess process;
    const QString prefix = folder + QStringLiteral("/sheet");
    process.start(QStringLiteral("pdftoppm"),
                  { QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-f"),
                    QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                    QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix });
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *why = QString::fromLocal8Bit(process.readAllStandardError());
        return QImage();
    }
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The bounding box of the pixels darker than light grey.
QRect inkBox(const QImage &image, int threshold = 200)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(line[x]) < threshold)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

class tst_DocumentOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesLieAsThePaperDoes_data();
    void pagesLieAsThePaperDoes();
    void printReportsProgressAndStops();
    void printJobLeavesTheWindowFreeAndStops();

private:
    QTemporaryDir m_dir;
};

void tst_DocumentOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_DocumentOutput::pagesLieAsThePaperDoes_data()
{
    QTest::addColumn<QSizeF>("pageMm");
    QTest::addColumn<QPageLayout::Orientation>("paper");
    QTest::addColumn<bool>("turned");
    QTest::newRow("landscape page, portrait paper")
        << QSizeF(200, 100) << QPageLayout::Portrait << true;
    QTest::newRow("portrait page, portrait paper")
        << QSizeF(100, 200) << QPageLayout::Portrait << false;
    QTest::newRow("landscape page, landscape paper")
        << QSizeF(200, 100) << QPageLayout::Landscape << false;
    QTest::newRow("portrait page, landscape paper")
        << QSizeF(100, 200) << QPageLayout::Landscape << true;
}

// A page drawn in grey with a black mark at its top-left corner. Turned, it keeps its full size
// (it fits A4 either way) instead of shrinking across the sheet, and its top goes to the left.
void tst_DocumentOutput::pagesLieAsThePaperDoes()
{
    QFETCH(QSizeF, pageMm);
    QFETCH(QPageLayout::Orientation, paper);
    QFETCH(bool, turned);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm (poppler-utils, installed by tools/deps.sh) is not on the PATH");

    const QByteArray content
        = OfdTest::filledRectangle(1, QRectF(QPointF(0, 0), pageMm), "128 128 128")
        + OfdTest::filledRectangle(2, QRectF(0, 0, 20, 20), "0 0 0");
    const QString path = OfdTest::writeDocument(
        m_dir.filePath(QStringLiteral("page.ofd")),
        OfdTest::pagesDocument({ { pageMm, content } }, QStringLiteral("Printed")));
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    QVERIFY2(document, qPrintable(error));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(paper);
    printer.setFullPage(true);
    const QString pdf = m_dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(pdf);
    QVERIFY2(DocumentOutput::PrintPages(&printer, *document, 0, 0, &error), qPrintable(error));

    const QImage sheet = firstSheet(pdf, m_dir.path(), &error);
    QVERIFY2(!sheet.isNull(), qPrintable(error));
    const qreal pixelsPerMm = sheet.width() / (paper == QPageLayout::Portrait ? 210.0 : 297.0);
    const QRect page = inkBox(sheet);
    const QSizeF expected = (turned ? pageMm.transposed() : pageMm) * pixelsPerMm;
    QVERIFY2(qAbs(page.width() - expected.width()) <= 3
                 && qAbs(page.height() - expected.height()) <= 3,
             qPrintable(QStringLiteral("page drawn %1 x %2 px, expected %3 x %4")
                            .arg(page.width())
                            .arg(page.height())
                            .arg(expected.width())
                            .arg(expected.height())));
    // The mark: at the page's top-left corner, or, turned, at its bottom-left one.
    const QRect mark = inkBox(sheet, 60);
    QVERIFY(!mark.isEmpty());
    QVERIFY2(qAbs(mark.left() - page.left()) <= 2, "the mark is not on the page's left edge");
    if (turned)
        QVERIFY2(qAbs(mark.bottom() - page.bottom()) <= 2, "the page's top is not to the left");
    else
        QVERIFY2(qAbs(mark.top() - page.top()) <= 2, "the page's top is not at the top");
}

void tst_DocumentOutput::printReportsProgressAndStops()
{
    const QVector<OfdTest::BuiltPage> pages(
        4, { QSizeF(100, 100), OfdTest::filledRectangle(1, QRectF(10, 10, 80, 80)) });
    const QString path
        = OfdTest::writeDocument(m_dir.filePath(QStringLiteral("four.ofd")),
                                 OfdTest::pagesDocument(pages, QStringLiteral("Four")));
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    QVERIFY2(document, qPrintable(error));

    const auto printTo = [&](const QString &file, Ofd::CancelFlag *cancel, int stopAfter,
                             QVector<QPair<int, int>> *reports) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(file));
        error.clear();
        return DocumentOutput::PrintPages(&printer, *document, 1, 3, &error, cancel,
                                          [&](int done, int total) {
                                              reports->append({ done, total });
                                              if (done == stopAfter)
                                                  cancel->store(true);
                                          });
    };

    Ofd::CancelFlag cancel { false };
    QVector<QPair<int, int>> reports;
    QVERIFY2(printTo(QStringLiteral("all.pdf"), &cancel, -1, &reports), qPrintable(error));
    QCOMPARE(reports, (QVector<QPair<int, int>> { { 1, 3 }, { 2, 3 }, { 3, 3 } }));

    reports.clear();
    QVERIFY(!printTo(QStringLiteral("stopped.pdf"), &cancel, 1, &reports));
    QCOMPARE(reports, (QVector<QPair<int, int>> { { 1, 3 } }));
    QCOMPARE(error, QStringLiteral("cancelled"));
}

// A page that takes seconds to draw: while it prints, the status bar shows the print and the
// window's thread is free; Stop ends it at once, and the bar goes.
void tst_DocumentOutput::printJobLeavesTheWindowFreeAndStops()
{
    QString error;
    const auto document
        = Ofd::Document::openData(SlowTest::slowDocument(), QStringLiteral("slow.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    BackgroundJobs jobs(2);
    QStatusBar statusBar;
    statusBar.show();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(m_dir.filePath(QStringLiteral("slow.pdf")));

    auto *job = new PrintJob(&jobs, 1, document, std::move(printer), 0, 0, &statusBar);
    QSignalSpy finished(job, &PrintJob::finished);
    // Back at once: the page is drawn on a thread of the jobs, not on this one.
    QCOMPARE(jobs.pendingCount(), 1);
    QVERIFY(finished.isEmpty());
    auto *bar = statusBar.findChild<QProgressBar *>(QStringLiteral("printProgress"));
    auto *stop = statusBar.findChild<QToolButton *>(QStringLiteral("stopPrinting"));
    QVERIFY(bar && stop);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 1);

    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("cancelled"));
    // The drawing stops at the engine's next object; the job and the bar go.
    QTRY_COMPARE_WITH_TIMEOUT(jobs.pendingCount(), 0, 20000);
    QTRY_VERIFY(!statusBar.findChild<QProgressBar *>(QStringLiteral("printProgress")));
}

QTEST_MAIN(tst_DocumentOutput)
#include "tst_documentoutput.moc"
