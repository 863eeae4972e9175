#pragma once

#include <QString>

namespace ExtensionSystem {
class PluginSpec;
}

// The core plugin's description when it can be loaded; otherwise shows why and returns null.
ExtensionSystem::PluginSpec *FindCorePlugin();
// Shows every load error of the plugin manager in one box, if there is any.
void ReportPluginErrors();
QString CoreLoadFailureText(const QString &reason);
// The launcher's one kind of error box; returns when the user has closed it.
void ShowErrorMessage(const QString &text);
// For a failure that ends the launcher: stops serving later launches first, then shows the box.
void ShowFatalErrorMessage(const QString &text);
// Makes this instance unreachable for later launches (when the application object is ours).
void WithdrawFromSession();
