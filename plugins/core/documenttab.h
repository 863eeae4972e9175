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
// shows why, here in its own tab.
class DocumentTab : public QWidget
{
    Q_OBJECT
public:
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
    // Null until the document is open.
    PageView *view() const { return m_view; }
    TextSearch *search() const { return m_search.get(); }

    void setSidePanelVisible(bool visible);

signals:
    // The document opened, or failed to.
    void loaded();
    void firstPagePainted();

private:
    void opened(const std::shared_ptr<const Ofd::Document> &document, const QString &error);
    void showError(const QString &error);
    QWidget *createSidePanel();

    QString m_path;
    PageRenderer *m_renderer;
    quint64 m_documentId;
    std::shared_ptr<const Ofd::Document> m_document;
    std::unique_ptr<TextSearch> m_search;
    QString m_error;
    QStackedWidget *m_stack;
    QLabel *m_message;
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_sidePanel = nullptr;
    PageView *m_view = nullptr;
    bool m_sidePanelVisible = true;
};
