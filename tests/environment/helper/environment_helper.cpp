// Runs one step of the environment set-up in a process of its own, since the user data root and
// the system locale are fixed once per process. Prints what it sees, one "tag<TAB>text" per line.
//
//   environment_helper settings user [--no-user-dir]
//   environment_helper settings setup
//   environment_helper translations <appDir> <qtTranslationsDir> <pluginDir|-> <settingsFile|->
//                      [key...]

#include "appmaincontext.h"
#include "pluginmanager.h"
#include "settingsstore.h"
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QSettings>

#include <cstdio>

namespace {

void Print(const QString &tag, const QString &text)
{
    std::fprintf(stdout, "%s\t%s\n", qPrintable(tag), qPrintable(text));
    std::fflush(stdout);
}

// A message that carries its source position is marked, so that the test sees it.
void PrintMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool positioned = context.file || context.line || context.function;
    Print((type == QtDebugMsg ? QStringLiteral("debug") : QStringLiteral("message"))
              + (positioned ? QStringLiteral("+position") : QString()),
          message);
}

// Every translator that QCoreApplication::installTranslator accepts announces itself with a
// LanguageChange event; the newest translator answers first, so asking for "any" right then
// names the file just installed.
class InstallRecorder : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
            Print(QStringLiteral("installed"), QCoreApplication::translate("Probe", "any"));
        return false;
    }
};

int RunSettings(const QStringList &args)
{
    qInstallMessageHandler(PrintMessage);
    AppMainContext *context = CreateMainContext(QString());
    Print(QStringLiteral("userdata"), context->UserDataPath());

    const QString mode = args.value(0);
    if (mode == QLatin1String("user")) {
        if (args.contains(QStringLiteral("--no-user-dir")))
            QDir(context->UserDataPath()).removeRecursively();
        QSettings *settings = UserSettings();
        Print(QStringLiteral("file"), settings->fileName());
        delete settings;
    } else if (mode == QLatin1String("setup")) {
        SetupSettings();
        QSettings *settings = ExtensionSystem::PluginManager::Instance()->Settings();
        Print(QStringLiteral("file"), settings ? settings->fileName() : QStringLiteral("(none)"));
        if (settings)
            Print(QStringLiteral("value"), settings->value(QStringLiteral("Probe/key")).toString());
        // Names no format, so it gets the process default.
        QSettings unnamed;
        Print(QStringLiteral("default-format-ini"),
              unnamed.format() == QSettings::IniFormat ? QStringLiteral("yes")
                                                       : QStringLiteral("no"));
        delete ExtensionSystem::PluginManager::Instance();
    } else {
        return 2;
    }
    delete context;
    return 0;
}

int RunTranslations(QCoreApplication &app, const QStringList &args)
{
    if (args.size() < 4)
        return 2;
    ExtensionSystem::PluginManager *manager = ExtensionSystem::PluginManager::Instance();
    if (args.at(2) != QLatin1String("-"))
        manager->SetPluginPaths({ args.at(2) });
    if (args.at(3) != QLatin1String("-"))
        manager->SetSettings(new QSettings(args.at(3), QSettings::IniFormat));

    InstallRecorder recorder;
    app.installEventFilter(&recorder);
    // A Qt translations folder of the test's own, so the machine's never answers.
    SetupTranslations(&app, args.at(0), args.at(1));
    app.removeEventFilter(&recorder);

    Print(QStringLiteral("qtc_locale"), app.property("qtc_locale").toString());
    for (const QString &key : args.mid(4)) {
        Print(QStringLiteral("text"),
              key + QLatin1Char('=') + QCoreApplication::translate("Probe", qPrintable(key)));
    }
    delete manager;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("settings"))
        return RunSettings(args.mid(1));
    if (args.value(0) == QLatin1String("translations"))
        return RunTranslations(app, args.mid(1));
    return 2;
}
