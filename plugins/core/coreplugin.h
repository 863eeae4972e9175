#pragma once

#include "iplugin.h"

#include <QPointer>
#include <QStringList>

class CoreWindow;

// The reference core plugin: the document viewer. Every path the application receives (at
// start and from each later launch) opens in a tab of its one window.
class CorePlugin : public ExtensionSystem::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ExtensionSystem_IPlugin_iid)
public:
    CorePlugin();
    ~CorePlugin() override;

    bool Initialize(const QStringList &arguments, QString *errorString) override;
    void ExtensionsInitialized() override;
    void SetMainContext(apps::MainContext *context, int reserved) override;
    QWidget *MainWindow() override;
    void FileOpenRequest(const QString &request) override;

private:
    // commandLine starts with the executable path, which is not a document.
    void Receive(const QStringList &commandLine);
    void WriteToLogger(const QString &line);

    QPointer<CoreWindow> m_window;
    apps::MainContext *m_context = nullptr;
    // Lines logged before the host handed over its logging handle.
    QStringList m_unloggedLines;
};
