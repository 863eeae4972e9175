#pragma once

#include "recentdocuments.h"
#include "textsearch.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QSettings;
class QStackedWidget;
class QTabWidget;
QT_END_NAMESPACE

namespace Ofd {
struct VerifyOptions;
}

class BackgroundJobs;
class DocumentTab;
class FindBar;
class PageNumberBox;
class PageRenderer;

// The viewer's one window: a tab per document, the menus and tool bar that act on the current
// one, the find bar. Nothing here opens a modal box on its own: errors stay in their tabs or
// the status bar, so the event loop keeps taking later launches' documents.
class CoreWindow : public QMainWindow
{
    Q_OBJECT
public:
    // settings keeps the recent documents and names the trusted certificates; it may be null.
    explicit CoreWindow(QSettings *settings, QWidget *parent = nullptr);
    ~CoreWindow() override;

    // Opens each path in a tab of its own (or shows its tab when it is open already); the last
    // one becomes the current tab.
    void OpenDocuments(const QStringList &paths);

    // Closing the last tab gives the memory its documents took back to the system.
    void CloseTab(int index);

    DocumentTab *CurrentTab() const;
    QTabWidget *Tabs() const { return m_tabs; }
    PageRenderer *Renderer() const { return m_renderer; }
    // Where the documents open and are searched and read, a group per document.
    BackgroundJobs *DocumentJobs() const { return m_documentJobs; }

    // The page cache's bound.
    static constexpr qint64 CacheBytes = 256 * 1024 * 1024;
    // A PEM file, or a folder of them, whose certificates signers are checked against.
    static constexpr char TrustedCertificatesKey[] = "Core/TrustedCertificates";

signals:
    // A document's first page is on the screen.
    void firstPagePainted(const QString &path);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // A middle click on a tab closes it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void UpdateActions();
    void UpdateTitle();
    void UpdatePageBox();
    void UpdateZoomBox();
    void FillRecentMenu();
    void TabLoaded(DocumentTab *tab);
    // What a document's signatures are checked against, from the settings.
    Ofd::VerifyOptions SignatureOptions() const;
    void CurrentTabChanged();

    void OpenWithDialog();
    void Print();
    void PrintPreview();
    void ExportPng();
    void ExportPdf();
    void ShowProperties();
    void ShowAbout();
    void Find(bool backwards);
    void FindFinished(const TextSearch::Match &match);
    void CancelFind();
    void CopyPageText();
    void ZoomBoxActivated(int index);
    void ZoomBoxEdited();

    QSettings *m_settings;
    PageRenderer *m_renderer;
    BackgroundJobs *m_documentJobs;
    RecentDocuments m_recent;
    QStackedWidget *m_stack;
    QLabel *m_welcome;
    QTabWidget *m_tabs;
    FindBar *m_findBar;
    QComboBox *m_zoomBox;
    PageNumberBox *m_pageBox;
    QMenu *m_recentMenu = nullptr;
    QMessageBox *m_aboutBox = nullptr;
    // One per tab, brought forward when asked for again.
    QHash<QWidget *, QPointer<QDialog>> m_propertiesDialogs;
    TextSearch::Match m_lastMatch;
    QString m_lastFound;
    quint64 m_findJob = 0; // the search under way, if any
    quint64 m_copyJob = 0;

    QAction *m_openAction;
    QAction *m_closeTabAction;
    QAction *m_printAction;
    QAction *m_printPreviewAction;
    QAction *m_exportPngAction;
    QAction *m_exportPdfAction;
    QAction *m_propertiesAction;
    QAction *m_quitAction;
    QAction *m_findAction;
    QAction *m_findNextAction;
    QAction *m_findPreviousAction;
    QAction *m_copyTextAction;
    QAction *m_fitWidthAction;
    QAction *m_fitPageAction;
    QAction *m_actualSizeAction;
    QAction *m_zoomInAction;
    QAction *m_zoomOutAction;
    QAction *m_sidePanelAction;
    QAction *m_nextPageAction;
    QAction *m_previousPageAction;
    QAction *m_firstPageAction;
    QAction *m_lastPageAction;
    QAction *m_nextTabAction;
    QAction *m_previousTabAction;
    QAction *m_aboutAction;
    QAction *m_aboutQtAction;
};
