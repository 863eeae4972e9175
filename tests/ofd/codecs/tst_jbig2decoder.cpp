#include "codecs/jbig2decoder.h"
#include "samplearchive.h"

#include <QtEndian>
#include <QtTest>

namespace {

// The QR code of the sample invoice: a file header, then four segments (page information,
// an immediate lossless generic region, end of page, end of file).
const QString Sample = QStringLiteral("01-invoice-vat-zhejiang-2020.ofd");
const QString SampleEntry = QStringLiteral("Doc_0/Res/image_78.jb2");
constexpr int FileHeaderSize = 13;
constexpr int PageInfoData = FileHeaderSize + 11;
constexpr int RegionHeader = PageInfoData + 19;
constexpr int RegionData = RegionHeader + 11;
constexpr int RegionDataSize = 313;

QByteArray sample()
{
    return OfdTest::sampleEntry(Sample, SampleEntry);
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray segment(quint32 number, int type, const QByteArray &data, quint32 length)
{
    return be32(number) + char(type) + QByteArray(1, '\0') + char(1) + be32(length) + data;
}

QByteArray segment(quint32 number, int type, const QByteArray &data)
{
    return segment(number, type, data, quint32(data.size()));
}

QByteArray patched(QByteArray data, int offset, const QByteArray &bytes)
{
    data.replace(offset, bytes.size(), bytes);
    return data;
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
    void badInput_data();
    void badInput();
    void mutatedSample();
};

void TestJbig2Decoder::qrCode_data()
{
    QTest::addColumn<QByteArray>("data");

    const QByteArray file = sample();
    QCOMPARE(file.size(), 389);
    QTest::newRow("file") << file;
    QTest::newRow("embedded stream") << file.mid(FileHeaderSize);
    // Random access: the same segments with all headers first, then all data parts.
    const QByteArray pageInfo = file.mid(PageInfoData, 19);
    const QByteArray region = file.mid(RegionData, RegionDataSize);
    QByteArray randomAccess = file.left(8) + char(0) + be32(1);
    randomAccess += segment(0, 48, QByteArray(), 19) + segment(1, 38, QByteArray(), 313)
        + segment(2, 49, QByteArray()) + segment(3, 51, QByteArray());
    randomAccess += pageInfo + region;
    QTest::newRow("random access") << randomAccess;
    // A striped page of unknown height that an end of stripe closes.
    const QByteArray stripedInfo = patched(pageInfo, 4, be32(0xffffffff));
    QTest::newRow("striped page") << segment(0, 48, stripedInfo) + segment(1, 38, region)
            + segment(2, 50, be32(99)) + segment(3, 49, QByteArray());
}

// The sample's QR code decodes to its full size with the three finder patterns in their
// corners, and none in the fourth.
void TestJbig2Decoder::qrCode()
{
    QFETCH(QByteArray, data);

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
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("shift"); // of the region to the right
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("leftEdgeBlack"); // the pixels left of a shifted region

    const QByteArray file = sample();
    const int regionInfo = RegionData;
    const int pageFlags = PageInfoData + 16;
    QTest::newRow("as stored") << file << 0 << false << false;
    QTest::newRow("region moved right")
        << patched(file, regionInfo + 8, be32(10)) << 10 << false << false;
    const QByteArray blackPage = patched(file, pageFlags, QByteArray(1, 0x04));
    QTest::newRow("xor onto a black page")
        << patched(blackPage, regionInfo + 16, QByteArray(1, 0x02)) << 0 << true << true;
    QTest::newRow("xnor onto a white page")
        << patched(file, regionInfo + 16, QByteArray(1, 0x03)) << 0 << true << false;
    QTest::newRow("replace on a black page, moved") << patched(
        patched(blackPage, regionInfo + 16, QByteArray(1, 0x04)), regionInfo + 8, be32(10))
                                                    << 10 << false << true;
    QTest::newRow("and onto a black page")
        << patched(blackPage, regionInfo + 16, QByteArray(1, 0x01)) << 0 << false << true;
}

// Regions land where their segment places them, combined with the page by their operator.
void TestJbig2Decoder::composition()
{
    QFETCH(QByteArray, data);
    QFETCH(int, shift);
    QFETCH(bool, inverted);
    QFETCH(bool, leftEdgeBlack);

    QString error;
    const QImage reference = Ofd::decodeJbig2(sample(), &error);
    QVERIFY2(!reference.isNull(), qPrintable(error));
    const QImage image = Ofd::decodeJbig2(data, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), reference.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool expected
                = x < shift ? leftEdgeBlack : isBlack(reference, x - shift, y) != inverted;
            if (isBlack(image, x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    }
}

void TestJbig2Decoder::badInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    const QByteArray file = sample();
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
    QTest::newRow("empty page") << patched(file, PageInfoData, be32(0)) << "the page is empty";
    QTest::newRow("five referred-to segments")
        << patched(file, RegionHeader + 5, QByteArray(1, char(0xa0)))
        << "a segment header has an invalid count of referred-to segments";
    QTest::newRow("page information without a length")
        << patched(file, PageInfoData - 4, be32(0xffffffff))
        << "a segment of type 48 has no length";
    QTest::newRow("MMR") << patched(file, regionFlags, QByteArray(1, 0x01))
                         << "MMR-coded generic regions are not supported";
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

// Every single-byte change of the sample either decodes or fails with a reason; none crashes
// or hangs (the sanitizer builds run this too).
void TestJbig2Decoder::mutatedSample()
{
    const QByteArray file = sample();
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
