#include "codecs/embeddedfont.h"
#include "codecs/sfntwriter.h"
#include "ofdsamples.h"
#include "samplearchive.h"

#include <QDir>
#include <QPainterPath>
#include <QtEndian>
#include <QtTest>

namespace {

quint32 bigEndian32(const QByteArray &data, int offset)
{
    return qFromBigEndian<quint32>(data.constData() + offset);
}

quint16 bigEndian16(const QByteArray &data, int offset)
{
    return qFromBigEndian<quint16>(data.constData() + offset);
}

// The table directory of an sfnt font: tag -> (offset, length).
QMap<QByteArray, QPair<int, int>> tableDirectory(const QByteArray &font)
{
    QMap<QByteArray, QPair<int, int>> tables;
    const int count = bigEndian16(font, 4);
    for (int i = 0; i < count; ++i) {
        const int record = 12 + 16 * i;
        tables.insert(font.mid(record, 4),
                      { int(bigEndian32(font, record + 8)), int(bigEndian32(font, record + 12)) });
    }
    return tables;
}

QByteArray table(const QByteArray &font, const char *tag)
{
    const auto entry = tableDirectory(font).value(tag, { 0, 0 });
    return font.mid(entry.first, entry.second);
}

// Whether each glyph of a TrueType font has an outline: glyph data in its loca and glyf tables
// with at least one contour (or components) and a bounding box that is more than a point.
QVector<bool> glyphsWithOutlines(const QByteArray &font)
{
    const QByteArray head = table(font, "head");
    const QByteArray maxp = table(font, "maxp");
    const QByteArray loca = table(font, "loca");
    const QByteArray glyf = table(font, "glyf");
    const bool longOffsets = bigEndian16(head, 50) == 1;
    const int glyphs = bigEndian16(maxp, 4);
    QVector<bool> result;
    for (int glyph = 0; glyph < glyphs; ++glyph) {
        const auto offset = [&](int i) {
            return longOffsets ? bigEndian32(loca, 4 * i) : 2u * bigEndian16(loca, 2 * i);
        };
        const bool hasData = offset(glyph + 1) > offset(glyph) + 2;
        const int at = int(offset(glyph));
        result.append(hasData && bigEndian16(glyf, at) != 0
                      && (bigEndian16(glyf, at + 2) != bigEndian16(glyf, at + 6)
                          || bigEndian16(glyf, at + 4) != bigEndian16(glyf, at + 8)));
    }
    return result;
}

} // namespace

class TestEmbeddedFont : public QObject
{
    Q_OBJECT

private slots:
    void sampleFonts_data();
    void sampleFonts();
    void wrappedCff();
    void badInput_data();
    void badInput();
    void mutatedCff();
};

void TestEmbeddedFont::sampleFonts_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("entry");

    const QStringList samples
        = QDir(OfdTest::samplePath(QString())).entryList({ "*.ofd" }, QDir::Files, QDir::Name);
    QVERIFY2(!samples.isEmpty(), qPrintable(OfdTest::samplePath(QString())));
    int rows = 0;
    for (const QString &sample : samples) {
        for (const char *suffix : { ".ttf", ".otf", ".cff" }) {
            for (const QString &entry : OfdTest::sampleEntryNames(sample, suffix)) {
                QTest::newRow(qPrintable(sample.left(2) + '/' + entry)) << sample << entry;
                ++rows;
            }
        }
    }
    QCOMPARE(rows, 40); // the embedded font files of the samples
}

// Every embedded font loads, and glyph indices reach the glyph outlines whether or not the
// font has a cmap: a glyph with outline data in a TrueType font draws a non-empty path and one
// without draws nothing.
void TestEmbeddedFont::sampleFonts()
{
    QFETCH(QString, sample);
    QFETCH(QString, entry);

    const QByteArray data = OfdTest::sampleEntry(sample, entry);
    QVERIFY(!data.isEmpty());
    QString error;
    const QRawFont font = Ofd::loadEmbeddedFont(data, 24, &error);
    QVERIFY2(font.isValid(), qPrintable(error));
    QCOMPARE(font.pixelSize(), 24.0);
    if (!data.startsWith(QByteArray("\0\1\0\0", 4)) || !tableDirectory(data).contains("loca"))
        return; // the bare CFF font has a test of its own
    const QVector<bool> outlines = glyphsWithOutlines(data);
    int withOutline = 0;
    int without = 0;
    for (int glyph = 0; glyph < outlines.size() && (withOutline < 8 || without < 8); ++glyph) {
        int &checked = outlines[glyph] ? withOutline : without;
        if (checked == 8)
            continue;
        ++checked;
        QVERIFY2(font.pathForGlyph(quint32(glyph)).isEmpty() != outlines[glyph],
                 qPrintable(QStringLiteral("glyph %1").arg(glyph)));
    }
}

// A bare CFF font becomes an OpenType font whose tables are well formed and whose glyphs and
// advances are those FreeType reads from the CFF data itself.
void TestEmbeddedFont::wrappedCff()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    const QByteArray cff
        = OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd", "Doc_0/Res/font_766.ttf");
    QVERIFY(cff.startsWith("\x01\x00\x04"));
    QString error;
    const QByteArray font = Ofd::wrapCffInOpenType(cff, &error);
    QVERIFY2(!font.isEmpty(), qPrintable(error));

    QVERIFY(font.startsWith("OTTO"));
    const auto tables = tableDirectory(font);
    QCOMPARE(tables.keys(),
             QList<QByteArray>(
                 { "CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post" }));
    QCOMPARE(table(font, "CFF "), cff);
    for (int i = 0; i < tables.size(); ++i) {
        const int record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        QByteArray content = table(font, tag.constData());
        if (tag == "head")
            content.replace(8, 4, QByteArray(4, '\0'));
        QCOMPARE(Ofd::sfntChecksum(content), bigEndian32(font, record + 4));
        QCOMPARE(tables[tag].first % 4, 0);
    }
    QCOMPARE(Ofd::sfntChecksum(font), 0xb1b0afbau);

    const QRawFont wrapped = Ofd::loadEmbeddedFont(cff, 40, &error);
    QVERIFY2(wrapped.isValid(), qPrintable(error));
    // FreeType reads the bare font too, but takes glyph indices as CIDs there, so only glyph 0
    // (the same in both numberings) compares directly; the wrapped font keeps glyph indices.
    const QRawFont direct(cff, 40);
    QVERIFY(direct.isValid());
    QCOMPARE(wrapped.familyName(), direct.familyName()); // without the subset tag
    QCOMPARE(wrapped.pathForGlyph(0), direct.pathForGlyph(0));
    QCOMPARE(wrapped.advancesForGlyphIndexes({ 0 }), direct.advancesForGlyphIndexes({ 0 }));

    // A subset keeps only glyphs in use: every one draws, inside its own advance.
    const int glyphs = bigEndian16(table(font, "maxp"), 4);
    QCOMPARE(glyphs, 30);
    for (quint32 glyph = 0; glyph < quint32(glyphs); ++glyph) {
        const QRectF ink = wrapped.pathForGlyph(glyph).boundingRect();
        const qreal advance = wrapped.advancesForGlyphIndexes({ glyph }).value(0).x();
        QVERIFY2(!ink.isEmpty(), qPrintable(QStringLiteral("glyph %1").arg(glyph)));
        QVERIFY2(advance > 0 && ink.left() >= -1 && ink.right() <= advance + 1,
                 qPrintable(QStringLiteral("glyph %1: ink %2 to %3, advance %4")
                                .arg(glyph)
                                .arg(ink.left())
                                .arg(ink.right())
                                .arg(advance)));
    }
}

void TestEmbeddedFont::badInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    // The rows made from the real CFF font are skipped without the samples.
    const QByteArray cff
        = OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd", "Doc_0/Res/font_766.ttf");
    QVERIFY(!OfdSamples::present() || !cff.isEmpty());
    QTest::newRow("empty") << QByteArray() << "the font file is empty";
    QTest::newRow("text") << QByteArray("<Font/>")
                          << "the font file is of no format the font engine reads";
    QTest::newRow("too large") << QByteArray(32 * 1024 * 1024 + 1, '\0')
                               << "the font file is larger than 32 MiB";
    QTest::newRow("TrueType header only")
        << QByteArray("\0\1\0\0\0\0\0\0\0\0\0\0", 12) << "the font file cannot be loaded";
    QTest::newRow(OFD_SAMPLE_ROW "CFF cut after the names")
        << cff.left(40) << "the CFF font is damaged: no top dictionary";
    QTest::newRow("CFF header only")
        << QByteArray("\x01\x00\x04\x01", 4) << "the CFF font is damaged: no font name";
    // The font dictionary selection (format 3 at byte 371) with its second range starting over.
    QVERIFY(cff.isEmpty() || cff.mid(371, 9) == QByteArray::fromHex("030004000001000103"));
    QTest::newRow(OFD_SAMPLE_ROW "CFF ranges going back") << cff.left(377) + QByteArray(2, '\0')
            + cff.mid(379) << "the CFF font is damaged: unreadable font dictionary selection";
    QByteArray noCharStrings = cff;
    noCharStrings.truncate(cff.size() / 4);
    QTest::newRow(OFD_SAMPLE_ROW "CFF cut before its charstrings")
        << noCharStrings << "the CFF font is damaged: no charstrings";
}

void TestEmbeddedFont::badInput()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();

    QString actual;
    const QRawFont font = Ofd::loadEmbeddedFont(data, 12, &actual);
    QVERIFY(!font.isValid());
    QCOMPARE(actual, error);
}

// Every single-byte change of the real CFF font either wraps or fails with a reason; none
// crashes (the sanitizer builds run this too).
void TestEmbeddedFont::mutatedCff()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    const QByteArray cff
        = OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd", "Doc_0/Res/font_766.ttf");
    QVERIFY(!cff.isEmpty());
    int wrapped = 0;
    int failed = 0;
    for (int offset = 0; offset < cff.size(); ++offset) {
        for (const int value : { 0x00, 0xff, quint8(cff.at(offset)) ^ 0x80 }) {
            QByteArray data = cff;
            data[offset] = char(value);
            QString error;
            const QByteArray font = Ofd::wrapCffInOpenType(data, &error);
            QVERIFY2(font.isEmpty() != error.isEmpty(), qPrintable(QString::number(offset)));
            ++(font.isEmpty() ? failed : wrapped);
        }
    }
    QVERIFY(wrapped > 0 && failed > 0);
}

QTEST_MAIN(TestEmbeddedFont)
#include "tst_embeddedfont.moc"
