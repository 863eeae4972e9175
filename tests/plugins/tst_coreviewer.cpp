// The viewer's window as a user meets it: documents in tabs, pages painted, errors in their
// tabs, keys and zoom, find and copy, what is written out, a page cache within its bound, and
// the About boxes.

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

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPrinter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString Sample(const char *name)
{
    return QFileInfo(QDir(QStringLiteral(OFD_SAMPLES_DIR)).filePath(QLatin1String(name)))
        .canonicalFilePath();
}

const char *const Invoice = "01-invoice-vat-zhejiang-2020.ofd";
const char *const ElevenPages = "28-multipage-11pages.ofd";
const char *const Certificate = "12-gov-cert-2pages-11fonts.ofd";

DocumentTab *TabAt(const CoreWindow &window, int index)
{
    return static_cast<DocumentTab *>(window.Tabs()->widget(index));
}

// Keys reach the window's shortcuts only while it is the active window.
bool Activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

bool WaitForPages(DocumentTab *tab)
{
    return QTest::qWaitFor([tab] { return tab->view() && tab->view()->visiblePagesReady(); },
                           30000);
}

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
    void pageKeysAndZoom();
    void closingWhileRenderingDropsTheWork();
    void cacheEvictsLeastRecentlyUsed();
    void manyDocumentsStayWithinTheCacheBound();
    void findHighlightsAndWraps();
    void copiesThePageText();
    void writesPdfPngAndPrints();
    void dropOpensFiles();
    void propertiesTellTheDocument_data();
    void propertiesTellTheDocument();
    void aboutBoxes();

private:
    QTemporaryDir m_dir;
};

void tst_CoreViewer::initTestCase()
{
    QVERIFY2(QFileInfo::exists(Sample(Invoice)), "the OFD samples are missing: " OFD_SAMPLES_DIR);
    QVERIFY(m_dir.isValid());
}

void tst_CoreViewer::firstPageIsPaintedInItsTab()
{
    CoreWindow window(nullptr);
    window.show();
    QSignalSpy painted(&window, &CoreWindow::firstPagePainted);
    window.OpenDocuments({ Sample(Invoice), Sample(Certificate) });
    window.OpenDocuments({ Sample(ElevenPages) });

    QCOMPARE(window.Tabs()->count(), 3);
    QCOMPARE(window.Tabs()->currentIndex(), 2);
    QCOMPARE(window.Tabs()->tabToolTip(2), Sample(ElevenPages));
    DocumentTab *tab = window.CurrentTab();
    QVERIFY(WaitForPages(tab));
    QCOMPARE(window.Tabs()->tabText(2), tab->title());
    QVERIFY(window.windowTitle().startsWith(tab->title()));
    QTRY_VERIFY(painted.contains({ Sample(ElevenPages) }));

    // What a person sees: the page's own ink where the first page lies.
    const QImage screen = window.grab().toImage();
    const QRect page = tab->view()->pageRectInViewport(0).translated(
        tab->view()->viewport()->mapTo(&window, QPoint(0, 0)));
    QVERIFY(page.width() > 300);
    QVERIFY2(InkPixels(screen, page) > 500, "the first page shows no content");
    // Fit width is the start: the page spans the view but for the margins.
    QVERIFY(page.width() > tab->view()->viewport()->width() - 40);

    auto *pageBox = window.findChild<QSpinBox *>(QStringLiteral("pageBox"));
    QVERIFY(pageBox);
    QCOMPARE(pageBox->text(), QStringLiteral("1 / 11"));
}

void tst_CoreViewer::samePathKeepsOneTab()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ Sample(Invoice), Sample(Certificate) });
    QCOMPARE(window.Tabs()->currentIndex(), 1);
    // Another spelling of the same file, and a command-line option, which is no document.
    const QString roundabout = QFileInfo(Sample(Invoice)).absolutePath() + QStringLiteral("/../")
        + QFileInfo(Sample(Invoice)).dir().dirName() + QLatin1Char('/') + QLatin1String(Invoice);
    window.OpenDocuments({ roundabout, QStringLiteral("--flag") });
    QCOMPARE(window.Tabs()->count(), 2);
    QCOMPARE(window.Tabs()->currentIndex(), 0);
}

void tst_CoreViewer::brokenDocumentsShowErrorsInTheirTabs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.ofd" << QByteArray() << "does not exist";
    QTest::newRow("not a zip") << "text.ofd" << QByteArray("just some text") << "";
    QTest::newRow("empty") << "empty.ofd" << QByteArray("") << "";
    QTest::newRow("zip cut short")
        << "cut.ofd" << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) << "";
    QTest::newRow("folder") << "folder.ofd" << QByteArray() << "folder";
}

void tst_CoreViewer::brokenDocumentsShowErrorsInTheirTabs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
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
    QVERIFY(!QApplication::activeModalWidget());

    // The window goes on taking documents.
    window.OpenDocuments({ Sample(Invoice) });
    QCOMPARE(window.Tabs()->count(), 2);
    QVERIFY(WaitForPages(window.CurrentTab()));
}

void tst_CoreViewer::pageKeysAndZoom()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ Sample(ElevenPages) });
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
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.25);
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.0);
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCOMPARE(view->zoom(), 1.25 * 1.25);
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
        window.OpenDocuments({ Sample(ElevenPages), Sample("13-journal-paper-composite.ofd") });
        QTRY_VERIFY(window.CurrentTab()->view());
        QVERIFY(Activate(&window));
        // Renders are queued or running now; the tab goes at once.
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
        window.OpenDocuments({ Sample(ElevenPages) });
        QTRY_VERIFY(window.CurrentTab()->view());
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

void tst_CoreViewer::manyDocumentsStayWithinTheCacheBound()
{
    CoreWindow window(nullptr);
    window.resize(1400, 1000);
    window.show();
    QStringList all;
    for (const QFileInfo &file : QDir(QStringLiteral(OFD_SAMPLES_DIR))
                                     .entryInfoList({ QStringLiteral("*.ofd") }, QDir::Files))
        all.append(file.absoluteFilePath());
    QVERIFY(all.size() >= 17);
    window.OpenDocuments(all);
    QCOMPARE(window.Tabs()->count(), all.size());
    const qint64 bound = CoreWindow::CacheBytes;
    for (int i = 0; i < window.Tabs()->count(); ++i) {
        window.Tabs()->setCurrentIndex(i);
        DocumentTab *tab = TabAt(window, i);
        QVERIFY(WaitForPages(tab));
        // Every page of the document at a large zoom, as someone reading it would.
        tab->view()->setZoom(2.0);
        for (int page = 0; page < tab->view()->pageCount(); ++page) {
            tab->view()->goToPage(page);
            QVERIFY2(WaitForPages(tab), qPrintable(tab->path()));
            QVERIFY(window.Renderer()->cache().bytes() <= bound);
        }
    }
    QVERIFY(window.Renderer()->cache().bytes() > bound / 4);
}

void tst_CoreViewer::findHighlightsAndWraps()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ Sample("03-invoice-list-5pages.ofd") });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->view());
    QVERIFY(Activate(&window));

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("findField"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("findStatus"));
    QVERIFY(field && status);
    QVERIFY(field->isVisible());
    QTRY_VERIFY(field->hasFocus());

    // A text on every page: forwards round the document and back to the start.
    const QString text = QStringLiteral("发票");
    TextSearch search(tab->document());
    QVector<TextSearch::Match> forwards;
    TextSearch::Match match;
    for (;;) {
        match = search.find(text, match, 0, false);
        QVERIFY(match.isValid());
        if (!forwards.isEmpty() && match.page == forwards.first().page
            && match.run == forwards.first().run && match.offset == forwards.first().offset)
            break;
        forwards.append(match);
        QVERIFY(forwards.size() < 1000);
    }
    QSet<int> pages;
    for (const TextSearch::Match &found : forwards)
        pages.insert(found.page);
    QCOMPARE(pages.size(), tab->document()->pageCount());
    const TextSearch::Match last = search.find(text, forwards.first(), 0, true);
    QCOMPARE(last.page, forwards.last().page);
    QCOMPARE(last.offset, forwards.last().offset);
    QVERIFY(!forwards.first().boxesMm.isEmpty());
    QCOMPARE(forwards.first().boxesMm.size(), text.size());

    // The same through the window: the match is marked where the text is on the page.
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(status->text(), QStringLiteral("Page %1").arg(forwards.first().page + 1));
    QVERIFY(WaitForPages(tab));
    const QImage screen = tab->view()->viewport()->grab().toImage();
    const QRectF box = forwards.first().boxesMm.first();
    const QRect page = tab->view()->pageRectInViewport(forwards.first().page);
    const qreal scale = page.width() / tab->document()->pageSizeMm(forwards.first().page).width();
    const QPoint centre = page.topLeft() + (box.center() * scale).toPoint();
    const QColor marked = screen.pixelColor(centre);
    QVERIFY2(marked.red() > marked.blue() + 40, qPrintable(marked.name()));

    field->setText(QStringLiteral("no such words here"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(status->text(), QStringLiteral("Not found"));
}

void tst_CoreViewer::copiesThePageText()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ Sample(Invoice) });
    QTRY_VERIFY(window.CurrentTab()->view());
    QVERIFY(Activate(&window));
    QApplication::clipboard()->clear();
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    const QString text = QApplication::clipboard()->text();
    // The invoice's buyer and its line, as a person copying it expects them.
    QVERIFY2(text.contains(QStringLiteral("餐饮服务")), qPrintable(text));
    QVERIFY(text.contains(QLatin1Char('\n')));
}

void tst_CoreViewer::writesPdfPngAndPrints()
{
    QString error;
    const auto document = Ofd::Document::open(Sample(Certificate), &error);
    QVERIFY2(document, qPrintable(error));

    const QString pdf = m_dir.filePath(QStringLiteral("certificate.pdf"));
    QVERIFY2(DocumentOutput::ExportPdf(*document, pdf, &error), qPrintable(error));
    QFile written(pdf);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r"), 2);

    const QString png = m_dir.filePath(QStringLiteral("page1.png"));
    QVERIFY2(DocumentOutput::ExportPagePng(*document, 0, 96, png, &error), qPrintable(error));
    const QImage image(png);
    const QSizeF sizeMm = document->pageSizeMm(0);
    QCOMPARE(image.width(), qRound(sizeMm.width() / 25.4 * 96));
    QVERIFY(InkPixels(image, image.rect()) > 1000);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    QVERIFY2(DocumentOutput::PrintPages(&printer, *document, 1, 1, &error), qPrintable(error));
    QVERIFY(QFileInfo(printed).size() > 1000);

    // Somewhere that cannot be written is a clear failure.
    error.clear();
    QVERIFY(!DocumentOutput::ExportPagePng(*document, 0, 96, m_dir.filePath("none/p.png"), &error));
    QVERIFY(!error.isEmpty());
}

void tst_CoreViewer::dropOpensFiles()
{
    CoreWindow window(nullptr);
    window.show();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(Sample(Invoice)), QUrl::fromLocalFile(Sample(Certificate)),
                   QUrl(QStringLiteral("https://example.com/remote.ofd")) });
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCOMPARE(window.Tabs()->count(), 2);
}

void tst_CoreViewer::propertiesTellTheDocument_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("signatures");
    QTest::newRow("signed certificate") << Certificate << "2"
                                        << "Yes";
    QTest::newRow("eleven pages, unsigned") << ElevenPages << "11"
                                            << "No";
}

void tst_CoreViewer::propertiesTellTheDocument()
{
    QFETCH(QString, sample);
    QFETCH(QString, pages);
    QFETCH(QString, signatures);
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ Sample(qPrintable(sample)) });
    QTRY_VERIFY(window.CurrentTab()->isLoaded());
    auto *action = window.findChild<QAction *>(QStringLiteral("propertiesAction"));
    QVERIFY(action && action->isEnabled());
    action->trigger();
    auto *dialog = window.findChild<QDialog *>(QStringLiteral("propertiesDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Not modal: the window behind it goes on taking documents.
    QVERIFY(!dialog->isModal());
    const auto value = [dialog](const char *name) {
        auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    QCOMPARE(value("file"), Sample(qPrintable(sample)));
    QCOMPARE(value("pages"), pages);
    QCOMPARE(value("signatures"), signatures);
    const Ofd::DocumentInfo info = window.CurrentTab()->document()->info();
    if (!info.creationDate.isEmpty())
        QCOMPARE(value("created"), info.creationDate);
    QVERIFY(!value("pageSize").isEmpty());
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
