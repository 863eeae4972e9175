// How glyphs are drawn: Weight and the two directions (ReadDirection: where successive
// characters go; CharDirection: how each glyph is turned about its origin), which change them
// but not where they go, and the glyphs of substitute fonts fitted to the room the document
// gives each character.

#include "ofdbuilder.h"

#include "ofd/document.h"
#include "ofd/glyphfit.h"
#include "ofd/render.h"
#include "ofd/textlayout.h"
#include "ofd/xmlnode.h"

#include <QFile>
#include <QFontDatabase>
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

// The leftmost and rightmost ink across a band of the image, in mm; left > right when there
// is none.
QPair<qreal, qreal> inkSpanX(const QImage &image, const QRectF &mm)
{
    const QRect r
        = QRectF(mm.topLeft() * PxPerMm, mm.size() * PxPerMm).toRect().intersected(image.rect());
    int left = r.right() + 1, right = r.left() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (isInk(image.pixel(x, y))) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    return { qreal(left) / PxPerMm, qreal(right + 1) / PxPerMm };
}

// A line of text in font 3 from (10, 30) mm, size mm high, each character cell mm right of the
// one before. fontFile embeds it.
QImage renderLine(const QByteArray &fontName, const QString &text, qreal size, qreal cell,
                  const QByteArray &fontFile = QByteArray())
{
    const int count = text.toUcs4().size();
    auto parts = onePageParts(
        "<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 50\" Size=\"" + QByteArray::number(size)
            + "\" Font=\"3\"><ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"10\" Y=\"30\""
            + (count > 1 ? " DeltaX=\"g " + QByteArray::number(count - 1) + ' '
                       + QByteArray::number(cell, 'g', 10) + '"'
                         : QByteArray())
            + '>' + text.toHtmlEscaped().toUtf8() + "</ofd:TextCode></ofd:TextObject>",
        "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"" + fontName + "\">"
            + (fontFile.isEmpty() ? QByteArray() : "<ofd:FontFile>font_3.ttf</ofd:FontFile>")
            + "</ofd:Font></ofd:Fonts>");
    if (!fontFile.isEmpty())
        parts.insert(QStringLiteral("Doc_0/Res/font_3.ttf"), fontFile);
    return renderParts(parts);
}

QByteArray u16(int value)
{
    return QByteArray(1, char((value >> 8) & 0xff)) + char(value & 0xff);
}

// A GSUB table: features by tag with the lookups they name, and the lookups themselves.
QByteArray gsubTable(const QVector<QPair<QByteArray, QVector<int>>> &features,
                     const QVector<QByteArray> &lookups)
{
    QByteArray featureList = u16(features.size()), featureTables;
    const int featureHeader = 2 + 6 * features.size();
    for (const auto &feature : features) {
        featureList += feature.first + u16(featureHeader + featureTables.size());
        featureTables += u16(0) + u16(feature.second.size());
        for (int index : feature.second)
            featureTables += u16(index);
    }
    featureList += featureTables;
    QByteArray lookupList = u16(lookups.size());
    int at = 2 + 2 * lookups.size();
    for (const QByteArray &lookup : lookups) {
        lookupList += u16(at);
        at += lookup.size();
    }
    for (const QByteArray &lookup : lookups)
        lookupList += lookup;
    const QByteArray scriptList = u16(0);
    return u16(1) + u16(0) + u16(10) + u16(10 + scriptList.size())
        + u16(10 + scriptList.size() + featureList.size()) + scriptList + featureList + lookupList;
}

// A lookup of this type with one subtable.
QByteArray lookup(int type, const QByteArray &subtable)
{
    return u16(type) + u16(0) + u16(1) + u16(8) + subtable;
}

// text with every character but the one at index blanked, so its ink is its own.
QString onlyCharacter(const QVector<uint> &text, int index)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const uint c = i == index ? text[i] : uint(' ');
        result += QString::fromUcs4(&c, 1);
    }
    return result;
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
    void halfWidthFormsFromGsub_data();
    void halfWidthFormsFromGsub();
    void substitutesFitTheirCells_data();
    void substitutesFitTheirCells();
    void embeddedGlyphsKeepTheirWidth();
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

// The half-width forms of a CJK face come from its OpenType substitutions; the tables are
// read defensively, whatever the face.
void TestOfdText::halfWidthFormsFromGsub_data()
{
    QTest::addColumn<QByteArray>("gsub");
    QTest::addColumn<QString>("forms"); // "glyph>form", by glyph

    // Coverage of glyphs 10 and 11, moved by a delta of 5.
    const QByteArray byDelta = u16(1) + u16(6) + u16(5) + u16(1) + u16(2) + u16(10) + u16(11);
    // A range of glyphs 20 to 22, each given its own.
    const QByteArray byList = u16(2) + u16(12) + u16(3) + u16(7) + u16(8) + u16(9) + u16(2) + u16(1)
        + u16(20) + u16(22) + u16(0);
    const QVector<int> first { 0 };
    QTest::newRow("delta") << gsubTable({ { "hwid", first } }, { lookup(1, byDelta) })
                           << "10>15 11>16";
    QTest::newRow("list") << gsubTable({ { "hwid", first } }, { lookup(1, byList) })
                          << "20>7 21>8 22>9";
    // Large faces reach their subtables through extension records with 32-bit offsets.
    QTest::newRow("extension") << gsubTable(
        { { "hwid", first } }, { lookup(7, u16(1) + u16(1) + u16(0) + u16(8) + byList) })
                               << "20>7 21>8 22>9";
    QTest::newRow("delta past the last glyph")
        << gsubTable({ { "hwid", first } },
                     { lookup(1, u16(1) + u16(6) + u16(3) + u16(1) + u16(1) + u16(65534)) })
        << "65534>1";
    // Each language system names the feature again; other features are not read.
    QTest::newRow("several features")
        << gsubTable({ { "fwid", { 1 } }, { "hwid", first }, { "hwid", first } },
                     { lookup(1, byDelta), lookup(1, byList) })
        << "10>15 11>16";
    QTest::newRow("no such feature")
        << gsubTable({ { "fwid", first } }, { lookup(1, byDelta) }) << "";
    QTest::newRow("a lookup past the list")
        << gsubTable({ { "hwid", { 3 } } }, { lookup(1, byDelta) }) << "";
    QTest::newRow("not a single substitution")
        << gsubTable({ { "hwid", first } }, { lookup(4, byDelta) }) << "";
    QTest::newRow("cut short in its coverage")
        << gsubTable({ { "hwid", first } }, { lookup(1, byList) }).chopped(2) << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestOfdText::halfWidthFormsFromGsub()
{
    QFETCH(QByteArray, gsub);
    QFETCH(QString, forms);

    const QHash<quint32, quint32> map = Ofd::singleSubstitutions(gsub, "hwid");
    QList<quint32> glyphs = map.keys();
    std::sort(glyphs.begin(), glyphs.end());
    QStringList found;
    for (quint32 g : glyphs)
        found << QStringLiteral("%1>%2").arg(g).arg(map.value(g));
    QCOMPARE(found.join(QLatin1Char(' ')), forms);
}

// Documents in a CJK font they do not embed give each Latin letter and digit half an em; an
// installed substitute draws "M" nearly an em wide and "-" or "i" far narrower. Every glyph
// must stay in its own cell, and none may leave its cell empty or lean to one side of it.
void TestOfdText::substitutesFitTheirCells_data()
{
    QTest::addColumn<QByteArray>("fontName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("cellEm"); // the room DeltaX gives each character
    // Where the glyph's ink must be centred: the first roomEm of its cell, the rest being
    // spacing; 0 where only the cell counts.
    QTest::addColumn<qreal>("roomEm");

    QTest::newRow("SimSun, tax ID")
        << QByteArray("SimSun") << QStringLiteral("91330106MA7GAL1299") << 0.5 << 0.5;
    QTest::newRow("宋体, date") << QByteArray("宋体") << QStringLiteral("2022-03-17") << 0.5 << 0.5;
    // No delta follows the last character of a TextCode: its cell is the width the named font
    // gives it, half an em for the percent sign, an em for the ideograph.
    QTest::newRow("宋体, tax rate") << QByteArray("宋体") << QStringLiteral("C1%") << 0.5 << 0.5;
    QTest::newRow("宋体, day") << QByteArray("宋体") << QString::fromUtf8("23日") << 0.5 << 0.5;
    QTest::newRow("SimHei, code") << QByteArray("SimHei") << QStringLiteral("WMA7GAL/i.1") << 0.5
                                  << 0.5;
    // Letter-spaced half-width characters keep their half em at the start of the cell.
    QTest::newRow("宋体, spaced") << QByteArray("宋体") << QStringLiteral("i-i") << 1.5 << 0.5;
    // Not ASCII, so full width in the named font: centred in the em it would fill.
    QTest::newRow("宋体, full-width signs")
        << QByteArray("宋体") << QString::fromUtf8("×·×") << 1.0 << 1.0;
    // A Latin font's substitute has its widths: letters set tighter than that are narrowed,
    // never moved into wider room.
    QTest::newRow("Arial, tight") << QByteArray("Arial") << QStringLiteral("MWmw%.") << 0.45 << 0.0;
}

void TestOfdText::substitutesFitTheirCells()
{
    QFETCH(QByteArray, fontName);
    QFETCH(QString, text);
    QFETCH(qreal, cellEm);
    QFETCH(qreal, roomEm);

    const QStringList families = QFontDatabase().families();
    for (const char *family : { "Noto Serif CJK SC", "Noto Sans CJK SC", "Liberation Sans" }) {
        if (!families.contains(QLatin1String(family)))
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(family))));
    }
    const qreal size = 5, cell = cellEm * size;
    // Ink this far out of its cell still leaves its neighbour's side bearing between them.
    const qreal tolerance = 0.04 * size;
    const QVector<uint> codes = text.toUcs4();
    for (int i = 0; i < codes.size(); ++i) {
        const QImage image = renderLine(fontName, onlyCharacter(codes, i), size, cell);
        QVERIFY(!image.isNull());
        const qreal left = 10 + i * cell;
        const bool last = i == codes.size() - 1;
        const qreal width = last ? (codes[i] < 0x80 ? 0.5 : 1.0) * size : cell;
        const qreal room = last ? width : roomEm * size;
        const QString what = QStringLiteral("\"%1\" (%2)").arg(text.mid(i, 1)).arg(i);
        const auto span = inkSpanX(image, QRectF(0, 30 - size, 100, size * 1.3));
        QVERIFY2(span.first < span.second, qPrintable(what + QStringLiteral(" has no ink")));
        QVERIFY2(span.first >= left - tolerance && span.second <= left + width + tolerance,
                 qPrintable(QStringLiteral("%1: ink from %2 to %3 mm, its cell from %4 to %5 mm")
                                .arg(what)
                                .arg(span.first)
                                .arg(span.second)
                                .arg(left)
                                .arg(left + width)));
        if (roomEm > 0) {
            // Off centre by more than this shows as a gap on one side ("2022- 03- 17").
            const qreal centre = (span.first + span.second) / 2;
            QVERIFY2(qAbs(centre - (left + room / 2)) <= 0.1 * room,
                     qPrintable(QStringLiteral("%1: ink centred at %2 mm, its room at %3 mm")
                                    .arg(what)
                                    .arg(centre)
                                    .arg(left + room / 2)));
        }
    }
}

// A font the document brings has the widths the document was made with: however tight the
// cells, each glyph is drawn as it is, exactly where it would be with all the room it needs.
void TestOfdText::embeddedGlyphsKeepTheirWidth()
{
    const QByteArray font = embeddedSans();
    if (font.isEmpty())
        QSKIP("fonts-liberation2 is not installed");
    const qreal size = 5;
    // A name a substitute would be fitted for, with cells far narrower than "M" and "W".
    for (const QString &text : { QStringLiteral("M "), QStringLiteral("W ") }) {
        const QImage tight = renderLine("SimSun", text, size, 0.3 * size, font);
        const QImage roomy = renderLine("SimSun", text, size, 1.5 * size, font);
        QVERIFY(!tight.isNull());
        QVERIFY(!roomy.isNull());
        QVERIFY(inkIn(tight, QRectF(0, 20, 100, 15)) > 200);
        QVERIFY2(tight == roomy, qPrintable(text + QStringLiteral("drawn differently")));
        const auto span = inkSpanX(tight, QRectF(0, 20, 100, 15));
        QVERIFY2(span.second - span.first > 0.6 * size,
                 qPrintable(
                     QStringLiteral("%1 only %2 mm wide").arg(text).arg(span.second - span.first)));
    }
}

QTEST_MAIN(TestOfdText)
#include "tst_ofdtext.moc"
