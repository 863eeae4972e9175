// Starts the update thread the way the launcher does and reports what happens, one event a
// line: the opened URLs (openUrl is caught by a "file" handler), the worker's Signal_Quit, the
// thread's end and the deletion of both objects. Each event names the thread it happened on.
// Arguments: "wired" hands over a thread and a worker created here, so they can be watched;
// "plain" uses StartAppUpdateThread() as the launcher does, and ends once the thread object
// that opened the updater is deleted (so it needs an updater to be present).
#include "appupdatethread.h"
#include "startappupdate.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

QMutex outputMutex;
QThread *updateThread = nullptr;

void Report(const QString &line)
{
    QMutexLocker locker(&outputMutex);
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

QString CurrentThreadName()
{
    QThread *current = QThread::currentThread();
    if (current == qApp->thread())
        return QStringLiteral("main");
    if (updateThread == nullptr || current == updateThread)
        return QStringLiteral("update");
    return QStringLiteral("other");
}

void QuitWhenDeleted(QThread *thread)
{
    QObject::connect(thread, &QObject::destroyed, [] {
        Report("thread destroyed on " + CurrentThreadName());
        QCoreApplication::quit();
    });
}

} // namespace

class UrlReceiver : public QObject
{
    Q_OBJECT
public:
    explicit UrlReceiver(bool watchThread)
        : m_watchThread(watchThread)
    {
    }

public slots:
    void open(const QUrl &url)
    {
        Report("open " + QString::fromUtf8(url.toEncoded()) + " on " + CurrentThreadName());
        if (m_watchThread) {
            m_watchThread = false;
            QuitWhenDeleted(QThread::currentThread());
        }
    }

private:
    bool m_watchThread;
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    if (mode != "wired" && mode != "plain") {
        std::fputs("usage: updatehelper wired|plain\n", stderr);
        return 2;
    }

    UrlReceiver receiver(mode == "plain");
    QDesktopServices::setUrlHandler("file", &receiver, "open");

    if (mode == "wired") {
        auto *thread = new QThread;
        auto *worker = new AppUpdateThread;
        updateThread = thread;
        QObject::connect(
            worker, &AppUpdateThread::Signal_Quit, worker,
            [] { Report("quit on " + CurrentThreadName()); }, Qt::DirectConnection);
        QObject::connect(
            thread, &QThread::finished, thread,
            [] { Report("finished on " + CurrentThreadName()); }, Qt::DirectConnection);
        QObject::connect(worker, &QObject::destroyed,
                         [] { Report("worker destroyed on " + CurrentThreadName()); });
        QuitWhenDeleted(thread);
        StartAppUpdateThread(thread, worker);
    } else {
        StartAppUpdateThread();
    }

    const int result = app.exec();
    QDesktopServices::unsetUrlHandler("file");
    return result;
}

#include "updatehelper.moc"
