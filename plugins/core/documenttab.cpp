/*
 * Shows one document in a widget: a message while it opens or when it cannot be shown, then the
 * pages with a side panel beside them. The constructor checks the path and starts a job that opens
 * the file; opened() takes the result, builds the view and the panels, and starts further jobs for
 * the signatures and for the attachments and invoice. Each job does the slow reading and returns a
 * function that updates the widgets, guarded by a QPointer because the tab may be gone by then.
 * Jobs share ownership of the document, so it lives as long as one of them uses it. The tab's jobs
 * and render requests carry its document id, by which the destructor withdraws them together.
 */
#include "documenttab.h"

#include "attachmentspanel.h"
#include "backgroundjobs.h"
#include "engineerrors.h"
#include "invoicepanel.h"
#include "pagerenderer.h"
#include "pageview.h"
#include "signaturebar.h"
#include "signaturepanel.h"
#include "textsearch.h"
#include "thumbnailmodel.h"

#include "ofd/attachments.h"
#include "ofd/customtags.h"
#include "ofd/document.h"
#include "ofd/invoicedata.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>

namespace {

// The side panel's width while it shows the signatures, or the invoice (whose 20-digit numbers
// fit beside their labels).
const int SignaturePanelWidth = 380;
const int InvoicePanelWidth = 480;

// Counts from 1, so no tab gets 0, the group printing is started under to stay apart from the
// tabs. The counter is atomic: two calls get different numbers whichever threads make them.
quint64 NextDocumentId()
{
    static std::atomic<quint64> next { 1 };
    return next++;
}

// Adds the items and, by calling itself, their children; a null parent puts them at the top level
// of the tree. The page index stored under Qt::UserRole is what createSidePanel() reads when an
// item is chosen.
void AddOutline(QTreeWidgetItem *parent, QTreeWidget *tree, const QVector<Ofd::OutlineItem> &items)
{
    for (const Ofd::OutlineItem &item : items) {
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        node->setText(0, item.title);
        node->setData(0, Qt::UserRole, item.pageIndex);
        node->setToolTip(0, item.title);
        AddOutline(node, tree, item.children);
    }
}

} // namespace

DocumentTab::DocumentTab(const QString &path, PageRenderer *renderer, BackgroundJobs *jobs,
                         QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_renderer(renderer)
    , m_jobs(jobs)
    , m_documentId(NextDocumentId())
    , m_stack(new QStackedWidget)
    , m_message(new QLabel)
{
    m_message->setObjectName(QStringLiteral("documentMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setMargin(24);
    m_message->setText(tr("Opening %1 …").arg(QFileInfo(path).fileName()));
    m_stack->addWidget(m_message);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    // Reasons a file manager can tell before the engine reads a byte.
    const QFileInfo file(path);
    // Each of these refusals returns before a job is started, so the tab stays at its message;
    // loaded() is still emitted, through showError().
    if (!file.exists()) {
        showError(tr("The file does not exist."));
        return;
    }
    if (file.isDir()) {
        showError(tr("This is a folder, not a document."));
        return;
    }
    if (!file.isReadable()) {
        showError(tr("You are not allowed to read this file."));
        return;
    }

    // The job holds this guard and a copy of the path, not the tab itself, so it may finish after
    // the tab is deleted; its result is then dropped.
    QPointer<DocumentTab> tab(this);
    m_jobs->start(
        [tab, path](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            QString error;
            std::shared_ptr<const Ofd::Document> document
                = Ofd::Document::open(path, &error, Ofd::defaultLimits(), cancel);
            return [tab, document, error] {
                if (tab)
                    tab->opened(document, error);
            };
        },
        PageRenderer::Visible, m_documentId);
}

// The jobs and the renderer know the tab by its id. Both are borrowed and used here, so they must
// outlive every tab.
DocumentTab::~DocumentTab()
{
    m_jobs->cancelGroup(m_documentId);
    m_renderer->forget(m_documentId);
}

// What a hidden tab asked for is not seen: other tabs get the threads.
void DocumentTab::hideEvent(QHideEvent *event)
{
    // Both pointers are null until opened() has run, and a tab can be hidden while its file is
    // still being read.
    if (m_view)
        m_renderer->keepOnly(m_view, {});
    if (m_thumbnailModel)
        m_renderer->keepOnly(m_thumbnailModel, {});
    QWidget::hideEvent(event);
}

// The document's own title without surrounding blanks, or the file name when that leaves nothing,
// or while no document is open.
QString DocumentTab::title() const
{
    if (m_document && !m_document->info().title.trimmed().isEmpty())
        return m_document->info().title.trimmed();
    return QFileInfo(m_path).fileName();
}

void DocumentTab::setSidePanelVisible(bool visible)
{
    // Kept even when there is no panel yet: opened() applies it once the panel is made.
    m_sidePanelVisible = visible;
    if (!m_sidePanel)
        return;
    m_sidePanel->setVisible(visible);
    // Laid out anew once shown, the list would start at the first page again.
    if (visible) {
        QMetaObject::invokeMethod(
            this, [this] { showCurrentThumbnail(); }, Qt::QueuedConnection);
    }
}

void DocumentTab::showCurrentThumbnail()
{
    if (!m_thumbnails || !m_view)
        return;
    const QModelIndex current = m_thumbnails->model()->index(m_view->currentPage(), 0);
    // This comes back through the list's currentChanged connection, which sees the page already
    // shown and leaves the view alone.
    m_thumbnails->setCurrentIndex(current);
    m_thumbnails->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

// The order matters: the document is stored first, since the side panel reads it; the view comes
// before the panel, whose connections use it; and the panel comes before the signature check,
// which writes to it at once.
void DocumentTab::opened(const std::shared_ptr<const Ofd::Document> &document, const QString &error)
{
    if (!document) {
        // The engine names the file first; the tab names it already.
        QString reason = error;
        // With the path /home/a.ofd, the error "/home/a.ofd: no pages" becomes "no pages".
        const QString prefix = m_path + QStringLiteral(": ");
        if (reason.startsWith(prefix))
            reason = reason.mid(prefix.size());
        if (reason.isEmpty())
            showError(tr("The file is not a readable OFD document."));
        else
            showError(EngineErrors::PlainWords(reason), reason);
        return;
    }
    m_document = document;
    m_search = std::make_shared<TextSearch>(document);

    m_view = new PageView(m_renderer);
    m_view->setObjectName(QStringLiteral("pageView"));
    // Connected before setDocument(), so the signal cannot be missed, however soon it comes.
    connect(m_view, &PageView::firstPagePainted, this, &DocumentTab::firstPagePainted);
    m_view->setDocument(document, m_documentId);

    // The signature bar stands above the pages only, beside the side panel.
    auto *pages = new QWidget;
    auto *pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    if (document->hasSignatures()) {
        m_signatureBar = new SignatureBar;
        connect(m_signatureBar, &SignatureBar::detailsRequested, this,
                [this] { showSignatures(); });
        pagesLayout->addWidget(m_signatureBar);
    }
    pagesLayout->addWidget(m_view, 1);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(createSidePanel());
    // Only once it has a parent: shown without one, it would be a window of its own.
    m_sidePanel->setVisible(m_sidePanelVisible);
    m_splitter->addWidget(pages);
    // Only the pages grow with the window; the side panel keeps its width.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ 170, 800 });
    m_splitter->setChildrenCollapsible(false);
    m_stack->addWidget(m_splitter);
    m_stack->setCurrentWidget(m_splitter);
    // The focus is taken over only from the tab itself or its message. If it is elsewhere, opening
    // a document does not pull it away.
    if (hasFocus() || m_message->hasFocus())
        m_view->setFocus();
    if (document->hasSignatures())
        verifySignatures();
    readAttachmentsAndInvoice();
    emit loaded();
}

bool DocumentTab::isSigned() const
{
    return m_document && m_document->hasSignatures();
}

// Needs a document with signatures: the bar and the panel are made only for one, and are used here
// without a test.
void DocumentTab::verifySignatures()
{
    m_verifying = true;
    m_signatureBar->showChecking();
    m_signaturePanel->showChecking();
    // Copied, together with the options, so that the job does not reach into the tab from its own
    // thread. An empty verifier stands for the engine's own check.
    SignatureVerifier verifier = m_verifier;
    if (!verifier) {
        verifier = [](const Ofd::Document &document, const Ofd::VerifyOptions &options) {
            return Ofd::verifySignatures(document, options);
        };
    }
    QPointer<DocumentTab> tab(this);
    // The lowest priority: finding and copying text, which the user waits for, go first; the
    // pages render on threads of their own.
    m_jobs->start(
        [tab, document = m_document, options = m_verifyOptions,
         verifier](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            if (Ofd::cancelled(cancel))
                return {};
            // The captured options are const inside the job, and the flag belongs to this one run,
            // so it is set on a copy.
            Ofd::VerifyOptions cancellable = options;
            cancellable.cancel = cancel;
            const QVector<Ofd::SignatureCheck> checks = verifier(*document, cancellable);
            // A check that was cancelled may have stopped partway; its result is dropped, not
            // shown as if complete.
            if (Ofd::cancelled(cancel))
                return {};
            return [tab, checks] {
                if (tab)
                    tab->signaturesChecked(checks);
            };
        },
        PageRenderer::Thumbnail, m_documentId);
}

void DocumentTab::signaturesChecked(const QVector<Ofd::SignatureCheck> &checks)
{
    // State first, then the widgets, then the signal: the properties dialog asks the tab for its
    // signatures as the signal arrives.
    m_verifying = false;
    m_signatures = checks;
    if (checks.isEmpty()) {
        // Listed, but not one could be read as a signature: nothing to say above the pages.
        m_signatureBar->hide();
        m_signaturePanel->showResult(checks, *m_document);
    } else {
        m_signatureBar->showResult(checks, *m_document);
        m_signaturePanel->showResult(checks, *m_document);
    }
    // This check and the reading of the invoice may end in either order. If the invoice came
    // first, its panel has shown "checking" until now; if it comes later, it takes the stored
    // result itself.
    if (m_invoicePanel)
        m_invoicePanel->setTrust(InvoicePanel::trustOf(checks));
    // A signature asked for while the check was running, kept by showSignatures(). It is cleared
    // below so that it is selected once only.
    if (!m_signatureToSelect.isEmpty())
        m_signaturePanel->selectSignature(m_signatureToSelect);
    m_signatureToSelect.clear();
    emit signaturesVerified();
}

// Runs for signed and unsigned documents alike. The tabs for the invoice and the attachments are
// added when the reading is done, and only if there is something to put in them.
void DocumentTab::readAttachmentsAndInvoice()
{
    QPointer<DocumentTab> tab(this);
    m_jobs->start(
        [tab, document = m_document](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            if (Ofd::cancelled(cancel))
                return {};
            const QVector<Ofd::Attachment> attachments = Ofd::attachments(*document);
            const Ofd::InvoiceData invoice = Ofd::invoiceData(*document);
            // The tags are used by the invoice panel alone, so without an invoice they are not
            // read.
            const QVector<Ofd::CustomTag> tags = invoice.source == Ofd::InvoiceData::Source::None
                ? QVector<Ofd::CustomTag>()
                : Ofd::customTags(*document);
            return [tab, attachments, invoice, tags] {
                if (!tab)
                    return;
                if (invoice.source != Ofd::InvoiceData::Source::None) {
                    tab->m_invoicePanel = new InvoicePanel;
                    tab->m_invoicePanel->showData(invoice, tags);
                    // Right when the check has already finished. While it still runs m_signatures
                    // is empty, as it is for an unsigned document, so those two cases are set
                    // apart below.
                    InvoicePanel::Trust trust = InvoicePanel::trustOf(tab->m_signatures);
                    if (!tab->isSigned())
                        trust = InvoicePanel::Trust::Unsigned;
                    else if (tab->m_verifying)
                        trust = InvoicePanel::Trust::Checking;
                    tab->m_invoicePanel->setTrust(trust);
                    connect(tab->m_invoicePanel, &InvoicePanel::placeRequested, tab->m_view,
                            &PageView::flashArea);
                    tab->m_sidePanel->addTab(tab->m_invoicePanel, tr("Invoice"));
                }
                if (!attachments.isEmpty()) {
                    tab->m_attachmentsPanel = new AttachmentsPanel(tab->m_document, attachments,
                                                                   tab->m_jobs, tab->m_documentId);
                    tab->m_sidePanel->addTab(tab->m_attachmentsPanel, tr("Attachments"));
                }
                // Sent even when nothing was found, so a listener learns that the reading is over.
                emit tab->attachmentsRead();
            };
        },
        PageRenderer::Thumbnail, m_documentId);
}

// Opens the signatures tab of the side panel and, given a path, selects that signature. The
// signature bar calls it without a path, a click on a seal in the pages with one.
void DocumentTab::showSignatures(const QString &signaturePath)
{
    // No panel exists before the document is open, or when it has no signatures.
    if (!m_signaturePanel)
        return;
    // A directly connected window answers during the emit by setting the panel visible, so the
    // second test tells whether anyone did.
    if (!m_sidePanelVisible)
        emit sidePanelRequested();
    // Alone, without a window that shows every tab's panel.
    if (!m_sidePanelVisible)
        setSidePanelVisible(true);
    m_sidePanel->setCurrentWidget(m_signaturePanel);
    if (signaturePath.isEmpty())
        return;
    // The panel has no results to select from yet: the path waits for signaturesChecked(). A later
    // request replaces an earlier one.
    if (m_verifying)
        m_signatureToSelect = signaturePath;
    else
        m_signaturePanel->selectSignature(signaturePath);
}

// Called by opened() once the document, the view and the splitter exist, as the connections made
// here use them. The panel has no parent until the splitter takes it.
QWidget *DocumentTab::createSidePanel()
{
    m_sidePanel = new QTabWidget;
    m_sidePanel->setObjectName(QStringLiteral("sidePanel"));
    m_sidePanel->setDocumentMode(true);

    auto *thumbnails = new QListView;
    m_thumbnails = thumbnails;
    thumbnails->setObjectName(QStringLiteral("thumbnails"));
    auto *model = new ThumbnailModel(m_renderer, m_document, m_documentId, thumbnails);
    m_thumbnailModel = model;
    thumbnails->setModel(model);
    thumbnails->setViewMode(QListView::IconMode);
    thumbnails->setFlow(QListView::TopToBottom);
    thumbnails->setWrapping(false);
    thumbnails->setMovement(QListView::Static);
    thumbnails->setResizeMode(QListView::Adjust);
    // Spares the list from measuring each item of a long document; it holds only while all items
    // have the same size.
    thumbnails->setUniformItemSizes(true);
    thumbnails->setSpacing(6);
    thumbnails->setIconSize(model->iconSize());
    thumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click, Return, or the arrow keys go to the page. The list follows the view too, and
    // then its selection is the page already shown: the view stays where it was scrolled.
    connect(thumbnails, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_view->goToPage(index.row()); });
    // Return on the item that is already current changes nothing in the selection, so the
    // connection below would not report it.
    connect(thumbnails, &QListView::activated, this,
            [this](const QModelIndex &index) { m_view->goToPage(index.row()); });
    // setModel() gives the list a new selection model, so this has to come after it.
    connect(thumbnails->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) {
                if (index.isValid() && index.row() != m_view->currentPage())
                    m_view->goToPage(index.row());
            });
    connect(m_view, &PageView::currentPageChanged, thumbnails,
            [thumbnails, model](int page) { thumbnails->setCurrentIndex(model->index(page)); });
    m_sidePanel->addTab(thumbnails, tr("Pages"));

    const QVector<Ofd::OutlineItem> outline = m_document->outline();
    if (!outline.isEmpty()) {
        auto *tree = new QTreeWidget;
        tree->setObjectName(QStringLiteral("outline"));
        tree->header()->hide();
        AddOutline(nullptr, tree, outline);
        // Opens the top level only: the first two levels can be seen, deeper ones stay folded.
        tree->expandToDepth(0);
        // A missing item counts as page -1, and like an entry with a negative page index it leaves
        // the view where it is.
        const auto goToItem = [this](QTreeWidgetItem *item) {
            const int page = item ? item->data(0, Qt::UserRole).toInt() : -1;
            if (page >= 0)
                m_view->goToPage(page);
        };
        // Clicked, chosen with the arrow keys, or with Return. Only a chosen item counts: the
        // one the tree makes current as it takes the focus is not.
        connect(tree, &QTreeWidget::itemClicked, this, goToItem);
        connect(tree, &QTreeWidget::itemActivated, this, goToItem);
        connect(tree, &QTreeWidget::itemSelectionChanged, this, [tree, goToItem] {
            const QList<QTreeWidgetItem *> selected = tree->selectedItems();
            if (!selected.isEmpty())
                goToItem(selected.first());
        });
        m_sidePanel->addTab(tree, tr("Outline"));
        // A document with an outline starts with it in front instead of the thumbnails.
        m_sidePanel->setCurrentWidget(tree);
    }

    if (m_document->hasSignatures()) {
        m_signaturePanel = new SignaturePanel;
        // Linked both ways: a signature picked in the panel shows its seal on the page, and a
        // clicked seal brings up its entry in the panel.
        connect(m_signaturePanel, &SignaturePanel::signaturePicked, m_view, &PageView::showSeal);
        connect(m_view, &PageView::sealClicked, this,
                [this](const QString &path) { showSignatures(path); });
        m_sidePanel->addTab(m_signaturePanel, tr("Signatures"));
    }
    // Labels and values side by side need more room than the thumbnails: the panel widens
    // when such a tab is shown, and keeps what the user makes of it afterwards.
    connect(m_sidePanel, &QTabWidget::currentChanged, this, [this] {
        QWidget *current = m_sidePanel->currentWidget();
        // The thumbnails, the outline and the attachments leave the width as it is.
        if (!current || (current != m_signaturePanel && current != m_invoicePanel))
            return;
        const int width = current == m_invoicePanel ? InvoicePanelWidth : SignaturePanelWidth;
        const QList<int> sizes = m_splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // Only widens, and only if the pages keep more than half. Sizes of 170 and 830 become 380
        // and 620 for the signatures, 480 and 520 for the invoice; with 900 in all, the invoice
        // needs more than 960 and nothing moves.
        if (sizes.size() == 2 && sizes[0] < width && total > 2 * width)
            m_splitter->setSizes({ width, total - width });
    });
    return m_sidePanel;
}

void DocumentTab::showError(const QString &reason, const QString &detail)
{
    // The engine's own text is kept when there is one, while the label leads with the plain
    // reason.
    m_error = detail.isEmpty() ? reason : detail;
    m_message->setObjectName(QStringLiteral("documentError"));
    // Both values go in with one arg() call, so a "%2" in the path is not taken for a place to
    // fill.
    QString text = tr("This document cannot be shown.\n\n%1\n\n%2")
                       .arg(QDir::toNativeSeparators(m_path), reason);
    // The engine's own words, for whoever looks into it.
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + tr("Details: %1").arg(detail);
    m_message->setText(text);
    m_message->setStyleSheet(QStringLiteral("color: #a02020;"));
    // Reported once the window has connected to this tab, as a document that opens is.
    QMetaObject::invokeMethod(this, &DocumentTab::loaded, Qt::QueuedConnection);
}
