#include "builtcodecinputs.h"
#include "codecs/jbig2decoder.h"
#include "genericregionencoder.h"
#include "ofdsamples.h"
#include "samplearchive.h"

#include <QtEndian>
#include <QtTest>

using namespace OfdTest;

namespace {

// A one-page file as JBIG2 encoders write it: a file header, then four segments (page
// information, an immediate lossless generic region, end of page, end of file). Built here
// around a 100 x 100 QR-like bitmap, and found in the sample invoice (its QR code).
const QString Sample = QStringLiteral("01-invoice-vat-zhejiang-2020.ofd");
const QString SampleEntry = QStringLiteral("Doc_0/Res/image_78.jb2");
constexpr int FileHeaderSize = 13;
constexpr int PageInfoData = FileHeaderSize + 11;
constexpr int RegionHeader = PageInfoData + 19;
constexpr int RegionData = RegionHeader + 11;
// What follows the region: the end of page and end of file segments.
constexpr int TrailerSize = 22;

QByteArray sample()
{
    return OfdTest::sampleEntry(Sample, SampleEntry);
}

// The files the tables run on: the built one, and the sample's (empty without the samples).
QVector<QPair<QByteArray, QByteArray>> filesByTag()
{
    return { { QByteArray(), builtJbig2File() }, { QByteArray(OFD_SAMPLE_ROW), sample() } };
}

QByteArray patched(QByteArray data, int offset, const QByteArray &bytes)
{
    data.replace(offset, bytes.size(), bytes);
    return data;
}

// Bytes from a string of 0 and 1 (spaces ignored), the last byte padded with zeros.
QByteArray bits(const char *text)
{
    QByteArray bytes;
    int count = 0;
    for (const char *c = text; *c; ++c) {
        if (*c == ' ')
            continue;
        if (count % 8 == 0)
            bytes.append('\0');
        if (*c == '1')
            bytes[bytes.size() - 1] = char(bytes.back() | (0x80 >> (count % 8)));
        ++count;
    }
    return bytes;
}

// A file with one page of the given size and one MMR-coded generic region covering it.
QByteArray mmrFile(int width, int height, const QByteArray &coded)
{
    const QByteArray size = be32(quint32(width)) + be32(quint32(height));
    const QByteArray pageInfo = size + QByteArray(9, '\0') + QByteArray(2, '\0');
    const QByteArray region = size + be32(0) + be32(0) + char(0) + char(1) + coded;
    return segment(0, 48, pageInfo) + segment(1, 38, region) + segment(2, 49, QByteArray());
}

bool isBlack(const QImage &image, qreal x, qreal y)
{
    return qGray(image.pixel(int(x), int(y))) < 128;
}

// Whether a QR finder pattern (a ring of 7 modules, a white ring, a 3 x 3 centre, and a white
// separator on its inner sides) sits in the corner at (cornerX, cornerY), going in direction
// (dx, dy). The module size comes from the length of the black run along the edge.
bool hasFinderPattern(const QImage &image, int cornerX, int cornerY, int dx, int dy)
{
    int run = 0;
    while (run < image.width() && isBlack(image, cornerX + dx * run, cornerY))
        ++run;
    const qreal module = run / 7.0;
    if (module < 1)
        return false;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const bool ring = i == 0 || i == 6 || j == 0 || j == 6;
            const bool centre = i >= 2 && i <= 4 && j >= 2 && j <= 4;
            const bool black = i < 7 && j < 7 && (ring || centre);
            const qreal x = cornerX + dx * (i + 0.5) * module;
            const qreal y = cornerY + dy * (j + 0.5) * module;
            if (isBlack(image, x, y) != black)
                return false;
        }
    }
    return true;
}

} // namespace

class TestJbig2Decoder : public QObject
{
    Q_OBJECT

private slots:
    void qrCode_data();
    void qrCode();
    void composition_data();
    void composition();
    void templates_data();
    void templates();
    void mmr_data();
    void mmr();
    void badInput_data();
    void badInput();
    void mutatedFile_data();
    void mutatedFile();
};

void TestJbig2Decoder::qrCode_data()
{
    QTest::addColumn<QByteArray>("data");

    for (const auto &[tag, file] : filesByTag()) {
        QTest::newRow(tag + "file") << file;
        if (file.isEmpty())
            continue;
        QTest::newRow(tag + "embedded stream") << file.mid(FileHeaderSize);
        // Random access: the same segments with all headers first, then all data parts.
        const int regionDataSize = file.size() - RegionData - TrailerSize;
        const QByteArray pageInfo = file.mid(PageInfoData, 19);
        const QByteArray region = file.mid(RegionData, regionDataSize);
        QByteArray randomAccess = file.left(8) + char(0) + be32(1);
        randomAccess += segment(0, 48, QByteArray(), 19)
            + segment(1, 38, QByteArray(), quint32(regionDataSize)) + segment(2, 49, QByteArray())
            + segment(3, 51, QByteArray());
        randomAccess += pageInfo + region;
        QTest::newRow(tag + "random access") << randomAccess;
        // A striped page of unknown height that an end of stripe closes.
        const QByteArray stripedInfo = patched(pageInfo, 4, be32(0xffffffff));
        QTest::newRow(tag + "striped page") << segment(0, 48, stripedInfo) + segment(1, 38, region)
                + segment(2, 50, be32(99)) + segment(3, 49, QByteArray());
        // The same page grown a row at a time by fifty stripes before its region arrives.
        QByteArray thinStripes = segment(0, 48, stripedInfo);
        for (quint32 row = 0; row < 50; ++row)
            thinStripes += segment(1 + row, 50, be32(row));
        QTest::newRow(tag + "striped page of thin stripes") << thinStripes + segment(51, 38, region)
                + segment(52, 50, be32(99)) + segment(53, 49, QByteArray());
        // A region of unknown length: its coded data ends with the marker FF AC and a row count.
        QVERIFY(region.endsWith("\xff\xac"));
        QTest::newRow(tag + "region of unknown length") << segment(0, 48, pageInfo)
                + segment(1, 38, region + be32(100), 0xffffffff) + segment(2, 49, QByteArray());
        QTest::newRow(tag + "region of unknown length and height") << segment(0, 48, pageInfo)
                + segment(1, 38, patched(region, 4, be32(0xffffffff)) + be32(100), 0xffffffff)
                + segment(2, 49, QByteArray());
    }
}

// A QR code decodes to its full size with the three finder patterns in their corners, and
// none in the fourth, however its segments are laid out.
void TestJbig2Decoder::qrCode()
{
    QFETCH(QByteArray, data);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();

    QString error;
    const QImage image = Ofd::decodeJbig2(data, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(image.size(), QSize(100, 100));
    QCOMPARE(image.format(), QImage::Format_Mono);
    const int last = image.width() - 1;
    QVERIFY(hasFinderPattern(image, 0, 0, 1, 1));
    QVERIFY(hasFinderPattern(image, last, 0, -1, 1));
    QVERIFY(hasFinderPattern(image, 0, last, 1, -1));
    QVERIFY(!hasFinderPattern(image, last, last, -1, -1));
    // A QR code is about half black; a decoder off its context runs to noise or to blank.
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            black += isBlack(image, x, y);
    }
    QVERIFY2(black > 4000 && black < 6000, qPrintable(QString::number(black)));
}

void TestJbig2Decoder::composition_data()
{
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("shift"); // of the region to the right
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("leftEdgeBlack"); // the pixels left of a shifted region

    const int regionInfo = RegionData;
    const int pageFlags = PageInfoData + 16;
    for (const auto &[tag, file] : filesByTag()) {
        QTest::newRow(tag + "as stored") << file << file << 0 << false << false;
        if (file.isEmpty())
            continue;
        QTest::newRow(tag + "region moved right")
            << file << patched(file, regionInfo + 8, be32(10)) << 10 << false << false;
        const QByteArray blackPage = patched(file, pageFlags, QByteArray(1, 0x04));
        QTest::newRow(tag + "xor onto a black page")
            << file << patched(blackPage, regionInfo + 16, QByteArray(1, 0x02)) << 0 << true
            << true;
        QTest::newRow(tag + "xnor onto a white page")
            << file << patched(file, regionInfo + 16, QByteArray(1, 0x03)) << 0 << true << false;
        QTest::newRow(tag + "replace on a black page, moved")
            << file
            << patched(patched(blackPage, regionInfo + 16, QByteArray(1, 0x04)), regionInfo + 8,
                       be32(10))
            << 10 << false << true;
        QTest::newRow(tag + "and onto a black page")
            << file << patched(blackPage, regionInfo + 16, QByteArray(1, 0x01)) << 0 << false
            << true;
    }
}

// Regions land where their segment places them, combined with the page by their operator.
void TestJbig2Decoder::composition()
{
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, data);
    QFETCH(int, shift);
    QFETCH(bool, inverted);
    QFETCH(bool, leftEdgeBlack);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();

    QString error;
    const QImage stored = Ofd::decodeJbig2(reference, &error);
    QVERIFY2(!stored.isNull(), qPrintable(error));
    const QImage image = Ofd::decodeJbig2(data, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), stored.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool expected
                = x < shift ? leftEdgeBlack : isBlack(stored, x - shift, y) != inverted;
            if (isBlack(image, x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    }
}

void TestJbig2Decoder::templates_data()
{
    QTest::addColumn<int>("gbTemplate");
    QTest::addColumn<bool>("typicalPrediction");
    QTest::addColumn<QVector<int>>("adaptive"); // x, y of each adaptive pixel; empty: nominal

    for (int gbTemplate = 0; gbTemplate < 4; ++gbTemplate) {
        for (const bool prediction : { false, true }) {
            QTest::addRow("template %d%s", gbTemplate, prediction ? ", typical prediction" : "")
                << gbTemplate << prediction << QVector<int>();
        }
    }
    QTest::newRow("template 0, adaptive pixels moved")
        << 0 << true << QVector<int> { -5, 0, 4, -2, 0, -3, -7, -1 };
    QTest::newRow("template 1, adaptive pixel moved") << 1 << false << QVector<int> { -4, -2 };
    QTest::newRow("template 3, adaptive pixel moved") << 3 << true << QVector<int> { 6, -1 };
}

// A bitmap coded with each template (by an encoder computing every context from the template's
// pixels one by one) decodes to itself.
void TestJbig2Decoder::templates()
{
    QFETCH(int, gbTemplate);
    QFETCH(bool, typicalPrediction);
    QFETCH(QVector<int>, adaptive);

    // Blocks, noise and runs of equal rows (which typical prediction skips), 67 pixels wide so
    // rows end inside a byte.
    OfdTest::Bits bitmap;
    quint32 seed = 12345;
    for (int y = 0; y < 40; ++y) {
        if (y % 9 > 5 && y > 0) {
            bitmap.append(bitmap.back());
            continue;
        }
        QVector<int> row;
        for (int x = 0; x < 67; ++x) {
            seed = seed * 1103515245 + 12345;
            const bool block = (x / 8 + y / 5) % 3 == 0;
            row.append(y < 3 ? 0 : block != ((seed >> 16) % 7 == 0));
        }
        bitmap.append(row);
    }
    OfdTest::GenericRegionCoding coding;
    coding.gbTemplate = gbTemplate;
    coding.typicalPrediction = typicalPrediction;
    for (int i = 0; i < adaptive.size() / 2; ++i) {
        coding.atX[i] = adaptive[2 * i];
        coding.atY[i] = adaptive[2 * i + 1];
    }
    const QByteArray coded = OfdTest::encodeGenericRegion(bitmap, coding);

    QByteArray atBytes;
    for (int i = 0; i < (gbTemplate == 0 ? 4 : 1); ++i)
        atBytes += char(coding.atX[i]) + QByteArray(1, char(coding.atY[i]));
    const QByteArray size = be32(67) + be32(40);
    const QByteArray pageInfo = size + QByteArray(11, '\0');
    const char flags = char(gbTemplate << 1 | (typicalPrediction ? 8 : 0));
    const QByteArray region = size + be32(0) + be32(0) + char(0) + flags + atBytes + coded;
    QString error;
    const QImage image = Ofd::decodeJbig2(
        segment(0, 48, pageInfo) + segment(1, 38, region) + segment(2, 49, QByteArray()), &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(67, 40));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 67; ++x) {
            if (isBlack(image, x, y) != (bitmap[y][x] == 1))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    }
}

void TestJbig2Decoder::mmr_data()
{
    QTest::addColumn<QByteArray>("coded");
    QTest::addColumn<QStringList>("rows"); // black spans per row, "from-to" inclusive

    // Each line written out by hand from the fax code tables; the line comments say how.
    const QByteArray all = bits("1" // white: V0 to the end of the line
                                "001 00110101 011 1" // horizontal: 0 white, 4 black; V0
                                "1 1 1" // the same: V0 three times
                                "011 011 1" // shifted right: VR1, VR1, V0
                                "0001 1" // white: pass over the black span, V0
                                "0000010 1" // VL3 from the end: 3 black at the end, V0
                                "001 11011 0111 0010" // horizontal: 64 + 2 white, 6 black
                                "000000000001 000000000001"); // end of data: the rest white
    QTest::newRow("every mode") << all << QStringList { "", "0-3",   "0-3",   "1-4",
                                                        "", "69-71", "66-71", "" };
    const QByteArray narrowing = bits("001 00111 0000100 1" // horizontal: 10 white, 10 black
                                      "000011 000010 1" // VR2 and VL2 around that span
                                      "0000011 010 1"); // VR3 and VL1: narrower still
    QTest::newRow("vertical offsets") << narrowing << QStringList { "10-19", "12-17", "15-16" };
}

// MMR-coded regions: each mode code moves along the line above as the fax coding defines.
void TestJbig2Decoder::mmr()
{
    QFETCH(QByteArray, coded);
    QFETCH(QStringList, rows);

    QString error;
    const QImage image = Ofd::decodeJbig2(mmrFile(72, rows.size(), coded), &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    for (int y = 0; y < rows.size(); ++y) {
        const QStringList span = rows[y].split('-');
        const int from = rows[y].isEmpty() ? 72 : span[0].toInt();
        const int to = rows[y].isEmpty() ? -1 : span[1].toInt();
        for (int x = 0; x < 72; ++x) {
            if (isBlack(image, x, y) != (x >= from && x <= to))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    }
}

void TestJbig2Decoder::badInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    const QByteArray file = builtJbig2File();
    const int regionDataSize = file.size() - RegionData - TrailerSize;
    const QByteArray header = file.left(FileHeaderSize);
    const int regionFlags = RegionData + 17;
    QTest::newRow("empty") << QByteArray() << "there is no page information";
    QTest::newRow("file header only") << header << "there is no page information";
    QTest::newRow("cut in a segment header")
        << file.left(FileHeaderSize + 5) << "the data ends inside a segment header";
    QTest::newRow("cut in the region data")
        << file.left(RegionData + 100) << "segment 1 runs past the end of the data";
    QTest::newRow("text") << QByteArray("<not an image, just some text of no meaning>")
                          << "segment 1013870452 runs past the end of the data";
    QTest::newRow("huge page") << patched(patched(file, PageInfoData, be32(0x10000)),
                                          PageInfoData + 4, be32(0x10000))
                               << "the page of 65536 x 65536 pixels is too large";
    QTest::newRow("huge region") << patched(file, RegionData, be32(0x7fffffff))
                                 << "the region of 2147483647 x 100 pixels is too large";
    // Sides whose product does not fit in 64 bits (a height of all ones means "unknown").
    QTest::newRow("huge region, both sides")
        << patched(patched(file, RegionData, be32(0xffffffff)), RegionData + 4, be32(0xfffffffe))
        << "the region of 4294967295 x 4294967294 pixels is too large";
    QTest::newRow("regions far larger than the page")
        << patched(patched(file, RegionData, be32(4097)), RegionData + 4, be32(4096))
        << "the regions add up to more than 16777216 pixels";
    QTest::newRow("many regions over one page") << patched(patched(file, PageInfoData, be32(2048)),
                                                           PageInfoData + 4, be32(2048))
                                                       .left(RegionHeader)
            + QByteArray(segment(1, 38,
                                 patched(file.mid(RegionData, regionDataSize), 0,
                                         be32(2048) + be32(2048))))
                  .repeated(5) << "the regions add up to more than 16777216 pixels";
    QTest::newRow("empty page") << patched(file, PageInfoData, be32(0)) << "the page is empty";
    QTest::newRow("five referred-to segments")
        << patched(file, RegionHeader + 5, QByteArray(1, char(0xa0)))
        << "a segment header has an invalid count of referred-to segments";
    QTest::newRow("region of unknown length without its end")
        << segment(0, 48, file.mid(PageInfoData, 19))
            + segment(1, 38, file.mid(RegionData, regionDataSize - 2), 0xffffffff)
        << "a generic region of unknown length has no end marker";
    QTest::newRow("page information without a length")
        << patched(file, PageInfoData - 4, be32(0xffffffff))
        << "a segment of type 48 has no length";
    QTest::newRow("arithmetic data read as MMR") << patched(file, regionFlags, QByteArray(1, 0x01))
                                                 << "MMR extension codes are not supported";
    QTest::newRow("MMR data ends early")
        << mmrFile(72, 3, bits("1 001 00110101")) << "the MMR data ends inside run length";
    QTest::newRow("MMR run past the line")
        << mmrFile(8, 1, bits("001 10011 011")) << "MMR runs go past the end of a line";
    QTest::newRow("invalid MMR code")
        << mmrFile(8, 1, bits("0000000 000000")) << "the MMR data holds an invalid mode code";
    QTest::newRow("MMR extension")
        << mmrFile(8, 1, bits("0000001 111")) << "MMR extension codes are not supported";
    QTest::newRow("adaptive pixel ahead")
        << patched(file, regionFlags + 1, QByteArray("\x01\x00", 2))
        << "an adaptive template pixel lies ahead of the pixel it predicts";
    QTest::newRow("region data cut inside its header")
        << patched(file, RegionHeader + 7, be32(10)).left(RegionData + 10)
        << "the data ends inside a region segment";
}

void TestJbig2Decoder::badInput()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);

    QString actual;
    const QImage image = Ofd::decodeJbig2(data, &actual);
    QVERIFY(image.isNull());
    QCOMPARE(actual, "the JBIG2 image cannot be decoded: " + error);
}

void TestJbig2Decoder::mutatedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    for (const auto &[tag, file] : filesByTag())
        QTest::newRow(tag + "QR code") << file;
}

// Every single-byte change of a file either decodes or fails with a reason; none crashes or
// hangs (the sanitizer builds run this too).
void TestJbig2Decoder::mutatedFile()
{
    QFETCH(QByteArray, file);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    int decoded = 0;
    int failed = 0;
    for (int offset = 0; offset < file.size(); ++offset) {
        for (const int value : { 0x00, 0xff, quint8(file.at(offset)) ^ 0x80 }) {
            QByteArray data = file;
            data[offset] = char(value);
            QString error;
            const QImage image = Ofd::decodeJbig2(data, &error);
            QVERIFY2(image.isNull() != error.isEmpty(), qPrintable(QString::number(offset)));
            QVERIFY(image.isNull() || qint64(image.width()) * image.height() <= 64 << 20);
            ++(image.isNull() ? failed : decoded);
        }
    }
    QVERIFY(decoded > 0 && failed > 0);
}

QTEST_MAIN(TestJbig2Decoder)
#include "tst_jbig2decoder.moc"
