// The viewer's window with documents whose page is slow to draw and to read, as a crafted file
// can be: other documents still open and paint, a search leaves the window responsive, and
// closing the tab or the window stops the work instead of waiting for it.

#include "backgroundjobs.h"
#include "corewindow.h"
#include "documentoutput.h"
#include "documenttab.h"
#include "findbar.h"
#include "pagerenderer.h"
#include "pageview.h"

#include "ofd/document.h"

#include "ofdbuilder.h"
#include "slowdocument.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// The slow page's work must still run after this long, or the fixture proves nothing: the
// checks below say so when the engine has become quicker at it.
const int SlowWorkMs = 1000;
const char *const NotSlow = "the slow page no longer keeps the engine busy for a second";
// Work told to stop ends at the engine's next object, far sooner than this.
const int StopBoundMs = 3000;
const int LoadMs = 30000;

QAction *Action(const CoreWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The tab's document is open and one of its pages renders now, still after SlowWorkMs.
bool RendersSlowly(CoreWindow &window, DocumentTab *tab)
{
    if (!QTest::qWaitFor([tab] { return tab->view() != nullptr; }, LoadMs))
        return false;
    PageRenderer *renderer = window.Renderer();
    const quint64 id = tab->documentId();
    if (!QTest::qWaitFor([renderer, id] { return renderer->runningRenders(id) > 0; }, LoadMs))
        return false;
    QTest::qWait(SlowWorkMs);
    return renderer->runningRenders(id) > 0;
}

// Starts a search for words the page does not hold and a copy of the page's text.
void SearchAndCopy(CoreWindow &window)
{
    window.findChild<QLineEdit *>(QStringLiteral("findField"))->setText(QStringLiteral("absent"));
    Action(window, "findNextAction")->trigger();
    Action(window, "copyTextAction")->trigger();
}

} // namespace

class tst_SlowDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void otherDocumentsOpenAndPaint_data();
    void otherDocumentsOpenAndPaint();
    void searchLeavesTheWindowResponsive();
    void closingTheTabStopsItsWork();
    void windowGoesPromptly_data();
    void windowGoesPromptly();
    void exportStopsWhenCancelled_data();
    void exportStopsWhenCancelled();

private:
    QTemporaryDir m_dir;
    QStringList m_slow; // copies of one slow document
    QString m_good; // two ordinary pages
};

void tst_SlowDocuments::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray slow = SlowTest::slowDocument();
    for (int i = 0; i < 3; ++i) {
        m_slow.append(
            OfdTest::writeDocument(m_dir.filePath(QStringLiteral("slow %1.ofd").arg(i)), slow));
        QVERIFY(!m_slow.last().isEmpty());
    }
    m_good = OfdTest::writeDocument(
        m_dir.filePath(QStringLiteral("good.ofd")),
        OfdTest::numberedPagesDocument(2, QSizeF(210, 297), QStringLiteral("Good")));
    QVERIFY(!m_good.isEmpty());
}

void tst_SlowDocuments::otherDocumentsOpenAndPaint_data()
{
    QTest::addColumn<int>("slowDocuments");
    QTest::newRow("one slow document") << 1;
    QTest::newRow("three slow documents") << 3;
}

void tst_SlowDocuments::otherDocumentsOpenAndPaint()
{
    QFETCH(int, slowDocuments);
    CoreWindow window(nullptr);
    window.show();
    QSignalSpy painted(&window, &CoreWindow::firstPagePainted);
    for (int i = 0; i < slowDocuments; ++i) {
        window.OpenDocuments({ m_slow[i] });
        QVERIFY2(RendersSlowly(window, window.CurrentTab()), NotSlow);
    }

    window.OpenDocuments({ m_good });
    DocumentTab *good = window.CurrentTab();
    QTRY_VERIFY_WITH_TIMEOUT(painted.contains({ m_good }), LoadMs);
    QVERIFY(good->isLoaded());
    // Painted while no slow page was ever done: it did not wait for them.
    QCOMPARE(painted.size(), 1);
    // What the hidden tabs asked for is not seen, and stops.
    for (int i = 0; i < slowDocuments; ++i) {
        auto *slow = static_cast<DocumentTab *>(window.Tabs()->widget(i));
        QTRY_COMPARE_WITH_TIMEOUT(window.Renderer()->runningRenders(slow->documentId()), 0,
                                  StopBoundMs);
    }
}

void tst_SlowDocuments::searchLeavesTheWindowResponsive()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_slow[0] });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY_WITH_TIMEOUT(tab->view(), LoadMs);
    auto *bar = window.findChild<FindBar *>(QStringLiteral("findBar"));
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("findField"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("findStatus"));
    QVERIFY(bar && field && status);
    BackgroundJobs *jobs = window.DocumentJobs();
    const quint64 id = tab->documentId();

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    Action(window, "findAction")->trigger();
    field->setText(QStringLiteral("absent"));
    QElapsedTimer asked;
    asked.start();
    Action(window, "findNextAction")->trigger();
    // Back at once, saying it searches; a search on this thread would take seconds.
    QVERIFY2(asked.elapsed() < SlowWorkMs, qPrintable(QString::number(asked.elapsed())));
    QVERIFY(bar->isSearching());
    QCOMPARE(status->text(), QStringLiteral("Searching …"));
    QTest::qWait(SlowWorkMs);
    // The event loop went on meanwhile, and the search is still under way.
    QVERIFY2(ticks >= SlowWorkMs / 10 / 4, qPrintable(QString::number(ticks)));
    QVERIFY2(bar->isSearching(), NotSlow);
    QCOMPARE(jobs->runningCount(id), 1);

    // Asked again, the new search replaces the old, which stops.
    Action(window, "findNextAction")->trigger();
    QVERIFY(bar->isSearching());
    QTRY_COMPARE_WITH_TIMEOUT(jobs->runningCount(id), 1, StopBoundMs);
    QTest::qWait(SlowWorkMs / 2);
    QCOMPARE(jobs->runningCount(id), 1);
    // The field stays usable: a changed text ends the search for the old one.
    QVERIFY(field->isEnabled());
    QTest::keyClicks(field, QStringLiteral("x"));
    QCOMPARE(field->text(), QStringLiteral("absentx"));
    QVERIFY(!bar->isSearching());
    QTRY_COMPARE_WITH_TIMEOUT(jobs->runningCount(id), 0, StopBoundMs);
    QCOMPARE(status->text(), QString());
}

void tst_SlowDocuments::closingTheTabStopsItsWork()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_good, m_slow[0] });
    DocumentTab *slow = window.CurrentTab();
    QVERIFY2(RendersSlowly(window, slow), NotSlow);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    SearchAndCopy(window);
    BackgroundJobs *jobs = window.DocumentJobs();
    const quint64 id = slow->documentId();
    QTest::qWait(SlowWorkMs);
    QCOMPARE(jobs->runningCount(id), 2);
    QVERIFY(window.Renderer()->runningRenders(id) > 0);

    window.CloseTab(1);
    QTRY_COMPARE_WITH_TIMEOUT(jobs->pendingCount(), 0, StopBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.Renderer()->runningRenders(id), 0, StopBoundMs);
    // Nothing of what was stopped comes back.
    QTest::qWait(100);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("findStatus"))->text(), QString());
    // The other document goes on as before.
    QCOMPARE(window.Tabs()->count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        window.CurrentTab()->view() && window.CurrentTab()->view()->visiblePagesReady(), LoadMs);
}

void tst_SlowDocuments::windowGoesPromptly_data()
{
    QTest::addColumn<int>("slowDocuments");
    QTest::addColumn<bool>("search");
    QTest::newRow("a page renders") << 1 << false;
    QTest::newRow("a page renders, its text is searched and copied") << 1 << true;
    QTest::newRow("three slow documents, one searched") << 3 << true;
}

// As when the viewer quits: the window is destroyed with the work under way.
void tst_SlowDocuments::windowGoesPromptly()
{
    QFETCH(int, slowDocuments);
    QFETCH(bool, search);
    auto window = std::make_unique<CoreWindow>(nullptr);
    window->show();
    window->OpenDocuments(m_slow.mid(0, slowDocuments));
    DocumentTab *tab = window->CurrentTab();
    QVERIFY2(RendersSlowly(*window, tab), NotSlow);
    if (search) {
        SearchAndCopy(*window);
        QTest::qWait(SlowWorkMs);
        QCOMPARE(window->DocumentJobs()->runningCount(tab->documentId()), 2);
        QVERIFY(window->Renderer()->runningRenders(tab->documentId()) > 0);
    }

    QElapsedTimer closing;
    closing.start();
    window.reset();
    QVERIFY2(closing.elapsed() < StopBoundMs, qPrintable(QString::number(closing.elapsed())));
}

void tst_SlowDocuments::exportStopsWhenCancelled_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("PDF") << "pdf";
    QTest::newRow("PNG") << "png";
}

// As the export's job is when its tab closes: the flag is set from another thread.
void tst_SlowDocuments::exportStopsWhenCancelled()
{
    QFETCH(QString, format);
    QString error;
    const auto document = Ofd::Document::open(m_slow[0], &error);
    QVERIFY2(document, qPrintable(error));
    const QString file = m_dir.filePath(QStringLiteral("cancelled.") + format);
    Ofd::CancelFlag cancel { false };
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(SlowWorkMs));
        cancel = true;
    });
    QElapsedTimer exporting;
    exporting.start();
    const bool written = format == QLatin1String("pdf")
        ? DocumentOutput::ExportPdf(*document, file, &error, &cancel)
        : DocumentOutput::ExportPagePng(*document, 0, 96, file, &error, &cancel);
    const qint64 elapsed = exporting.elapsed();
    canceller.join();
    QVERIFY2(!written, NotSlow);
    QCOMPARE(error, QStringLiteral("cancelled"));
    // Stopped soon after the flag, and no half-written file is left.
    QVERIFY2(elapsed >= SlowWorkMs && elapsed < SlowWorkMs + StopBoundMs,
             qPrintable(QString::number(elapsed)));
    QVERIFY(!QFileInfo::exists(file));
}

QTEST_MAIN(tst_SlowDocuments)
#include "tst_slowdocuments.moc"
