/*
 * Checks the extraction of a seal's picture from the DER-encoded signed value of an OFD signature.
 * Input comes from two sources: signatures in the sample files, and values assembled here with the
 * DER helpers. Rows with valid structures check the picture's type, along with its exact bytes or
 * its decoded size; rows with damaged structures check the exact error text. A last test
 * overwrites one byte at a time and requires each result to be either a picture or an error
 * message. Rows that depend on the samples are skipped when the samples are absent.
 */
#include "builtcodecinputs.h"
#include "codecs/sealpicture.h"
#include "ofdsamples.h"
#include "samplearchive.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QtTest>

using namespace OfdTest;

// Qt Test runs each test slot once per row added by the slot of the same name ending in _data, so
// the two must agree on column names and types.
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
    void mutatedSignedValues_data();
    void mutatedSignedValues();
};

void TestSealPicture::sampleSignatures_data()
{
    // Has to come before the check below that the sample directory is not empty, which would
    // otherwise fail on a machine without the samples.
    SKIP_WITHOUT_OFD_SAMPLES();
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
            // The key drops the last path component: Doc_0/Signs/Sign_0/SignedValue.dat in a
            // sample becomes sample/Doc_0/Signs/Sign_0.
            const QString key = sample + '/' + entry.section('/', 0, -2);
            QVERIFY2(expected.contains(key), qPrintable("signature not listed: " + key));
            QTest::newRow(qPrintable(key))
                << sample << entry << expected[key].first << expected[key].second;
            ++rows;
        }
    }
    // The lookup in the loop catches a signature the table does not list; this count catches the
    // reverse, a listed signature that no sample yielded.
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
        // An embedded OFD document has no pixel size to compare, so its rows leave the size empty
        // and the archive's entry names are checked instead.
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
    // The length is explicit because the literal contains zero bytes; without it the array would
    // stop after the first 7 of its 14 bytes.
    const QByteArray gif("GIF89a\x08\x00\x06\x00\x00\x00\x00;", 14);
    QTest::newRow("seal with a png") << sesSignature(pictureInfo("png", png)) << png << "png";
    // The declared GIF must come back as gif, the lower-case form.
    QTest::newRow("declared type in capitals")
        << sesSignature(pictureInfo("GIF", gif)) << gif << "gif";
    QTest::newRow("bytes decide over a wrong declared type")
        << sesSignature(pictureInfo("png", jpeg)) << jpeg << "jpg";
    QTest::newRow("declared type for bytes of no known kind")
        << sesSignature(pictureInfo("bmp", "BMxx")) << QByteArray("BMxx") << "bmp";
    QTest::newRow("seal inside CMS content")
        << cmsSignedData(sesSignature(pictureInfo("png", png))) << png << "png";
    // No type string accompanies these bytes, so png can only be concluded from the picture data.
    QTest::newRow("bare picture bytes without picture information")
        << der(0x30, der(0x02, "\x01") + der(0xa0, der(0x04, png))) << png << "png";
    // Not a readable archive: only a ZIP local file header signature and the name OFD.xml among
    // filler, which is enough for the type ofd.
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
    // The picture must come out byte for byte as it was embedded, neither re-encoded nor trimmed.
    QCOMPARE(picture.data, data);
}

void TestSealPicture::damagedInput_data()
{
    QTest::addColumn<QByteArray>("signedValue");
    QTest::addColumn<QString>("error");

    const QByteArray real
        = OfdTest::sampleEntry("22-gov-notice-pngseal.ofd", "Doc_0/Signs/Sign_0/SignedValue.dat");
    QVERIFY(!OfdSamples::present() || !real.isEmpty());
    QByteArray deep = der(0x04, "x");
    for (int i = 0; i < 40; ++i)
        deep = der(0x30, deep);
    // The bytes are 30 07 30 05 04 03 61 62 63. Changing index 5 makes the innermost element claim
    // 16 bytes where 3 remain, and the error names byte 4, where that element's tag stands.
    QByteArray childPastParent = der(0x30, der(0x30, der(0x04, "abc")));
    childPastParent[5] = 0x10; // the length of the OCTET STRING

    QTest::newRow("empty") << QByteArray() << "the signed value is empty";
    QTest::newRow("text") << QByteArray("<Signature/>")
                          << "the signed value does not start with a DER sequence";
    QTest::newRow(OFD_SAMPLE_ROW "cut in half")
        << real.left(real.size() / 2)
        << "the signed value is not a DER structure: a DER element of 31780 bytes runs past "
           "the end of its container at byte 0";
    // 0x84 announces four length octets, here 0xfffffff0 or 4294967280, a value that does not fit
    // a signed 32-bit integer.
    QTest::newRow("length beyond any buffer")
        << QByteArray("\x30\x84\xff\xff\xff\xf0\x00", 7)
        << "the signed value is not a DER structure: a DER element of 4294967280 bytes runs "
           "past the end of its container at byte 0";
    // The five octets encode a length of 1, and one content byte does follow, so the element is
    // refused for the number of its length octets and not for its size.
    QTest::newRow("length of five octets")
        << QByteArray("\x30\x85\x00\x00\x00\x00\x01\x00", 8)
        << "the signed value is not a DER structure: a DER length of more than four octets "
           "at byte 0";
    // 0x80 opens an indefinite length, closed by two zero octets; BER allows this form but DER
    // does not.
    QTest::newRow("indefinite length") << QByteArray("\x30\x80\x04\x00\x00\x00", 6)
                                       << "the signed value is not a DER structure: an "
                                          "indefinite DER length at byte 0";
    // The outer sequence is intact here, so the message says damaged, unlike the rows above whose
    // first element is already unreadable.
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
    // Without the samples the row cut in half would hold an empty value and fail on a different
    // message.
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();

    QString actual;
    const Ofd::SealPicture picture = Ofd::extractSealPicture(signedValue, &actual);
    QVERIFY(picture.isNull());
    QCOMPARE(actual, error);
}

void TestSealPicture::mutatedSignedValues_data()
{
    QTest::addColumn<QString>("sample"); // empty: the built value
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<bool>("pictureFound"); // by some of the changed values

    const QByteArray png = encodedImage("PNG", Qt::red);
    QTest::newRow("built seal signature")
        << QString() << sesSignature(pictureInfo("png", png)) << true;
    QTest::newRow("built CMS signature")
        << QString() << cmsSignedData(sesSignature(pictureInfo("png", png))) << true;
    QTest::newRow(OFD_SAMPLE_ROW "seal signature")
        << "01-invoice-vat-zhejiang-2020.ofd" << QByteArray() << true;
    // No changed value need still yield this one's picture.
    QTest::newRow(OFD_SAMPLE_ROW "CMS signature") << "16-clip-paths.ofd" << QByteArray() << false;
}

// Every single-byte change of a signed value either yields a picture or fails with a reason;
// none crashes (the sanitizer builds run this too).
void TestSealPicture::mutatedSignedValues()
{
    QFETCH(QString, sample);
    QFETCH(QByteArray, built);
    QFETCH(bool, pictureFound);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();

    const QByteArray signedValue = sample.isEmpty()
        ? built
        : OfdTest::sampleEntry(sample, "Doc_0/Signs/Sign_0/SignedValue.dat");
    // An empty value would leave the loops below with nothing to try.
    QVERIFY(!signedValue.isEmpty());
    int found = 0;
    int failed = 0;
    for (int offset = 0; offset < signedValue.size(); ++offset) {
        // A byte 0x30 is tried as 0x00, 0xff and 0xb0. Flipping the top bit of a DER length octet
        // switches it between the short and long forms.
        for (const int value : { 0x00, 0xff, quint8(signedValue.at(offset)) ^ 0x80 }) {
            QByteArray data = signedValue;
            data[offset] = char(value);
            QString error;
            const Ofd::SealPicture picture = Ofd::extractSealPicture(data, &error);
            // Holds when exactly one of the two is present: a picture with no error, or an error
            // with no picture. The error string is new in each round, so no earlier message can
            // satisfy it.
            QVERIFY2(picture.isNull() != error.isEmpty(), qPrintable(QString::number(offset)));
            ++(picture.isNull() ? failed : found);
        }
    }
    QVERIFY(failed > 0);
    // Requires a picture only from rows that expect one; for the others any number found,
    // including zero, passes.
    QVERIFY(!pictureFound || found > 0);
}

QTEST_MAIN(TestSealPicture)
#include "tst_sealpicture.moc"
