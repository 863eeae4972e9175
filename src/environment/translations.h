#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QCoreApplication;
QT_END_NAMESPACE

// Installs the translators for the system languages (and the override from the settings),
// and records the system language's name as the property "qtc_locale" on app. Translations come
// from languages/ beside the executable; Qt's own texts (qt_<language>), when that folder has
// none for a language, from Qt's translations folder (QLibraryInfo::TranslationsPath).
void SetupTranslations(QCoreApplication *app, const QString &appDir);
// The same with another folder in place of Qt's translations folder.
void SetupTranslations(QCoreApplication *app, const QString &appDir,
                       const QString &qtTranslationsDir);
