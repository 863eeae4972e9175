/*
 * Connects the plugin host to the viewer's window: it creates the window, shows it once extensions
 * are initialised, and hands it the paths of each command line that arrives. Start-up arguments
 * and later requests take the same route through Receive, which logs the paths and then opens
 * them. Log lines wait in m_unloggedLines until SetMainContext brings a context that has a logger.
 */
#include "coreplugin.h"

#include "corewindow.h"
#include "maincontext.h"
#include "pluginmanager.h"

#ifdef CORE_WITH_DARARERE
#include "dararere.h"
#endif

#include <QApplication>

namespace {
const QChar ArgumentSeparator(0x7f);
}

CorePlugin::CorePlugin() = default;

CorePlugin::~CorePlugin()
{
    // The QPointer reads null if the window has already been destroyed, and deleting null does
    // nothing.
    delete m_window;
}

bool CorePlugin::Initialize(const QStringList &arguments, QString *errorString)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        *errorString = QStringLiteral("The core plugin needs a QApplication for its window");
        return false;
    }
    // The shared settings file (ravlinapp.ini) that the framework holds keeps the recent list.
    m_window = new CoreWindow(ExtensionSystem::PluginManager::Instance()->Settings());
    // Must follow the creation of m_window: without a window, Receive logs the paths but opens
    // none.
    Receive(arguments);
    return true;
}

void CorePlugin::ExtensionsInitialized()
{
    m_window->show();
}

void CorePlugin::SetMainContext(apps::MainContext *context, int reserved)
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

QWidget *CorePlugin::MainWindow()
{
    return m_window;
}

void CorePlugin::FileOpenRequest(const QString &request)
{
    Receive(request.split(ArgumentSeparator));
}

void CorePlugin::Receive(const QStringList &commandLine)
{
    // A list with no entry after the executable gives no paths, and OpenDocuments then opens no
    // tab.
    const QStringList paths = commandLine.mid(1);
    const QString line = QStringLiteral("Core: open request: ") + paths.join(QStringLiteral(", "));
    qInfo("%s", qUtf8Printable(line));
    if (m_context && m_context->Logger())
        WriteToLogger(line);
    else
        m_unloggedLines.append(line);
    if (m_window)
        m_window->OpenDocuments(paths);
}

void CorePlugin::WriteToLogger(const QString &line)
{
#ifdef CORE_WITH_DARARERE
    DARarere_Write(m_context->Logger(), DARARERE_INFO, line.toUtf8().constData());
#else
    Q_UNUSED(line)
#endif
}
