#include "codecs/sealpicture.h"
#include "samplearchive.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

QByteArray der(quint8 identifier, const QByteArray &content)
{
    QByteArray out(1, char(identifier));
    const int length = content.size();
    if (length < 0x80) {
        out.append(char(length));
    } else {
        QByteArray octets;
        for (int rest = length; rest; rest >>= 8)
            octets.prepend(char(rest & 0xff));
        out.append(char(0x80 | octets.size()));
        out.append(octets);
    }
    return out + content;
}

QByteArray integer(int value)
{
    return der(0x02, QByteArray(1, char(value)));
}

QByteArray encodedImage(const char *format, const QColor &colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pictureInfo(const QByteArray &type, const QByteArray &data)
{
    return der(0x30, der(0x16, type) + der(0x04, data) + integer(40) + integer(40));
}

// The outline of a seal with its header, identifier, properties and picture, then the
// signer's certificate and signature as opaque bytes.
QByteArray sesSignature(const QByteArray &picture)
{
    const QByteArray header = der(0x30, der(0x16, "ES") + integer(4) + der(0x16, "maker"));
    const QByteArray property = der(0x30, integer(3) + der(0x0c, "seal") + integer(1));
    const QByteArray seal = der(0x30, header + der(0x16, "id-1") + property + picture);
    const QByteArray sealInfo = der(0x30, seal + der(0x04, "cert") + der(0x03, "\0sig"));
    const QByteArray toSign = der(0x30, integer(4) + sealInfo + der(0x16, "/Doc_0/Sign.xml"));
    return der(0x30, toSign + der(0x04, "cert") + der(0x03, QByteArray("\0sig", 4)));
}

// A CMS SignedData whose encapsulated content is the DER of a seal.
QByteArray cmsSignedData(const QByteArray &sealDer)
{
    const QByteArray oid = der(0x06, "\x2a\x81\x1c\xcf\x55\x06\x01\x04\x02\x02");
    const QByteArray content = der(0x30, oid + der(0xa0, der(0x04, sealDer)));
    const QByteArray signedData = der(0x30, integer(1) + der(0x31, QByteArray()) + content);
    return der(0x30, oid + der(0xa0, signedData));
}

} // namespace

class TestSealPicture : public QObject
{
    Q_OBJECT

private slots:
    void sampleSignatures_data();
    void sampleSignatures();
    void builtStructures_data();
    void builtStructures();
    void damagedInput_data();
    void damagedInput();
    void mutatedSamples_data();
    void mutatedSamples();
};

void TestSealPicture::sampleSignatures_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");

    // What each signature of the samples holds; an empty type means no picture at all (a
    // detached CMS signature whose seal is not part of the signed value).
    const QHash<QString, QPair<QString, QSize>> expected {
        { "01-invoice-vat-zhejiang-2020.ofd/Doc_0/Signs/Sign_0", { "ofd", {} } },
        { "03-invoice-list-5pages.ofd/Doc_0/Signs/Sign_0", { "ofd", {} } },
        { "06-invoice-drawparam-5pages.ofd/Doc_0/Signs/Sign_0", { "ofd", {} } },
        { "12-gov-cert-2pages-11fonts.ofd/Doc_0/Signs/Sign_0", { "png", { 1067, 1067 } } },
        { "12-gov-cert-2pages-11fonts.ofd/Doc_0/Signs/Sign_1", { "png", { 1067, 1067 } } },
        { "16-clip-paths.ofd/Doc_0/Signs/Sign_0", { "", {} } },
        { "16-clip-paths.ofd/Doc_0/Signs/Sign_1", { "", {} } },
        { "22-gov-notice-pngseal.ofd/Doc_0/Signs/Sign_0", { "png", { 125, 125 } } },
        { "23-riding-seal-5pages.ofd/Doc_0/Signs/Sign_0", { "png", { 400, 400 } } },
        { "23-riding-seal-5pages.ofd/Doc_0/Signs/Sign_1", { "png", { 400, 400 } } },
    };
    const QStringList samples
        = QDir(OfdTest::samplePath(QString())).entryList({ "*.ofd" }, QDir::Files, QDir::Name);
    QVERIFY2(!samples.isEmpty(), qPrintable(OfdTest::samplePath(QString())));
    int rows = 0;
    for (const QString &sample : samples) {
        for (const QString &entry : OfdTest::sampleEntryNames(sample, "SignedValue.dat")) {
            const QString key = sample + '/' + entry.section('/', 0, -2);
            QVERIFY2(expected.contains(key), qPrintable("signature not listed: " + key));
            QTest::newRow(qPrintable(key))
                << sample << entry << expected[key].first << expected[key].second;
            ++rows;
        }
    }
    QCOMPARE(rows, expected.size());
}

void TestSealPicture::sampleSignatures()
{
    QFETCH(QString, sample);
    QFETCH(QString, entry);
    QFETCH(QString, type);
    QFETCH(QSize, size);

    const QByteArray signedValue = OfdTest::sampleEntry(sample, entry);
    QVERIFY(!signedValue.isEmpty());
    QString error;
    const Ofd::SealPicture picture = Ofd::extractSealPicture(signedValue, &error);
    if (type.isEmpty()) {
        QVERIFY(picture.isNull());
        QCOMPARE(error, QStringLiteral("the signed value holds no seal picture"));
        return;
    }
    QVERIFY2(!picture.isNull(), qPrintable(error));
    QCOMPARE(picture.type, type);
    if (type == "ofd") {
        QVERIFY(OfdTest::zipEntryNames(picture.data).contains("OFD.xml"));
    } else {
        const QImage image = QImage::fromData(picture.data);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size);
    }
}

void TestSealPicture::builtStructures_data()
{
    QTest::addColumn<QByteArray>("signedValue");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("type");

    const QByteArray png = encodedImage("PNG", Qt::red);
    const QByteArray jpeg = encodedImage("JPEG", Qt::red);
    const QByteArray gif("GIF89a\x08\x00\x06\x00\x00\x00\x00;", 14);
    QTest::newRow("seal with a png") << sesSignature(pictureInfo("png", png)) << png << "png";
    QTest::newRow("declared type in capitals")
        << sesSignature(pictureInfo("GIF", gif)) << gif << "gif";
    QTest::newRow("bytes decide over a wrong declared type")
        << sesSignature(pictureInfo("png", jpeg)) << jpeg << "jpg";
    QTest::newRow("declared type for bytes of no known kind")
        << sesSignature(pictureInfo("bmp", "BMxx")) << QByteArray("BMxx") << "bmp";
    QTest::newRow("seal inside CMS content")
        << cmsSignedData(sesSignature(pictureInfo("png", png))) << png << "png";
    QTest::newRow("bare picture bytes without picture information")
        << der(0x30, der(0x02, "\x01") + der(0xa0, der(0x04, png))) << png << "png";
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + "....OFD.xml....";
    QTest::newRow("embedded document found by its bytes")
        << der(0x30, der(0x04, zip)) << zip << "ofd";
}

void TestSealPicture::builtStructures()
{
    QFETCH(QByteArray, signedValue);
    QFETCH(QByteArray, data);
    QFETCH(QString, type);

    QString error;
    const Ofd::SealPicture picture = Ofd::extractSealPicture(signedValue, &error);
    QVERIFY2(!picture.isNull(), qPrintable(error));
    QCOMPARE(picture.type, type);
    QCOMPARE(picture.data, data);
}

void TestSealPicture::damagedInput_data()
{
    QTest::addColumn<QByteArray>("signedValue");
    QTest::addColumn<QString>("error");

    const QByteArray real
        = OfdTest::sampleEntry("22-gov-notice-pngseal.ofd", "Doc_0/Signs/Sign_0/SignedValue.dat");
    QVERIFY(!real.isEmpty());
    QByteArray deep = der(0x04, "x");
    for (int i = 0; i < 40; ++i)
        deep = der(0x30, deep);
    QByteArray childPastParent = der(0x30, der(0x30, der(0x04, "abc")));
    childPastParent[5] = 0x10; // the length of the OCTET STRING

    QTest::newRow("empty") << QByteArray() << "the signed value is empty";
    QTest::newRow("text") << QByteArray("<Signature/>")
                          << "the signed value does not start with a DER sequence";
    QTest::newRow("real file cut in half")
        << real.left(real.size() / 2)
        << "the signed value is not a DER structure: a DER element of 31780 bytes runs past "
           "the end of its container at byte 0";
    QTest::newRow("length beyond any buffer")
        << QByteArray("\x30\x84\xff\xff\xff\xf0\x00", 7)
        << "the signed value is not a DER structure: a DER element of 4294967280 bytes runs "
           "past the end of its container at byte 0";
    QTest::newRow("length of five octets")
        << QByteArray("\x30\x85\x00\x00\x00\x00\x01\x00", 8)
        << "the signed value is not a DER structure: a DER length of more than four octets "
           "at byte 0";
    QTest::newRow("indefinite length") << QByteArray("\x30\x80\x04\x00\x00\x00", 6)
                                       << "the signed value is not a DER structure: an "
                                          "indefinite DER length at byte 0";
    QTest::newRow("child runs past its parent")
        << childPastParent
        << "the signed value is damaged: a DER element of 16 bytes runs past the end of its "
           "container at byte 4";
    QTest::newRow("nested too deeply")
        << deep << "the signed value is damaged: the DER structure is nested too deeply";
    QTest::newRow("no picture") << der(0x30, integer(1) + der(0x04, "opaque"))
                                << "the signed value holds no seal picture";
}

void TestSealPicture::damagedInput()
{
    QFETCH(QByteArray, signedValue);
    QFETCH(QString, error);

    QString actual;
    const Ofd::SealPicture picture = Ofd::extractSealPicture(signedValue, &actual);
    QVERIFY(picture.isNull());
    QCOMPARE(actual, error);
}

void TestSealPicture::mutatedSamples_data()
{
    QTest::addColumn<QString>("sample");

    QTest::newRow("seal signature") << "01-invoice-vat-zhejiang-2020.ofd";
    QTest::newRow("CMS signature") << "16-clip-paths.ofd";
}

// Every single-byte change of a real signed value either yields a picture or fails with a
// reason; none crashes (the sanitizer builds run this too).
void TestSealPicture::mutatedSamples()
{
    QFETCH(QString, sample);

    const QByteArray signedValue
        = OfdTest::sampleEntry(sample, "Doc_0/Signs/Sign_0/SignedValue.dat");
    QVERIFY(!signedValue.isEmpty());
    int found = 0;
    int failed = 0;
    for (int offset = 0; offset < signedValue.size(); ++offset) {
        for (const int value : { 0x00, 0xff, quint8(signedValue.at(offset)) ^ 0x80 }) {
            QByteArray data = signedValue;
            data[offset] = char(value);
            QString error;
            const Ofd::SealPicture picture = Ofd::extractSealPicture(data, &error);
            QVERIFY2(picture.isNull() != error.isEmpty(), qPrintable(QString::number(offset)));
            ++(picture.isNull() ? failed : found);
        }
    }
    QVERIFY(failed > 0);
    QVERIFY(sample.startsWith("16") || found > 0);
}

QTEST_MAIN(TestSealPicture)
#include "tst_sealpicture.moc"
