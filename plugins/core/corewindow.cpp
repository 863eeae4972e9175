#include "corewindow.h"

#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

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

} // namespace

CoreWindow::CoreWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_heading(new QLabel(tr("Open documents")))
    , m_requests(new QListWidget)
{
    setWindowTitle(QStringLiteral("vadirurazeva"));
    setWindowIcon(ApplicationIcon());
    m_heading->setObjectName(QStringLiteral("requestHeading"));
    m_requests->setObjectName(QStringLiteral("requestList"));

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_heading);
    layout->addWidget(m_requests);
    setCentralWidget(central);
    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction *quitAction = fileMenu->addAction(tr("&Quit"), this, &QWidget::close);
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence::Quit);
    statusBar()->showMessage(tr("Ready"));
    resize(640, 400);
}

void CoreWindow::AddPaths(const QStringList &paths)
{
    m_requests->addItems(paths);
    if (m_requests->count() > 0)
        m_requests->scrollToBottom();
}
