#include "codecs/embeddedfont.h"
#include "codecs/fontsubstitution.h"
#include "codecs/jbig2decoder.h"
#include "codecs/sealpicture.h"
#include "samplearchive.h"

#include <QPainterPath>
#include <QtTest>

#include <thread>

namespace {

struct Inputs
{
    QByteArray signedValue;
    QByteArray cff;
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
    const QRawFont font = Ofd::loadEmbeddedFont(inputs.cff, 30, nullptr);
    for (quint32 glyph = 0; glyph < 30; ++glyph)
        results.glyphs.append(font.pathForGlyph(glyph));
    results.image = Ofd::decodeJbig2(inputs.jbig2, nullptr);
    for (const char *name : { "宋体", "KaiTi_GB2312", "Arial,Bold", "FAPYJO+SimHei" })
        results.families += Ofd::substituteFamilies(QString::fromUtf8(name), QString());
    return results;
}

} // namespace

// The viewer decodes on several worker threads at once: the codecs keep no shared mutable
// state, so every thread gets what a single thread gets (the ThreadSanitizer build checks
// the same run for races).
class TestCodecThreads : public QObject
{
    Q_OBJECT

private slots:
    void concurrentDecoding();
};

void TestCodecThreads::concurrentDecoding()
{
    const Inputs inputs {
        OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd",
                             "Doc_0/Signs/Sign_0/SignedValue.dat"),
        OfdTest::sampleEntry("12-gov-cert-2pages-11fonts.ofd", "Doc_0/Res/font_766.ttf"),
        OfdTest::sampleEntry("01-invoice-vat-zhejiang-2020.ofd", "Doc_0/Res/image_78.jb2"),
    };
    const Results expected = decodeAll(inputs);
    QVERIFY(!expected.seal.isEmpty());
    QVERIFY(!expected.glyphs.at(1).isEmpty());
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
