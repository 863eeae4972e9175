// What the actions do to the current document: open, print, export, show its properties,
// find and copy its text; and the About box.

#include "corewindow.h"
#include "corewindow_p.h"

#include "backgroundjobs.h"
#include "documentoutput.h"
#include "documenttab.h"
#include "findbar.h"
#include "pagerenderer.h"
#include "pageview.h"
#include "printjob.h"
#include "propertiesdialog.h"

#include "ofd/document.h"
#include "vadirurazevaversion.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QStatusBar>

using CoreWindowPrivate::ApplicationName;
using CoreWindowPrivate::StatusTimeout;

namespace {

const qreal ExportDpi = 150;

} // namespace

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
    const QPointer<DocumentTab> guard(tab);
    const std::shared_ptr<const Ofd::Document> document = tab->document();
    const QString title = tab->title();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(title);
    int first = 0, last = document->pageCount() - 1;
    {
        QPrintDialog dialog(printer.get(), this);
        dialog.setMinMax(1, document->pageCount());
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
        // The dialog runs the event loop: the tab may have gone meanwhile.
        if (dialog.exec() != QDialog::Accepted || !guard)
            return;
    }
    if (printer->printRange() == QPrinter::PageRange) {
        first = printer->fromPage() - 1;
        last = printer->toPage() - 1;
    } else if (printer->printRange() == QPrinter::CurrentPage && tab->view()) {
        first = last = tab->view()->currentPage();
    }
    // Not in the tab's group: closing the tab does not take back what was sent to print.
    auto *job
        = new PrintJob(m_documentJobs, 0, document, std::move(printer), first, last, statusBar());
    statusBar()->showMessage(tr("Printing %1 …").arg(title));
    connect(job, &PrintJob::finished, this, [this, title](bool printed, const QString &error) {
        statusBar()->showMessage(printed && error.isEmpty()
                                     ? tr("%1 was sent to the printer.").arg(title)
                                     : tr("Printing %1: %2").arg(title, error),
                                 StatusTimeout);
    });
}

// What the pages look like on the paper the printer has, before anything is printed; printed
// from the preview, as the printer dialog would. The preview draws on this thread, page by page
// as it shows them.
void CoreWindow::PrintPreview()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->isLoaded())
        return;
    const std::shared_ptr<const Ofd::Document> document = tab->document();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(tab->title());
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("printPreview"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [document](QPrinter *target) {
        int first = 0, last = document->pageCount() - 1;
        if (target->printRange() == QPrinter::PageRange) {
            first = target->fromPage() - 1;
            last = target->toPage() - 1;
        }
        QString error;
        DocumentOutput::PrintPages(target, *document, first, last, &error);
    });
    preview.exec();
}

void CoreWindow::ExportPng()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    const int page = tab->view()->currentPage();
    const QPointer<DocumentTab> guard(tab);
    const QFileInfo source(tab->path());
    const QString proposed = source.absolutePath() + QLatin1Char('/') + source.completeBaseName()
        + QStringLiteral("-%1.png").arg(page + 1);
    const QString file = QFileDialog::getSaveFileName(this, tr("Export Page as PNG"), proposed,
                                                      tr("PNG images (*.png)"));
    // The dialog runs the event loop: the tab may have gone meanwhile.
    if (file.isEmpty() || !guard)
        return;
    // Written in the background; closing the tab stops it.
    const std::shared_ptr<const Ofd::Document> document = tab->document();
    statusBar()->showMessage(tr("Exporting page %1 …").arg(page + 1));
    m_documentJobs->start(
        [this, document, page, file](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            QString error;
            const bool written
                = DocumentOutput::ExportPagePng(*document, page, ExportDpi, file, &error, cancel);
            return [this, written, error, page, file] {
                statusBar()->showMessage(written && error.isEmpty()
                                             ? tr("Page %1 was exported to %2.")
                                                   .arg(page + 1)
                                                   .arg(QDir::toNativeSeparators(file))
                                             : tr("Exporting page %1: %2").arg(page + 1).arg(error),
                                         StatusTimeout);
            };
        },
        PageRenderer::Visible, tab->documentId());
}

void CoreWindow::ExportPdf()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->isLoaded())
        return;
    const QPointer<DocumentTab> guard(tab);
    const QFileInfo source(tab->path());
    const QString proposed = source.absolutePath() + QLatin1Char('/') + source.completeBaseName()
        + QStringLiteral(".pdf");
    const QString file = QFileDialog::getSaveFileName(this, tr("Export as PDF"), proposed,
                                                      tr("PDF documents (*.pdf)"));
    // The dialog runs the event loop: the tab may have gone meanwhile.
    if (file.isEmpty() || !guard)
        return;
    const std::shared_ptr<const Ofd::Document> document = tab->document();
    const QString title = tab->title();
    statusBar()->showMessage(tr("Exporting %1 …").arg(title));
    m_documentJobs->start(
        [this, document, title, file](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            QString error;
            const bool written = DocumentOutput::ExportPdf(*document, file, &error, cancel);
            return [this, written, error, title, file] {
                statusBar()->showMessage(
                    written && error.isEmpty()
                        ? tr("%1 was exported to %2.").arg(title, QDir::toNativeSeparators(file))
                        : tr("Exporting %1: %2").arg(title, error),
                    StatusTimeout);
            };
        },
        PageRenderer::Visible, tab->documentId());
}

void CoreWindow::ShowProperties()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->isLoaded())
        return;
    if (QDialog *open = m_propertiesDialogs.value(tab)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new PropertiesDialog(*tab->document(), tab->path(), this);
    dialog->setObjectName(QStringLiteral("propertiesDialog"));
    m_propertiesDialogs.insert(tab, dialog);
    // The properties of a closed document are of no more use.
    connect(tab, &QObject::destroyed, dialog, &QWidget::close);
    // A check still under way is shown when it is done.
    if (tab->isSigned() && !tab->isVerifyingSignatures())
        dialog->showSignatures(tab->signatures());
    connect(tab, &DocumentTab::signaturesVerified, dialog,
            [dialog, tab] { dialog->showSignatures(tab->signatures()); });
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

// The search runs in the background, as a slow document may take long to read; the find bar
// says so meanwhile and stays usable. A new search, another tab or a closed tab ends it.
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
    CancelFind();
    if (text != m_lastFound)
        m_lastMatch = TextSearch::Match();
    m_lastFound = text;
    const std::shared_ptr<TextSearch> search = tab->search();
    const TextSearch::Match from = m_lastMatch;
    const int startPage = tab->view()->currentPage();
    m_findBar->setSearching(true);
    m_findJob = m_documentJobs->start(
        [this, search, text, from, startPage,
         backwards](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            const TextSearch::Match match = search->find(text, from, startPage, backwards, cancel);
            return [this, match] { FindFinished(match); };
        },
        PageRenderer::Visible, tab->documentId());
}

void CoreWindow::FindFinished(const TextSearch::Match &match)
{
    m_findJob = 0;
    m_findBar->setSearching(false);
    // Any change of tab cancels the search, so this is the tab it was made in.
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    if (!match.isValid()) {
        m_findBar->setStatus(tr("Not found"));
        tab->view()->clearHighlights();
        return;
    }
    m_lastMatch = match;
    m_findBar->setStatus(tr("Page %1").arg(match.page + 1));
    tab->view()->setHighlights(match.page, match.boxesMm);
}

void CoreWindow::CancelFind()
{
    if (m_findJob == 0)
        return;
    m_documentJobs->cancel(m_findJob);
    m_findJob = 0;
    m_findBar->setSearching(false);
}

// Read in the background like a search; asking again replaces the copy under way, and closing
// the tab ends it.
void CoreWindow::CopyPageText()
{
    DocumentTab *tab = CurrentTab();
    if (!tab || !tab->view())
        return;
    const int page = tab->view()->currentPage();
    const std::shared_ptr<TextSearch> search = tab->search();
    if (m_copyJob)
        m_documentJobs->cancel(m_copyJob);
    statusBar()->showMessage(tr("Reading the text of page %1 …").arg(page + 1), StatusTimeout);
    m_copyJob = m_documentJobs->start(
        [this, search, page](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            const QString text = search->pageText(page, cancel);
            return [this, text, page] {
                m_copyJob = 0;
                QGuiApplication::clipboard()->setText(text);
                statusBar()->showMessage(
                    tr("The text of page %1 is on the clipboard.").arg(page + 1), StatusTimeout);
            };
        },
        PageRenderer::Visible, tab->documentId());
}
