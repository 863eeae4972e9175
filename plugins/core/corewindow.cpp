// The window itself: its parts, the tabs of the documents it opens and the documents dropped
// on it. The actions, menus and tool bar are set up in corewindowactions.cpp, and what the
// actions do to a document in corewindowcommands.cpp.

#include "corewindow.h"
#include "corewindow_p.h"

#include "backgroundjobs.h"
#include "documenttab.h"
#include "findbar.h"
#include "freedmemory.h"
#include "pagenumberbox.h"
#include "pagerenderer.h"
#include "pageview.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

using CoreWindowPrivate::ApplicationName;

namespace {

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
    , m_settings(settings)
    , m_renderer(new PageRenderer(CacheBytes, this))
    // More threads than cores: opening is much reading of files, and a document that is slow
    // to open or search holds only its share.
    , m_documentJobs(new BackgroundJobs(QThread::idealThreadCount() + 2, this))
    , m_recent(settings)
    , m_stack(new QStackedWidget)
    , m_welcome(new QLabel)
    , m_tabs(new QTabWidget)
    , m_findBar(new FindBar)
    , m_zoomBox(new QComboBox)
    , m_pageBox(new PageNumberBox)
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
    m_tabs->tabBar()->installEventFilter(this);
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
    connect(m_findBar, &FindBar::edited, this, &CoreWindow::CancelFind);
    connect(m_findBar, &FindBar::closed, this, [this] {
        CancelFind();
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
    // Everything running is told to stop at once, so that the waits below overlap and are
    // short; the tabs go while the jobs and the renderer they use are still here.
    m_documentJobs->cancelAll();
    m_renderer->cancelAll();
    while (m_tabs->count() > 0)
        delete m_tabs->widget(0);
    delete m_documentJobs;
    delete m_renderer;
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
            tab = new DocumentTab(path, m_renderer, m_documentJobs);
            tab->setSidePanelVisible(m_sidePanelAction->isChecked());
            tab->setVerifyOptions(SignatureOptions());
            connect(tab, &DocumentTab::sidePanelRequested, this, [this] {
                if (!m_sidePanelAction->isChecked())
                    m_sidePanelAction->trigger();
            });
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

Ofd::VerifyOptions CoreWindow::SignatureOptions() const
{
    Ofd::VerifyOptions options;
    if (!m_settings)
        return options;
    // Read at each document, so that a setting changed meanwhile holds for the next one. An
    // INI file reads a path with a comma as a list.
    const QVariant value = m_settings->value(QLatin1String(TrustedCertificatesKey));
    options.trustedCertificates = value.type() == QVariant::StringList
        ? value.toStringList().join(QStringLiteral(", "))
        : value.toString();
    return options;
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
        connect(tab->view(), &PageView::damagedPageShown, this,
                [this, tab](int page, const QString &reason) {
                    statusBar()->showMessage(
                        tr("Page %1 of %2 is damaged: %3").arg(page + 1).arg(tab->title(), reason),
                        CoreWindowPrivate::StatusTimeout);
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
    m_propertiesDialogs.remove(tab);
    delete tab;
    if (m_tabs->count() == 0) {
        m_stack->setCurrentWidget(m_welcome);
        CurrentTabChanged();
        ReturnFreedMemory();
    }
}

bool CoreWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabs->tabBar() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const int index = m_tabs->tabBar()->tabAt(mouse->pos());
        if (mouse->button() == Qt::MiddleButton && index >= 0) {
            CloseTab(index);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CoreWindow::CurrentTabChanged()
{
    CancelFind();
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

void CoreWindow::UpdateTitle()
{
    DocumentTab *tab = CurrentTab();
    setWindowTitle(tab ? tr("%1 – %2").arg(tab->title(), ApplicationName) : ApplicationName);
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
