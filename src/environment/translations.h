#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QCoreApplication;
QT_END_NAMESPACE

// Installs the translators for the system languages (and the override from the settings),
// and records the system language's name as the property "qtc_locale" on app.
void SetupTranslations(QCoreApplication *app, const QString &appDir);
