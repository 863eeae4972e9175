#include "corewindow.h"

#include "backgroundjobs.h"
#include "documentoutput.h"
#include "documenttab.h"
#include "findbar.h"
#include "pagerenderer.h"
#include "pageview.h"
#include "propertiesdialog.h"

#include "ofd/document.h"
#include "vadirurazevaversion.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString ApplicationName = QStringLiteral("vadirurazeva");
const int StatusTimeout = 8000;
const qreal ExportDpi = 150;

// The application icon, as built into the plugin. Not looked up in the desktop's icon theme:
// that search walks every folder of the theme and took about a tenth of the viewer's start-up,
// while the shell already shows the theme's icon through the desktop entry.
QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/vadirurazeva/vadirurazeva-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

QList<QString> LocalFiles(const QMimeData *data)
{
    QList<QString> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

CoreWindow::CoreWindow(QSettings *settings, QWidget *parent)
    : QMainWindow(parent)
    , m_renderer(new PageRenderer(CacheBytes, this))
    , m_openJobs(new BackgroundJobs(this))
    , m_recent(settings)
    , m_stack(new QStackedWidget)
    , m_welcome(new QLabel)
    , m_tabs(new QTabWidget)
    , m_findBar(new FindBar)
    , m_zoomBox(new QComboBox)
    , m_pageBox(new QSpinBox)
{
    setWindowTitle(ApplicationName);
    setWindowIcon(ApplicationIcon());
    setAcceptDrops(true);

    m_welcome->setObjectName(QStringLiteral("welcome"));
    m_welcome->setAlignment(Qt::AlignCenter);
    m_welcome->setWordWrap(true);
    m_welcome->setText(tr("Open an OFD document with File > Open, or drop it here."));
    m_tabs->setObjectName(QStringLiteral("documentTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setElideMode(Qt::ElideMiddle);
    m_stack->addWidget(m_welcome);
    m_stack->addWidget(m_tabs);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    m_findBar->hide();

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack, 1);
    layout->addWidget(m_findBar);
    setCentralWidget(central);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    statusBar()->showMessage(tr("Ready"));

    connect(m_tabs, &QTabWidget::currentChanged, this, &CoreWindow::CurrentTabChanged);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &CoreWindow::CloseTab);
    connect(m_findBar, &FindBar::findNext, this, [this] { Find(false); });
    connect(m_findBar, &FindBar::findPrevious, this, [this] { Find(true); });
    connect(m_findBar, &FindBar::closed, this, [this] {
        if (DocumentTab *tab = CurrentTab(); tab && tab->view()) {
            tab->view()->clearHighlights();
            tab->view()->setFocus();
        }
    });
    UpdateActions();
    resize(1000, 760);
}

CoreWindow::~CoreWindow()
{
    // Documents still opening are waited for first, then the tabs go while the renderer they
    // use is still here.
    delete m_openJobs;
    while (m_tabs->count() > 0)
        delete m_tabs->widget(0);
    delete m_renderer;
}

void CoreWindow::CreateActions()
{
    auto make
        = [this](const QString &text, const QString &name, const QKeySequence &key, auto slot) {
              auto *action = new QAction(text, this);
              action->setObjectName(name);
              if (!key.isEmpty())
                  action->setShortcut(key);
              connect(action, &QAction::triggered, this, slot);
              addAction(action);
              return action;
          };
    const QStyle *style = this->style();
    m_openAction = make(tr("&Open…"), QStringLiteral("openAction"), QKeySequence::Open,
                        &CoreWindow::OpenWithDialog);
    m_openAction->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
    m_closeTabAction
        = make(tr("&Close Tab"), QStringLiteral("closeTabAction"),
               QKeySequence(Qt::CTRL + Qt::Key_W), [this] { CloseTab(m_tabs->currentIndex()); });
    m_printAction = make(tr("&Print…"), QStringLiteral("printAction"), QKeySequence::Print,
                         &CoreWindow::Print);
    m_exportPngAction = make(tr("Export Page as P&NG…"), QStringLiteral("exportPngAction"),
                             QKeySequence(), &CoreWindow::ExportPng);
    m_exportPdfAction = make(tr("Export as P&DF…"), QStringLiteral("exportPdfAction"),
                             QKeySequence(), &CoreWindow::ExportPdf);
    m_propertiesAction = make(tr("P&roperties…"), QStringLiteral("propertiesAction"),
                              QKeySequence(Qt::ALT + Qt::Key_Return), &CoreWindow::ShowProperties);
    // Set in full: the platform's standard Quit key is empty on Windows.
    m_quitAction = make(tr("&Quit"), QStringLiteral("quitAction"),
                        QKeySequence(Qt::CTRL + Qt::Key_Q), &QWidget::close);

    m_findAction = make(tr("&Find…"), QStringLiteral("findAction"), QKeySequence::Find,
                        [this] { m_findBar->activate(); });
    m_findNextAction = make(tr("Find &Next"), QStringLiteral("findNextAction"),
                            QKeySequence::FindNext, [this] { Find(false); });
    m_findPreviousAction = make(tr("Find Pre&vious"), QStringLiteral("findPreviousAction"),
                                QKeySequence::FindPrevious, [this] { Find(true); });
    m_copyTextAction = make(tr("&Copy Page Text"), QStringLiteral("copyTextAction"),
                            QKeySequence::Copy, &CoreWindow::CopyPageText);

    auto onView = [this](void (PageView::*method)()) {
        return [this, method] {
            if (DocumentTab *tab = CurrentTab(); tab && tab->view())
                (tab->view()->*method)();
        };
    };
    auto setMode = [this](PageView::ZoomMode mode) {
        return [this, mode] {
            if (DocumentTab *tab = CurrentTab(); tab && tab->view())
                tab->view()->setZoomMode(mode);
        };
    };
    m_fitWidthAction = make(tr("Fit &Width"), QStringLiteral("fitWidthAction"), QKeySequence(),
                            setMode(PageView::FitWidth));
    m_fitPageAction = make(tr("Fit &Page"), QStringLiteral("fitPageAction"), QKeySequence(),
                           setMode(PageView::FitPage));
    m_actualSizeAction = make(tr("&Actual Size"), QStringLiteral("actualSizeAction"),
                              QKeySequence(Qt::CTRL + Qt::Key_0), [this] {
                                  if (DocumentTab *tab = CurrentTab(); tab && tab->view())
                                      tab->view()->setZoom(1.0);
                              });
    m_zoomInAction = make(tr("Zoom &In"), QStringLiteral("zoomInAction"), QKeySequence::ZoomIn,
                          onView(&PageView::zoomIn));
    // Ctrl+= as well: on most keyboards plus needs Shift.
    m_zoomInAction->setShortcuts({ QKeySequence::ZoomIn, QKeySequence(Qt::CTRL + Qt::Key_Equal) });
    m_zoomOutAction = make(tr("Zoom &Out"), QStringLiteral("zoomOutAction"), QKeySequence::ZoomOut,
                           onView(&PageView::zoomOut));
    // On the tool bar, without icons of their own, the two read as signs beside the zoom box.
    m_zoomInAction->setIconText(QStringLiteral("+"));
    m_zoomOutAction->setIconText(QStringLiteral("\u2212"));
    m_sidePanelAction
        = make(tr("&Side Panel"), QStringLiteral("sidePanelAction"), QKeySequence(Qt::Key_F4),
               [this](bool checked) {
                   for (int i = 0; i < m_tabs->count(); ++i)
                       static_cast<DocumentTab *>(m_tabs->widget(i))->setSidePanelVisible(checked);
               });
    m_sidePanelAction->setCheckable(true);
    m_sidePanelAction->setChecked(true);

    auto goTo = [this](int delta, bool absolute) {
        return [this, delta, absolute] {
            if (DocumentTab *tab = CurrentTab(); tab && tab->view()) {
                PageView *view = tab->view();
                view->goToPage(absolute ? (delta < 0 ? view->pageCount() - 1 : 0)
                                        : view->currentPage() + delta);
            }
        };
    };
    m_nextPageAction = make(tr("&Next Page"), QStringLiteral("nextPageAction"),
                            QKeySequence(Qt::Key_PageDown), goTo(1, false));
    m_previousPageAction = make(tr("&Previous Page"), QStringLiteral("previousPageAction"),
                                QKeySequence(Qt::Key_PageUp), goTo(-1, false));
    m_firstPageAction = make(tr("&First Page"), QStringLiteral("firstPageAction"),
                             QKeySequence(Qt::Key_Home), goTo(0, true));
    m_lastPageAction = make(tr("&Last Page"), QStringLiteral("lastPageAction"),
                            QKeySequence(Qt::Key_End), goTo(-1, true));

    m_aboutAction = make(tr("&About %1").arg(ApplicationName), QStringLiteral("aboutAction"),
                         QKeySequence(), &CoreWindow::ShowAbout);
    m_aboutAction->setMenuRole(QAction::AboutRole);
    // Qt's own box is modal; it is the only one here, and only ever opened by the user.
    m_aboutQtAction = make(tr("About &Qt"), QStringLiteral("aboutQtAction"), QKeySequence(),
                           [this] { QMessageBox::aboutQt(this); });
    m_aboutQtAction->setMenuRole(QAction::AboutQtRole);
}

void CoreWindow::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(m_openAction);
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &CoreWindow::FillRecentMenu);
    FillRecentMenu();
    file->addSeparator();
    file->addAction(m_printAction);
    file->addAction(m_exportPngAction);
    file->addAction(m_exportPdfAction);
    file->addSeparator();
    file->addAction(m_propertiesAction);
    file->addSeparator();
    file->addAction(m_closeTabAction);
    file->addAction(m_quitAction);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_copyTextAction);
    edit->addSeparator();
    edit->addAction(m_findAction);
    edit->addAction(m_findNextAction);
    edit->addAction(m_findPreviousAction);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    view->addAction(m_fitWidthAction);
    view->addAction(m_fitPageAction);
    view->addAction(m_actualSizeAction);
    view->addAction(m_zoomInAction);
    view->addAction(m_zoomOutAction);
    view->addSeparator();
    view->addAction(m_sidePanelAction);

    QMenu *go = menuBar()->addMenu(tr("&Go"));
    go->addAction(m_previousPageAction);
    go->addAction(m_nextPageAction);
    go->addAction(m_firstPageAction);
    go->addAction(m_lastPageAction);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(m_aboutAction);
    help->addAction(m_aboutQtAction);
}

void CoreWindow::CreateToolBar()
{
    QToolBar *bar = addToolBar(tr("Main Tool Bar"));
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->addAction(m_openAction);
    bar->addAction(m_printAction);
    bar->addSeparator();
    bar->addAction(m_zoomOutAction);

    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_zoomBox->setEditable(true);
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setMinimumContentsLength(9);
    m_zoomBox->addItem(tr("Fit Width"), -1);
    m_zoomBox->addItem(tr("Fit Page"), -2);
    m_zoomBox->addItem(tr("Actual Size"), 100);
    for (int percent : { 25, 50, 75, 100, 125, 150, 200, 300, 400, 800 })
        m_zoomBox->addItem(tr("%1%").arg(percent), percent);
    connect(m_zoomBox, QOverload<int>::of(&QComboBox::activated), this,
            &CoreWindow::ZoomBoxActivated);
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, &CoreWindow::ZoomBoxEdited);
    bar->addWidget(m_zoomBox);
    bar->addAction(m_zoomInAction);
    bar->addSeparator();

    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setAlignment(Qt::AlignRight);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setToolTip(tr("Page"));
    connect(m_pageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        if (DocumentTab *tab = CurrentTab(); tab && tab->view())
            tab->view()->goToPage(value - 1);
    });
    bar->addWidget(m_pageBox);
}

DocumentTab *CoreWindow::CurrentTab() const
{
    return static_cast<DocumentTab *>(m_tabs->currentWidget());
}

void CoreWindow::OpenDocuments(const QStringList &paths)
{
    DocumentTab *last = nullptr;
    QStringList recent;
    for (const QString &argument : paths) {
        if (argument.isEmpty())
            continue;
        const QFileInfo file(argument);
        // An option on the command line, not a document.
        if (!file.exists() && argument.startsWith(QLatin1Char('-')))
            continue;
        const QString path
            = file.exists() ? file.canonicalFilePath() : QDir::cleanPath(file.absoluteFilePath());
        DocumentTab *tab = nullptr;
        for (int i = 0; i < m_tabs->count() && !tab; ++i) {
            auto *open = static_cast<DocumentTab *>(m_tabs->widget(i));
            if (open->path() == path)
                tab = open;
        }
        if (!tab) {
            tab = new DocumentTab(path, m_renderer, m_openJobs);
            tab->setSidePanelVisible(m_sidePanelAction->isChecked());
            connect(tab, &DocumentTab::loaded, this, [this, tab] { TabLoaded(tab); });
            connect(tab, &DocumentTab::firstPagePainted, this, [this, path] {
                qInfo("Core: first page painted: %s", qUtf8Printable(path));
                emit firstPagePainted(path);
            });
            const int index = m_tabs->addTab(tab, tab->title());
            m_tabs->setTabToolTip(index, QDir::toNativeSeparators(path));
        }
        // In the order asked for; one that then fails to open leaves the list again.
        if (file.isFile())
            recent.append(path);
        last = tab;
    }
    m_recent.add(recent);
    if (!last)
        return;
    m_stack->setCurrentWidget(m_tabs);
    m_tabs->setCurrentWidget(last);
}

void CoreWindow::TabLoaded(DocumentTab *tab)
{
    const int index = m_tabs->indexOf(tab);
    if (index < 0)
        return;
    m_tabs->setTabText(index, tab->title());
    if (tab->isLoaded()) {
        connect(tab->view(), &PageView::currentPageChanged, this, [this, tab] {
            if (tab == CurrentTab())
                UpdatePageBox();
        });
        connect(tab->view(), &PageView::zoomChanged, this, [this, tab] {
            if (tab == CurrentTab())
                UpdateZoomBox();
        });
    } else {
        m_recent.remove(tab->path());
        m_tabs->setTabIcon(index, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    if (tab == CurrentTab())
        CurrentTabChanged();
}

void CoreWindow::CloseTab(int index)
{
    QWidget *tab = m_tabs->widget(index);
    if (!tab)
        return;
    m_tabs->removeTab(index);
    delete tab;
    if (m_tabs->count() == 0) {
        m_stack->setCurrentWidget(m_welcome);
        CurrentTabChanged();
    }
}

void CoreWindow::CurrentTabChanged()
{
    m_lastMatch = TextSearch::Match();
    m_lastFound.clear();
    m_findBar->setStatus(QString());
    UpdateActions();
    UpdateTitle();
    UpdatePageBox();
    UpdateZoomBox();
    if (DocumentTab *tab = CurrentTab(); tab && tab->view() && !m_findBar->hasFocus())
        tab->view()->setFocus();
}

void CoreWindow::UpdateActions()
{
    DocumentTab *tab = CurrentTab();
    const bool loaded = tab && tab->isLoaded();
    m_closeTabAction->setEnabled(tab != nullptr);
    for (QAction *action :
         { m_printAction, m_exportPngAction, m_exportPdfAction, m_propertiesAction, m_findAction,
           m_findNextAction, m_findPreviousAction, m_copyTextAction, m_fitWidthAction,
           m_fitPageAction, m_actualSizeAction, m_zoomInAction, m_zoomOutAction, m_nextPageAction,
           m_previousPageAction, m_firstPageAction, m_lastPageAction })
        action->setEnabled(loaded);
    m_zoomBox->setEnabled(loaded);
    if (!loaded)
        m_findBar->hide();
}

void CoreWindow::UpdateTitle()
{
    DocumentTab *tab = CurrentTab();
    setWindowTitle(tab ? tr("%1 – %2").arg(tab->title(), ApplicationName) : ApplicationName);
}

void CoreWindow::UpdatePageBox()
{
    DocumentTab *tab = CurrentTab();
    const QSignalBlocker blocker(m_pageBox);
    if (!tab || !tab->view()) {
        m_pageBox->setRange(0, 0);
        m_pageBox->setSuffix(QString());
        m_pageBox->setSpecialValueText(QStringLiteral(" "));
        m_pageBox->setEnabled(false);
        return;
    }
    const int pages = tab->view()->pageCount();
    m_pageBox->setSpecialValueText(QString());
    m_pageBox->setRange(1, pages);
    m_pageBox->setSuffix(tr(" / %1").arg(pages));
    m_pageBox->setValue(tab->view()->currentPage() + 1);
    m_pageBox->setEnabled(true);
}

void CoreWindow::UpdateZoomBox()
{
    DocumentTab *tab = CurrentTab();
    const QSignalBlocker blocker(m_zoomBox);
    if (!tab || !tab->view()) {
        m_zoomBox->setEditText(QString());
        return;
    }
    m_zoomBox->setEditText(tr("%1%").arg(qRound(tab->view()->zoom() * 100)));
}

void CoreWindow::ZoomBoxActivated(int index)
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    const int value = m_zoomBox->itemData(index).toInt();
    if (value == -1)
        tab->view()->setZoomMode(PageView::FitWidth);
    else if (value == -2)
        tab->view()->setZoomMode(PageView::FitPage);
    else
        tab->view()->setZoom(value / 100.0);
    UpdateZoomBox();
}

void CoreWindow::ZoomBoxEdited()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    QString text = m_zoomBox->currentText().trimmed();
    text.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = QLocale().toDouble(text, &ok);
    if (ok && percent > 0)
        tab->view()->setZoom(percent / 100.0);
    UpdateZoomBox();
}

void CoreWindow::FillRecentMenu()
{
    m_recentMenu->clear();
    const QStringList paths = m_recent.paths();
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths[i];
        QAction *action = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()), this,
            [this, path] { OpenDocuments({ path }); });
        action->setStatusTip(QDir::toNativeSeparators(path));
        action->setToolTip(QDir::toNativeSeparators(path));
    }
    if (paths.isEmpty())
        m_recentMenu->addAction(tr("(none)"))->setEnabled(false);
    m_recentMenu->addSeparator();
    QAction *clear = m_recentMenu->addAction(tr("&Clear List"), this, [this] { m_recent.clear(); });
    clear->setEnabled(!paths.isEmpty());
}

void CoreWindow::OpenWithDialog()
{
    const QStringList recent = m_recent.paths();
    const QString folder = recent.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        : QFileInfo(recent.first()).absolutePath();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Open Documents"), folder, tr("OFD documents (*.ofd *.OFD);;All files (*)"));
    OpenDocuments(files);
}

void CoreWindow::Print()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->isLoaded())
        return;
    const std::shared_ptr<const Ofd::Document> document = tab->document();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(tab->title());
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, document->pageCount());
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    if (dialog.exec() != QDialog::Accepted)
        return;
    int first = 0, last = document->pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage() - 1;
        last = printer.toPage() - 1;
    } else if (printer.printRange() == QPrinter::CurrentPage && tab->view()) {
        first = last = tab->view()->currentPage();
    }
    QString error;
    const bool printed = DocumentOutput::PrintPages(&printer, *document, first, last, &error);
    statusBar()->showMessage(printed && error.isEmpty()
                                 ? tr("%1 was sent to the printer.").arg(tab->title())
                                 : tr("Printing %1: %2").arg(tab->title(), error),
                             StatusTimeout);
}

void CoreWindow::ExportPng()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    const int page = tab->view()->currentPage();
    const QFileInfo source(tab->path());
    const QString proposed = source.absolutePath() + QLatin1Char('/') + source.completeBaseName()
        + QStringLiteral("-%1.png").arg(page + 1);
    const QString file = QFileDialog::getSaveFileName(this, tr("Export Page as PNG"), proposed,
                                                      tr("PNG images (*.png)"));
    if (file.isEmpty())
        return;
    QString error;
    const bool written
        = DocumentOutput::ExportPagePng(*tab->document(), page, ExportDpi, file, &error);
    statusBar()->showMessage(
        written && error.isEmpty()
            ? tr("Page %1 was exported to %2.").arg(page + 1).arg(QDir::toNativeSeparators(file))
            : tr("Exporting page %1: %2").arg(page + 1).arg(error),
        StatusTimeout);
}

void CoreWindow::ExportPdf()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->isLoaded())
        return;
    const QFileInfo source(tab->path());
    const QString proposed = source.absolutePath() + QLatin1Char('/') + source.completeBaseName()
        + QStringLiteral(".pdf");
    const QString file = QFileDialog::getSaveFileName(this, tr("Export as PDF"), proposed,
                                                      tr("PDF documents (*.pdf)"));
    if (file.isEmpty())
        return;
    QString error;
    const bool written = DocumentOutput::ExportPdf(*tab->document(), file, &error);
    statusBar()->showMessage(
        written && error.isEmpty()
            ? tr("%1 was exported to %2.").arg(tab->title(), QDir::toNativeSeparators(file))
            : tr("Exporting %1: %2").arg(tab->title(), error),
        StatusTimeout);
}

void CoreWindow::ShowProperties()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->isLoaded())
        return;
    auto *dialog = new PropertiesDialog(*tab->document(), tab->path(), this);
    dialog->setObjectName(QStringLiteral("propertiesDialog"));
    dialog->show();
}

void CoreWindow::ShowAbout()
{
    // Not modal, like the properties: the window keeps taking later launches' documents while
    // it is open. Kept once made, so asking again brings the same box to the front.
    if (!m_aboutBox) {
        m_aboutBox = new QMessageBox(this);
        m_aboutBox->setObjectName(QStringLiteral("aboutBox"));
        m_aboutBox->setWindowModality(Qt::NonModal);
        m_aboutBox->setWindowTitle(tr("About %1").arg(ApplicationName));
        m_aboutBox->setIconPixmap(windowIcon().pixmap(64, 64));
        m_aboutBox->setTextFormat(Qt::RichText);
        m_aboutBox->setText(QStringLiteral("<h3>%1</h3><p>%2</p><p>%3</p><p>%4</p><p>%5</p>")
                                .arg(ApplicationName,
                                     tr("Version %1").arg(QStringLiteral(VADIRURAZEVA_VERSION)),
                                     tr("A viewer for OFD documents (GB/T 33190)."),
                                     tr("Licensed under the Apache License, Version 2.0."),
                                     tr("Uses Qt %1.").arg(QString::fromLatin1(qVersion()))));
        m_aboutBox->setStandardButtons(QMessageBox::Ok);
    }
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

void CoreWindow::Find(bool backwards)
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    const QString text = m_findBar->text();
    if (text.isEmpty()) {
        m_findBar->activate();
        return;
    }
    if (text != m_lastFound)
        m_lastMatch = TextSearch::Match();
    m_lastFound = text;
    const TextSearch::Match match
        = tab->search()->find(text, m_lastMatch, tab->view()->currentPage(), backwards);
    if (!match.isValid()) {
        m_findBar->setStatus(tr("Not found"));
        tab->view()->clearHighlights();
        return;
    }
    m_lastMatch = match;
    m_findBar->setStatus(tr("Page %1").arg(match.page + 1));
    tab->view()->setHighlights(match.page, match.boxesMm);
}

void CoreWindow::CopyPageText()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    const int page = tab->view()->currentPage();
    QGuiApplication::clipboard()->setText(tab->search()->pageText(page));
    statusBar()->showMessage(tr("The text of page %1 is on the clipboard.").arg(page + 1),
                             StatusTimeout);
}

void CoreWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CoreWindow::dropEvent(QDropEvent *event)
{
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    OpenDocuments(files);
}
