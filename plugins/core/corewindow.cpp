#include "corewindow.h"

#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QVBoxLayout>

CoreWindow::CoreWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_heading(new QLabel(tr("Open documents")))
    , m_requests(new QListWidget)
{
    setWindowTitle(QStringLiteral("vadirurazeva"));
    m_heading->setObjectName(QStringLiteral("requestHeading"));
    m_requests->setObjectName(QStringLiteral("requestList"));

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_heading);
    layout->addWidget(m_requests);
    setCentralWidget(central);
    statusBar()->showMessage(tr("Ready"));
    resize(640, 400);
}

void CoreWindow::AddPaths(const QStringList &paths)
{
    m_requests->addItems(paths);
    if (m_requests->count() > 0)
        m_requests->scrollToBottom();
}
