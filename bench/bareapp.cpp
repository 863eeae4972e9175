// The baselines the launcher is measured against: what any Qt widget program pays anyway.
//
//   bench_bareapp exit     builds a QApplication and ends at once
//   bench_bareapp window   shows one QMainWindow, prints "shown" once it is shown, and runs
//                          until the window is closed
//   bench_bareapp widgets  the same with what the reference core plugin puts in its main
//                          window (a heading, a list, a File menu, a status text, the icon in
//                          six sizes): the part of a cold start that is the plugin's window and
//                          not the launcher

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdio>

namespace {

class ShownWindow : public QMainWindow
{
protected:
    void showEvent(QShowEvent *event) override
    {
        QMainWindow::showEvent(event);
        if (!m_reported) {
            m_reported = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QByteArray mode(argv[1]);
    QApplication app(argc, argv);
    if (mode == "exit")
        return 0;
    if (mode != "window" && mode != "widgets")
        return 2;
    ShownWindow window;
    if (mode == "widgets") {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(new QLabel(QStringLiteral("Open documents")));
        auto *list = new QListWidget;
        list->addItems(app.arguments().mid(2));
        layout->addWidget(list);
        window.setCentralWidget(central);
        QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&Quit"), &window, &QWidget::close)
            ->setShortcut(QKeySequence::Quit);
        window.statusBar()->showMessage(QStringLiteral("Ready"));
        QIcon icon;
        for (int size : { 16, 32, 48, 64, 128, 256 })
            icon.addFile(QStringLiteral(BENCH_ICON_DIR "/vadirurazeva-%1.png").arg(size),
                         QSize(size, size));
        window.setWindowIcon(icon);
    }
    window.resize(640, 400);
    window.show();
    return app.exec();
}
