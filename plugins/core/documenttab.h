#pragma once

#include <QWidget>

#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
class QListView;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
QT_END_NAMESPACE

class BackgroundJobs;
class PageRenderer;
class PageView;
class TextSearch;

namespace Ofd {
class Document;
}

// One open document: opened off the GUI thread, then its pages beside a side panel of page
// thumbnails and, where the document has one, its outline. A document that cannot be opened
// shows why, here in its own tab. Its work in the background (opening, finding, reading text)
// runs in jobs of its own group, all of which stop when the tab goes; its renders stop too, and
// while the tab is hidden it renders nothing.
class DocumentTab : public QWidget
{
    Q_OBJECT
public:
    // jobs must outlive the tab.
    DocumentTab(const QString &path, PageRenderer *renderer, BackgroundJobs *jobs,
                QWidget *parent = nullptr);
    ~DocumentTab() override;

    QString path() const { return m_path; }
    // The document's title from its metadata, else the file name.
    QString title() const;
    bool isLoading() const { return !m_document && m_error.isEmpty(); }
    bool isLoaded() const { return m_document != nullptr; }
    QString error() const { return m_error; }

    std::shared_ptr<const Ofd::Document> document() const { return m_document; }
    // The document's renders and jobs go by this number (their group).
    quint64 documentId() const { return m_documentId; }
    // Null until the document is open.
    PageView *view() const { return m_view; }
    // Safe to use from a job: it may outlive the tab.
    std::shared_ptr<TextSearch> search() const { return m_search; }

    void setSidePanelVisible(bool visible);

signals:
    // The document opened, or failed to.
    void loaded();
    void firstPagePainted();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void opened(const std::shared_ptr<const Ofd::Document> &document, const QString &error);
    void showError(const QString &error);
    QWidget *createSidePanel();

    QString m_path;
    PageRenderer *m_renderer;
    BackgroundJobs *m_jobs;
    quint64 m_documentId;
    std::shared_ptr<const Ofd::Document> m_document;
    std::shared_ptr<TextSearch> m_search;
    QString m_error;
    QStackedWidget *m_stack;
    QLabel *m_message;
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_sidePanel = nullptr;
    PageView *m_view = nullptr;
    QObject *m_thumbnailModel = nullptr;
    bool m_sidePanelVisible = true;
};
