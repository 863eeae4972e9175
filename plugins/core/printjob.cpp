/*
 * Runs one print job in the background and reports on it in the status bar. The constructor puts
 * the bar and stop button up, then hands the printer, the document and a shared page counter to
 * the job queue. The printing work stores its page count in that counter, and a timer polls it for
 * the progress bar. The end comes by one of two ways, the work's own result or cancel(); both
 * clear the job id, emit finished() and schedule the deletion.
 */
#include "printjob.h"

#include "documentoutput.h"
#include "pagerenderer.h"

#include "ofd/document.h"

#include <QPrinter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

PrintJob::PrintJob(BackgroundJobs *jobs, BackgroundJobs::Group group,
                   std::shared_ptr<const Ofd::Document> document, std::unique_ptr<QPrinter> printer,
                   int first, int last, QStatusBar *statusBar)
    : QObject(jobs)
    , m_jobs(jobs)
    , m_done(std::make_shared<std::atomic<int>>(0))
    , m_total(qMax(0, qMin(last, document->pageCount() - 1) - qMax(0, first) + 1))
    , m_statusBar(statusBar)
    , m_bar(new QProgressBar)
    , m_stop(new QToolButton)
    , m_timer(new QTimer(this))
{
    m_bar->setObjectName(QStringLiteral("printProgress"));
    // A range of 0 to 0 would make Qt show an endless busy bar, so an empty job still gets a
    // maximum of 1.
    m_bar->setRange(0, qMax(1, m_total));
    m_bar->setFormat(tr("Printing page %v of %m"));
    m_bar->setMaximumWidth(260);
    m_stop->setObjectName(QStringLiteral("stopPrinting"));
    m_stop->setText(tr("Stop Printing"));
    connect(m_stop, &QToolButton::clicked, this, &PrintJob::cancel);
    if (m_statusBar) {
        m_statusBar->addPermanentWidget(m_bar);
        m_statusBar->addPermanentWidget(m_stop);
    }
    connect(m_timer, &QTimer::timeout, this, &PrintJob::showProgress);
    m_timer->start(100);

    // The printer goes with the work: it is only touched on the printing thread from now on.
    std::shared_ptr<QPrinter> shared(std::move(printer));
    // The work holds its own share of the counter, so it can still store a count after this object
    // is gone.
    const std::shared_ptr<std::atomic<int>> done = m_done;
    m_id = jobs->start(
        [this, document, shared, first, last,
         done](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            QString error;
            const bool printed
                = DocumentOutput::PrintPages(shared.get(), *document, first, last, &error, cancel,
                                             [done](int pages, int) { done->store(pages); });
            return [this, printed, error] {
                m_id = 0;
                emit finished(printed, error);
                deleteLater();
            };
        },
        PageRenderer::Visible, group);
}

// The bar and button are null here if the status bar has already deleted them, which makes the
// deletes harmless; without a status bar they have no parent, and this is what frees them.
PrintJob::~PrintJob()
{
    if (m_id)
        m_jobs->cancel(m_id);
    delete m_bar;
    delete m_stop;
}

// Reports the end at once instead of waiting for the printing thread. Clearing the id first makes
// a second call return early and keeps the destructor from cancelling again.
void PrintJob::cancel()
{
    if (!m_id)
        return;
    m_jobs->cancel(m_id);
    m_id = 0;
    if (m_stop)
        m_stop->setEnabled(false);
    emit finished(false, tr("cancelled"));
    deleteLater();
}

void PrintJob::showProgress()
{
    if (m_bar)
        m_bar->setValue(qMin(m_done->load(), m_total));
}
