#include "translations.h"

#include "pluginmanager.h"
#include "pluginspec.h"
#include "settingsstore.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <memory>

namespace {

// Installs a translator for baseName from folder when its file loads, and says whether it did.
// Installed translators stay for the life of the process.
bool InstallTranslator(const QString &baseName, const QString &folder)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(baseName, folder, QString(), QString()))
        return false;
    QCoreApplication::installTranslator(translator.release());
    return true;
}

} // namespace

void SetupTranslations(QCoreApplication *app, const QString &appDir)
{
    SetupTranslations(app, appDir, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}

void SetupTranslations(QCoreApplication *app, const QString &appDir,
                       const QString &qtTranslationsDir)
{
    ExtensionSystem::PluginManager *manager = ExtensionSystem::PluginManager::Instance();
    const QList<ExtensionSystem::PluginSpec *> plugins = manager->Plugins();

    QStringList languages = QLocale::system().uiLanguages();
    app->setProperty("qtc_locale", QLocale::languageToString(QLocale::system().language()));

    if (const QSettings *settings = manager->Settings()) {
        const QString override
            = LauncherSetting(settings, QStringLiteral("General/OverrideLanguage")).toString();
        if (!override.isEmpty())
            languages.prepend(override);
    }

    const QString folder = appDir + QLatin1String("/languages");
    for (const QString &entry : qAsConst(languages)) {
        QString locale = QLocale(entry).name();
        if (locale == QLatin1String("zh_HK") || locale == QLatin1String("zh_TW"))
            locale = QStringLiteral("zh_CN");

        // A Qt of the system (Debian's) has its translations, made for it, in its own folder; a
        // viewer that brings its own Qt brings them in languages/, which comes first.
        const QString qt = QLatin1String("qt_") + locale;
        if (!InstallTranslator(qt, folder) && locale != QLatin1String("C")
            && !qtTranslationsDir.isEmpty())
            InstallTranslator(qt, qtTranslationsDir);
        InstallTranslator(QLatin1String("uiframework_") + locale, folder);
        for (const ExtensionSystem::PluginSpec *plugin : plugins) {
            // Without a core plugin the framework lists a null first entry; the launcher must
            // still get as far as reporting that.
            if (!plugin)
                continue;
            InstallTranslator(plugin->Name().toLower() + QLatin1Char('_') + locale, folder);
        }

        // "C" means the built-in texts: nothing after it may override them.
        if (locale == QLatin1String("C"))
            break;
    }
}
