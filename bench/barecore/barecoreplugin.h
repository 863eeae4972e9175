#pragma once

#include "iplugin.h"

#include <QPointer>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QMainWindow;
QT_END_NAMESPACE

// A core plugin whose window is a bare QMainWindow, as in a single-instance library's demo. With
// it a start of the launcher costs only what the launcher itself adds to a bare Qt window, which
// the benchmark measures like for like. It reports each request as the reference plugin does,
// on stderr and through the logging handle, so that the benchmark can count what arrived.
class BareCorePlugin : public ExtensionSystem::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ExtensionSystem_IPlugin_iid)
public:
    ~BareCorePlugin() override;

    bool Initialize(const QStringList &arguments, QString *errorString) override;
    void ExtensionsInitialized() override;
    void SetMainContext(apps::MainContext *context, int reserved) override;
    QWidget *MainWindow() override;
    void FileOpenRequest(const QString &request) override;

private:
    // commandLine starts with the executable path, which is not a document.
    void Receive(const QStringList &commandLine);
    void WriteToLogger(const QString &line);

    QPointer<QMainWindow> m_window;
    apps::MainContext *m_context = nullptr;
    // Lines received before the host handed over its logging handle.
    QStringList m_unloggedLines;
};
