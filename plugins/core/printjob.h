#pragma once

#include "backgroundjobs.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

QT_BEGIN_NAMESPACE
class QPrinter;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolButton;
QT_END_NAMESPACE

namespace Ofd {
class Document;
}

// Pages of a document sent to a printer on a background thread, so that the window goes on
// answering (and later launches go on arriving) however long the printer driver takes. While
// it runs, the status bar shows how far it got and a button to stop it.
class PrintJob : public QObject
{
    Q_OBJECT
public:
    // Takes the printer as the print dialog left it. Deletes itself once finished() went out.
    PrintJob(BackgroundJobs *jobs, BackgroundJobs::Group group,
             std::shared_ptr<const Ofd::Document> document, std::unique_ptr<QPrinter> printer,
             int first, int last, QStatusBar *statusBar);
    ~PrintJob() override;

    void cancel();

signals:
    void finished(bool printed, const QString &error);

private:
    void showProgress();

    BackgroundJobs *m_jobs;
    BackgroundJobs::Id m_id = 0;
    // Written by the printing thread, read by the timer on this one.
    std::shared_ptr<std::atomic<int>> m_done;
    int m_total;
    QPointer<QStatusBar> m_statusBar;
    // Owned by the status bar, which may go first.
    QPointer<QProgressBar> m_bar;
    QPointer<QToolButton> m_stop;
    QTimer *m_timer;
};
