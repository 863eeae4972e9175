// Runs the launcher's start-up and reports, one line per event on stdout, what it can observe
// from outside: every Qt message, every error box (closed with its Ok button, whose text follows
// on a line of its own), the updater's URL and the exit code. Each line is
// "<context alive 0|1>\t<kind>\t<text>", with backslashes, tabs and line breaks of the text
// escaped.

#include "appmaincontext.h"
#include "launchermain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMutex>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

QMutex outputMutex;

QString Escaped(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

// Called from the update thread too.
void Emit(const char *kind, const QString &text)
{
    const QByteArray line = QByteArray(GetMainContext() ? "1\t" : "0\t") + kind + '\t'
        + Escaped(text).toUtf8() + '\n';
    QMutexLocker locker(&outputMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void MessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        Emit("debug", message);
        break;
    case QtInfoMsg:
        Emit("info", message);
        break;
    case QtWarningMsg:
        Emit("warning", message);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        Emit("critical", message);
        break;
    }
}

class Observer : public QObject
{
    Q_OBJECT
public:
    explicit Observer(QObject *parent)
        : QObject(parent)
    {
        connect(&m_boxTimer, &QTimer::timeout, this, &Observer::ReadBox);
        m_boxTimer.start(10);
    }

public slots:
    // Stands in for the desktop shell; runs on the update thread.
    void OpenFileUrl(const QUrl &url)
    {
        Emit("url", url.toString());
        QMetaObject::invokeMethod(this, "EndRun", Qt::QueuedConnection);
    }

private slots:
    // The updater is the last thing the start-up starts, so once it is seen the run can end
    // the way a user ends it: by closing the windows. Without a window, quit directly.
    void EndRun()
    {
        bool windowShown = false;
        for (const QWidget *widget : QApplication::topLevelWidgets())
            windowShown = windowShown || widget->isVisible();
        if (windowShown)
            QApplication::closeAllWindows();
        else
            QCoreApplication::quit();
    }

private:
    void ReadBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        Emit("box", box->windowTitle() + QLatin1Char('\n') + box->text());
        if (const QAbstractButton *ok = box->button(QMessageBox::Ok))
            Emit("button", ok->text());
        // LAUNCHERTEST_BOX_MS keeps the box open that long, as a user reading it would.
        const int hold = qEnvironmentVariableIntValue("LAUNCHERTEST_BOX_MS");
        QTimer::singleShot(hold, box, [box] {
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
    }

    QTimer m_boxTimer;
};

// Runs inside the application object's constructor, before the launcher sees it.
void InstallObserver()
{
    qInstallMessageHandler(MessageHandler);
    // Only the launcher's own connection may end the loop when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    auto *observer = new Observer(QCoreApplication::instance());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), observer, "OpenFileUrl");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallObserver)

int main(int argc, char **argv)
{
    const int exitCode = LauncherMain(argc, argv);
    Emit("exit", QString::number(exitCode));
    return exitCode;
}

#include "launcherdriver.moc"
