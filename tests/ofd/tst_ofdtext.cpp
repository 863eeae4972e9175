// Text attributes that change how glyphs are drawn but not where: Weight, and the two
// directions (ReadDirection: where successive characters go; CharDirection: how each glyph is
// turned about its origin).

#include "ofdbuilder.h"

#include "ofd/document.h"
#include "ofd/render.h"
#include "ofd/textlayout.h"
#include "ofd/xmlnode.h"

#include <QFile>
#include <QImage>
#include <QtTest>

using namespace OfdTest;

namespace {

const qreal Dpi = 254; // 10 pixels per mm
const qreal PxPerMm = 10;

bool isInk(QRgb c)
{
    return qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200;
}

int inkIn(const QImage &image, const QRectF &mm)
{
    const QRect r
        = QRectF(mm.topLeft() * PxPerMm, mm.size() * PxPerMm).toRect().intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += isInk(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The ink's mean x in a band of the image, in mm; -1 when there is none.
qreal inkCentreX(const QImage &image, const QRectF &mm)
{
    const QRect r
        = QRectF(mm.topLeft() * PxPerMm, mm.size() * PxPerMm).toRect().intersected(image.rect());
    qreal sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (isInk(image.pixel(x, y))) {
                sum += x;
                ++n;
            }
        }
    }
    return n ? (sum / n + 0.5) / PxPerMm : -1;
}

QImage renderParts(const QMap<QString, QByteArray> &parts)
{
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("text.ofd"), &error);
    if (!document) {
        qWarning("%s", qPrintable(error));
        return QImage();
    }
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return error.isEmpty() ? image : QImage();
}

QByteArray embeddedSans()
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestOfdText : public QObject
{
    Q_OBJECT

private slots:
    void weightThickensGlyphsInPlace_data();
    void weightThickensGlyphsInPlace();
    void directions_data();
    void directions();
    void glyphMapsFindTheirCharacters_data();
    void glyphMapsFindTheirCharacters();
};

void TestOfdText::weightThickensGlyphsInPlace_data()
{
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<QByteArray>("weight");
    // Ink of the line at this weight over its ink at 400.
    QTest::addColumn<qreal>("minRatio");
    QTest::addColumn<qreal>("maxRatio");

    // Font 1 is an installed substitute, which has a bold face to ask for; an embedded font
    // has only the face it brings, so its glyphs are thickened.
    QTest::newRow("substitute, no weight") << false << QByteArray() << 0.97 << 1.03;
    QTest::newRow("substitute, 700") << false << QByteArray("700") << 1.25 << 3.0;
    QTest::newRow("substitute, 900") << false << QByteArray("900") << 1.4 << 3.0;
    QTest::newRow("embedded, 400") << true << QByteArray("400") << 0.97 << 1.03;
    QTest::newRow("embedded, 300") << true << QByteArray("300") << 0.97 << 1.03;
    QTest::newRow("embedded, 700") << true << QByteArray("700") << 1.25 << 3.0;
    QTest::newRow("embedded, 900") << true << QByteArray("900") << 1.4 << 3.0;
}

void TestOfdText::weightThickensGlyphsInPlace()
{
    QFETCH(bool, embedded);
    QFETCH(QByteArray, weight);
    QFETCH(qreal, minRatio);
    QFETCH(qreal, maxRatio);

    QByteArray font;
    QByteArray resources;
    if (embedded) {
        font = embeddedSans();
        if (font.isEmpty())
            QSKIP("fonts-liberation2 is not installed");
        resources = "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Unknown Sans\">"
                    "<ofd:FontFile>font_3.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>";
    }
    // Five letters 12 mm apart from x = 10 mm, baseline 30 mm, 8 mm high.
    const auto render = [&](const QByteArray &weightAttribute) {
        auto parts
            = onePageParts("<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 50\" Size=\"8\" Font=\""
                               + QByteArray(embedded ? "3" : "1") + "\"" + weightAttribute
                               + "><ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"10\" Y=\"30\" "
                                 "DeltaX=\"g 4 12\">HIOTV</ofd:TextCode></ofd:TextObject>",
                           resources);
        if (embedded)
            parts.insert(QStringLiteral("Doc_0/Res/font_3.ttf"), font);
        return renderParts(parts);
    };
    const QImage regular = render(" Weight=\"400\"");
    const QImage weighted = render(weight.isEmpty() ? QByteArray() : " Weight=\"" + weight + "\"");
    QVERIFY(!regular.isNull());
    QVERIFY(!weighted.isNull());

    const QRectF line(0, 20, 100, 14);
    const int regularInk = inkIn(regular, line);
    QVERIFY(regularInk > 1000);
    const qreal ratio = qreal(inkIn(weighted, line)) / regularInk;
    QVERIFY2(ratio >= minRatio && ratio <= maxRatio,
             qPrintable(QStringLiteral("ink ratio %1").arg(ratio)));

    // Every letter stays where the document puts it: its ink centred where the regular one's
    // is, give or take the difference in stem width, and the line stays in its band.
    for (int i = 0; i < 5; ++i) {
        const QRectF cell(10 + 12 * i - 2, 20, 12, 14);
        const qreal a = inkCentreX(regular, cell), b = inkCentreX(weighted, cell);
        QVERIFY2(a > 0 && qAbs(a - b) < 0.35,
                 qPrintable(
                     QStringLiteral("letter %1 at %2 mm, regular at %3 mm").arg(i).arg(b).arg(a)));
    }
    QCOMPARE(inkIn(weighted, QRectF(0, 0, 100, 20)), 0);
    QCOMPARE(inkIn(weighted, QRectF(0, 32, 100, 18)), 0);
}

typedef QVector<QPoint> Cells;

void TestOfdText::directions_data()
{
    QTest::addColumn<QByteArray>("attributes");
    // Cells of a 5 mm grid whose corner (0, 0) is the first character's origin: cell (0, -1)
    // lies right of the origin and above the baseline, where an upright glyph goes.
    QTest::addColumn<Cells>("inked");

    QTest::newRow("default") << QByteArray() << Cells { { 0, -1 }, { 1, -1 } };
    QTest::newRow("read 0") << QByteArray(" ReadDirection=\"0\"") << Cells { { 0, -1 }, { 1, -1 } };
    QTest::newRow("read 90") << QByteArray(" ReadDirection=\"90\"")
                             << Cells { { 0, -1 }, { 0, 0 } };
    QTest::newRow("read 180") << QByteArray(" ReadDirection=\"180\"")
                              << Cells { { 0, -1 }, { -1, -1 } };
    QTest::newRow("read 270") << QByteArray(" ReadDirection=\"270\"")
                              << Cells { { 0, -1 }, { 0, -2 } };
    // A glyph turned clockwise about its origin: 90 puts it below the baseline, 180 also to
    // the left of the origin, 270 left of it and above.
    QTest::newRow("char 90") << QByteArray(" CharDirection=\"90\"") << Cells { { 0, 0 }, { 1, 0 } };
    QTest::newRow("char 180") << QByteArray(" CharDirection=\"180\"")
                              << Cells { { -1, 0 }, { 0, 0 } };
    QTest::newRow("char 270") << QByteArray(" CharDirection=\"270\"")
                              << Cells { { -1, -1 }, { 0, -1 } };
    QTest::newRow("read 90, char 90")
        << QByteArray(" ReadDirection=\"90\" CharDirection=\"90\"") << Cells { { 0, 0 }, { 0, 1 } };
    QTest::newRow("read 270, char 180")
        << QByteArray(" ReadDirection=\"270\" CharDirection=\"180\"")
        << Cells { { -1, 0 }, { -1, -1 } };
    QTest::newRow("read 180, char 270")
        << QByteArray(" ReadDirection=\"180\" CharDirection=\"270\"")
        << Cells { { -1, -1 }, { -2, -1 } };
}

void TestOfdText::directions()
{
    QFETCH(QByteArray, attributes);
    QFETCH(Cells, inked);

    // Two ideographs of 5 mm, which fill their em square, from the origin (30, 25) without
    // deltas: the reading direction alone says where the second goes.
    const qreal size = 5;
    const QPointF origin(30, 25);
    const QImage image = renderParts(onePageParts(
        "<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 50\" Size=\"5\" Font=\"1\"" + attributes
        + "><ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"30\" Y=\"25\">"
        + QString::fromUtf8("\xe7\x94\xb0\xe7\x94\xb0").toUtf8() // 田田
        + "</ofd:TextCode></ofd:TextObject>"));
    QVERIFY(!image.isNull());

    // The middle of each cell: a glyph reaching a little past its em square does not count.
    for (int j = -3; j <= 2; ++j) {
        for (int i = -3; i <= 2; ++i) {
            const QRectF inner(origin.x() + i * size + 1, origin.y() + j * size + 1, size - 2,
                               size - 2);
            const int ink = inkIn(image, inner);
            const bool expected = inked.contains(QPoint(i, j));
            QVERIFY2(
                expected ? ink > 100 : ink == 0,
                qPrintable(QStringLiteral("cell %1,%2: %3 ink pixels").arg(i).arg(j).arg(ink)));
        }
    }
}

// CGTransforms map character positions to glyphs in whatever order the object lists them, and
// every one counts against the glyph bound, glyphs or not.
void TestOfdText::glyphMapsFindTheirCharacters_data()
{
    QTest::addColumn<QByteArray>("maps");
    QTest::addColumn<QString>("glyphs"); // per character: its glyphs, "-" for none
    QTest::addColumn<bool>("truncated");

    const auto map = [](int position, int count, const QByteArray &glyphs) {
        return "<ofd:CGTransform CodePosition=\"" + QByteArray::number(position) + "\" CodeCount=\""
            + QByteArray::number(count) + "\"><ofd:Glyphs>" + glyphs
            + "</ofd:Glyphs></ofd:CGTransform>";
    };
    QTest::newRow("in order") << map(0, 2, "7 8") + map(3, 1, "9") << "7 8 - 9 -" << false;
    QTest::newRow("listed backwards") << map(3, 1, "9") + map(0, 2, "7 8") << "7 8 - 9 -" << false;
    // One glyph for two characters goes with the first (a ligature).
    QTest::newRow("cluster") << map(1, 2, "5") << "- 5 - - -" << false;
    QTest::newRow("past the text") << map(4, 3, "1 2 3") + map(40, 1, "6") << "- - - - 1" << false;
    // Nine maps without glyphs: over a bound of eight.
    QTest::newRow("empty maps count") << map(0, 1, "").repeated(9) << "- - - - -" << true;
}

void TestOfdText::glyphMapsFindTheirCharacters()
{
    QFETCH(QByteArray, maps);
    QFETCH(QString, glyphs);
    QFETCH(bool, truncated);

    QString error;
    const Ofd::XmlTree tree = Ofd::parseXml(
        "<ofd:TextObject xmlns:ofd=\"http://www.ofdspec.org/2016\" Size=\"5\">" + maps
            + "<ofd:TextCode X=\"0\" Y=\"5\">ABCDE</ofd:TextCode></ofd:TextObject>",
        Ofd::defaultLimits(), &error);
    QVERIFY2(tree, qPrintable(error));
    const Ofd::TextLayout layout = Ofd::layoutText(*tree, 5, 8);
    QStringList found;
    for (const Ofd::PlacedChar &c : layout.chars) {
        QStringList numbers;
        for (quint32 g : c.glyphs)
            numbers << QString::number(g);
        found << (numbers.isEmpty() ? QStringLiteral("-") : numbers.join(QLatin1Char(',')));
    }
    QCOMPARE(found.join(QLatin1Char(' ')), glyphs);
    QCOMPARE(layout.truncated, truncated);
}

QTEST_MAIN(TestOfdText)
#include "tst_ofdtext.moc"
