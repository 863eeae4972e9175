// The window's actions, menus and tool bar, and the tool bar's boxes kept in step with the
// current document.

#include "corewindow.h"
#include "corewindow_p.h"

#include "documenttab.h"
#include "findbar.h"
#include "pagenumberbox.h"
#include "pageview.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

using CoreWindowPrivate::ApplicationName;
using CoreWindowPrivate::StatusTimeout;

// Has to run before CreateMenus, CreateToolBar and UpdateActions: the action pointers have no
// initial value in the class, and those three use them unchecked. The slots made here look up the
// current tab when they fire, so they stay right as tabs come and go.
void CoreWindow::CreateActions()
{
    // Builds one action the same way each time. The slot is a template parameter, so both member
    // functions and lambdas fit; an empty key leaves the action without a shortcut.
    auto make
        = [this](const QString &text, const QString &name, const QKeySequence &key, auto slot) {
              auto *action = new QAction(text, this);
              action->setObjectName(name);
              if (!key.isEmpty())
                  action->setShortcut(key);
              connect(action, &QAction::triggered, this, slot);
              // Adding the action to the window itself keeps its shortcut working whether or not a
              // menu or tool bar shows it.
              addAction(action);
              return action;
          };
    const QStyle *style = this->style();
    m_openAction = make(tr("&Open…"), QStringLiteral("openAction"), QKeySequence::Open,
                        &CoreWindow::OpenWithDialog);
    m_openAction->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
    // With no tab open currentIndex() is -1, for which CloseTab finds no widget and returns.
    m_closeTabAction
        = make(tr("&Close Tab"), QStringLiteral("closeTabAction"),
               QKeySequence(Qt::CTRL + Qt::Key_W), [this] { CloseTab(m_tabs->currentIndex()); });
    m_printAction = make(tr("&Print…"), QStringLiteral("printAction"), QKeySequence::Print,
                         &CoreWindow::Print);
    m_printPreviewAction = make(tr("Print Pre&view…"), QStringLiteral("printPreviewAction"),
                                QKeySequence(), &CoreWindow::PrintPreview);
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

    // Wraps a PageView method without arguments as a slot for the current tab. The view is checked
    // on each call, since a tab can be current while it has no view yet.
    auto onView = [this](void (PageView::*method)()) {
        return [this, method] {
            if (DocumentTab *tab = CurrentTab(); tab && tab->view())
                (tab->view()->*method)();
        };
    };
    // The same wrapping for a zoom mode, which is captured by value because the slot outlives this
    // call.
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
    // The key given here is replaced just below: setShortcuts sets the whole list, which is why
    // ZoomIn is named there again.
    m_zoomInAction = make(tr("Zoom &In"), QStringLiteral("zoomInAction"), QKeySequence::ZoomIn,
                          onView(&PageView::zoomIn));
    // Ctrl+= as well: on most keyboards plus needs Shift.
    m_zoomInAction->setShortcuts({ QKeySequence::ZoomIn, QKeySequence(Qt::CTRL + Qt::Key_Equal) });
    m_zoomOutAction = make(tr("Zoom &Out"), QStringLiteral("zoomOutAction"), QKeySequence::ZoomOut,
                           onView(&PageView::zoomOut));
    // On the tool bar, without icons of their own, the two read as signs beside the zoom box.
    m_zoomInAction->setIconText(QStringLiteral("+"));
    m_zoomOutAction->setIconText(QStringLiteral("\u2212"));
    // Applies to the open tabs, not just the current one. Tabs opened later read the action's
    // checked state in OpenDocuments, so the action is the one record of whether the panel shows.
    m_sidePanelAction
        = make(tr("&Side Panel"), QStringLiteral("sidePanelAction"), QKeySequence(Qt::Key_F4),
               [this](bool checked) {
                   for (int i = 0; i < m_tabs->count(); ++i)
                       static_cast<DocumentTab *>(m_tabs->widget(i))->setSidePanelVisible(checked);
               });
    m_sidePanelAction->setCheckable(true);
    // setChecked emits toggled but not triggered, so the slot above does not run here. Code that
    // wants the tabs to follow must call trigger(), as the sidePanelRequested handler does.
    m_sidePanelAction->setChecked(true);

    // With absolute set, only the sign of delta counts: negative means the last page, otherwise
    // the first. In a document of 10 pages goTo(-1, true) goes to index 9 and goTo(0, true) to
    // index 0. Otherwise delta is added to the current page, unclamped: from index 0, goTo(-1,
    // false) passes -1 to goToPage.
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

    // Round from the last tab to the first, and back.
    auto stepTab = [this](int delta) {
        return [this, delta] {
            const int count = m_tabs->count();
            // Adding count keeps the left side from going negative, where % would give a negative
            // index. With 3 tabs, back from 0 is (0 - 1 + 3) % 3 = 2, and forward from 2 is (2 + 1
            // + 3) % 3 = 0.
            if (count > 1)
                m_tabs->setCurrentIndex((m_tabs->currentIndex() + delta + count) % count);
        };
    };
    m_nextTabAction = make(tr("Ne&xt Tab"), QStringLiteral("nextTabAction"),
                           QKeySequence(Qt::CTRL + Qt::Key_PageDown), stepTab(1));
    m_previousTabAction = make(tr("Previous T&ab"), QStringLiteral("previousTabAction"),
                               QKeySequence(Qt::CTRL + Qt::Key_PageUp), stepTab(-1));

    m_aboutAction = make(tr("&About %1").arg(ApplicationName), QStringLiteral("aboutAction"),
                         QKeySequence(), &CoreWindow::ShowAbout);
    // On macOS the role moves the entry into the application menu; elsewhere it stays under Help.
    m_aboutAction->setMenuRole(QAction::AboutRole);
    // Qt's own box is modal; it is the only one here, and only ever opened by the user.
    m_aboutQtAction = make(tr("About &Qt"), QStringLiteral("aboutQtAction"), QKeySequence(),
                           [this] { QMessageBox::aboutQt(this); });
    m_aboutQtAction->setMenuRole(QAction::AboutQtRole);
}

// Needs the actions from CreateActions. The menus only refer to them, so enabling or disabling an
// action in UpdateActions shows here and on the tool bar alike.
void CoreWindow::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(m_openAction);
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    // Rebuilt at each opening, so changes to the recent list need not touch the menu when they
    // happen.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &CoreWindow::FillRecentMenu);
    FillRecentMenu();
    file->addSeparator();
    file->addAction(m_printAction);
    file->addAction(m_printPreviewAction);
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
    go->addSeparator();
    go->addAction(m_nextTabAction);
    go->addAction(m_previousTabAction);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(m_aboutAction);
    help->addAction(m_aboutQtAction);
}

// Shares its actions with the menus and places the two boxes that the constructor created. The
// boxes send the user's choices to the current view; UpdateZoomBox and UpdatePageBox carry the
// view's state back.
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
    // Typed zoom values must not become items: such an item would carry no data, and
    // ZoomBoxActivated would read it as 0.
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setMinimumContentsLength(9);
    // The item data tells ZoomBoxActivated what to do: -1 and -2 stand for the two fit modes, and
    // a positive number is a percentage.
    m_zoomBox->addItem(tr("Fit Width"), -1);
    m_zoomBox->addItem(tr("Fit Page"), -2);
    m_zoomBox->addItem(tr("Actual Size"), 100);
    for (int percent : { 25, 50, 75, 100, 125, 150, 200, 300, 400, 800 })
        m_zoomBox->addItem(tr("%1%").arg(percent), percent);
    // activated comes only from a choice by the user, so changing the box from code does not zoom
    // the view.
    connect(m_zoomBox, QOverload<int>::of(&QComboBox::activated), this,
            &CoreWindow::ZoomBoxActivated);
    // Comes on Return or when the box loses focus, not at each key, so a half-typed number is not
    // applied.
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, &CoreWindow::ZoomBoxEdited);
    bar->addWidget(m_zoomBox);
    bar->addAction(m_zoomInAction);
    bar->addSeparator();

    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    // Holds valueChanged back until typing is finished; otherwise typing 12 would go to page 1 on
    // the way.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setAlignment(Qt::AlignRight);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setToolTip(tr("Page"));
    connect(m_pageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        // The box counts pages from 1 and the view from 0, so a value of 5 goes to index 4.
        if (DocumentTab *tab = CurrentTab(); tab && tab->view())
            tab->view()->goToPage(value - 1);
    });
    connect(m_pageBox, &PageNumberBox::pastTheLastPage, this, [this](qlonglong typed) {
        // The maximum is the page count that UpdatePageBox set for the current document.
        statusBar()->showMessage(tr("There is no page %1: this is the last page, %2.")
                                     .arg(typed)
                                     .arg(m_pageBox->maximum()),
                                 StatusTimeout);
    });
    bar->addWidget(m_pageBox);
}

// Sets what the user can do from the state of the current tab. A tab whose document is still
// loading or failed to open can be closed, but nothing that needs a document is enabled for it.
void CoreWindow::UpdateActions()
{
    DocumentTab *tab = CurrentTab();
    const bool loaded = tab && tab->isLoaded();
    m_closeTabAction->setEnabled(tab != nullptr);
    // Matches stepTab, which does nothing with fewer than two tabs.
    m_nextTabAction->setEnabled(m_tabs->count() > 1);
    m_previousTabAction->setEnabled(m_tabs->count() > 1);
    // Disabling an action also turns off its shortcut. Open, Quit, Side Panel and the About
    // entries are left out because they work without a document.
    for (QAction *action :
         { m_printAction, m_printPreviewAction, m_exportPngAction, m_exportPdfAction,
           m_propertiesAction, m_findAction, m_findNextAction, m_findPreviousAction,
           m_copyTextAction, m_fitWidthAction, m_fitPageAction, m_actualSizeAction, m_zoomInAction,
           m_zoomOutAction, m_nextPageAction, m_previousPageAction, m_firstPageAction,
           m_lastPageAction })
        action->setEnabled(loaded);
    m_zoomBox->setEnabled(loaded);
    if (!loaded)
        m_findBar->hide();
}

// Shows the current view's page and page count, or a blank disabled box when there is no view.
void CoreWindow::UpdatePageBox()
{
    DocumentTab *tab = CurrentTab();
    // Without the blocker, setRange and setValue would emit valueChanged and move the view. Going
    // from the range 0 to 0 to 1 to 10 alone forces the value to 1, which would send the view to
    // its first page.
    const QSignalBlocker blocker(m_pageBox);
    if (!tab || !tab->view()) {
        m_pageBox->setRange(0, 0);
        m_pageBox->setSuffix(QString());
        // A spin box shows this text in place of its minimum, here 0. It is a space because an
        // empty string would turn the feature off and show the 0.
        m_pageBox->setSpecialValueText(QStringLiteral(" "));
        m_pageBox->setEnabled(false);
        return;
    }
    const int pages = tab->view()->pageCount();
    // Cleared again, as page 1 is now the minimum and would otherwise show as blank.
    m_pageBox->setSpecialValueText(QString());
    // The range comes before the value, since setValue clamps to it: page 7 set while the range is
    // still 0 to 0 would end up as 0.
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
    // Rounded for display only: a zoom of 1.254 shows as 125% and the view keeps its exact value.
    m_zoomBox->setEditText(tr("%1%").arg(qRound(tab->view()->zoom() * 100)));
}

void CoreWindow::ZoomBoxActivated(int index)
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    // The first item gives -1 and fits the width; the item for 150% gives 150, a zoom of 1.5.
    const int value = m_zoomBox->itemData(index).toInt();
    if (value == -1)
        tab->view()->setZoomMode(PageView::FitWidth);
    else if (value == -2)
        tab->view()->setZoomMode(PageView::FitPage);
    else
        tab->view()->setZoom(value / 100.0);
    // The box now holds the chosen item's label, such as Fit Width; this puts the resulting
    // percentage in its place, even if the zoom did not change.
    UpdateZoomBox();
}

void CoreWindow::ZoomBoxEdited()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    // The percent sign is optional: both 150% and 150 give a zoom of 1.5.
    QString text = m_zoomBox->currentText().trimmed();
    text.remove(QLatin1Char('%'));
    bool ok = false;
    // Parsed by the user's locale, so a decimal comma is accepted where that is the custom.
    const double percent = QLocale().toDouble(text, &ok);
    if (ok && percent > 0)
        tab->view()->setZoom(percent / 100.0);
    // Runs for rejected input too: text that is no number, zero or a negative value is replaced by
    // the zoom still in force.
    UpdateZoomBox();
}

// Rebuilds the whole menu from m_recent, so it can be called any number of times once CreateMenus
// has set m_recentMenu.
void CoreWindow::FillRecentMenu()
{
    m_recentMenu->clear();
    const QStringList paths = m_recent.paths();
    for (int i = 0; i < paths.size(); ++i) {
        // Each entry captures its own copy of the path, so it still opens the right document if
        // the list changes after the menu was filled.
        const QString path = paths[i];
        QAction *action = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()), this,
            [this, path] { OpenDocuments({ path }); });
        action->setStatusTip(QDir::toNativeSeparators(path));
        action->setToolTip(QDir::toNativeSeparators(path));
    }
    // A disabled placeholder, so that an empty list does not look like a broken menu.
    if (paths.isEmpty())
        m_recentMenu->addAction(tr("(none)"))->setEnabled(false);
    m_recentMenu->addSeparator();
    // Clears only the stored list; the entries shown go at the next aboutToShow.
    QAction *clear = m_recentMenu->addAction(tr("&Clear List"), this, [this] { m_recent.clear(); });
    clear->setEnabled(!paths.isEmpty());
}
