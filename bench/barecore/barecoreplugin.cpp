/*
 * Startup arguments and later requests meet in Receive, which prints each line and then logs it,
 * or queues it until SetMainContext brings a context with a logger. Initialize must run before
 * ExtensionsInitialized, which shows the window created there.
 */
#include "barecoreplugin.h"

#include "dararere.h"
#include "maincontext.h"

#include <QMainWindow>

BareCorePlugin::~BareCorePlugin()
{
    // The QPointer turns null if the window was destroyed elsewhere, which makes this delete a
    // no-op.
    delete m_window;
}

bool BareCorePlugin::Initialize(const QStringList &arguments, QString *errorString)
{
    Q_UNUSED(errorString)
    // The size of the baseline program's window, so both map the same number of pixels.
    m_window = new QMainWindow;
    m_window->resize(640, 400);
    Receive(arguments);
    return true;
}

void BareCorePlugin::ExtensionsInitialized()
{
    m_window->show();
}

void BareCorePlugin::SetMainContext(apps::MainContext *context, int reserved)
{
    Q_UNUSED(reserved)
    m_context = context;
    if (!m_context || !m_context->Logger())
        return;
    const QStringList lines = m_unloggedLines;
    m_unloggedLines.clear();
    for (const QString &line : lines)
        WriteToLogger(line);
}

QWidget *BareCorePlugin::MainWindow()
{
    return m_window;
}

void BareCorePlugin::FileOpenRequest(const QString &request)
{
    // Pieces "app", "a" and "b" joined by 0x7f are reported as "a, b", since Receive skips the
    // first.
    Receive(request.split(QChar(0x7f)));
}

void BareCorePlugin::Receive(const QStringList &commandLine)
{
    const QString line
        = QStringLiteral("Core: open request: ") + commandLine.mid(1).join(QStringLiteral(", "));
    qInfo("%s", qUtf8Printable(line));
    if (m_context && m_context->Logger())
        WriteToLogger(line);
    else
        m_unloggedLines.append(line);
}

void BareCorePlugin::WriteToLogger(const QString &line)
{
    DARarere_Write(m_context->Logger(), DARARERE_INFO, line.toUtf8().constData());
}
