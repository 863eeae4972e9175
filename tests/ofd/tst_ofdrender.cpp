// Rendering: every real sample page, the colours and places a person would check on them, and
// small documents written here for one drawing rule each.

#include "ofdbuilder.h"
#include "ofdsamples.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"
#include "ofd/render.h"

#include <QDir>
#include <QFile>
#include <QRawFont>
#include <QtTest>

#include <cmath>

using namespace OfdTest;

namespace {

// Judges rendering by reading pixels back at places computed from millimetres, not by comparing
// with stored pictures. A test opens a sample file or builds a one-page package in memory, hands
// the document to Ofd::renderPage at a known resolution, and then probes single points or counts
// ink and red inside boxes. Text is also checked through Ofd::pageText, whose character boxes must
// agree with the places written in the document. The built pages measure 100 x 50 mm, and at the
// shared resolution one millimetre is ten pixels, so the numbers in the XML translate directly
// into pixel positions.
bool isInk(QRgb c)
{
    // One darker channel is enough: yellow (255, 255, 0) is ink through its blue, while a faint
    // edge such as (240, 240, 240) still passes as paper.
    return qRed(c) < 235 || qGreen(c) < 235 || qBlue(c) < 235;
}

// Strict enough to leave out the brown-red of invoice lines, (156, 82, 35), whose red is below
// 170, and pale edge pixels such as (255, 128, 128), whose green and blue are too high.
bool isSealRed(QRgb c)
{
    return qRed(c) > 170 && qGreen(c) < 110 && qBlue(c) < 110;
}

// Pixels of image within rect (in pixels) for which test holds.
template<typename Test> int count(const QImage &image, const QRect &rect, Test test)
{
    int n = 0;
    // Clipping keeps the scan line access inside the image. A rectangle wholly outside it becomes
    // an empty one whose bottom is above its top, so the loops do not run and the count is 0.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Reading a line as QRgb holds for images with 32 bits per pixel; a format with another
        // pixel size would be misread here.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(line[x]) ? 1 : 0;
    }
    return n;
}

// QRect built from two corners includes both, hence the - 1 on the right and bottom: 10 to 20 mm
// at 10 pixels per mm becomes 100 to 199, which is 100 pixels. Edges are rounded one by one, so
// boxes that touch in millimetres neither overlap nor leave a gap.
QRect pixels(const QRectF &mm, qreal pxPerMm)
{
    return QRect(QPoint(qRound(mm.left() * pxPerMm), qRound(mm.top() * pxPerMm)),
                 QPoint(qRound(mm.right() * pxPerMm) - 1, qRound(mm.bottom() * pxPerMm) - 1));
}

// Compares channel by channel, so a tolerance of 3 allows 3 in red, green and blue at once. Alpha
// is not looked at.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Returns null when the bytes do not open and logs the reason as a warning, so a caller's bare
// QVERIFY(document) still leaves the cause in the output.
std::shared_ptr<const Ofd::Document> openBytes(const QByteArray &bytes)
{
    QString error;
    auto document = Ofd::Document::openData(bytes, QStringLiteral("test.ofd"), &error);
    if (!document)
        qWarning("%s", qPrintable(error));
    return document;
}

// These two belong together and must change together: 254 / 25.4 = 10. Tests that render at Dpi
// find their pixels with PxPerMm.
const qreal PxPerMm = 10; // 254 dpi
const qreal Dpi = 254;

} // namespace

// Qt Test calls a slot ending in _data first to fill the rows, then runs the slot of the same name
// once per row. No members are shared, so each test opens its own document.
class TestOfdRender : public QObject
{
    Q_OBJECT

private slots:
    void everySamplePageRenders_data();
    void everySamplePageRenders();
    void pixelSizeFromBoxAndDpi_data();
    void pixelSizeFromBoxAndDpi();
    void tableLineColour_data();
    void tableLineColour();
    void sealRedInsideItsStampBox_data();
    void sealRedInsideItsStampBox();
    void sealDocumentsNestOnlyToTheirBound();
    void sampleTextWhereTheDocumentPutsIt();
    void drawingRules_data();
    void drawingRules();
    void arcsFollowTheCircle();
    void dashesAlternate();
    void clipByAnyShape();
    void truncatedImageDrawnAsFarAsItGoes();
    void imageFormats_data();
    void imageFormats();
    void imageCacheKeepsToItsBudget_data();
    void imageCacheKeepsToItsBudget();
    void clipByText();
    void glyphPositionsFromDeltas_data();
    void glyphPositionsFromDeltas();
    void glyphIndicesOfAnEmbeddedFont();
    void limitsGiveAnErrorNotACrash();
};

// The rows come from the table that lies beside the samples, so a sample listed there is tested
// without a change here.
void TestOfdRender::everySamplePageRenders_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pages");
    QFile sources(ofdSample(QStringLiteral("SOURCES.tsv")));
    QVERIFY2(sources.open(QIODevice::ReadOnly), qPrintable(sources.fileName()));
    const QList<QByteArray> lines = sources.readAll().split('\n');
    int rows = 0;
    // mid(1) skips the heading line.
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> fields = line.split('\t');
        // The split leaves an empty piece after a final newline; it and other short lines are
        // passed over so that fields[4] exists below.
        if (fields.size() < 5)
            continue;
        // The first column is the file name and the fifth the number of pages the document must
        // report.
        QTest::newRow(fields[0].constData()) << QString::fromUtf8(fields[0]) << fields[4].toInt();
        ++rows;
    }
    // Without this floor, a table that lost its rows or changed its separator would leave nothing
    // to test and still look like a success.
    QVERIFY(rows >= 10);
}

void TestOfdRender::everySamplePageRenders()
{
    QFETCH(QString, file);
    QFETCH(int, pages);
    QString error;
    const auto document = Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    QCOMPARE(document->pageCount(), pages);
    for (int p = 0; p < pages; ++p) {
        // Opening the document is not taken as proof that its pages could be read, so each page's
        // own error is asked for as well.
        QVERIFY2(document->pageError(p).isEmpty(), qPrintable(document->pageError(p)));
        // 40 dpi is about 1.6 pixels per mm, or 331 x 468 for an A4 page: coarse, but enough to
        // tell a written page from a blank one.
        const QImage image = Ofd::renderPage(*document, p, 40, &error);
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(error)));
        QVERIFY(!image.isNull());
        QVERIFY2(count(image, image.rect(), isInk) > 50,
                 qPrintable(QStringLiteral("page %1 is blank").arg(p + 1)));
    }
}

void TestOfdRender::pixelSizeFromBoxAndDpi_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("file");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("size");
    // 210 x 140 mm: 793.7 x 529.1 pixels at 96 dpi, rounded up.
    QTest::newRow("invoice 96") << "01-invoice-vat-zhejiang-2020.ofd" << 96.0 << QSize(794, 530);
    // 210 mm is 1240.2 pixels at 150 dpi and 140 mm is 826.8, so the width shows rounding up where
    // rounding to nearest would give 1240.
    QTest::newRow("invoice 150") << "01-invoice-vat-zhejiang-2020.ofd" << 150.0 << QSize(1241, 827);
    // The document says A4 portrait; the page's own box, 406.4 x 228.6 mm, wins.
    QTest::newRow("page's own box")
        << "26-nonstd-resource-path-gif.ofd" << 72.0 << QSize(1152, 648);
}

void TestOfdRender::pixelSizeFromBoxAndDpi()
{
    QFETCH(QString, file);
    QFETCH(qreal, dpi);
    QFETCH(QSize, size);
    QString error;
    const auto document = Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    // The 72 dpi row comes out even: 406.4 mm is 16 inches, and 16 * 72 = 1152. Rounding up must
    // not turn floating-point noise into an extra pixel there.
    QCOMPARE(Ofd::renderPage(*document, 0, dpi, &error).size(), size);
}

void TestOfdRender::tableLineColour_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("file");
    QTest::addColumn<QPointF>("pointMm"); // on a horizontal table line
    QTest::addColumn<QColor>("colour");
    QTest::newRow("own colour") << "06-invoice-drawparam-5pages.ofd" << QPointF(100, 30)
                                << QColor(156, 82, 35);
    // Same colour as the row above, but here it is set for the layer and not on the line itself.
    QTest::newRow("layer draw parameter")
        << "01-invoice-vat-zhejiang-2020.ofd" << QPointF(100, 30) << QColor(156, 82, 35);
    // The layer's parameter has only a fill; the stroke comes from the one it is relative to.
    QTest::newRow("relative draw parameter")
        << "02-invoice-digital-vat-special-2024.ofd" << QPointF(100, 30) << QColor(128, 0, 0);
}

void TestOfdRender::tableLineColour()
{
    QFETCH(QString, file);
    QFETCH(QPointF, pointMm);
    QFETCH(QColor, colour);
    QString error;
    const auto document = Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    const QImage image = Ofd::renderPage(*document, 0, 300, &error);
    // At 300 dpi this is about 11.8 pixels per mm, so a line at 30 mm is looked for in rows 350 to
    // 359. The window allows for a line that falls between pixel rows.
    const qreal pxPerMm = 300 / 25.4;
    // The darkest pixel of the column across the line is the line's own colour.
    const int x = qRound(pointMm.x() * pxPerMm);
    // Starting from white means that a missing line leaves white here, and the comparison below
    // fails.
    QColor darkest(Qt::white);
    for (int y = qRound((pointMm.y() - 0.4) * pxPerMm); y <= qRound((pointMm.y() + 0.4) * pxPerMm);
         ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.lightness() < darkest.lightness())
            darkest = c;
    }
    // A thin line may share its pixels with the paper, which lightens even the darkest one; the
    // tolerance of 25 per channel allows for that.
    QVERIFY2(near(darkest, colour, 25), qPrintable(darkest.name() + " vs " + colour.name()));
    // And the paper above the line stays white.
    QCOMPARE(image.pixelColor(x, qRound((pointMm.y() - 1.5) * pxPerMm)), QColor(Qt::white));
}

void TestOfdRender::sealRedInsideItsStampBox_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("boxMm");
    QTest::newRow("invoice, picture seal")
        << "01-invoice-vat-zhejiang-2020.ofd" << 0 << QRectF(90, 8, 30, 20);
    QTest::newRow("invoice list") << "03-invoice-list-5pages.ofd" << 0 << QRectF(90, 8, 30, 20);
    QTest::newRow("certificate") << "12-gov-cert-2pages-11fonts.ofd" << 0
                                 << QRectF(87, 140, 45, 45);
    // Pages count from 0 here, so 1 is the second page.
    QTest::newRow("second page") << "22-gov-notice-pngseal.ofd" << 1 << QRectF(122.94, 37, 33, 33);
    QTest::newRow("GIF document") << "26-nonstd-resource-path-gif.ofd" << 0
                                  << QRectF(248.25, 117.19, 39.9, 39.9);
}

void TestOfdRender::sealRedInsideItsStampBox()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(QRectF, boxMm);
    QString error;
    const auto document = Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    // Checked first so that a failure to find the signature is not mistaken for a failure to draw
    // the seal.
    QVERIFY(document->hasSignatures());
    const qreal pxPerMm = 100 / 25.4;
    const QImage image = Ofd::renderPage(*document, page, 100, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The box must use the same resolution as renderPage above it, here 100 dpi and not the shared
    // Dpi.
    const QRect box = pixels(boxMm, pxPerMm);
    const int inside = count(image, box, isSealRed);
    const int all = count(image, image.rect(), isSealRed);
    // A seal is mostly a ring and characters with paper between them, so a thirtieth of the box is
    // asked for. A 30 x 20 mm box is 118 x 79 pixels here, which makes the least count 311.
    QVERIFY2(inside > box.width() * box.height() / 30,
             qPrintable(QStringLiteral("%1 red pixels in the box").arg(inside)));
    // The bound is relative because a page may hold some red of its own: with 1000 red pixels in
    // the box, fewer than 100 may lie elsewhere. The check above has already ruled out an empty
    // box.
    QVERIFY2(all - inside < inside / 10,
             qPrintable(QStringLiteral("%1 red pixels outside the box").arg(all - inside)));
}

void TestOfdRender::sealDocumentsNestOnlyToTheirBound()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    // The invoice's seal is itself a document; with no nesting allowed it is left out, and the
    // page still renders without error.
    const QString file = ofdSample(QStringLiteral("01-invoice-vat-zhejiang-2020.ofd"));
    const QRect box = pixels(QRectF(90, 8, 30, 20), 100 / 25.4);
    // The second pass is the control: with one level allowed, the same box must fill with red,
    // which shows that the first pass looked in the right place.
    for (int depth : { 0, 1 }) {
        // Fresh limits each time, so the depth is the one setting that differs between the passes.
        Ofd::Limits limits;
        limits.maxSealDepth = depth;
        QString error;
        const auto document = Ofd::Document::open(file, &error, limits);
        QVERIFY2(document, qPrintable(error));
        const QImage image = Ofd::renderPage(*document, 0, 100, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const int red = count(image, box, isSealRed);
        if (depth == 0) // a few edge pixels of the title, which is brown-red
            QVERIFY2(red < 20, qPrintable(QString::number(red)));
        else
            QVERIFY(red > box.width() * box.height() / 30);
    }
}

void TestOfdRender::sampleTextWhereTheDocumentPutsIt()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QString error;
    const auto document = Ofd::Document::open(
        ofdSample(QStringLiteral("01-invoice-vat-zhejiang-2020.ofd")), &error);
    QVERIFY2(document, qPrintable(error));
    // The runs carry page coordinates in millimetres, so they can be compared with the numbers in
    // the document without going through pixels.
    const QVector<Ofd::TextRun> runs = Ofd::pageText(*document, 0);
    // The whole string must match, so a title broken into several runs would not be found.
    const auto title = std::find_if(runs.begin(), runs.end(), [](const Ofd::TextRun &r) {
        return r.text == QStringLiteral("浙江增值税电子普通发票");
    });
    QVERIFY(title != runs.end());
    // Boundary 69 7, X 0, DeltaX "g 10 6.5297": the tenth gap ends at 69 + 9 * 6.5297.
    QCOMPARE(title->charBoxesMm.size(), 11);
    // X is 0, so the first character starts at the left edge of the boundary, 69 mm.
    QVERIFY(qAbs(title->charBoxesMm.first().left() - 69) < 0.01);
    // Eleven characters have ten gaps between them, so the last one starts at 69 + 65.297 =
    // 134.297 mm. An error in reading the repeated delta would add up to its largest here.
    QVERIFY(qAbs(title->charBoxesMm.last().left() - (69 + 10 * 6.5297)) < 0.01);
    // The template's labels are text too.
    QVERIFY(std::any_of(runs.begin(), runs.end(), [](const Ofd::TextRun &r) {
        return r.text.contains(QStringLiteral("纳税人识别号"));
    }));
    // The text appears on the page: ink under the title's box.
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    // Rendering at Dpi is what makes PxPerMm the right scale for the title's box. It ties the two
    // paths together: the place that pageText reports must be where renderPage draws.
    QVERIFY(count(image, pixels(title->boxMm, PxPerMm), isInk) > 500);
}

// A row describes its result as one rectangle of even colour, with an optional hole, on an
// otherwise empty page. drawingRules() checks the whole page against that, so a new row must not
// leave ink anywhere else.
void TestOfdRender::drawingRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<QRectF>("inkMm"); // filled entirely with colour; outside it only paper
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QRectF>("holeMm"); // paper inside inkMm, when not empty

    // A 10 mm square in the object's own coordinates; the final C closes the figure. Rows place it
    // with Boundary and CTM.
    const QByteArray square = "<ofd:AbbreviatedData>M 0 0 L 10 0 L 10 10 L 0 10 C"
                              "</ofd:AbbreviatedData>";
    QTest::newRow("fill at its boundary")
        << "<ofd:PathObject ID=\"20\" Boundary=\"10 10 10 10\" Fill=\"true\" Stroke=\"false\">"
           "<ofd:FillColor Value=\"0 0 255\"/>"
            + square + "</ofd:PathObject>"
        << QByteArray() << QRectF(10, 10, 10, 10) << QColor(Qt::blue) << QRectF();
    // The matrix is applied first, then the boundary's origin is added: x runs from 0 * 2 + 30 + 5
    // = 35 to 10 * 2 + 30 + 5 = 55, and y from 0 * 1.5 + 5 + 5 = 10 to 10 * 1.5 + 5 + 5 = 25.
    QTest::newRow("CTM scales and moves")
        << "<ofd:PathObject ID=\"20\" Boundary=\"5 5 90 40\" CTM=\"2 0 0 1.5 30 5\" "
           "Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"0 128 0\"/>"
            + square + "</ofd:PathObject>"
        << QByteArray() << QRectF(35, 10, 20, 15) << QColor(0, 128, 0) << QRectF();
    // The object alone would paint the whole page, so whatever paper remains is due to the clip.
    // The clip path's boundary counts from the object's origin, which is the page's here.
    QTest::newRow("clip keeps its area only")
        << QByteArray(
               "<ofd:PathObject ID=\"20\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
               "<ofd:FillColor Value=\"255 0 0\"/><ofd:Clips><ofd:Clip><ofd:Area>"
               "<ofd:Path Boundary=\"40 10 20 20\" Fill=\"true\"><ofd:AbbreviatedData>"
               "M 0 0 L 20 0 L 20 20 L 0 20 C</ofd:AbbreviatedData></ofd:Path></ofd:Area>"
               "</ofd:Clip></ofd:Clips><ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C"
               "</ofd:AbbreviatedData></ofd:PathObject>")
        << QByteArray() << QRectF(40, 10, 20, 20) << QColor(Qt::red) << QRectF();
    // Both squares run in the same direction, so the nonzero rule would fill the inner one as
    // well; a hole appears under even-odd alone. Its place is 10 mm from the boundary plus 10 mm
    // in the path, hence 20.
    QTest::newRow("even-odd leaves a hole")
        << QByteArray(
               "<ofd:PathObject ID=\"20\" Boundary=\"10 10 30 30\" Fill=\"true\" Stroke=\"false\" "
               "Rule=\"Even-Odd\"><ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>"
               "M 0 0 L 30 0 L 30 30 L 0 30 C M 10 10 L 20 10 L 20 20 L 10 20 C"
               "</ofd:AbbreviatedData></ofd:PathObject>")
        << QByteArray() << QRectF(10, 10, 30, 30) << QColor(Qt::black) << QRectF(20, 20, 10, 10);
    // Solid magenta and yellow as printed on coated paper (FOGRA39: L* 47 a* 68 b* 48), on
    // screen relative to the paper with black compensated: a red less pure than sRGB's.
    QTest::newRow("CMYK colour space")
        << "<ofd:PathObject ID=\"20\" Boundary=\"10 10 10 10\" Fill=\"true\" Stroke=\"false\">"
           "<ofd:FillColor Value=\"0 255 255 0\" ColorSpace=\"2\"/>"
            + square + "</ofd:PathObject>"
        << QByteArray() << QRectF(10, 10, 10, 10) << QColor(227, 9, 25) << QRectF();
    // Black at 128 of 255 over white paper leaves 255 - 128 = 127 in each channel.
    QTest::newRow("object alpha")
        << "<ofd:PathObject ID=\"20\" Boundary=\"10 10 10 10\" Fill=\"true\" Stroke=\"false\" "
           "Alpha=\"128\"><ofd:FillColor Value=\"0 0 0\"/>"
            + square + "</ofd:PathObject>"
        << QByteArray() << QRectF(10, 10, 10, 10) << QColor(127, 127, 127) << QRectF();
    // Parameter 41 gives just a line width, so the fill has to be fetched from parameter 40
    // through Relative. The object also sits inside a page block, which must not hide it.
    QTest::newRow("inherited draw parameter")
        << "<ofd:PageBlock ID=\"21\"><ofd:PathObject ID=\"20\" Boundary=\"10 10 10 10\" "
           "Fill=\"true\" Stroke=\"false\" DrawParam=\"41\">"
            + square + "</ofd:PathObject></ofd:PageBlock>"
        << QByteArray("<ofd:DrawParams><ofd:DrawParam ID=\"40\"><ofd:FillColor "
                      "Value=\"255 0 255\"/></ofd:DrawParam><ofd:DrawParam ID=\"41\" "
                      "Relative=\"40\" LineWidth=\"1\"/></ofd:DrawParams>")
        << QRectF(10, 10, 10, 10) << QColor(255, 0, 255) << QRectF();
    // The unit is 10 mm wide and its matrix doubles it, so it fills the 20 mm boundary at (50,
    // 20).
    QTest::newRow("composite object")
        << QByteArray("<ofd:CompositeObject ID=\"20\" Boundary=\"50 20 20 20\" "
                      "CTM=\"2 0 0 2 0 0\" ResourceID=\"50\"/>")
        << QByteArray("<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID=\"50\" "
                      "Width=\"10\" Height=\"10\"><ofd:Content><ofd:PathObject ID=\"51\" "
                      "Boundary=\"0 0 10 10\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor "
                      "Value=\"0 0 255\"/>"
                      + square
                      + "</ofd:PathObject></ofd:Content>"
                        "</ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>")
        << QRectF(50, 20, 20, 20) << QColor(Qt::blue) << QRectF();
    // The line lies at 10 + 5 = 15 mm and its width spreads evenly to both sides, so the ink goes
    // from 14 to 16 mm.
    QTest::newRow("stroke with its width")
        << QByteArray("<ofd:PathObject ID=\"20\" Boundary=\"10 10 80 10\" LineWidth=\"2\">"
                      "<ofd:StrokeColor Value=\"0 0 255\"/><ofd:AbbreviatedData>M 0 5 L 80 5"
                      "</ofd:AbbreviatedData></ofd:PathObject>")
        << QByteArray() << QRectF(10, 14, 80, 2) << QColor(Qt::blue) << QRectF();
}

void TestOfdRender::drawingRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, resources);
    QFETCH(QRectF, inkMm);
    QFETCH(QColor, colour);
    QFETCH(QRectF, holeMm);
    const auto document = openBytes(onePageDocument(content, resources));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // 100 x 50 mm at ten pixels per mm. The coordinates below depend on this size.
    QCOMPARE(image.size(), QSize(1000, 500));
    // One pixel of anti-aliasing on each edge is left out of both checks.
    const QRect ink = pixels(inkMm, PxPerMm);
    const QRect hole = holeMm.isEmpty() ? QRect() : pixels(holeMm, PxPerMm);
    // For ink in pixels 100 to 199, inner is 101 to 198 and outer is 99 to 200. Pixels in the ring
    // between them meet no condition below and are not judged.
    const QRect inner = ink.adjusted(1, 1, -1, -1);
    const QRect outer = ink.adjusted(-1, -1, 1, 1);
    // Errors are counted over the whole page and compared at the end, so a failure shows how many
    // pixels are wrong and not just the first.
    int wrongInside = 0, inkOutside = 0, inkInHole = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const QPoint p(x, y);
            // The hole has to be asked about before inner, because it lies inside it; otherwise
            // its paper would count as wrongly coloured ink.
            if (!hole.isNull() && hole.adjusted(1, 1, -1, -1).contains(p)) {
                inkInHole += isInk(c);
            } else if (!hole.isNull() && hole.adjusted(-1, -1, 1, 1).contains(p)) {
                // The blurred rim of the hole is neither surely ink nor surely paper.
                continue;
            } else if (inner.contains(p)) {
                wrongInside += !near(QColor(c), colour, 3);
            } else if (!outer.contains(p)) {
                // Elsewhere isInk() decides, so a pixel slightly off white is still accepted as
                // paper.
                inkOutside += isInk(c);
            }
        }
    }
    QCOMPARE(wrongInside, 0);
    QCOMPARE(inkOutside, 0);
    QCOMPARE(inkInHole, 0);
}

void TestOfdRender::arcsFollowTheCircle()
{
    // Two half-circle arcs of radius 10 around (40, 25); the second one sweeps back.
    const auto document = openBytes(onePageDocument(
        "<ofd:PathObject ID=\"20\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
        "<ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>"
        "M 30 25 A 10 10 0 1 1 50 25 A 10 10 0 1 1 30 25 C</ofd:AbbreviatedData>"
        "</ofd:PathObject>"));
    QVERIFY(document);
    const QImage image = Ofd::renderPage(*document, 0, Dpi);
    // Steps of 15 degrees give 24 directions, which cover both arcs and the points where they
    // join.
    for (int degrees = 0; degrees < 360; degrees += 15) {
        const qreal a = qDegreesToRadians(qreal(degrees));
        // Looks at the pixel at distance r from the centre. 9.5 and 10.5 mm are five pixels to
        // either side of the edge, so smoothing does not matter, while a flattened or displaced
        // arc would show.
        const auto at = [&](qreal r) {
            return image.pixelColor(qRound((40 + r * std::cos(a)) * PxPerMm),
                                    qRound((25 + r * std::sin(a)) * PxPerMm));
        };
        QCOMPARE(at(9.5), QColor(Qt::black));
        QCOMPARE(at(10.5), QColor(Qt::white));
    }
}

void TestOfdRender::dashesAlternate()
{
    // 10 mm dashes and gaps along y = 25 from x = 10; a single value means dash and gap alike.
    for (const QByteArray &pattern : { QByteArray("10 10"), QByteArray("10") }) {
        const auto document = openBytes(onePageDocument(
            "<ofd:PathObject ID=\"20\" Boundary=\"10 20 80 10\" LineWidth=\"2\" "
            "DashPattern=\""
            + pattern
            + "\"><ofd:StrokeColor Value=\"0 0 255\"/><ofd:AbbreviatedData>M 0 5 L 80 5"
              "</ofd:AbbreviatedData></ofd:PathObject>"));
        QVERIFY(document);
        const QImage image = Ofd::renderPage(*document, 0, Dpi);
        // The probes at 15, 25 and so on up to 85 mm hit the middle of each dash and gap, far from
        // their ends.
        for (int x = 15; x < 90; x += 10) {
            // Integer division numbers the pieces from the start of the line: 15 gives 0, a dash,
            // and 25 gives 1, a gap.
            const bool dash = ((x - 10) / 10) % 2 == 0;
            QCOMPARE(image.pixelColor(x * PxPerMm, 25 * PxPerMm),
                     dash ? QColor(Qt::blue) : QColor(Qt::white));
        }
    }
    // A dash pattern that would make billions of dashes is drawn solid, and drawn at all.
    const auto document = openBytes(onePageDocument(
        "<ofd:PathObject ID=\"20\" Boundary=\"0 0 100 50\" LineWidth=\"1\" "
        "DashPattern=\"0.0001 0.0001\"><ofd:StrokeColor Value=\"0 0 255\"/>"
        "<ofd:AbbreviatedData>M -100000 25 L 100000 25</ofd:AbbreviatedData></ofd:PathObject>"));
    QVERIFY(document);
    const QImage image = Ofd::renderPage(*document, 0, Dpi);
    // The line is 200000 mm long and one dash with its gap takes 0.0002 mm, which would make a
    // thousand million dashes. The probe is the middle of the page, where the solid line passes.
    QCOMPARE(image.pixelColor(50 * PxPerMm, 25 * PxPerMm), QColor(Qt::blue));
}

void TestOfdRender::clipByAnyShape()
{
    // The page filled red through a triangle (0,0) (40,0) (0,40) whose area has its own CTM,
    // scaling a 20 mm triangle by two; two clips intersect, the second one a rectangle.
    const auto document = openBytes(onePageDocument(
        "<ofd:PathObject ID=\"20\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
        "<ofd:FillColor Value=\"255 0 0\"/><ofd:Clips><ofd:Clip><ofd:Area CTM=\"2 0 0 2 0 0\">"
        "<ofd:Path Boundary=\"0 0 20 20\"><ofd:AbbreviatedData>M 0 0 L 20 0 L 0 20 C"
        "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip><ofd:Clip><ofd:Area>"
        "<ofd:Path Boundary=\"0 0 100 50\"><ofd:AbbreviatedData>M 0 0 L 100 0 L 100 10 L 0 10 C"
        "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>"
        "<ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C</ofd:AbbreviatedData>"
        "</ofd:PathObject>"));
    QVERIFY(document);
    const QImage image = Ofd::renderPage(*document, 0, Dpi);
    const auto at = [&](qreal x, qreal y) { return image.pixelColor(x * PxPerMm, y * PxPerMm); };
    QCOMPARE(at(5, 5), QColor(Qt::red));
    // This point tells whether the area's matrix is used: 28 + 5 = 33 is inside the doubled
    // triangle, whose slanted edge is x + y = 40, but outside the plain one, whose edge is x + y =
    // 20.
    QCOMPARE(at(28, 5), QColor(Qt::red));
    QCOMPARE(at(38, 5), QColor(Qt::white)); // right of the triangle's edge
    QCOMPARE(at(5, 15), QColor(Qt::white)); // inside the triangle, below the rectangle
    // Inside the rectangle but outside the triangle: if the clips were united and not intersected,
    // this would be red.
    QCOMPARE(at(60, 5), QColor(Qt::white));
}

void TestOfdRender::truncatedImageDrawnAsFarAsItGoes()
{
    // A blue JPEG cut after 60 % of its bytes: the rows that arrived are drawn, the page has no
    // error, and nothing is drawn outside the image's box.
    QImage blue(200, 200, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(blue.save(&buffer, "JPEG", 90));
    auto parts = onePageParts("<ofd:ImageObject ID=\"20\" Boundary=\"10 10 40 40\" "
                              "CTM=\"40 0 0 40 0 0\" ResourceID=\"30\"/>",
                              "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\" "
                              "Format=\"JPEG\"><ofd:MediaFile>cut.jpg</ofd:MediaFile>"
                              "</ofd:MultiMedia></ofd:MultiMedias>");
    // Multiplying before dividing keeps the integer arithmetic from losing the fraction, since 6 /
    // 10 alone would be 0.
    parts.insert(QStringLiteral("Doc_0/Res/cut.jpg"), jpeg.left(jpeg.size() * 6 / 10));
    const auto document = openBytes(zipPackage(parts));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // 2 mm below the image's upper edge. The file stores its rows from the top, so these are among
    // those that survive the cut.
    const QColor top = image.pixelColor(30 * PxPerMm, 12 * PxPerMm);
    // JPEG does not keep colours exactly, so clearly blue is asked for and not pure blue.
    QVERIFY2(top.blue() > 200 && top.red() < 50, qPrintable(top.name()));
    QCOMPARE(image.pixelColor(70 * PxPerMm, 30 * PxPerMm), QColor(Qt::white));
}

void TestOfdRender::imageFormats_data()
{
    // The name serves three times: as Qt's writer format, in lower case as the file's extension,
    // and as the Format attribute in the document.
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("drawn");
    for (const char *format : { "PNG", "JPEG", "BMP", "GIF", "TIFF" })
        QTest::newRow(format) << QByteArray(format) << true;
    // Qt reads these too, but no document's image may be one.
    for (const char *format : { "PPM", "XPM" })
        QTest::newRow(format) << QByteArray(format) << false;
}

// Each image format a document may carry is drawn in its box (the readers come from Qt and
// its image-format plugins); other formats Qt reads are not.
void TestOfdRender::imageFormats()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, drawn);
    QImage blue(64, 64, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // This branch sets the bytes directly and leaves the buffer unused; the other branch writes
    // through it.
    if (format == "GIF") {
        // Qt reads GIF but does not write it: one blue pixel, written by hand.
        data = QByteArray::fromHex("474946383961010001008000000000ff0000002c000000000100010000"
                                   "02024401003b");
    } else {
        QVERIFY2(blue.save(&buffer, format.constData()), format.constData());
    }
    // A row for GIF stores its image as picture.gif, and the media entry below names the same
    // file.
    const QByteArray file = "picture." + format.toLower();
    auto parts = onePageParts("<ofd:ImageObject ID=\"20\" Boundary=\"10 10 40 40\" "
                              "CTM=\"40 0 0 40 0 0\" ResourceID=\"30\"/>",
                              "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\" "
                              "Format=\""
                                  + format + "\"><ofd:MediaFile>" + file
                                  + "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
    parts.insert(QStringLiteral("Doc_0/Res/") + QString::fromLatin1(file), data);
    const auto document = openBytes(zipPackage(parts));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    // Holds for both kinds of row: a format that is not accepted leaves the picture out without
    // making the page an error.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The centre of the box. The matrix stretches the image to 40 mm whatever its pixel size, so a
    // single GIF pixel covers this point as well as a 64 x 64 picture does.
    const QColor inside = image.pixelColor(30 * PxPerMm, 30 * PxPerMm);
    if (drawn)
        QVERIFY2(inside.blue() > 200 && inside.red() < 50, qPrintable(inside.name()));
    else
        QCOMPARE(inside, QColor(Qt::white));
    QCOMPARE(image.pixelColor(70 * PxPerMm, 30 * PxPerMm), QColor(Qt::white));
}

void TestOfdRender::imageCacheKeepsToItsBudget_data()
{
    // Two images of 64 x 64 pixels, 16 KiB each once decoded.
    QTest::addColumn<qint64>("budget");
    // The number of decoded images the cache must hold after a page that draws both.
    QTest::addColumn<int>("kept");
    QTest::newRow("both fit") << qint64(1 << 20) << 2;
    // 16 KiB fits into 20 KiB, but a second image would make 32.
    QTest::newRow("one fits") << qint64(20 << 10) << 1;
    // With 8 KiB even one image is too large, so nothing may stay; the page must still be drawn.
    QTest::newRow("each larger than the budget") << qint64(8 << 10) << 0;
}

// Decoded images beyond the document's budget are dropped, least recently used first, and
// decoded again when a page needs them; the pages look the same either way.
void TestOfdRender::imageCacheKeepsToItsBudget()
{
    QFETCH(qint64, budget);
    QFETCH(int, kept);
    QByteArray objects;
    QByteArray media;
    QMap<QString, QByteArray> files;
    const QColor colours[] = { Qt::red, Qt::blue };
    // Image i has object ID 2i and resource ID 3i as digits, so 20 and 21 refer to 30 and 31. The
    // boxes start at 10 and 60 mm and are 30 mm wide, which leaves paper between them.
    for (int i = 0; i < 2; ++i) {
        QImage square(64, 64, QImage::Format_RGB32);
        square.fill(colours[i]);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(square.save(&buffer, "PNG"));
        files.insert(QStringLiteral("Doc_0/Res/p%1.png").arg(i), png);
        const QByteArray n = QByteArray::number(i);
        objects += "<ofd:ImageObject ID=\"2" + n + "\" Boundary=\""
            + QByteArray::number(10 + 50 * i) + " 10 30 30\" CTM=\"30 0 0 30 0 0\" ResourceID=\"3"
            + n + "\"/>";
        media += "<ofd:MultiMedia ID=\"3" + n + "\" Type=\"Image\" Format=\"PNG\"><ofd:MediaFile>p"
            + n + ".png</ofd:MediaFile></ofd:MultiMedia>";
    }
    auto parts = onePageParts(objects, "<ofd:MultiMedias>" + media + "</ofd:MultiMedias>");
    // Adds the two pictures to the package; their names are the p0.png and p1.png that the media
    // entries refer to.
    parts.insert(files);
    Ofd::Limits limits;
    limits.imageCacheBytes = budget;
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("i.ofd"), &error, limits);
    QVERIFY2(document, qPrintable(error));
    QImage first;
    // The first pass starts with an empty cache. The later ones find the images there or have to
    // decode them again, depending on the budget.
    for (int pass = 0; pass < 3; ++pass) {
        const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(image.pixelColor((25 + 50 * i) * PxPerMm, 25 * PxPerMm), colours[i]);
        // 50 mm lies between the boxes, which end at 40 and start again at 60.
        QCOMPARE(image.pixelColor(50 * PxPerMm, 25 * PxPerMm), QColor(Qt::white));
        // The first picture is the reference, so a difference between a cached and a newly decoded
        // image would show in a later pass.
        if (pass == 0)
            first = image;
        else
            QCOMPARE(image, first);
        // Goes past the public interface to the document's own cache, since the drawn page cannot
        // show what was kept.
        const Ofd::ImageCache &cache = document->data().images;
        QCOMPARE(cache.count(), kept);
        // Four bytes per pixel: one image kept is 64 * 64 * 4 = 16384 bytes. Count and bytes must
        // agree after each pass, or the accounting drifts as images come and go.
        QCOMPARE(cache.bytes(), qint64(kept) * 64 * 64 * 4);
        QVERIFY(cache.bytes() <= budget);
    }
}

void TestOfdRender::clipByText()
{
    // The page filled red through the outline of a 40 mm "I" whose origin is at (10, 45):
    // red only where the letter is.
    const auto document = openBytes(onePageDocument(
        "<ofd:PathObject ID=\"20\" Boundary=\"0 0 100 50\" Fill=\"true\" Stroke=\"false\">"
        "<ofd:FillColor Value=\"255 0 0\"/><ofd:Clips><ofd:Clip><ofd:Area>"
        "<ofd:Text Boundary=\"10 10 30 40\" Font=\"1\" Size=\"40\"><ofd:TextCode X=\"0\" "
        "Y=\"35\">I</ofd:TextCode></ofd:Text></ofd:Area></ofd:Clip></ofd:Clips>"
        "<ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C</ofd:AbbreviatedData>"
        "</ofd:PathObject>"));
    QVERIFY(document);
    const QImage image = Ofd::renderPage(*document, 0, Dpi);
    // Looser than isSealRed() in green and blue but stricter in red, so faint edge pixels of the
    // letter are left out.
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 100; };
    // The baseline is at 10 + 35 = 45 mm, so the box from 15 to 46 mm leaves room for the letter
    // above it and a millimetre below.
    const QRect letter = pixels(QRectF(10, 15, 16, 31), PxPerMm);
    QVERIFY(count(image, letter, red) > 3000);
    // Equal counts mean that no red lies outside the letter's box.
    QCOMPARE(count(image, image.rect(), red), count(image, letter, red));
    // The box is 160 x 310 pixels. Less than half may be red, which fails if the clip used the
    // text's rectangle and not the outline of the glyph.
    QVERIFY(count(image, letter, red) < letter.width() * letter.height() / 2);
}

void TestOfdRender::glyphPositionsFromDeltas_data()
{
    QTest::addColumn<QByteArray>("textCode");
    QTest::addColumn<QVector<QPointF>>("originsMm"); // page coordinates of each character
    // "g 3 15 5" stands for 15 15 15 5, four steps for five characters: from 10 the origins go to
    // 25, 40, 55 and 60.
    QTest::newRow("g compression")
        << QByteArray("<ofd:TextCode X=\"0\" Y=\"10\" DeltaX=\"g 3 15 5\">IIIII</ofd:TextCode>")
        << QVector<QPointF> { { 10, 30 }, { 25, 30 }, { 40, 30 }, { 55, 30 }, { 60, 30 } };
    // X moves the first character to 10 + 2 = 12 mm; the deltas then lead to 42 and 49.
    QTest::newRow("plain deltas") << QByteArray(
        "<ofd:TextCode X=\"2\" Y=\"10\" DeltaX=\"30 7\">III</ofd:TextCode>")
                                  << QVector<QPointF> { { 12, 30 }, { 42, 30 }, { 49, 30 } };
    // Three characters need two steps and one is given, so 20 is used twice.
    QTest::newRow("missing deltas repeat the last")
        << QByteArray("<ofd:TextCode X=\"0\" Y=\"10\" DeltaX=\"20\">III</ofd:TextCode>")
        << QVector<QPointF> { { 10, 30 }, { 30, 30 }, { 50, 30 } };
    // The zero deltas in X hold the column, while Y goes from 20 + 5 = 25 in steps of 12.
    QTest::newRow("vertical deltas")
        << QByteArray("<ofd:TextCode X=\"0\" Y=\"5\" DeltaX=\"g 2 0\" DeltaY=\"g 2 12\">III"
                      "</ofd:TextCode>")
        << QVector<QPointF> { { 10, 25 }, { 10, 37 }, { 10, 49 } };
    // The second code starts from its own X, 10 + 40 = 50 mm, and not from where the first one
    // ended.
    QTest::newRow("two text codes")
        << QByteArray("<ofd:TextCode X=\"0\" Y=\"10\">I</ofd:TextCode>"
                      "<ofd:TextCode X=\"40\" Y=\"10\">I</ofd:TextCode>")
        << QVector<QPointF> { { 10, 30 }, { 50, 30 } };
}

void TestOfdRender::glyphPositionsFromDeltas()
{
    QFETCH(QByteArray, textCode);
    QFETCH(QVector<QPointF>, originsMm);
    // Boundary origin (10, 20); an I of 5 mm is a stem about 0.7 mm wide right of its origin.
    const auto document = openBytes(
        onePageDocument("<ofd:TextObject ID=\"20\" Boundary=\"10 20 90 30\" Font=\"1\" Size=\"5\">"
                        "<ofd:FillColor Value=\"0 0 0\"/>"
                        + textCode + "</ofd:TextObject>"));
    QVERIFY(document);
    const QVector<Ofd::TextRun> runs = Ofd::pageText(*document, 0);
    // One text object gives one run, even in the row where it has two text codes; their characters
    // follow each other in it.
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].charBoxesMm.size(), originsMm.size());
    for (int i = 0; i < originsMm.size(); ++i) {
        // The left edge of a character's box is its origin, not the edge of its ink.
        QVERIFY(qAbs(runs[0].charBoxesMm[i].left() - originsMm[i].x()) < 1e-6);
        // Y grows downwards, so the box reaches below the baseline to take in descenders.
        QVERIFY(runs[0].charBoxesMm[i].bottom() > originsMm[i].y());
    }
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int found = 0;
    for (const QPointF &o : originsMm) {
        // Ink just above the baseline right of the origin, none 2 mm to the left of it.
        QVERIFY2(count(image, pixels(QRectF(o.x(), o.y() - 3, 1.5, 2.5), PxPerMm), isInk) > 20,
                 qPrintable(QStringLiteral("no glyph at %1,%2").arg(o.x()).arg(o.y())));
        // The box ends half a millimetre short of the origin. The smallest step in the rows is 5
        // mm, so the stem of the character before does not reach into it.
        QCOMPARE(count(image, pixels(QRectF(o.x() - 2.5, o.y() - 3, 2, 2.5), PxPerMm), isInk), 0);
        ++found;
    }
    QCOMPARE(found, originsMm.size());
}

void TestOfdRender::glyphIndicesOfAnEmbeddedFont()
{
    // A font without a usable cmap is addressed by glyph index: "?" drawn with the glyph of
    // "H" must look like an H, not like the substitute's question mark.
    const QString fontPath
        = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    QFile fontFile(fontPath);
    // The glyph index and the comparison pictures need a real font file, so without it there is
    // nothing to compare and the test is skipped.
    if (!fontFile.open(QIODevice::ReadOnly))
        QSKIP("fonts-liberation2 is not installed");
    const QByteArray font = fontFile.readAll();
    // The pixel size is of no account here, since glyph indices do not depend on it.
    const QRawFont raw(font, 20);
    // value(0) gives 0 when the list is empty, and 0 is also the index of the missing glyph, so
    // the check below catches both cases.
    const quint32 h = raw.glyphIndexesForString(QStringLiteral("H")).value(0);
    QVERIFY(h > 0);
    const QByteArray resources = "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Unknown Sans\">"
                                 "<ofd:FontFile>font_3.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>";
    // Gives a null image if the package does not open. The font is put where the resource entry
    // looks for it, so all three pictures use the same embedded file and differ in the text object
    // alone.
    const auto render = [&](const QByteArray &object) {
        auto parts = onePageParts(object, resources);
        parts.insert(QStringLiteral("Doc_0/Res/font_3.ttf"), font);
        const auto document = openBytes(zipPackage(parts));
        return document ? Ofd::renderPage(*document, 0, 100) : QImage();
    };
    const QByteArray head = "<ofd:TextObject ID=\"20\" Boundary=\"10 10 50 30\" Font=\"3\" "
                            "Size=\"20\"><ofd:FillColor Value=\"0 0 0\"/>";
    // The transform replaces the glyph for one character from position 0, so the text says "?"
    // while the page must show the glyph with index h.
    const QImage byIndex = render(head
                                  + "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"1\" "
                                    "GlyphCount=\"1\"><ofd:Glyphs>"
                                  + QByteArray::number(h)
                                  + "</ofd:Glyphs></ofd:CGTransform><ofd:TextCode X=\"0\" "
                                    "Y=\"20\">?</ofd:TextCode></ofd:TextObject>");
    const QImage byCode = render(head
                                 + "<ofd:TextCode X=\"0\" Y=\"20\">H</ofd:TextCode>"
                                   "</ofd:TextObject>");
    // The control picture: "?" without a transform. If the transform were ignored, byIndex would
    // equal this one.
    const QImage question = render(head
                                   + "<ofd:TextCode X=\"0\" Y=\"20\">?</ofd:TextCode>"
                                     "</ofd:TextObject>");
    QVERIFY(!byIndex.isNull());
    // Two blank pages would also be equal, so ink is required before the pictures are compared.
    QVERIFY(count(byIndex, byIndex.rect(), isInk) > 100);
    QCOMPARE(byIndex, byCode);
    QVERIFY(byIndex != question);
}

void TestOfdRender::limitsGiveAnErrorNotACrash()
{
    QByteArray many;
    for (int i = 0; i < 50; ++i)
        many += "<ofd:PathObject ID=\"20\" Boundary=\"0 0 10 10\"><ofd:AbbreviatedData>"
                "M 0 0 L 10 10</ofd:AbbreviatedData></ofd:PathObject>";
    Ofd::Limits limits;
    limits.maxObjectsPerPage = 20;
    QString error;
    const auto document
        = Ofd::Document::openData(onePageDocument(many), QStringLiteral("m.ofd"), &error, limits);
    // The object bound does not stop the document from opening; it is met when the page is
    // rendered.
    QVERIFY2(document, qPrintable(error));
    const QImage image = Ofd::renderPage(*document, 0, 50, &error);
    // An image and an error come back together: a page over the object bound is still shown, and
    // the message tells why it may be incomplete. Callers therefore cannot take a valid image to
    // mean that nothing went wrong.
    QVERIFY(!image.isNull());
    QVERIFY2(error.contains(QLatin1String("more than 20 objects")), qPrintable(error));

    // A page that would need gigabytes of pixels is refused before any is allocated.
    QVERIFY(Ofd::renderPage(*document, 0, 100000, &error).isNull());
    // At 100000 dpi the page would be about 393701 x 196850 pixels, some 310 GB at four bytes
    // each. Unlike the object bound, this one gives no image.
    QVERIFY2(error.contains(QLatin1String("beyond the limit")), qPrintable(error));
    // Index 1 is one past the end of a one-page document. The message counts pages from 1 as a
    // reader does, so it speaks of page 2.
    QVERIFY(Ofd::renderPage(*document, 1, 96, &error).isNull());
    QVERIFY2(error.contains(QLatin1String("no page 2")), qPrintable(error));
}

// Creates a GUI application object, which Qt needs before fonts can be used to draw text.
QTEST_MAIN(TestOfdRender)
#include "tst_ofdrender.moc"
