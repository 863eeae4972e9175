// The viewer's window as a user meets it: documents in tabs, pages painted, errors in their
// tabs, keys and zoom, find and copy, what is written out, a page cache within its bound, and
// the About boxes. Documents the tests build show all of it on any clone; the real documents,
// where they are present, add what only they have (their fonts, seals and sizes).

#include "corewindow.h"
#include "documentoutput.h"
#include "documenttab.h"
#include "findbar.h"
#include "pagecache.h"
#include "pagerenderer.h"
#include "pageview.h"
#include "textsearch.h"

#include "ofd/document.h"

#include "inkpixels.h"
#include "ofdbuilder.h"
#include "ofdsamples.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

using OfdTest::BuiltPage;

QString Sample(const char *name)
{
    return QFileInfo(OfdSamples::path(QLatin1String(name))).canonicalFilePath();
}

const char *const Invoice = "01-invoice-vat-zhejiang-2020.ofd";
const char *const ElevenPages = "28-multipage-11pages.ofd";
const char *const Certificate = "12-gov-cert-2pages-11fonts.ofd";

const QSizeF A4(210, 297);
const QSizeF A5Landscape(210, 148);
// In the find document: on every page, twice on the third.
const QString FindWord = QStringLiteral("发票");

DocumentTab *TabAt(const CoreWindow &window, int index)
{
    return static_cast<DocumentTab *>(window.Tabs()->widget(index));
}

// Keys reach the window's shortcuts only while it is the active window; every tab has loaded
// first, so that nothing a tab does as it loads comes between.
bool Activate(CoreWindow *window)
{
    const auto loaded = [window] {
        for (int i = 0; i < window->Tabs()->count(); ++i) {
            if (TabAt(*window, i)->isLoading())
                return false;
        }
        return true;
    };
    if (!QTest::qWaitFor(loaded, 30000))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// A paint first, so that what is ready is what the view shows now (after a scroll or a zoom),
// not what it showed at its last paint.
bool WaitForPages(DocumentTab *tab)
{
    if (tab->view())
        tab->view()->viewport()->repaint();
    return QTest::qWaitFor([tab] { return tab->view() && tab->view()->visiblePagesReady(); },
                           30000);
}

// The window's properties of the current document; null when they do not open.
QDialog *ShowProperties(CoreWindow &window)
{
    if (!QTest::qWaitFor([&window] { return window.CurrentTab()->isLoaded(); }, 30000))
        return nullptr;
    auto *action = window.findChild<QAction *>(QStringLiteral("propertiesAction"));
    if (!action || !action->isEnabled())
        return nullptr;
    action->trigger();
    return window.findChild<QDialog *>(QStringLiteral("propertiesDialog"));
}

QString PropertyValue(const QDialog *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Ink of the current tab's first page as the window shows it.
int FirstPageInk(CoreWindow &window)
{
    DocumentTab *tab = window.CurrentTab();
    const QImage screen = window.grab().toImage();
    const QRect page = tab->view()->pageRectInViewport(0).translated(
        tab->view()->viewport()->mapTo(&window, QPoint(0, 0)));
    return InkPixels(screen, page);
}

// The windows other than the viewer's that are shown while it lives: a widget shown before it
// has a parent flashes up as a window of its own and takes the activation away.
class OtherWindowsShown : public QObject
{
public:
    explicit OtherWindowsShown(QWidget *main)
        : m_main(main)
    {
        qApp->installEventFilter(this);
    }
    ~OtherWindowsShown() override { qApp->removeEventFilter(this); }

    QStringList names;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow() && object != m_main)
            names << QLatin1String(object->metaObject()->className()) + QLatin1Char(' ')
                    + object->objectName();
        return false;
    }

private:
    QWidget *m_main;
};

} // namespace

class tst_CoreViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPageIsPaintedInItsTab();
    void samePathKeepsOneTab();
    void brokenDocumentsShowErrorsInTheirTabs_data();
    void brokenDocumentsShowErrorsInTheirTabs();
    void damagedPageShowsWhy();
    void pageKeysAndZoom();
    void closingWhileRenderingDropsTheWork();
    void cacheEvictsLeastRecentlyUsed();
    void manyDocumentsStayWithinTheCacheBound();
    void everySampleStaysWithinTheCacheBound();
    void findHighlightsAndWraps();
    void findFoldsWidthAndCompatibilityForms_data();
    void findFoldsWidthAndCompatibilityForms();
    void searchesFromSeveralJobsAtOnce();
    void copiesThePageText();
    void writesPdfPngAndPrints();
    void printPreviewShowsEveryPage();
    void dropOpensFiles();
    void propertiesTellTheDocument_data();
    void propertiesTellTheDocument();
    void propertiesOpenOncePerTab();
    void propertiesShowTheTitleAndPathWhole();
    void samplesShowTheirPagesTextAndProperties_data();
    void samplesShowTheirPagesTextAndProperties();
    void aboutBoxes();

private:
    // Opens the documents in one window and reads every page of each at twice the real size.
    void readEveryPageWithinTheCacheBound(const QStringList &paths);

    QTemporaryDir m_dir;
    QString m_onePage; // A5 landscape
    QString m_twoPages; // signed; A4, then 127 × 190.5 mm
    QString m_elevenPages; // A4
    QString m_findText; // four pages, FindWord on each
    QString m_copyText; // two pages of lines
};

void tst_CoreViewer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const auto write = [this](const char *name, const QByteArray &package) {
        return OfdTest::writeDocument(m_dir.filePath(QString::fromUtf8(name)), package);
    };
    m_onePage = write("one page.ofd", OfdTest::numberedPagesDocument(1, A5Landscape, "One page"));
    m_twoPages = write("two pages.ofd",
                       OfdTest::pagesDocument({ OfdTest::numberedPage(1, A4),
                                                OfdTest::numberedPage(2, QSizeF(127, 190.5)) },
                                              QStringLiteral("Two pages"), true));
    m_elevenPages
        = write("eleven pages.ofd", OfdTest::numberedPagesDocument(11, A4, "Eleven pages"));

    QVector<BuiltPage> findPages;
    for (int i = 0; i < 4; ++i) {
        QByteArray content
            = OfdTest::textObject(20, FindWord + QStringLiteral(" %1").arg(i + 1), { 20, 40 }, 8);
        if (i == 2)
            content += OfdTest::textObject(21, QStringLiteral("增值税") + FindWord, { 20, 80 }, 8);
        findPages.append({ A4, content });
    }
    m_findText = write("find.ofd", OfdTest::pagesDocument(findPages, QStringLiteral("Find")));

    // Written out of reading order: the copy puts rows top to bottom, a row left to right.
    const QByteArray lines = OfdTest::textObject(20, QStringLiteral("合计 42.00"), { 20, 60 }, 6)
        + OfdTest::textObject(21, QStringLiteral("餐饮服务"), { 90, 30 }, 6)
        + OfdTest::textObject(22, QStringLiteral("Buyer:"), { 20, 30 }, 6);
    m_copyText = write(
        "copy.ofd",
        OfdTest::pagesDocument(
            { { A4, lines },
              { A4, OfdTest::textObject(20, QStringLiteral("Second page"), { 20, 30 }, 6) } },
            QStringLiteral("Copy")));

    for (const QString &path : { m_onePage, m_twoPages, m_elevenPages, m_findText, m_copyText })
        QVERIFY(!path.isEmpty());
}

void tst_CoreViewer::firstPageIsPaintedInItsTab()
{
    CoreWindow window(nullptr);
    OtherWindowsShown otherWindows(&window);
    window.show();
    QSignalSpy painted(&window, &CoreWindow::firstPagePainted);
    window.OpenDocuments({ m_onePage, m_twoPages });
    window.OpenDocuments({ m_elevenPages });

    QCOMPARE(window.Tabs()->count(), 3);
    QCOMPARE(window.Tabs()->currentIndex(), 2);
    QCOMPARE(window.Tabs()->tabToolTip(2), m_elevenPages);
    DocumentTab *tab = window.CurrentTab();
    QVERIFY(WaitForPages(tab));
    QCOMPARE(window.Tabs()->tabText(2), tab->title());
    QVERIFY(window.windowTitle().startsWith(tab->title()));
    QTRY_VERIFY(painted.contains({ m_elevenPages }));

    // What a person sees: the page's own ink where the first page lies.
    const QRect page = tab->view()->pageRectInViewport(0);
    QVERIFY(page.width() > 300);
    QVERIFY2(FirstPageInk(window) > 500, "the first page shows no content");
    // Fit width is the start: the page spans the view but for the margins.
    QVERIFY(page.width() > tab->view()->viewport()->width() - 40);

    auto *pageBox = window.findChild<QSpinBox *>(QStringLiteral("pageBox"));
    QVERIFY(pageBox);
    QCOMPARE(pageBox->text(), QStringLiteral("1 / 11"));
    // Every tab has loaded, and only the viewer's window was ever shown.
    QTRY_VERIFY(!TabAt(window, 0)->isLoading() && !TabAt(window, 1)->isLoading());
    QCOMPARE(otherWindows.names, QStringList());
}

void tst_CoreViewer::samePathKeepsOneTab()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_onePage, m_twoPages });
    QCOMPARE(window.Tabs()->currentIndex(), 1);
    // Another spelling of the same file, and a command-line option, which is no document.
    const QFileInfo onePage(m_onePage);
    const QString roundabout = onePage.absolutePath() + QStringLiteral("/../")
        + onePage.dir().dirName() + QLatin1Char('/') + onePage.fileName();
    window.OpenDocuments({ roundabout, QStringLiteral("--flag") });
    QCOMPARE(window.Tabs()->count(), 2);
    QCOMPARE(window.Tabs()->currentIndex(), 0);
}

void tst_CoreViewer::brokenDocumentsShowErrorsInTheirTabs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // in the tab's error, as the engine or the file said
    QTest::addColumn<QString>("shown"); // in the tab's message, in plain words
    const QString damaged = QStringLiteral("The file is damaged or incomplete.");
    const QString notOfd = QStringLiteral("This file is not an OFD document");
    QTest::newRow("missing") << "missing.ofd" << QByteArray() << "does not exist"
                             << "The file does not exist.";
    QTest::newRow("not a zip") << "text.ofd" << QByteArray("just some text") << "" << damaged;
    QTest::newRow("empty") << "empty.ofd" << QByteArray("") << "" << damaged;
    QTest::newRow("zip cut short")
        << "cut.ofd" << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) << "" << damaged;
    QTest::newRow("folder") << "folder.ofd" << QByteArray() << "folder"
                            << "This is a folder, not a document.";
    QTest::newRow("zip without OFD.xml")
        << "no-root.ofd"
        << OfdTest::zipPackage({ { QStringLiteral("Doc_0/Document.xml"), QByteArray("<x/>") } })
        << "no OFD.xml" << notOfd;
    QTest::newRow("no pages") << "no-pages.ofd"
                              << OfdTest::pagesDocument({}, QStringLiteral("No pages"))
                              << "no pages" << notOfd;
}

void tst_CoreViewer::brokenDocumentsShowErrorsInTheirTabs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(QString, shown);
    const QString path = m_dir.filePath(name);
    if (name == QLatin1String("folder.ofd")) {
        QVERIFY(QDir().mkpath(path));
    } else if (name != QLatin1String("missing.ofd")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ path });
    DocumentTab *tab = window.CurrentTab();
    QVERIFY(tab);
    QTRY_VERIFY(!tab->isLoading());
    QVERIFY(!tab->isLoaded());
    auto *message = tab->findChild<QLabel *>(QStringLiteral("documentError"));
    QVERIFY(message);
    QVERIFY(message->isVisible());
    // Which file, and what is wrong with it.
    QVERIFY2(message->text().contains(QDir::toNativeSeparators(path)), qPrintable(message->text()));
    QVERIFY(!tab->error().isEmpty());
    QVERIFY2(tab->error().contains(reason), qPrintable(tab->error()));
    // Plain words first; the engine's own after them, for whoever looks into it.
    QVERIFY2(message->text().contains(shown), qPrintable(message->text()));
    if (shown != tab->error())
        QVERIFY2(message->text().contains(QStringLiteral("Details: ") + tab->error()),
                 qPrintable(message->text()));
    QVERIFY(!QApplication::activeModalWidget());

    // The window goes on taking documents.
    window.OpenDocuments({ m_onePage });
    QCOMPARE(window.Tabs()->count(), 2);
    QVERIFY(WaitForPages(window.CurrentTab()));
}

// A page whose content cannot be read is not a blank page: a notice on it and the status bar
// say which page and why.
void tst_CoreViewer::damagedPageShowsWhy()
{
    auto parts = OfdTest::pagesParts({ { A4, QByteArray() }, { A4, QByteArray() } },
                                     QStringLiteral("Damaged"));
    parts[QStringLiteral("Doc_0/Pages/Page_1/Content.xml")] = "<ofd:Page xmlns:ofd=\"http";
    const QString path = OfdTest::writeDocument(m_dir.filePath(QStringLiteral("damaged.ofd")),
                                                OfdTest::zipPackage(parts));
    QVERIFY(!path.isEmpty());
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ path });
    DocumentTab *tab = window.CurrentTab();
    QVERIFY(WaitForPages(tab));
    const QString reason = tab->document()->pageError(1);
    QVERIFY(!reason.isEmpty());
    QVERIFY(tab->document()->pageError(0).isEmpty());

    const auto ink = [tab](int page) {
        const QImage shown = tab->view()->viewport()->grab().toImage();
        return InkPixels(shown, tab->view()->pageRectInViewport(page));
    };
    // The sound page is blank, and says nothing.
    QCOMPARE(ink(0), 0);
    tab->view()->goToPage(1);
    QVERIFY(WaitForPages(tab));
    QVERIFY2(ink(1) > 200, "the damaged page shows no notice");
    QTRY_VERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("Page 2")),
                 qPrintable(window.statusBar()->currentMessage()));
    QVERIFY(window.statusBar()->currentMessage().contains(reason));
}

void tst_CoreViewer::pageKeysAndZoom()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->view());
    PageView *view = tab->view();
    QVERIFY(Activate(&window));
    auto *pageBox = window.findChild<QSpinBox *>(QStringLiteral("pageBox"));

    struct Step
    {
        int key;
        int page;
    };
    const Step steps[] = { { Qt::Key_PageDown, 1 }, { Qt::Key_PageDown, 2 },  { Qt::Key_PageUp, 1 },
                           { Qt::Key_End, 10 },     { Qt::Key_PageDown, 10 }, { Qt::Key_Home, 0 },
                           { Qt::Key_PageUp, 0 } };
    for (const Step &step : steps) {
        QTest::keyClick(&window, Qt::Key(step.key));
        QCOMPARE(view->currentPage(), step.page);
        QCOMPARE(pageBox->text(), QStringLiteral("%1 / 11").arg(step.page + 1));
    }
    // A page that can reach the top of the view is there after a key, and the box takes a number.
    QTest::keyClick(&window, Qt::Key_PageDown);
    QVERIFY(qAbs(view->pageRectInViewport(1).top()) <= 12);
    pageBox->setValue(7);
    QCOMPARE(view->currentPage(), 6);

    QCOMPARE(view->zoomMode(), PageView::FitWidth);
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.0);
    QCOMPARE(view->currentPage(), 6);
    // A level at a time (tst_coreviewernavigation goes through them all).
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.1);
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.0);
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCOMPARE(view->zoom(), 1.25);
    // A zoom keeps the page being read.
    QCOMPARE(view->currentPage(), 6);

    view->setZoom(100);
    QCOMPARE(view->zoom(), PageView::MaximumZoom);
    view->setZoom(0.001);
    QCOMPARE(view->zoom(), PageView::MinimumZoom);
    view->setZoomMode(PageView::FitPage);
    const QRect fitted = view->pageRectInViewport(view->currentPage());
    QVERIFY(fitted.height() <= view->viewport()->height());
    view->setZoomMode(PageView::FitWidth);
    QVERIFY(view->pageRectInViewport(view->currentPage()).width() > fitted.width());
}

void tst_CoreViewer::closingWhileRenderingDropsTheWork()
{
    {
        CoreWindow window(nullptr);
        window.show();
        window.OpenDocuments({ m_elevenPages, m_twoPages });
        QTRY_VERIFY(window.CurrentTab()->view());
        QVERIFY(Activate(&window));
        // At a new zoom, renders are queued or running now; the tab goes at once.
        window.CurrentTab()->view()->zoomIn();
        window.CurrentTab()->view()->repaint();
        QVERIFY(window.Renderer()->pendingRenders() > 0);
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(window.Tabs()->count(), 1);
        QTRY_COMPARE(window.Renderer()->pendingRenders(), 0);
        QVERIFY(WaitForPages(window.CurrentTab()));
        // Nothing of a closed document stays in the cache.
        window.CloseTab(0);
        QCOMPARE(window.Renderer()->cache().count(), 0);
        QTRY_COMPARE(window.Renderer()->pendingRenders(), 0);
        QCOMPARE(window.Renderer()->cache().count(), 0);

        // And the window itself goes while pages render.
        window.OpenDocuments({ m_elevenPages });
        QTRY_VERIFY(window.CurrentTab()->view());
        window.CurrentTab()->view()->zoomIn();
        window.CurrentTab()->view()->repaint();
        QVERIFY(window.Renderer()->pendingRenders() > 0);
    }
    // Its renders were taken back or waited for: none is left running in the pool.
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
}

void tst_CoreViewer::cacheEvictsLeastRecentlyUsed()
{
    QImage page(100, 100, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    PageCache cache(3 * page.sizeInBytes());
    for (int i = 0; i < 3; ++i)
        cache.insert(PageKey { 1, i, 100 }, page);
    QVERIFY(!cache.find(PageKey { 1, 0, 100 }).isNull()); // page 0 is now the newest
    cache.insert(PageKey { 1, 3, 100 }, page);
    QCOMPARE(cache.count(), 3);
    QVERIFY(cache.find(PageKey { 1, 1, 100 }).isNull());
    QVERIFY(!cache.find(PageKey { 1, 0, 100 }).isNull());
    QCOMPARE(cache.bytes(), 3 * page.sizeInBytes());
    // The widest rendering stands in for a page not ready at another width.
    QImage wide(200, 100, QImage::Format_ARGB32_Premultiplied);
    cache.insert(PageKey { 1, 0, 200 }, wide);
    QCOMPARE(cache.anyWidth(1, 0).width(), 200);
    QVERIFY(cache.bytes() <= cache.byteBound());
    // An image larger than the whole bound is not kept, and drives nothing out.
    const int before = cache.count();
    cache.insert(PageKey { 2, 0, 1000 }, QImage(1000, 1000, QImage::Format_ARGB32));
    QCOMPARE(cache.count(), before);
    cache.removeDocument(1);
    QCOMPARE(cache.count(), 0);
    QCOMPARE(cache.bytes(), 0);
}

void tst_CoreViewer::readEveryPageWithinTheCacheBound(const QStringList &paths)
{
    CoreWindow window(nullptr);
    window.resize(1400, 1000);
    window.show();
    window.OpenDocuments(paths);
    QCOMPARE(window.Tabs()->count(), paths.size());
    const qint64 bound = CoreWindow::CacheBytes;
    qint64 rendered = 0;
    for (int i = 0; i < window.Tabs()->count(); ++i) {
        window.Tabs()->setCurrentIndex(i);
        DocumentTab *tab = TabAt(window, i);
        QVERIFY2(WaitForPages(tab), qPrintable(tab->path()));
        // Every page of the document at a large zoom, as someone reading it would.
        tab->view()->setZoom(2.0);
        for (int page = 0; page < tab->view()->pageCount(); ++page) {
            tab->view()->goToPage(page);
            QVERIFY2(WaitForPages(tab), qPrintable(tab->path()));
            QVERIFY(window.Renderer()->cache().bytes() <= bound);
            const QRect shown = tab->view()->pageRectInViewport(page);
            rendered += qint64(shown.width()) * shown.height() * 4;
        }
    }
    // The pages read would not all fit, so the cache had to let some go.
    QVERIFY2(rendered > bound, qPrintable(QString::number(rendered)));
    QVERIFY(window.Renderer()->cache().bytes() > bound / 4);
}

void tst_CoreViewer::manyDocumentsStayWithinTheCacheBound()
{
    // Twenty pages in three sizes; read at twice their real size, they make twice the bound.
    const QSizeF sizes[] = { { 297, 420 }, { 420, 297 }, A4 };
    QStringList documents;
    for (int d = 0; d < 4; ++d) {
        QVector<BuiltPage> pages;
        for (int p = 0; p < 5; ++p)
            pages.append(OfdTest::numberedPage(p + 1, sizes[(d + p) % 3]));
        documents.append(OfdTest::writeDocument(
            m_dir.filePath(QStringLiteral("large %1.ofd").arg(d)),
            OfdTest::pagesDocument(pages, QStringLiteral("Large %1").arg(d))));
        QVERIFY(!documents.last().isEmpty());
    }
    readEveryPageWithinTheCacheBound(documents);
}

// The same with every real document: their fonts, images and seals, and pages of their sizes.
void tst_CoreViewer::everySampleStaysWithinTheCacheBound()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QStringList all;
    for (const QFileInfo &file :
         QDir(OfdSamples::folder()).entryInfoList({ QStringLiteral("*.ofd") }, QDir::Files))
        all.append(file.canonicalFilePath());
    QVERIFY(all.size() >= 17);
    readEveryPageWithinTheCacheBound(all);
}

void tst_CoreViewer::findHighlightsAndWraps()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_findText });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->view());
    QVERIFY(Activate(&window));

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("findField"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("findStatus"));
    QVERIFY(field && status);
    QVERIFY(field->isVisible());
    QTRY_VERIFY(field->hasFocus());

    // Forwards round the document, page by page and twice on the third, and back to the start.
    TextSearch search(tab->document());
    QVector<TextSearch::Match> forwards;
    TextSearch::Match match;
    for (;;) {
        match = search.find(FindWord, match, 0, false);
        QVERIFY(match.isValid());
        if (!forwards.isEmpty() && match.page == forwards.first().page
            && match.run == forwards.first().run && match.offset == forwards.first().offset)
            break;
        forwards.append(match);
        QVERIFY(forwards.size() < 1000);
    }
    QVector<int> pages;
    for (const TextSearch::Match &found : forwards)
        pages.append(found.page);
    QCOMPARE(pages, (QVector<int> { 0, 1, 2, 2, 3 }));
    QCOMPARE(forwards[3].offset, 3);
    const TextSearch::Match last = search.find(FindWord, forwards.first(), 0, true);
    QCOMPARE(last.page, forwards.last().page);
    QCOMPARE(last.offset, forwards.last().offset);
    QCOMPARE(forwards.first().boxesMm.size(), FindWord.size());

    // The same through the window: the match is marked where the text is on the page. The
    // search runs in the background; the bar says so until it is done.
    field->setText(FindWord);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(status->text(), QStringLiteral("Searching …"));
    QTRY_COMPARE(status->text(), QStringLiteral("Page 1"));
    QVERIFY(WaitForPages(tab));
    const QImage screen = tab->view()->viewport()->grab().toImage();
    const QRectF box = forwards.first().boxesMm.first();
    const QRect page = tab->view()->pageRectInViewport(0);
    const qreal scale = page.width() / tab->document()->pageSizeMm(0).width();
    const QPoint centre = page.topLeft() + (box.center() * scale).toPoint();
    const QColor marked = screen.pixelColor(centre);
    QVERIFY2(marked.red() > marked.blue() + 40, qPrintable(marked.name()));
    // Again and again: on through the pages, round to the first.
    for (int next : { 2, 3, 3, 4, 1 }) {
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(status->text(), QStringLiteral("Page %1").arg(next));
    }

    field->setText(QStringLiteral("no such words here"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(status->text(), QStringLiteral("Not found"));
}

// Full-width and half-width forms, compatibility characters and case are one to the search, on
// both sides; the match covers the original characters, wherever their forms differ in length.
void tst_CoreViewer::findFoldsWidthAndCompatibilityForms_data()
{
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<int>("offset"); // of the match in the page's text, or -1 for none
    QTest::addColumn<int>("characters"); // the match's boxes
    QTest::newRow("full-width yen finds yen")
        << QStringLiteral("合计 ¥42.00") << QStringLiteral("￥") << 3 << 1;
    QTest::newRow("yen finds full-width yen")
        << QStringLiteral("合计 ￥42.00") << QStringLiteral("¥42") << 3 << 3;
    QTest::newRow("full-width letters and digits")
        << QStringLiteral("编号ＡＢ０１２") << QStringLiteral("ab01") << 2 << 4;
    QTest::newRow("half-width in the text")
        << QStringLiteral("编号AB012") << QStringLiteral("ｂ０１") << 3 << 3;
    QTest::newRow("after a ligature, whose form is longer")
        << QStringLiteral("ﬁne Ｘ") << QStringLiteral("x") << 4 << 1;
    QTest::newRow("the ligature itself")
        << QStringLiteral("a ﬁne") << QStringLiteral("FINE") << 2 << 3;
    QTest::newRow("a letter outside the first plane")
        << QStringLiteral("x \U0001D400 y") << QStringLiteral("A") << 2 << 1;
    QTest::newRow("no fold makes another letter")
        << QStringLiteral("ＡＢＣ") << QStringLiteral("abd") << -1 << 0;
}

void tst_CoreViewer::findFoldsWidthAndCompatibilityForms()
{
    QFETCH(QString, pageText);
    QFETCH(QString, searched);
    QFETCH(int, offset);
    QFETCH(int, characters);
    const QString path = OfdTest::writeDocument(
        m_dir.filePath(QStringLiteral("folded.ofd")),
        OfdTest::pagesDocument({ { A4, OfdTest::textObject(20, pageText, { 20, 40 }, 6) } },
                               QStringLiteral("Folded")));
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    QVERIFY2(document, qPrintable(error));
    TextSearch search(document);
    const TextSearch::Match match = search.find(searched, TextSearch::Match(), 0, false);
    QCOMPARE(match.isValid() ? match.offset : -1, offset);
    if (offset < 0)
        return;
    QCOMPARE(match.boxesMm.size(), characters);
    // Each box where its character is: 6 mm apart from the text's left edge at 20 mm.
    const int first = pageText.left(offset).toUcs4().size();
    QVERIFY2(qAbs(match.boxesMm.first().left() - (20 + 6 * first)) < 1,
             qPrintable(QString::number(match.boxesMm.first().left())));
    // Backwards from past the match finds the same one.
    const TextSearch::Match back = search.find(searched, match, 0, true);
    QCOMPARE(back.offset, offset);
}

// As the window's jobs use it: a cancelled call keeps no half-read page, and calls on several
// threads at once agree with one made alone.
void tst_CoreViewer::searchesFromSeveralJobsAtOnce()
{
    QString error;
    const auto document = Ofd::Document::open(m_findText, &error);
    QVERIFY2(document, qPrintable(error));
    TextSearch search(document);
    const Ofd::CancelFlag cancelled { true };
    QVERIFY(!search.find(FindWord, TextSearch::Match(), 2, false, &cancelled).isValid());
    QCOMPARE(search.pageText(2, &cancelled), QString());
    const TextSearch::Match alone = search.find(FindWord, TextSearch::Match(), 2, false);
    QCOMPARE(alone.page, 2);
    QCOMPARE(search.pageText(2), FindWord + QStringLiteral(" 3\n增值税") + FindWord);

    TextSearch shared(document);
    QVector<TextSearch::Match> found(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < found.size(); ++i)
        threads.emplace_back([&shared, &found, i] {
            found[i] = shared.find(FindWord, TextSearch::Match(), 2, false);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const TextSearch::Match &match : qAsConst(found)) {
        QCOMPARE(match.page, alone.page);
        QCOMPARE(match.run, alone.run);
        QCOMPARE(match.offset, alone.offset);
        QCOMPARE(match.boxesMm, alone.boxesMm);
    }
}

void tst_CoreViewer::copiesThePageText()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_copyText });
    QTRY_VERIFY(window.CurrentTab()->view());
    QVERIFY(Activate(&window));
    QApplication::clipboard()->clear();
    // Read in the background, then put on the clipboard.
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Buyer: 餐饮服务\n合计 42.00"));
    // The page being read, not the first.
    PageView *view = window.CurrentTab()->view();
    view->goToPage(1);
    QCOMPARE(view->currentPage(), 1);
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Second page"));
}

void tst_CoreViewer::writesPdfPngAndPrints()
{
    QString error;
    const auto document = Ofd::Document::open(m_twoPages, &error);
    QVERIFY2(document, qPrintable(error));

    const QString pdf = m_dir.filePath(QStringLiteral("two pages.pdf"));
    QVERIFY2(DocumentOutput::ExportPdf(*document, pdf, &error), qPrintable(error));
    QFile written(pdf);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r"), 2);

    // The second page, smaller than the first, has its own size: 5 × 7.5 inches.
    const QString png = m_dir.filePath(QStringLiteral("page2.png"));
    QVERIFY2(DocumentOutput::ExportPagePng(*document, 1, 96, png, &error), qPrintable(error));
    const QImage image(png);
    QCOMPARE(image.size(), QSize(480, 720));
    QVERIFY(InkPixels(image, image.rect()) > 1000);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    QVERIFY2(DocumentOutput::PrintPages(&printer, *document, 1, 1, &error), qPrintable(error));
    QVERIFY(QFileInfo(printed).size() > 1000);

    // A page no PDF page can be is said before anything is written (Qt would make it A4).
    for (const QByteArray &side : { QByteArray("1e300"), QByteArray("1e-300") }) {
        auto parts = OfdTest::onePageParts("");
        parts[QStringLiteral("Doc_0/Document.xml")].replace("0 0 100 50", "0 0 " + side + " 50");
        const QString odd = OfdTest::writeDocument(m_dir.filePath(QStringLiteral("odd.ofd")),
                                                   OfdTest::zipPackage(parts));
        const auto oddDocument = Ofd::Document::open(odd, &error);
        QVERIFY2(oddDocument, qPrintable(error));
        const QString oddPdf = m_dir.filePath(QStringLiteral("odd.pdf"));
        error.clear();
        QVERIFY(!DocumentOutput::ExportPdf(*oddDocument, oddPdf, &error));
        QVERIFY2(error.contains(QStringLiteral("which no PDF page can be")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(oddPdf));
    }

    // Somewhere that cannot be written is a clear failure.
    error.clear();
    QVERIFY(!DocumentOutput::ExportPagePng(*document, 0, 96, m_dir.filePath("none/p.png"), &error));
    QVERIFY(!error.isEmpty());
}

// File > Print Preview shows the document's pages on the printer's paper, before printing.
void tst_CoreViewer::printPreviewShowsEveryPage()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_twoPages });
    QTRY_VERIFY(window.CurrentTab() && window.CurrentTab()->isLoaded());
    auto *action = window.findChild<QAction *>(QStringLiteral("printPreviewAction"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());

    int pagesShown = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        if (!widget || widget->pageCount() == 0)
            return;
        pagesShown = widget->pageCount();
        preview->reject();
    });
    poll.start(50);
    action->trigger(); // returns once the preview is closed
    poll.stop();
    QCOMPARE(pagesShown, 2);
}

void tst_CoreViewer::dropOpensFiles()
{
    CoreWindow window(nullptr);
    window.show();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(m_onePage), QUrl::fromLocalFile(m_twoPages),
                   QUrl(QStringLiteral("https://example.com/remote.ofd")) });
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCOMPARE(window.Tabs()->count(), 2);
    QCOMPARE(window.Tabs()->tabToolTip(0), m_onePage);
    QCOMPARE(window.Tabs()->tabToolTip(1), m_twoPages);
}

void tst_CoreViewer::propertiesTellTheDocument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("signatures"); // how many the document lists, or "No"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSizeF>("pageSize");
    QTest::newRow("signed, two pages") << m_twoPages << "2"
                                       << "1"
                                       << "Two pages" << A4;
    QTest::newRow("unsigned, eleven pages") << m_elevenPages << "11"
                                            << "No"
                                            << "Eleven pages" << A4;
    QTest::newRow("unsigned, landscape") << m_onePage << "1"
                                         << "No"
                                         << "One page" << A5Landscape;
}

void tst_CoreViewer::propertiesTellTheDocument()
{
    QFETCH(QString, path);
    QFETCH(QString, pages);
    QFETCH(QString, signatures);
    QFETCH(QString, title);
    QFETCH(QSizeF, pageSize);
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ path });
    QDialog *dialog = ShowProperties(window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Not modal: the window behind it goes on taking documents.
    QVERIFY(!dialog->isModal());
    QCOMPARE(PropertyValue(dialog, "file"), path);
    QCOMPARE(PropertyValue(dialog, "pages"), pages);
    QCOMPARE(PropertyValue(dialog, "signatures"), signatures);
    QCOMPARE(PropertyValue(dialog, "title"), title);
    QCOMPARE(PropertyValue(dialog, "author"), QStringLiteral("Tests"));
    QCOMPARE(PropertyValue(dialog, "created"), QStringLiteral("2024-05-06"));
    QCOMPARE(PropertyValue(dialog, "subject"), QStringLiteral("(not given)"));
    QCOMPARE(PropertyValue(dialog, "pageSize"),
             QStringLiteral("%1 × %2 mm")
                 .arg(QLocale().toString(pageSize.width(), 'f', 1),
                      QLocale().toString(pageSize.height(), 'f', 1)));
}

// Asked for again, a tab's properties come forward rather than open anew; each tab has its
// own.
void tst_CoreViewer::propertiesOpenOncePerTab()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_onePage, m_elevenPages });
    QVERIFY(Activate(&window));
    const auto dialogs
        = [&window] { return window.findChildren<QDialog *>(QStringLiteral("propertiesDialog")); };
    QTest::keyClick(&window, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(dialogs().size(), 1);
    QDialog *eleven = dialogs().first();
    QTRY_VERIFY(eleven->isVisible());
    QCOMPARE(PropertyValue(eleven, "file"), m_elevenPages);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(dialogs().size(), 1);

    window.Tabs()->setCurrentIndex(0);
    QVERIFY(ShowProperties(window));
    QCOMPARE(dialogs().size(), 2);
    // Closed, it is made anew when asked for.
    eleven->close();
    QTRY_COMPARE(dialogs().size(), 1);
    window.Tabs()->setCurrentIndex(1);
    QVERIFY(ShowProperties(window));
    QCOMPARE(dialogs().size(), 2);
    // Closing a tab closes its properties.
    window.CloseTab(1);
    QTRY_COMPARE(dialogs().size(), 1);
}

// Wide enough for its title and the file's path on one line, where the wrapping labels made a
// narrow column of it.
void tst_CoreViewer::propertiesShowTheTitleAndPathWhole()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    QDialog *dialog = ShowProperties(window);
    QVERIFY(dialog);
    auto *file = dialog->findChild<QLabel *>(QStringLiteral("file"));
    QVERIFY(file);
    QTRY_VERIFY(file->isVisible());
    const int pathWidth = file->fontMetrics().horizontalAdvance(file->text());
    QVERIFY2(file->width() >= pathWidth,
             qPrintable(QStringLiteral("%1 px for %2").arg(file->width()).arg(pathWidth)));
    QVERIFY(dialog->width() > dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 100);
}

// Real documents open, show their first page, give its text row by row (columns side by side
// with a space between) and tell their page count and signatures.
void tst_CoreViewer::samplesShowTheirPagesTextAndProperties_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("line"); // a whole line of the first page's copied text
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("signatures");
    QTest::newRow("signed invoice") << Invoice << "发票号码：83089647"
                                    << "1"
                                    << "1";
    QTest::newRow("signed certificate") << Certificate << "建筑工程施工许可证 建设规模 4101平方米"
                                        << "2"
                                        << "2";
    QTest::newRow("eleven pages, unsigned")
        << ElevenPages << "2、十年生死两茫茫，不思量，自难忘。――《江城子》"
        << "11"
        << "No";
}

void tst_CoreViewer::samplesShowTheirPagesTextAndProperties()
{
    QFETCH(QString, sample);
    QFETCH(QString, line);
    QFETCH(QString, pages);
    QFETCH(QString, signatures);
    const QString path = Sample(qPrintable(sample));
    QVERIFY2(!path.isEmpty(), qPrintable(sample + QStringLiteral(" is not in the samples")));
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ path });
    QVERIFY(WaitForPages(window.CurrentTab()));
    QVERIFY2(FirstPageInk(window) > 500, "the first page shows no content");

    QVERIFY(Activate(&window));
    QApplication::clipboard()->clear();
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(!QApplication::clipboard()->text().isEmpty());
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));

    QDialog *dialog = ShowProperties(window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(PropertyValue(dialog, "file"), path);
    QCOMPARE(PropertyValue(dialog, "pages"), pages);
    QCOMPARE(PropertyValue(dialog, "signatures"), signatures);
    const Ofd::DocumentInfo info = window.CurrentTab()->document()->info();
    if (!info.creationDate.isEmpty())
        QCOMPARE(PropertyValue(dialog, "created"), info.creationDate);
    QVERIFY(!PropertyValue(dialog, "pageSize").isEmpty());
}

void tst_CoreViewer::aboutBoxes()
{
    CoreWindow window(nullptr);
    window.show();
    auto *help = window.findChild<QMenu *>(QStringLiteral("helpMenu"));
    auto *about = window.findChild<QAction *>(QStringLiteral("aboutAction"));
    auto *aboutQt = window.findChild<QAction *>(QStringLiteral("aboutQtAction"));
    QVERIFY(help && about && aboutQt);
    QCOMPARE(help->actions(), (QList<QAction *> { about, aboutQt }));
    QVERIFY(about->isEnabled() && aboutQt->isEnabled());

    about->trigger();
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // Not modal, like the properties.
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(box->windowTitle(), QStringLiteral("About vadirurazeva"));
    const QString text = box->text();
    for (const QString &part :
         { QStringLiteral("<h3>vadirurazeva</h3>"), QStringLiteral("Version " EXPECTED_VERSION),
           QStringLiteral("viewer for OFD documents"),
           QStringLiteral("Apache License, Version 2.0"),
           QStringLiteral("Qt ") + QString::fromLatin1(qVersion()) })
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in ") + text));
    // Asked again after it was closed: the same box comes back.
    box->close();
    about->trigger();
    QCOMPARE(window.findChildren<QMessageBox *>(QStringLiteral("aboutBox")).size(), 1);
    QVERIFY(box->isVisible());

    // Qt's own box is modal: read and closed from the event loop it runs.
    QString qtText;
    QTimer reader;
    connect(&reader, &QTimer::timeout, [&] {
        if (auto *qtBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            qtText = qtBox->text();
            qtBox->close();
        }
    });
    reader.start(10);
    aboutQt->trigger();
    QVERIFY2(qtText.contains(QStringLiteral("Qt version ") + QString::fromLatin1(qVersion())),
             qPrintable(qtText));
}

QTEST_MAIN(tst_CoreViewer)
#include "tst_coreviewer.moc"
