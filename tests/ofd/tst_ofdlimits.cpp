// Every bound of Ofd::Limits that a document can cross: a tiny package crossing a small bound
// gives the error naming it, and the same package opens and renders cleanly within the
// default bounds, so it is the bound that stops it and nothing else.

#include "ofdbuilder.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <functional>

using namespace OfdTest;

Q_DECLARE_METATYPE(Ofd::Limits)

namespace {

const QByteArray Line = "<ofd:PathObject ID=\"20\" Boundary=\"0 0 10 10\" LineWidth=\"1\">"
                        "<ofd:StrokeColor Value=\"0 0 0\"/>"
                        "<ofd:AbbreviatedData>M 0 0 L 10 10</ofd:AbbreviatedData></ofd:PathObject>";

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
    if (!document)
        return error.isEmpty() ? QStringLiteral("(refused without an error)") : error;
    const QImage rendered = Ofd::renderPage(*document, 0, 50, &error);
    if (rendered.isNull() && error.isEmpty())
        error = QStringLiteral("(no image without an error)");
    if (image)
        *image = rendered;
    return error;
}

QByteArray nestedPageBlocks(int depth)
{
    return QByteArray("<ofd:PageBlock ID=\"21\">").repeated(depth) + Line
        + QByteArray("</ofd:PageBlock>").repeated(depth);
}

// Composite units 50, 51, … each holding the next; the last holds a line.
QByteArray compositeChain(int depth, QByteArray *resources)
{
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

QByteArray pngOf(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool isInk(QRgb c)
{
    return qRed(c) < 235 || qGreen(c) < 235 || qBlue(c) < 235;
}

int inkIn(const QImage &image, const QRect &rect)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += isInk(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

class TestOfdLimits : public QObject
{
    Q_OBJECT

private slots:
    void boundGivesItsError_data();
    void boundGivesItsError();
    void imageOverPixelBoundIsLeftOut();
};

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
    QTest::newRow("XML elements") << onePageDocument(Line.repeated(10))
                                  << limitsWith([](Ofd::Limits &l) { l.maxXmlNodes = 20; })
                                  << "more than 20 XML elements";
    {
        QByteArray path
            = "<ofd:PathObject ID=\"20\" Boundary=\"0 0 10 10\"><ofd:AbbreviatedData>M 0 0";
        for (int i = 0; i < 11; ++i)
            path += " L " + QByteArray::number(i) + " 5";
        path += "</ofd:AbbreviatedData></ofd:PathObject>";
        QTest::newRow("path commands")
            << onePageDocument(path) << limitsWith([](Ofd::Limits &l) { l.maxPathCommands = 10; })
            << "a path of more than 10 commands";
    }
    QTest::newRow("characters of a text") << onePageDocument(
        "<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 20\" Font=\"1\" Size=\"4\">"
        "<ofd:TextCode X=\"1\" Y=\"10\">ABCDEFGHIJK</ofd:TextCode>"
        "</ofd:TextObject>") << limitsWith([](Ofd::Limits &l) { l.maxGlyphs = 10; })
                                          << "a text object of more than 10 characters";
    QTest::newRow("page blocks nested") << onePageDocument(nestedPageBlocks(6))
                                        << limitsWith([](Ofd::Limits &l) { l.maxNesting = 4; })
                                        << "objects nested deeper than 4 levels";
    {
        QByteArray resources;
        const QByteArray object = compositeChain(6, &resources);
        QTest::newRow("composites nested") << onePageDocument(object, resources)
                                           << limitsWith([](Ofd::Limits &l) { l.maxNesting = 4; })
                                           << "objects nested deeper than 4 levels";
    }
}

void TestOfdLimits::boundGivesItsError()
{
    QFETCH(QByteArray, package);
    QFETCH(Ofd::Limits, limits);
    QFETCH(QString, error);
    QVERIFY(!package.isEmpty());

    const QString withDefaults = firstError(package, Ofd::defaultLimits());
    QVERIFY2(withDefaults.isEmpty(), qPrintable(withDefaults));
    const QString withBound = firstError(package, limits);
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
    parts.insert(QStringLiteral("Doc_0/Res/block.png"), pngOf(QSize(20, 20)));
    const QByteArray package = zipPackage(parts);

    // 50 dpi: about 2 pixels per mm.
    const qreal pxPerMm = 50 / 25.4;
    const QRect imageArea = QRectF(12 * pxPerMm, 12 * pxPerMm, 16 * pxPerMm, 16 * pxPerMm).toRect();
    const QRect lineArea = QRectF(52 * pxPerMm, 18 * pxPerMm, 16 * pxPerMm, 4 * pxPerMm).toRect();

    QImage image;
    QString error = firstError(package, Ofd::defaultLimits(), &image);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(inkIn(image, imageArea), imageArea.width() * imageArea.height());
    QVERIFY(inkIn(image, lineArea) > 0);

    Ofd::Limits limits;
    limits.maxImagePixels = 300;
    error = firstError(package, limits, &image);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!image.isNull());
    QCOMPARE(inkIn(image, imageArea), 0);
    QVERIFY(inkIn(image, lineArea) > 0);
}

QTEST_MAIN(TestOfdLimits)
#include "tst_ofdlimits.moc"
