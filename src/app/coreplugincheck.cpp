#include "coreplugincheck.h"

#include "launcherappid.h"
#include "pluginmanager.h"
#include "pluginspec.h"
#include "qtsingleapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMessageBox>

using ExtensionSystem::PluginManager;
using ExtensionSystem::PluginSpec;

PluginSpec *FindCorePlugin()
{
    const QList<PluginSpec *> plugins = PluginManager::Instance()->Plugins();
    // Whatever the manager lists first is the core plugin; a null entry means it is missing.
    if (plugins.isEmpty() || !plugins.first()) {
        const QString paths = QDir::toNativeSeparators(
            PluginManager::Instance()->PluginPaths().join(QLatin1Char(',')));
        const QString reason
            = QCoreApplication::translate("Application", "Could not find 'Core.pluginspec' in %1")
                  .arg(paths);
        ShowFatalErrorMessage(CoreLoadFailureText(reason));
        return nullptr;
    }
    PluginSpec *core = plugins.first();
    if (core->HasError()) {
        ShowFatalErrorMessage(CoreLoadFailureText(core->ErrorString()));
        return nullptr;
    }
    if (!core->IsEnabled()) {
        ShowFatalErrorMessage(CoreLoadFailureText(
            QCoreApplication::translate("Application", "CorePlugin is disabled")));
        return nullptr;
    }
    return core;
}

void ReportPluginErrors()
{
    PluginManager *manager = PluginManager::Instance();
    if (!manager->HasError())
        return;
    const QHash<QString, QString> errors = manager->ErrorInfo();
    QString text;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        text += it.key();
        text += QLatin1Char('\n');
        text += it.value();
        text += QLatin1String("\n\n");
    }
    ShowErrorMessage(text);
}

QString CoreLoadFailureText(const QString &reason)
{
    return QCoreApplication::translate("Application", "Failed to load core: %1").arg(reason);
}

void WithdrawFromSession()
{
    if (auto *app = qobject_cast<SharedTools::QtSingleApplication *>(QCoreApplication::instance()))
        app->withdraw();
}

void ShowFatalErrorMessage(const QString &text)
{
    // Later launches reaching an instance that is about to end would be acknowledged and then
    // lost; once it has withdrawn, they find no viewer and start as one themselves.
    WithdrawFromSession();
    ShowErrorMessage(text);
}

void ShowErrorMessage(const QString &text)
{
    QMessageBox::critical(nullptr, LauncherAppId, text,
                          QMessageBox::StandardButtons(QMessageBox::Ok), QMessageBox::NoButton);
}
