// Pages of several documents rendered on several threads at once give the same pictures as one
// after the other. Run under ThreadSanitizer by tools/sanitize.sh.

#include "ofdbuilder.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QtTest>

#include <thread>

using namespace OfdTest;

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
    int document;
    int page;
};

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
    Ofd::Limits limits;
    limits.imageCacheBytes = imageCacheBytes;
    const QStringList files = {
        QStringLiteral("01-invoice-vat-zhejiang-2020.ofd"), // JBIG2, seal
        QStringLiteral("12-gov-cert-2pages-11fonts.ofd"), // embedded fonts, templates
        QStringLiteral("16-clip-paths.ofd"), // clips, composite, shading
        QStringLiteral("18-pattern-fill.ofd"), // pattern watermark
    };
    std::vector<std::shared_ptr<const Ofd::Document>> documents;
    QVector<Job> jobs;
    for (const QString &file : files) {
        QString error;
        documents.push_back(Ofd::Document::open(ofdSample(file), &error, limits));
        QVERIFY2(documents.back(), qPrintable(error));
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
        workers.emplace_back([&, t] {
            for (int k = 0; k < jobs.size(); ++k) {
                const int j = (k + t) % jobs.size();
                results[t][j] = Ofd::renderPage(*documents[jobs[j].document], jobs[j].page, dpi);
                (void)Ofd::pageText(*documents[jobs[j].document], jobs[j].page);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int j = 0; j < jobs.size(); ++j) {
        const QImage alone = Ofd::renderPage(*documents[jobs[j].document], jobs[j].page, dpi);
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
    const QString file = ofdSample(QStringLiteral("03-invoice-list-5pages.ofd"));
    std::vector<std::thread> workers;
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
    QCOMPARE(pages, std::vector<int>(3, 5));
}

QTEST_MAIN(TestOfdThreads)
#include "tst_ofdthreads.moc"
