// Pages of several documents rendered on several threads at once give the same pictures as one
// after the other. Run under ThreadSanitizer by tools/sanitize.sh.

#include "ofdbuilder.h"
#include "ofdsamples.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QBuffer>
#include <QtTest>

#include <thread>

using namespace OfdTest;

// Checks that drawing and opening documents from several threads gives the same results as doing
// it on one thread. A small package is built in memory, with pages that deliberately overlap in
// the resources they use, and sample documents join it where they are present. In the comparison
// test the documents are opened first and then shared read-only by the workers, each of which
// fills its own row of pictures; after the join the main thread draws the pages again and
// compares. The second test shares just a file path, so each worker has a document of its own.
class TestOfdThreads : public QObject
{
    Q_OBJECT

private slots:
    void concurrentRenderingMatchesSequential_data();
    void concurrentRenderingMatchesSequential();
    void openingConcurrently();
};

namespace {

struct Job
{
    // An index into the list of opened documents, not an ID; the page number beside it counts from
    // 0.
    int document;
    int page;
};

QByteArray png(const QColor &colour)
{
    // The picture is encoded through a buffer that writes straight into the returned bytes, so no
    // file is needed.
    QImage square(48, 48, QImage::Format_RGB32);
    square.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return bytes;
}

// Three pages that share a font and an image and each have one of their own: text, images, a
// clipped path, so that every cache a page fills is one other pages use too.
QByteArray builtDocument()
{
    // The image IDs run from 30 to 33 and name p0.png to p3.png, which are added to the package at
    // the end.
    QByteArray media;
    for (int i = 0; i < 4; ++i) {
        const QByteArray n = QByteArray::number(i);
        media += "<ofd:MultiMedia ID=\"3" + n + "\" Type=\"Image\" Format=\"PNG\"><ofd:MediaFile>p"
            + n + ".png</ofd:MediaFile></ofd:MultiMedia>";
    }
    // Image 30 is on each page, and page i adds image 31 + i: page 0 draws 30 and 31, page 2 draws
    // 30 and 33. The IDs used here must stay within those declared in the media list above. The
    // clip is a triangle inside the 30 by 30 square that the path fills.
    const auto page = [](int i) {
        const QByteArray own = QByteArray::number(i + 1);
        return "<ofd:ImageObject ID=\"20\" Boundary=\"5 5 20 20\" CTM=\"20 0 0 20 0 0\" "
               "ResourceID=\"30\"/><ofd:ImageObject ID=\"21\" Boundary=\"30 5 20 20\" "
               "CTM=\"20 0 0 20 0 0\" ResourceID=\"3"
            + own
            + "\"/><ofd:TextObject ID=\"22\" Boundary=\"0 0 100 50\" Size=\"6\" Font=\"1\">"
              "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"5\" Y=\"40\">Page "
            + own
            + " of three</ofd:TextCode></ofd:TextObject><ofd:PathObject ID=\"23\" "
              "Boundary=\"60 5 30 30\" Fill=\"true\"><ofd:Clips><ofd:Clip><ofd:Area>"
              "<ofd:Path Boundary=\"0 0 30 30\"><ofd:AbbreviatedData>M 15 0 L 30 30 L 0 30 C"
              "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>"
              "<ofd:FillColor Value=\"0 128 255\"/><ofd:AbbreviatedData>M 0 0 L 30 0 L 30 30 "
              "L 0 30 C</ofd:AbbreviatedData></ofd:PathObject>";
    };
    // The helper supplies a package with the first page; the loop below adds the content of the
    // other two and collects their entries for the page list.
    auto parts = onePageParts(page(0), "<ofd:MultiMedias>" + media + "</ofd:MultiMedias>");
    QByteArray pageList;
    for (int i = 1; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Gives the IDs 110 and 120, apart from the object IDs 20 to 23 used inside the pages.
        pageList += "<ofd:Page ID=\"1" + n + "0\" BaseLoc=\"Pages/Page_" + n + "/Content.xml\"/>";
        parts.insert(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page "
                     "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content><ofd:Layer ID=\"11\">"
                         + page(i) + "</ofd:Layer></ofd:Content></ofd:Page>");
    }
    // The new entries go just before the closing tag, so they follow the first page and the order
    // in the list matches the file numbers.
    parts[QStringLiteral("Doc_0/Document.xml")].replace("</ofd:Pages>", pageList + "</ofd:Pages>");
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::magenta };
    for (int i = 0; i < 4; ++i)
        parts.insert(QStringLiteral("Doc_0/Res/p%1.png").arg(i), png(colours[i]));
    return zipPackage(parts);
}

} // namespace

void TestOfdThreads::concurrentRenderingMatchesSequential_data()
{
    QTest::addColumn<qint64>("imageCacheBytes");
    QTest::newRow("images kept") << Ofd::defaultLimits().imageCacheBytes;
    // Threads drop each other's images from the cache while drawing them.
    QTest::newRow("images evicted") << qint64(64 << 10);
}

void TestOfdThreads::concurrentRenderingMatchesSequential()
{
    QFETCH(qint64, imageCacheBytes);
    // Just the image cache differs from the default limits, so the rows of the test vary in
    // nothing else.
    Ofd::Limits limits;
    limits.imageCacheBytes = imageCacheBytes;
    QStringList files = { QStringLiteral("built") };
    // Real documents add what a built one lacks, where they are at hand.
    if (OfdSamples::present()) {
        files << QStringLiteral("01-invoice-vat-zhejiang-2020.ofd") // JBIG2, seal
              << QStringLiteral("12-gov-cert-2pages-11fonts.ofd") // embedded fonts, templates
              << QStringLiteral("16-clip-paths.ofd") // clips, composite, shading
              << QStringLiteral("18-pattern-fill.ofd"); // pattern watermark
    } else {
        qInfo("%s: only the built document is drawn", OfdSamples::missingReason().constData());
    }
    std::vector<std::shared_ptr<const Ofd::Document>> documents;
    QVector<Job> jobs;
    for (const QString &file : files) {
        QString error;
        documents.push_back(file == QLatin1String("built")
                                ? Ofd::Document::openData(builtDocument(), file, &error, limits)
                                : Ofd::Document::open(ofdSample(file), &error, limits));
        // A document that does not open ends the test here, before a thread exists that would have
        // to be joined.
        QVERIFY2(documents.back(), qPrintable(error));
        // The index is that of the document just added: the built one, coming first, gives the
        // jobs (0, 0), (0, 1) and (0, 2).
        for (int p = 0; p < documents.back()->pageCount(); ++p)
            jobs.append({ int(documents.size()) - 1, p });
    }
    const qreal dpi = 30;
    const int threads = 4;
    // Every thread renders every page, starting at a different one, so that the same page and
    // the same document's caches are used by several threads at the same time.
    std::vector<QVector<QImage>> results(threads, QVector<QImage>(jobs.size()));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it while
        // workers run; the rest is captured by reference and must outlive the join.
        workers.emplace_back([&, t] {
            for (int k = 0; k < jobs.size(); ++k) {
                // With three jobs, thread 2 draws them in the order 2, 0, 1.
                const int j = (k + t) % jobs.size();
                // Stored under the job's number, not the step's, so that rows filled in different
                // orders can be compared. No lock is needed: a thread writes to its own row alone,
                // and the outer vector is never resized while workers run.
                results[t][j] = Ofd::renderPage(*documents[jobs[j].document], jobs[j].page, dpi);
                (void)Ofd::pageText(*documents[jobs[j].document], jobs[j].page);
            }
        });
    }
    // Joining comes before the checks, since a failed check returns from the function and
    // destroying a thread that is still joinable ends the program.
    for (std::thread &w : workers)
        w.join();
    for (int j = 0; j < jobs.size(); ++j) {
        // Drawn after the workers are done, so they meet freshly opened documents that no
        // sequential pass has drawn before.
        const QImage alone = Ofd::renderPage(*documents[jobs[j].document], jobs[j].page, dpi);
        // Two null images compare equal, so without this check a page that fails everywhere would
        // pass.
        QVERIFY(!alone.isNull());
        for (int t = 0; t < threads; ++t)
            QVERIFY2(results[t][j] == alone,
                     qPrintable(QStringLiteral("thread %1, %2 page %3")
                                    .arg(t)
                                    .arg(files[jobs[j].document])
                                    .arg(jobs[j].page + 1)));
    }
}

void TestOfdThreads::openingConcurrently()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("three.ofd"));
    QFile built(file);
    QVERIFY(built.open(QIODevice::WriteOnly) && built.write(builtDocument()) > 0);
    // Closing flushes the package to disk before a worker opens it by its path.
    built.close();
    std::vector<std::thread> workers;
    // An entry stays 0 when its worker cannot open the document or draw its page, which is how a
    // failure reaches the main thread. Each worker writes one element of its own.
    std::vector<int> pages(3, 0);
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            QString error;
            const auto document = Ofd::Document::open(file, &error);
            if (document && !Ofd::renderPage(*document, t, 20).isNull())
                pages[t] = document->pageCount();
        });
    }
    for (std::thread &w : workers)
        w.join();
    // Each of the three workers must have drawn page t and counted three pages, so the expected
    // list is 3, 3, 3.
    QCOMPARE(pages, std::vector<int>(3, 3));
}

// Creates the GUI application object that Qt's font handling relies on when pages with text are
// drawn.
QTEST_MAIN(TestOfdThreads)
#include "tst_ofdthreads.moc"
