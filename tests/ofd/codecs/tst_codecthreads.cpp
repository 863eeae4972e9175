#include "builtcodecinputs.h"
#include "codecs/embeddedfont.h"
#include "codecs/fontsubstitution.h"
#include "codecs/jbig2decoder.h"
#include "codecs/sealpicture.h"
#include "ofdsamples.h"
#include "samplearchive.h"

#include <QFile>
#include <QPainterPath>
#include <QtTest>

#include <algorithm>
#include <thread>

namespace {

struct Inputs
{
    QByteArray signedValue;
    QByteArray font;
    QByteArray jbig2;
};

struct Results
{
    QByteArray seal;
    QVector<QPainterPath> glyphs;
    QImage image;
    QStringList families;

    bool operator==(const Results &other) const
    {
        return seal == other.seal && glyphs == other.glyphs && image == other.image
            && families == other.families;
    }
};

Results decodeAll(const Inputs &inputs)
{
    Results results;
    results.seal = Ofd::extractSealPicture(inputs.signedValue, nullptr).data;
    // A raw font belongs to the thread that made it, so each thread loads its own.
    const QRawFont font = Ofd::loadEmbeddedFont(inputs.font, 30, nullptr);
    for (quint32 glyph = 0; glyph < 30; ++glyph)
        results.glyphs.append(font.pathForGlyph(glyph));
    results.image = Ofd::decodeJbig2(inputs.jbig2, nullptr);
    for (const char *name : { "宋体", "KaiTi_GB2312", "Arial,Bold", "FAPYJO+SimHei" })
        results.families += Ofd::substituteFamilies(QString::fromUtf8(name), QString());
    return results;
}

} // namespace

Q_DECLARE_METATYPE(Inputs)

// The viewer decodes on several worker threads at once: the codecs keep no shared mutable
// state, so every thread gets what a single thread gets (the ThreadSanitizer build checks
// the same run for races).
class TestCodecThreads : public QObject
{
    Q_OBJECT

private slots:
    void concurrentDecoding_data();
    void concurrentDecoding();
};

void TestCodecThreads::concurrentDecoding_data()
{
    QTest::addColumn<Inputs>("inputs");
    // A TrueType font of the system's (the build installs it) stands in for an embedded one.
    QFile font(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
    QVERIFY2(font.open(QIODevice::ReadOnly), qPrintable(font.fileName()));
    QTest::newRow("built") << Inputs { OfdTest::sesSignature(OfdTest::pictureInfo(
                                           "png", OfdTest::encodedImage("PNG", Qt::red))),
                                       font.readAll(), OfdTest::builtJbig2File() };
    // A real seal, a CFF font wrapped on loading, and a real QR code.
    QTest::newRow(OFD_SAMPLE_ROW "certificate and invoice") << Inputs {
        OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd",
                             "Doc_0/Signs/Sign_0/SignedValue.dat"),
        OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd", "Doc_0/Res/font_766.ttf"),
        OfdTest::sampleEntry("01-invoice-vat-zhejiang-2020.ofd", "Doc_0/Res/image_78.jb2"),
    };
}

void TestCodecThreads::concurrentDecoding()
{
    QFETCH(Inputs, inputs);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    const Results expected = decodeAll(inputs);
    QVERIFY(!expected.seal.isEmpty());
    QVERIFY(std::any_of(expected.glyphs.begin(), expected.glyphs.end(),
                        [](const QPainterPath &glyph) { return !glyph.isEmpty(); }));
    QVERIFY(!expected.image.isNull());
    QVERIFY(expected.families.size() >= 8);

    constexpr int Threads = 4;
    constexpr int Rounds = 10;
    QVector<int> matches(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round)
                matches[t] += decodeAll(inputs) == expected ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(matches, QVector<int>(Threads, Rounds));
}

QTEST_MAIN(TestCodecThreads)
#include "tst_codecthreads.moc"
