#pragma once

#include "ofd/signatures.h"

#include <QWidget>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
class QListView;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
QT_END_NAMESPACE

class AttachmentsPanel;
class BackgroundJobs;
class InvoicePanel;
class PageRenderer;
class PageView;
class SignatureBar;
class SignaturePanel;
class TextSearch;

namespace Ofd {
class Document;
}

// One open document: opened off the GUI thread, then its pages beside a side panel of page
// thumbnails and, where the document has one, its outline. A document that cannot be opened
// shows why, here in its own tab. Its work in the background (opening, finding, reading text)
// runs in jobs of its own group, all of which stop when the tab goes; its renders stop too, and
// while the tab is hidden it renders nothing. A signed document's signatures are checked in a
// job of the group too, once it is open; until then a bar above the pages says so.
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

    using SignatureVerifier = std::function<QVector<Ofd::SignatureCheck>(
        const Ofd::Document &document, const Ofd::VerifyOptions &options)>;
    // Both take effect when the document has opened, so they are set right after the tab is
    // made. The verifier runs on a worker thread; tests put in one that holds the check back.
    void setVerifyOptions(const Ofd::VerifyOptions &options) { m_verifyOptions = options; }
    void setSignatureVerifier(SignatureVerifier verifier) { m_verifier = std::move(verifier); }

    // The document is open and lists signatures.
    bool isSigned() const;
    bool isVerifyingSignatures() const { return m_verifying; }
    // What the check found, in the document's order; empty until it is done.
    const QVector<Ofd::SignatureCheck> &signatures() const { return m_signatures; }
    // Null for a document without signatures.
    SignatureBar *signatureBar() const { return m_signatureBar; }
    SignaturePanel *signaturePanel() const { return m_signaturePanel; }
    // Null until attachmentsRead(), and after it for a document without attachments or without
    // invoice data.
    AttachmentsPanel *attachmentsPanel() const { return m_attachmentsPanel; }
    InvoicePanel *invoicePanel() const { return m_invoicePanel; }
    // Brings the Signatures tab forward, with the signature's entry selected (at once, or
    // when the check is done).
    void showSignatures(const QString &signaturePath = QString());

signals:
    // The document opened, or failed to.
    void loaded();
    void firstPagePainted();
    void signaturesVerified();
    // The attachments and the invoice data were read, in the background once the document
    // opened; the side panel has their tabs where there is something to show.
    void attachmentsRead();
    // The side panel is hidden, and something in it is to be shown.
    void sidePanelRequested();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void opened(const std::shared_ptr<const Ofd::Document> &document, const QString &error);
    // reason in plain words; detail, when there is one, as the engine gave it.
    void showError(const QString &reason, const QString &detail = QString());
    QWidget *createSidePanel();
    // Selects the current page's thumbnail and scrolls it into the middle of the list.
    void showCurrentThumbnail();
    void verifySignatures();
    void signaturesChecked(const QVector<Ofd::SignatureCheck> &checks);
    void readAttachmentsAndInvoice();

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
    QListView *m_thumbnails = nullptr;
    bool m_sidePanelVisible = true;

    Ofd::VerifyOptions m_verifyOptions;
    SignatureVerifier m_verifier;
    QVector<Ofd::SignatureCheck> m_signatures;
    bool m_verifying = false;
    QString m_signatureToSelect; // clicked while the check was under way
    SignatureBar *m_signatureBar = nullptr;
    SignaturePanel *m_signaturePanel = nullptr;
    AttachmentsPanel *m_attachmentsPanel = nullptr;
    InvoicePanel *m_invoicePanel = nullptr;
};
