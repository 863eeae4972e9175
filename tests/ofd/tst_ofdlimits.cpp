// Every bound of Ofd::Limits that a document can cross: a tiny package crossing a small bound
// gives the error naming it, and the same package opens and renders cleanly within the
// default bounds, so it is the bound that stops it and nothing else.

#include "builtcodecinputs.h"
#include "ofdbuilder.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"
#include "ofd/render.h"
#include "ofd/xmlnode.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <chrono>
#include <functional>
#include <thread>

using namespace OfdTest;

// The QTest table stores an Ofd::Limits in a column and QFETCH reads it back, which goes through
// Qt's meta-type system. The macro has to stand at global scope, outside the namespace below, and
// ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(Ofd::Limits)

namespace {

// Three elements with two path commands and 13 characters of path data. The rows below count on
// these numbers when they repeat it to cross a bound, so a change here shifts their sums. Repeats
// carry the same ID 20.
const QByteArray Line = "<ofd:PathObject ID=\"20\" Boundary=\"0 0 10 10\" LineWidth=\"1\">"
                        "<ofd:StrokeColor Value=\"0 0 0\"/>"
                        "<ofd:AbbreviatedData>M 0 0 L 10 10</ofd:AbbreviatedData></ofd:PathObject>";

// Fields the callback leaves alone keep the values of a default-constructed Limits, so a row
// tightens just the bound it names and no other can be the one that stops the package.
Ofd::Limits limitsWith(const std::function<void(Ofd::Limits &)> &change)
{
    Ofd::Limits limits;
    change(limits);
    return limits;
}

// The error of opening the package or, when it opens, of rendering its first page: a bound may
// be checked at either stage.
QString firstError(const QByteArray &package, const Ofd::Limits &limits, QImage *image = nullptr)
{
    QString error;
    const auto document
        = Ofd::Document::openData(package, QStringLiteral("limits.ofd"), &error, limits);
    // An empty return has to mean that the package opened and rendered without complaint, so a
    // refusal that brings no message gets a text of its own. On this path *image is left untouched
    // and still holds whatever the caller had in it.
    if (!document)
        return error.isEmpty() ? QStringLiteral("(refused without an error)") : error;
    // Page index 0 at 50 dpi, about 2 pixels per mm; the tests that look at pixels convert their
    // millimetres with the same 50 / 25.4. An error and a usable image can come back together, so
    // neither alone tells the outcome.
    const QImage rendered = Ofd::renderPage(*document, 0, 50, &error);
    if (rendered.isNull() && error.isEmpty())
        error = QStringLiteral("(no image without an error)");
    if (image)
        *image = rendered;
    return error;
}

QByteArray nestedPageBlocks(int depth)
{
    // Depth 2 gives two opening tags, one Line and two closing tags, so the line sits inside that
    // many blocks.
    return QByteArray("<ofd:PageBlock ID=\"21\">").repeated(depth) + Line
        + QByteArray("</ofd:PageBlock>").repeated(depth);
}

// Composite units 50, 51, … each holding the next; the last holds a line.
QByteArray compositeChain(int depth, QByteArray *resources)
{
    // For depth 6 the units are 50 to 55: unit 50 holds object 70 that refers to unit 51, and so
    // on until unit 55 holds the line. The units go out through resources, while the returned
    // object, which refers to unit 50, belongs in the page. The depth must be at least 1, or that
    // reference has no unit behind it.
    QByteArray units = "<ofd:CompositeGraphicUnits>";
    for (int i = 0; i < depth; ++i) {
        const QByteArray inner = i + 1 < depth
            ? "<ofd:CompositeObject ID=\"" + QByteArray::number(70 + i)
                + "\" Boundary=\"0 0 10 10\" ResourceID=\"" + QByteArray::number(51 + i) + "\"/>"
            : Line;
        units += "<ofd:CompositeGraphicUnit ID=\"" + QByteArray::number(50 + i)
            + "\" Width=\"10\" Height=\"10\"><ofd:Content>" + inner
            + "</ofd:Content></ofd:CompositeGraphicUnit>";
    }
    *resources = units + "</ofd:CompositeGraphicUnits>";
    return "<ofd:CompositeObject ID=\"22\" Boundary=\"0 0 10 10\" ResourceID=\"50\"/>";
}

// The threshold of 235 lets nearly white pixels, such as faint antialiased edges, pass as paper.
// One darker channel is enough, so coloured marks count as well as black ones.
bool isInk(QRgb c)
{
    return qRed(c) < 235 || qGreen(c) < 235 || qBlue(c) < 235;
}

// Counts the ink pixels of the rectangle after clipping it to the image, because QImage::pixel
// must not be asked for a position outside. A null image or a rectangle wholly outside gives 0, so
// a test that expects no ink also has to check that there is an image.
int inkIn(const QImage &image, const QRect &rect)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    // QRect::right() and bottom() name the last column and row inside the rectangle, hence <=. For
    // an empty intersection they lie before left() and top(), and the loops do not run.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += isInk(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

// QtTest calls a slot ending in _data first to fill the table, then runs the slot of the same name
// once per row. The other slots stand alone, and no state is kept in the object between tests.
class TestOfdLimits : public QObject
{
    Q_OBJECT

private slots:
    void boundGivesItsError_data();
    void boundGivesItsError();
    void imageOverPixelBoundIsLeftOut();
    void pathOverCommandBoundIsNotDrawn();
    void sealOfManyStampsIsDecodedOnce();
    void costlyContentEndsAtTheWorkBound_data();
    void costlyContentEndsAtTheWorkBound();
    void cancelEndsTheWork();
    void sealDocumentsShareTheDocumentsBounds();
};

// A row holds a package, the limits with one bound made small, and the part of the message that
// must appear. The package must stay valid within the default bounds, because boundGivesItsError
// opens and renders it with those first.
void TestOfdLimits::boundGivesItsError_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Ofd::Limits>("limits");
    QTest::addColumn<QString>("error");

    // The four parts of a page with twenty lines come to well over 1 KiB.
    QTest::newRow("total bytes read") << onePageDocument(Line.repeated(20))
                                      << limitsWith([](Ofd::Limits &l) { l.maxTotalBytes = 1024; })
                                      << "the package unpacks to more than 1 KiB in total";
    {
        // Four parts and one more that nothing reads.
        QMap<QString, QByteArray> parts = onePageParts(Line);
        parts.insert(QStringLiteral("Doc_0/Res/unused.bin"), "x");
        QTest::newRow("zip entries")
            << zipPackage(parts) << limitsWith([](Ofd::Limits &l) { l.maxZipEntries = 4; })
            << "the package has more than 4 entries";
    }
    // Ten lines of three elements make 30 in the page part alone, past the bound of 20 whatever
    // the other parts add.
    QTest::newRow("XML elements") << onePageDocument(Line.repeated(10))
                                  << limitsWith([](Ofd::Limits &l) { l.maxXmlNodes = 20; })
                                  << "more than 20 XML elements";
    {
        QByteArray path
            = "<ofd:PathObject ID=\"20\" Boundary=\"0 0 10 10\"><ofd:AbbreviatedData>M 0 0";
        // The opening M and eleven L make 12 commands, two over the bound of 10.
        for (int i = 0; i < 11; ++i)
            path += " L " + QByteArray::number(i) + " 5";
        path += "</ofd:AbbreviatedData></ofd:PathObject>";
        QTest::newRow("path commands")
            << onePageDocument(path) << limitsWith([](Ofd::Limits &l) { l.maxPathCommands = 10; })
            << "a path of more than 10 commands";
    }
    // The string ABCDEFGHIJK has 11 characters, one more than the bound.
    QTest::newRow("characters of a text") << onePageDocument(
        "<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 20\" Font=\"1\" Size=\"4\">"
        "<ofd:TextCode X=\"1\" Y=\"10\">ABCDEFGHIJK</ofd:TextCode>"
        "</ofd:TextObject>") << limitsWith([](Ofd::Limits &l) { l.maxGlyphs = 10; })
                                          << "a text object of more than 10 characters";
    // Two characters, but twelve glyphs over three CGTransforms, each within the bound.
    QTest::newRow("glyphs of a text")
        << onePageDocument("<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 20\" Font=\"1\" "
                           "Size=\"4\">"
                           + QByteArray("<ofd:CGTransform CodePosition=\"0\" CodeCount=\"1\" "
                                        "GlyphCount=\"4\"><ofd:Glyphs>36 37 38 39</ofd:Glyphs>"
                                        "</ofd:CGTransform>")
                                 .repeated(3)
                           + "<ofd:TextCode X=\"1\" Y=\"10\">AB</ofd:TextCode></ofd:TextObject>")
        << limitsWith([](Ofd::Limits &l) { l.maxGlyphs = 10; })
        << "a text object of more than 10 characters or glyphs";
    QTest::newRow("page blocks nested") << onePageDocument(nestedPageBlocks(6))
                                        << limitsWith([](Ofd::Limits &l) { l.maxNesting = 4; })
                                        << "objects nested deeper than 4 levels";
    {
        QByteArray resources;
        // The object is built in a statement of its own because the call also fills resources. As
        // two arguments of one onePageDocument call, resources could be read before it was filled,
        // since C++ does not fix the order in which arguments are evaluated.
        const QByteArray object = compositeChain(6, &resources);
        QTest::newRow("composites nested") << onePageDocument(object, resources)
                                           << limitsWith([](Ofd::Limits &l) { l.maxNesting = 4; })
                                           << "objects nested deeper than 4 levels";
    }
    // The path data "M 0 0 L 10 10" has 13 characters, so the line by itself is enough to cross
    // 10.
    QTest::newRow("element text") << onePageDocument(Line)
                                  << limitsWith([](Ofd::Limits &l) { l.maxElementText = 10; })
                                  << "an element's text is longer than 10 characters";
    QTest::newRow("drawing work") << onePageDocument(
        Line.repeated(20)) << limitsWith([](Ofd::Limits &l) {
        l.maxPageWork = 2000;
        // Set to zero so that the limit is the plain 2000 the expected message names, with nothing
        // added for the pixels of the page.
        l.pageWorkPerPixel = 0;
    }) << "the page takes more work to draw than its limit of 2000 units";
    {
        // Clip areas count as objects: one line under thirty clips is more than twenty.
        const QByteArray clip = "<ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 10 10\">"
                                "<ofd:AbbreviatedData>M 0 0 L 10 0 L 10 10 L 0 10 C"
                                "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip>";
        QByteArray clipped = Line;
        // The clips go in just ahead of the path data. The inserted text contains the searched tag
        // itself, but QByteArray::replace does not search what it has inserted, so the thirty
        // clips go in once. Thirty areas and the path make 31 objects against a bound of 20.
        clipped.replace("<ofd:AbbreviatedData>",
                        "<ofd:Clips>" + clip.repeated(30) + "</ofd:Clips><ofd:AbbreviatedData>");
        QTest::newRow("clip areas") << onePageDocument(clipped)
                                    << limitsWith([](Ofd::Limits &l) { l.maxObjectsPerPage = 20; })
                                    << "the page draws more than 20 objects";
    }
}

// Content a few kilobytes long that would take minutes or gigabytes to draw in full ends, at
// the default bounds, with the work bound's error; whatever it drew by then stays.
void TestOfdLimits::costlyContentEndsAtTheWorkBound_data()
{
    // One column is enough: these rows share the default limits and the same expected error, which
    // the test itself holds.
    QTest::addColumn<QByteArray>("package");

    const QByteArray pageFill = "<ofd:PathObject ID=\"1\" Boundary=\"0 0 100 50\" Fill=\"true\" "
                                "Stroke=\"false\"><ofd:FillColor Value=\"200 30 30\"/>"
                                "<ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C"
                                "</ofd:AbbreviatedData></ofd:PathObject>";
    {
        // Unit n draws unit n - 1 ten times: seven levels are ten million page fills.
        QByteArray units = "<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID=\"50\" "
                           "Width=\"100\" Height=\"50\"><ofd:Content>"
            + pageFill + "</ofd:Content></ofd:CompositeGraphicUnit>";
        // Level 1 defines unit 51 with ten references to unit 50, and level 7 defines unit 57 with
        // ten to unit 56. Drawing unit 57 thus reaches the fill 10 to the power 7 times. The chain
        // has to stay within the default nesting bound, or that error would come in place of the
        // one for work.
        for (int level = 1; level <= 7; ++level) {
            units += "<ofd:CompositeGraphicUnit ID=\"" + QByteArray::number(50 + level)
                + "\" Width=\"100\" Height=\"50\"><ofd:Content>"
                + QByteArray("<ofd:CompositeObject ID=\"2\" Boundary=\"0 0 100 50\" "
                             "ResourceID=\""
                             + QByteArray::number(49 + level) + "\"/>")
                      .repeated(10)
                + "</ofd:Content></ofd:CompositeGraphicUnit>";
        }
        units += "</ofd:CompositeGraphicUnits>";
        QTest::newRow("composites fanning out") << onePageDocument(
            "<ofd:CompositeObject ID=\"3\" Boundary=\"0 0 100 50\" ResourceID=\"57\"/>", units);
    }
    {
        // Every point of a long path widened by a pen far wider than the page, round joined.
        QByteArray data = "M 10 10";
        // x runs from 10 to 89 and y from 10 to 39, as i * 7 is taken before % 30; i = 5 gives "15
        // 15". The points keep changing direction, which gives the round joins work to do. The
        // 250001 commands must fit the default command bound, or the path would be left out before
        // it cost anything.
        for (int i = 0; i < 250000; ++i)
            data += " L " + QByteArray::number(10 + i % 80) + ' '
                + QByteArray::number(10 + i * 7 % 30);
        QTest::newRow("a pen wider than the page") << onePageDocument(
            "<ofd:PathObject ID=\"2\" Boundary=\"0 0 100 50\" LineWidth=\"9999\" "
            "Join=\"Round\" Cap=\"Round\"><ofd:AbbreviatedData>"
            + data + "</ofd:AbbreviatedData></ofd:PathObject>");
    }
    {
        // A 4000 x 4000 picture drawn a thousand times.
        QMap<QString, QByteArray> parts = onePageParts(
            QByteArray("<ofd:ImageObject ID=\"20\" Boundary=\"0 0 100 50\" CTM=\"100 0 0 50 0 0\" "
                       "ResourceID=\"30\"/>")
                .repeated(1000),
            "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\">"
            "<ofd:MediaFile>big.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
        // At 16 million pixels the picture must stay within the default pixel bound: an image past
        // that is left out without an error, and the row would then never reach the work bound.
        parts.insert(QStringLiteral("Doc_0/Res/big.png"), blackPng(QSize(4000, 4000)));
        QTest::newRow("an image drawn again and again") << zipPackage(parts);
    }
    {
        // Large glyphs outlined and stroked one by one.
        QTest::newRow("glyphs stroked one by one") << onePageDocument(
            "<ofd:TextObject ID=\"2\" Boundary=\"0 0 100 50\" Font=\"1\" Size=\"200\" "
            "Stroke=\"true\" HScale=\"0.5\"><ofd:TextCode X=\"0\" Y=\"40\" DeltaX=\"g 99999 0\">"
            + QByteArray("W").repeated(100000) + "</ofd:TextCode></ofd:TextObject>");
    }
}

void TestOfdLimits::costlyContentEndsAtTheWorkBound()
{
    QFETCH(QByteArray, package);
    // An empty package would be refused for a reason that has nothing to do with a bound, so a
    // builder that gave nothing is caught here.
    QVERIFY(!package.isEmpty());
    QImage image;
    const QString error = firstError(package, Ofd::defaultLimits(), &image);
    // The number that ends the message is not compared, so the default work bound can be changed
    // without touching this test.
    QVERIFY2(error.contains("the page takes more work to draw than its limit"), qPrintable(error));
    // The error does not take the image away: a page that ran out of work still returns what was
    // drawn.
    QVERIFY(!image.isNull());
}

// Setting the flag from another thread ends a render that would otherwise run for seconds, an
// open, and a text extraction, each with "cancelled".
void TestOfdLimits::cancelEndsTheWork()
{
    QByteArray content;
    // Twenty thousand paths of three segments each, drawn at 600 dpi below, are meant to keep the
    // renderer busy well past the 50 ms after which the flag is set. On much faster drawing this
    // count is what has to grow.
    for (int i = 0; i < 20000; ++i)
        content += "<ofd:PathObject ID=\"2\" Boundary=\"0 0 100 50\" LineWidth=\"0.5\">"
                   "<ofd:AbbreviatedData>M 0 0 L 100 50 L 0 50 L 100 0</ofd:AbbreviatedData>"
                   "</ofd:PathObject>";
    const QByteArray package = onePageDocument(content);
    QString error;
    // Opened without a flag, since the render and the text extraction below need a document that
    // is complete.
    const auto document = Ofd::Document::openData(package, QStringLiteral("slow.ofd"), &error);
    QVERIFY2(document, qPrintable(error));

    // With the flag set before the call, the result does not depend on timing.
    Ofd::CancelFlag cancel(true);
    QVERIFY(!Ofd::Document::openData(package, QStringLiteral("slow.ofd"), &error,
                                     Ofd::defaultLimits(), &cancel));
    QCOMPARE(error, QStringLiteral("slow.ofd: cancelled"));
    QVERIFY(Ofd::pageText(*document, 0, &cancel).isEmpty());

    // Cleared before the thread starts, or the render would stop at once and nothing would show
    // that a running one can be ended.
    cancel = false;
    // The lambda holds cancel by reference, so the thread has to end before this function does.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    const QImage image = Ofd::renderPage(*document, 0, 600, &error, &cancel);
    // The join comes before the checks on purpose. QVERIFY and QCOMPARE return from the function
    // when they fail, and destroying a std::thread that was not joined ends the whole program. No
    // check may be put between the start of the thread and this line.
    canceller.join();
    // The message counts pages from one, so index 0 is reported as page 1.
    QCOMPARE(error, QStringLiteral("page 1: cancelled"));
    QVERIFY(!image.isNull());

    // A part stops while it is being parsed, not only between parts.
    cancel = true;
    QVERIFY(!Ofd::parseXml("<a>" + QByteArray("<b/>").repeated(5000) + "</a>", Ofd::defaultLimits(),
                           &error, nullptr, &cancel));
    // The parser reports the bare word; the "slow.ofd: " seen above is present when the error
    // comes from openData.
    QCOMPARE(error, QStringLiteral("cancelled"));
}

void TestOfdLimits::boundGivesItsError()
{
    QFETCH(QByteArray, package);
    QFETCH(Ofd::Limits, limits);
    QFETCH(QString, error);
    QVERIFY(!package.isEmpty());

    // This run shows that the package is sound. Without it, a malformed package could be refused
    // for a reason of its own and still look like a working bound.
    const QString withDefaults = firstError(package, Ofd::defaultLimits());
    QVERIFY2(withDefaults.isEmpty(), qPrintable(withDefaults));
    const QString withBound = firstError(package, limits);
    // A part of the message is compared, because the text can carry a prefix such as the
    // document's name or the page number.
    QVERIFY2(withBound.contains(error), qPrintable(withBound));
}

void TestOfdLimits::imageOverPixelBoundIsLeftOut()
{
    // A 20 x 20 image over a 300-pixel bound: the page is drawn, without the image and without
    // an error; the line beside it stays.
    QMap<QString, QByteArray> parts = onePageParts(
        "<ofd:ImageObject ID=\"20\" Boundary=\"10 10 20 20\" CTM=\"20 0 0 20 0 0\" "
        "ResourceID=\"30\"/>"
        "<ofd:PathObject ID=\"21\" Boundary=\"50 10 20 20\" LineWidth=\"2\">"
        "<ofd:StrokeColor Value=\"0 0 0\"/>"
        "<ofd:AbbreviatedData>M 0 10 L 20 10</ofd:AbbreviatedData></ofd:PathObject>",
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\" Format=\"PNG\">"
        "<ofd:MediaFile>block.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
    // 20 x 20 is 400 pixels, over the bound of 300 set further down and within the default one.
    parts.insert(QStringLiteral("Doc_0/Res/block.png"), blackPng(QSize(20, 20)));
    const QByteArray package = zipPackage(parts);

    // 50 dpi: about 2 pixels per mm.
    const qreal pxPerMm = 50 / 25.4;
    // The image covers 10 to 30 mm both ways. The area checked is drawn in by 2 mm on each side,
    // 12 to 28 mm, so that rounding and soft edges cannot spoil the exact count below.
    const QRect imageArea = QRectF(12 * pxPerMm, 12 * pxPerMm, 16 * pxPerMm, 16 * pxPerMm).toRect();
    // The line runs at y = 10 + 10 = 20 mm and is 2 mm wide, so it lies between 19 and 21 mm,
    // inside the 18 to 22 mm looked at.
    const QRect lineArea = QRectF(52 * pxPerMm, 18 * pxPerMm, 16 * pxPerMm, 4 * pxPerMm).toRect();

    QImage image;
    QString error = firstError(package, Ofd::defaultLimits(), &image);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Every pixel of the area has to be ink here, which proves that the area really lies on the
    // image. The count of 0 below would mean little otherwise.
    QCOMPARE(inkIn(image, imageArea), imageArea.width() * imageArea.height());
    QVERIFY(inkIn(image, lineArea) > 0);

    Ofd::Limits limits;
    limits.maxImagePixels = 300;
    error = firstError(package, limits, &image);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Needed before the count, because inkIn also gives 0 for a null image.
    QVERIFY(!image.isNull());
    QCOMPARE(inkIn(image, imageArea), 0);
    QVERIFY(inkIn(image, lineArea) > 0);
}

// A path past the command bound is left out whole, with the error, not drawn up to the bound.
void TestOfdLimits::pathOverCommandBoundIsNotDrawn()
{
    QByteArray path = "<ofd:PathObject ID=\"20\" Boundary=\"0 0 100 50\" LineWidth=\"8\">"
                      "<ofd:StrokeColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 10 25";
    // The line goes from x = 10 to x = 65 in 12 commands. The first ten of them would already
    // reach x = 15 + 5 * 8 = 55, past the point at x = 40 that is checked, so a path cut off at
    // the bound would show there as black.
    for (int i = 0; i < 11; ++i)
        path += " L " + QByteArray::number(15 + 5 * i) + " 25";
    path += "</ofd:AbbreviatedData></ofd:PathObject>";
    const QByteArray package = onePageDocument(path);
    QImage image;
    QVERIFY(firstError(package, Ofd::defaultLimits(), &image).isEmpty());
    // (40, 25) mm falls on pixel (79, 49). The pen of 8 mm is about 16 pixels wide there, so the
    // pixel is covered fully and can be compared with pure black.
    const QPoint middle = (QPointF(40, 25) * 50 / 25.4).toPoint();
    QCOMPARE(image.pixelColor(middle), QColor(Qt::black));
    const QString error
        = firstError(package, limitsWith([](Ofd::Limits &l) { l.maxPathCommands = 10; }), &image);
    QVERIFY2(error.contains("a path of more than 10 commands"), qPrintable(error));
    // White also shows that the document was opened and drawn again: had opening been refused,
    // firstError would have left the black picture of the first run in image.
    QCOMPARE(image.pixelColor(middle), QColor(Qt::white));
}

// Forty stamps that name one signed value: its picture is decoded once and drawn in every
// stamp's box (a seal that is a document of its own would otherwise be opened forty times).
void TestOfdLimits::sealOfManyStampsIsDecodedOnce()
{
    auto parts = onePageParts("");
    // Adds the entry that leads to the list of signatures. QByteArray::replace does nothing when
    // the tag is not found, so this relies on the builder writing "</ofd:DocRoot>" in just this
    // form.
    parts[QStringLiteral("OFD.xml")].replace(
        "</ofd:DocRoot>",
        "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    parts.insert(QStringLiteral("Doc_0/Signs/Signatures.xml"),
                 "<ofd:Signatures " + ns
                     + "><ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                       "</ofd:Signatures>");
    QByteArray stamps;
    // Ten stamps to a row and four rows, as i / 10 is an integer division. Steps of 9.5 and 12 mm
    // keep the 8 mm boxes apart, and the last one, i = 39, ends at 95.5 and 46 mm. PageRef has to
    // match the ID the builder gives the page.
    for (int i = 0; i < 40; ++i)
        stamps += "<ofd:StampAnnot ID=\"" + QByteArray::number(100 + i)
            + "\" PageRef=\"10\" Boundary=\"" + QByteArray::number(2 + (i % 10) * 9.5) + ' '
            + QByteArray::number(2 + (i / 10) * 12) + " 8 8\"/>";
    parts.insert(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"),
                 "<ofd:Signature " + ns + "><ofd:SignedInfo>" + stamps
                     + "</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue>"
                       "</ofd:Signature>");
    parts.insert(QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"),
                 sesSignature(pictureInfo("png", encodedImage("PNG", Qt::red))));

    QString error;
    const auto document = Ofd::Document::openData(zipPackage(parts), QStringLiteral("seals.ofd"),
                                                  &error, Ofd::defaultLimits());
    QVERIFY2(document, qPrintable(error));
    const qreal dpi = 50;
    const QImage image = Ofd::renderPage(*document, 0, dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const qreal px = dpi / 25.4;
    for (int i = 0; i < 40; ++i) {
        // The box starts at 2 mm and is 8 mm wide, so its centre is 4 mm further on, at 6. The
        // steps must stay the same as those used for the boundaries above.
        const QPointF centre(6 + (i % 10) * 9.5, 6 + (i / 10) * 12);
        const QColor colour = image.pixelColor((centre * px).toPoint());
        // Limits on red and green in place of an exact colour leave room for small changes from
        // scaling the picture.
        QVERIFY2(colour.red() > 200 && colour.green() < 60,
                 qPrintable(QStringLiteral("stamp %1: %2").arg(i).arg(colour.name())));
    }
    // Read after rendering, when the stamps have been drawn. Forty stamps leave a single entry
    // because they belong to one signature with one signed value.
    QCOMPARE(document->data().sealPictures.size(), 1);
}

// Seals drawn as documents of their own are opened within what the document and the seals
// before them left of its bounds, not with fresh bounds each: of three seal documents that
// each fit alone, only the first fits beside the document.
void TestOfdLimits::sealDocumentsShareTheDocumentsBounds()
{
    auto parts = onePageParts("");
    parts[QStringLiteral("OFD.xml")].replace(
        "</ofd:DocRoot>",
        "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QByteArray list;
    // A red seal document of some 230 elements.
    const QByteArray sealDocument = onePageDocument(
        QByteArray("<ofd:PathObject ID=\"5\" Boundary=\"0 0 100 50\" Fill=\"true\" "
                   "Stroke=\"false\"><ofd:FillColor Value=\"255 0 0\"/><ofd:AbbreviatedData>"
                   "M 0 0 L 100 0 L 100 50 L 0 50 C</ofd:AbbreviatedData></ofd:PathObject>")
            .repeated(75));
    // Each seal gets a folder and a signed value part of its own, unlike the forty stamps of the
    // test above, so there are three documents to open although their content is equal. The boxes
    // start at x = 5, 35 and 65 mm and are 20 mm wide.
    for (int i = 0; i < 3; ++i) {
        const QByteArray folder = "Doc_0/Signs/Sign_" + QByteArray::number(i) + '/';
        list += "<ofd:Signature ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Sign_"
            + QByteArray::number(i) + "/Signature.xml\"/>";
        parts.insert(QString::fromLatin1(folder + "Signature.xml"),
                     "<ofd:Signature " + ns
                         + "><ofd:SignedInfo><ofd:StampAnnot ID=\"9\" "
                           "PageRef=\"10\" Boundary=\""
                         + QByteArray::number(5 + 30 * i)
                         + " 10 20 20\"/></ofd:SignedInfo><ofd:SignedValue>SignedValue.dat"
                           "</ofd:SignedValue></ofd:Signature>");
        parts.insert(QString::fromLatin1(folder + "SignedValue.dat"),
                     sesSignature(pictureInfo("ofd", sealDocument)));
    }
    // Written after the loop, which gathers the three entries of the list.
    parts.insert(QStringLiteral("Doc_0/Signs/Signatures.xml"),
                 "<ofd:Signatures " + ns + ">" + list + "</ofd:Signatures>");
    const QByteArray package = zipPackage(parts);

    // Gives one letter per stamp in order, S where its centre is red and a dash where it is not,
    // so a failed comparison shows at once which seals are missing.
    const auto stampsShown = [&](const Ofd::Limits &limits) {
        QString error;
        const auto document
            = Ofd::Document::openData(package, QStringLiteral("seals.ofd"), &error, limits);
        // A refusal comes back as a text that cannot equal a row of three letters, so the
        // comparison fails and prints the reason.
        if (!document)
            return QStringLiteral("not opened: ") + error;
        const qreal px = 50 / 25.4;
        const QImage image = Ofd::renderPage(*document, 0, 50, &error);
        QString shown;
        for (int i = 0; i < 3; ++i) {
            // The centre of a box lies 10 mm in from its corner: x = 5 + 30 * i + 10 and y = 10 +
            // 10.
            const QColor c = image.pixelColor((QPointF(15 + 30 * i, 20) * px).toPoint());
            shown += c.red() > 200 && c.green() < 60 ? QLatin1Char('S') : QLatin1Char('-');
        }
        return shown;
    };
    QCOMPARE(stampsShown(Ofd::defaultLimits()), QStringLiteral("SSS"));
    // Room for the document's own elements and one seal's, not two.
    QCOMPARE(stampsShown(limitsWith([](Ofd::Limits &l) { l.maxDocumentXmlNodes = 400; })),
             QStringLiteral("S--"));
}

// QTEST_MAIN supplies the application object along with main(). The moc file is included after the
// class because Q_OBJECT is used in a .cpp file, and the generated code needs to see the full
// class.
QTEST_MAIN(TestOfdLimits)
#include "tst_ofdlimits.moc"
