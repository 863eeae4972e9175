// Finding one's way through documents as a person does: the page being read stays the page the
// box, the thumbnails and the keys go by, whatever the zoom or the side panel do; the side
// panel's lists, the page box, zoom steps, Ctrl+wheel, Space and the tab keys.

#include "corewindow.h"
#include "documenttab.h"
#include "pagerenderer.h"
#include "pageview.h"

#include "ofd/document.h"

#include "ofdbuilder.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QSizeF A4(210, 297);
// The gap above a page gone to.
const int Gap = 12;

bool Loaded(CoreWindow *window)
{
    return QTest::qWaitFor(
        [window] {
            for (int i = 0; i < window->Tabs()->count(); ++i) {
                if (static_cast<DocumentTab *>(window->Tabs()->widget(i))->isLoading())
                    return false;
            }
            return true;
        },
        30000);
}

// Keys reach the window's shortcuts only while it is the active window.
bool Activate(CoreWindow *window)
{
    if (!Loaded(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QSpinBox *PageBox(const CoreWindow &window)
{
    return window.findChild<QSpinBox *>(QStringLiteral("pageBox"));
}

QListView *Thumbnails(const CoreWindow &window)
{
    return window.CurrentTab()->findChild<QListView *>(QStringLiteral("thumbnails"));
}

// How much of the page the view shows, in pixels of height.
int ShownHeight(PageView *view, int page)
{
    return view->pageRectInViewport(page).intersected(view->viewport()->rect()).height();
}

// The point of the document under a point of the viewport, in millimetres of its page.
QPointF MillimetresAt(PageView *view, int page, const QPoint &point, qreal pageWidthMm)
{
    const QRect rect = view->pageRectInViewport(page);
    return QPointF(point - rect.topLeft()) * (pageWidthMm / rect.width());
}

} // namespace

class tst_CoreViewerNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void currentPageIsThePageShown_data();
    void currentPageIsThePageShown();
    void sidePanelListsFollowTheKeyboard();
    void zoomStepsThroughTheLevels();
    void ctrlWheelZoomsAroundThePointer();
    void fitWidthNeedsNoHorizontalScrollBar_data();
    void fitWidthNeedsNoHorizontalScrollBar();
    void pageBoxTakesTheLastPageForLargerNumbers();
    void spaceScrollsByAScreen();
    void ctrlPageKeysStepThroughTheTabs();
    void middleClickClosesATab();

private:
    QTemporaryDir m_dir;
    QString m_elevenPages; // A4
    QString m_outlined; // six A4 pages; an outline to the first, third and sixth
};

void tst_CoreViewerNavigation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_elevenPages = OfdTest::writeDocument(
        m_dir.filePath(QStringLiteral("eleven pages.ofd")),
        OfdTest::numberedPagesDocument(11, A4, QStringLiteral("Eleven pages")));
    QVERIFY(!m_elevenPages.isEmpty());

    QVector<OfdTest::BuiltPage> pages;
    for (int i = 0; i < 6; ++i)
        pages.append(OfdTest::numberedPage(i + 1, A4));
    auto parts = OfdTest::pagesParts(pages, QStringLiteral("Outlined"));
    // The built pages' IDs are 1000, 1010, 1020 and so on.
    QByteArray outline;
    for (const auto &[title, id] :
         { std::make_pair("First", "1000"), std::make_pair("Third", "1020"),
           std::make_pair("Sixth", "1050") }) {
        outline += QByteArray("<ofd:OutlineElem Title=\"") + title
            + "\"><ofd:Actions><ofd:Action Event=\"CLICK\"><ofd:Goto><ofd:Dest Type=\"XYZ\" "
              "PageID=\""
            + id + "\"/></ofd:Goto></ofd:Action></ofd:Actions></ofd:OutlineElem>";
    }
    parts[QStringLiteral("Doc_0/Document.xml")].replace(
        "</ofd:Document>", "<ofd:Outlines>" + outline + "</ofd:Outlines></ofd:Document>");
    m_outlined = OfdTest::writeDocument(m_dir.filePath(QStringLiteral("outlined.ofd")),
                                        OfdTest::zipPackage(parts));
    QVERIFY(!m_outlined.isEmpty());
}

// Near the end of a document a zoom or a narrower view cannot bring the page being read to the
// top; it stays the current page all the same, in view, and the box and the thumbnails say
// so. The page before it is then one key away.
void tst_CoreViewerNavigation::currentPageIsThePageShown_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("page"); // gone to before the change, and current after it
    QTest::newRow("zoom out on the tenth page") << "zoom out" << 9;
    QTest::newRow("zoom in on the tenth page") << "zoom in" << 9;
    QTest::newRow("zoom out on the last page") << "zoom out" << 10;
    QTest::newRow("side panel shown again at fit width") << "side panel" << 9;
    // Its thumbnail is out of the list's first screen, which the list showed again.
    QTest::newRow("side panel shown again on the seventh page") << "side panel" << 6;
}

void tst_CoreViewerNavigation::currentPageIsThePageShown()
{
    QFETCH(QString, change);
    QFETCH(int, page);
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    QVERIFY(Activate(&window));
    PageView *view = window.CurrentTab()->view();
    QVERIFY(view);

    if (change == QLatin1String("side panel")) {
        QTRY_VERIFY(Thumbnails(window)->isVisible());
        const int beside = view->viewport()->width();
        QTest::keyClick(&window, Qt::Key_F4);
        QTRY_VERIFY(view->viewport()->width() > beside);
        view->goToPage(page);
        QTest::keyClick(&window, Qt::Key_F4);
        QTRY_COMPARE(view->viewport()->width(), beside);
    } else {
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
        view->goToPage(page);
        QTest::keyClick(&window, change == QLatin1String("zoom in") ? Qt::Key_Plus : Qt::Key_Minus,
                        Qt::ControlModifier);
        QVERIFY(view->zoom() != 1.0);
    }
    QCOMPARE(view->currentPage(), page);
    QVERIFY2(ShownHeight(view, page) > 100, qPrintable(QString::number(ShownHeight(view, page))));
    QCOMPARE(PageBox(window)->text(), QStringLiteral("%1 / 11").arg(page + 1));
    QListView *thumbnails = Thumbnails(window);
    QCOMPARE(thumbnails->currentIndex().row(), page);
    // Shown again, the list shows the page being read, not the first.
    QTRY_VERIFY(thumbnails->viewport()->rect().intersects(
        thumbnails->visualRect(thumbnails->currentIndex())));

    QTest::keyClick(&window, Qt::Key_PageUp);
    QCOMPARE(view->currentPage(), page - 1);
    QVERIFY(qAbs(view->pageRectInViewport(page - 1).top()) <= Gap);
    QCOMPARE(PageBox(window)->text(), QStringLiteral("%1 / 11").arg(page));
}

// The arrow keys in the thumbnails or the outline go to the page they select, Return to the
// page of the item it is on; taking the focus alone goes nowhere.
void tst_CoreViewerNavigation::sidePanelListsFollowTheKeyboard()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_outlined });
    QVERIFY(Activate(&window));
    PageView *view = window.CurrentTab()->view();
    auto *panel = window.CurrentTab()->findChild<QTabWidget *>(QStringLiteral("sidePanel"));
    auto *outline = window.CurrentTab()->findChild<QTreeWidget *>(QStringLiteral("outline"));
    QListView *thumbnails = Thumbnails(window);
    QVERIFY(panel && outline && thumbnails);

    panel->setCurrentWidget(thumbnails);
    thumbnails->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(thumbnails->hasFocus());
    QCOMPARE(view->currentPage(), 0);
    QTest::keyClick(thumbnails, Qt::Key_Down);
    QCOMPARE(view->currentPage(), 1);
    QTest::keyClick(thumbnails, Qt::Key_Down);
    QCOMPARE(view->currentPage(), 2);
    QTest::keyClick(thumbnails, Qt::Key_Up);
    QCOMPARE(view->currentPage(), 1);
    QVERIFY(qAbs(view->pageRectInViewport(1).top()) <= Gap);
    // Return brings the selected page back to the top after the view was scrolled in it.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 200);
    QCOMPARE(view->currentPage(), 1);
    QTest::keyClick(thumbnails, Qt::Key_Return);
    QVERIFY(qAbs(view->pageRectInViewport(1).top()) <= Gap);

    view->goToPage(4);
    panel->setCurrentWidget(outline);
    outline->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(outline->hasFocus());
    QCOMPARE(view->currentPage(), 4);
    outline->setCurrentItem(outline->topLevelItem(0));
    QCOMPARE(view->currentPage(), 0);
    QTest::keyClick(outline, Qt::Key_Down);
    QCOMPARE(view->currentPage(), 2);
    QTest::keyClick(outline, Qt::Key_Down);
    QCOMPARE(view->currentPage(), 5);
    view->goToPage(1);
    QTest::keyClick(outline, Qt::Key_Return);
    QCOMPARE(view->currentPage(), 5);
    QTest::keyClick(outline, Qt::Key_Up);
    QCOMPARE(view->currentPage(), 2);
}

// The usual levels, whatever zoom a fit left.
void tst_CoreViewerNavigation::zoomStepsThroughTheLevels()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    QVERIFY(Activate(&window));
    PageView *view = window.CurrentTab()->view();
    const auto steps = [&window](Qt::Key key, int count) {
        QVector<int> percents;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(&window, key, Qt::ControlModifier);
            percents.append(qRound(window.CurrentTab()->view()->zoom() * 100));
        }
        return percents;
    };
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(steps(Qt::Key_Plus, 8), (QVector<int> { 110, 125, 150, 175, 200, 300, 400, 600 }));
    QCOMPARE(steps(Qt::Key_Plus, 2), (QVector<int> { 800, 800 }));
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(steps(Qt::Key_Minus, 8), (QVector<int> { 90, 75, 67, 50, 33, 25, 25, 25 }));

    // From a fitted zoom between two levels, to the nearest level on either side.
    view->setZoom(0.95);
    QCOMPARE(steps(Qt::Key_Plus, 1), QVector<int> { 100 });
    view->setZoom(0.95);
    QCOMPARE(steps(Qt::Key_Minus, 1), QVector<int> { 90 });
}

// The point of the page under the pointer stays under it (across too, while the page is wider
// than the view, as it is from 125 % on here).
void tst_CoreViewerNavigation::ctrlWheelZoomsAroundThePointer()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    QVERIFY(Loaded(&window));
    PageView *view = window.CurrentTab()->view();
    view->setZoom(1.25);
    QVERIFY(view->pageRectInViewport(3).width() > view->viewport()->width());
    view->goToPage(3);
    const QPoint pointer(view->pageRectInViewport(3).left() + 150, 300);
    const QPointF before = MillimetresAt(view, 3, pointer, A4.width());

    for (int notches : { 1, 2, -3 }) {
        QWheelEvent wheel(pointer, view->viewport()->mapToGlobal(pointer), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        const QPointF after = MillimetresAt(view, 3, pointer, A4.width());
        QVERIFY2((after - before).manhattanLength() < 1.0,
                 qPrintable(QStringLiteral("%1 notches: %2, %3 mm instead of %4, %5")
                                .arg(notches)
                                .arg(after.x())
                                .arg(after.y())
                                .arg(before.x())
                                .arg(before.y())));
        QCOMPARE(view->currentPage(), 3);
    }
    QCOMPARE(view->zoom(), 1.25);
}

void tst_CoreViewerNavigation::fitWidthNeedsNoHorizontalScrollBar_data()
{
    QTest::addColumn<QSizeF>("pageSize");
    QTest::newRow("A4") << A4;
    QTest::newRow("an invoice, 240 x 140 mm") << QSizeF(240, 140);
    QTest::newRow("A5 landscape") << QSizeF(210, 148);
}

// At every width of the view the page fits it: rounding up a fraction of a pixel made it one
// pixel too wide at some widths, and a scroll bar came for that pixel.
void tst_CoreViewerNavigation::fitWidthNeedsNoHorizontalScrollBar()
{
    QFETCH(QSizeF, pageSize);
    const QString path = OfdTest::writeDocument(
        m_dir.filePath(QStringLiteral("fit.ofd")),
        OfdTest::pagesDocument({ OfdTest::numberedPage(1, pageSize) }, QStringLiteral("Fit")));
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    QVERIFY2(document, qPrintable(error));
    PageRenderer renderer(64 * 1024 * 1024);
    PageView view(&renderer);
    view.setDocument(document, 1);
    view.show();
    QCOMPARE(view.zoomMode(), PageView::FitWidth);
    QStringList tooWide;
    for (int width = 400; width <= 1600; width += 3) {
        view.resize(width, 500);
        if (view.horizontalScrollBar()->maximum() != 0)
            tooWide.append(QString::number(width));
        // The page fills the width but for the gaps.
        QVERIFY(view.pageRectInViewport(0).width() >= view.viewport()->width() - 2 * Gap - 1);
    }
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral(", "))));
}

// 99 in an 11-page document is the last page, and the status bar says why; not page 9.
void tst_CoreViewerNavigation::pageBoxTakesTheLastPageForLargerNumbers()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    QVERIFY(Activate(&window));
    PageView *view = window.CurrentTab()->view();
    QSpinBox *box = PageBox(window);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("99"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(view->currentPage(), 10);
    QCOMPARE(box->text(), QStringLiteral("11 / 11"));
    const QString message = window.statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("99")) && message.contains(QStringLiteral("11")),
             qPrintable(message));

    // A page that exists is taken as typed.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(view->currentPage(), 3);
}

void tst_CoreViewerNavigation::spaceScrollsByAScreen()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages });
    QVERIFY(Activate(&window));
    PageView *view = window.CurrentTab()->view();
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QScrollBar *bar = view->verticalScrollBar();
    const int screen = view->viewport()->height();
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(bar->value(), screen);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(bar->value(), 2 * screen);
    QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(bar->value(), screen);
}

void tst_CoreViewerNavigation::ctrlPageKeysStepThroughTheTabs()
{
    CoreWindow window(nullptr);
    window.show();
    const QString copy = m_dir.filePath(QStringLiteral("copy.ofd"));
    QVERIFY(QFile::copy(m_elevenPages, copy) || QFile::exists(copy));
    window.OpenDocuments({ m_elevenPages, m_outlined, QFileInfo(copy).canonicalFilePath() });
    QVERIFY(Activate(&window));
    QTabWidget *tabs = window.Tabs();
    QCOMPARE(tabs->currentIndex(), 2);

    // Round from the last to the first, and back.
    const struct
    {
        Qt::Key key;
        int index;
    } steps[] = { { Qt::Key_PageDown, 0 },
                  { Qt::Key_PageDown, 1 },
                  { Qt::Key_PageUp, 0 },
                  { Qt::Key_PageUp, 2 } };
    for (const auto &step : steps) {
        QTest::keyClick(&window, step.key, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), step.index);
    }
    // Without Ctrl the keys still turn the pages of the current tab.
    QTest::keyClick(&window, Qt::Key_PageDown);
    QCOMPARE(tabs->currentIndex(), 2);
    QCOMPARE(window.CurrentTab()->view()->currentPage(), 1);
}

// The tab under the pointer, which need not be the current one; a left click only selects.
void tst_CoreViewerNavigation::middleClickClosesATab()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_elevenPages, m_outlined });
    QVERIFY(Loaded(&window));
    QTabWidget *tabs = window.Tabs();
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, bar->tabRect(1).center());
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabToolTip(0), m_elevenPages);
}

QTEST_MAIN(tst_CoreViewerNavigation)
#include "tst_coreviewernavigation.moc"
