/*
 * Starts a helper program as a separate process inside a throwaway directory tree and checks which
 * translation files it reports as installed, in which order, and which file answers a given text.
 * A data row becomes a Case; Run turns it into compiled translations, plugin descriptions, a
 * settings file and a controlled environment, then parses the helper's tab-separated output into
 * an Outcome. The test methods compare that Outcome with the row's expectations. Each Run builds
 * its own temporary directory, so files, settings and locale do not leak from one row to the next.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every translation file made here answers, in the context "Probe", the text "any" and the text
// named by its own prefix (qt, uiframework, core, ...) with its own base name after label, so a
// lookup names the file that answered.
bool WriteTranslations(const QString &folder, const QString &scratch, const QStringList &baseNames,
                       const QString &label = QString())
{
    // mkpath also succeeds when the directory exists, which matters because Run passes the same
    // scratch folder twice. The target folder is made before the check for an empty list, so the
    // helper gets an existing directory even when a row has no files for it.
    if (!QDir().mkpath(folder) || !QDir().mkpath(scratch))
        return false;
    // With no sources there is nothing for lrelease to compile, so an empty list counts as success
    // once the folders exist.
    if (baseNames.isEmpty())
        return true;
    QStringList sources;
    for (const QString &baseName : baseNames) {
        const QString ts = scratch + QLatin1Char('/') + baseName + QLatin1String(".ts");
        QFile file(ts);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The part before the first underscore: "qt_de_DE" gives "qt", and a plain "qt" gives "qt"
        // itself. The label takes no part, so a file made with the label "Qt:" is still looked up
        // under "qt".
        const QString layer = baseName.section(QLatin1Char('_'), 0, 0);
        // Both messages carry the same translation: label "Qt:" and base name "qt_de" make "any"
        // and "qt" both answer "Qt:qt_de". The names go into the XML unescaped, so they must not
        // contain characters such as & or <.
        file.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                           "<TS version=\"2.1\">\n<context>\n<name>Probe</name>\n"
                           "<message><source>any</source><translation>%1</translation></message>\n"
                           "<message><source>%2</source><translation>%1</translation></message>\n"
                           "</context>\n</TS>\n")
                .arg(label + baseName, layer)
                .toUtf8());
        // The QFile closes at the end of the iteration, so each source is complete on disk before
        // lrelease reads it.
        sources << ts;
    }
    QProcess lrelease;
    lrelease.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // LRELEASE_EXECUTABLE has to be defined by the build as a string literal. Given several .ts
    // files and no output name, lrelease writes one .qm beside each source, which is why the
    // results are picked up from the scratch folder.
    lrelease.start(QStringLiteral(LRELEASE_EXECUTABLE),
                   QStringList { QStringLiteral("-silent") } + sources);
    // waitForFinished is false when the program cannot start as well as after 60 seconds. The exit
    // code means something only after a normal exit, so the status is tested first.
    if (!lrelease.waitForFinished(60000) || lrelease.exitStatus() != QProcess::NormalExit
        || lrelease.exitCode() != 0)
        return false;
    // Moving the results leaves no .qm behind in the scratch folder, so a later call can compile
    // the same base name for another folder, as the row with both "qt_zh_CN" and "Qt:qt_zh_CN"
    // needs. A base name listed twice in one call fails here, because its file is already gone.
    for (const QString &baseName : baseNames) {
        const QString qm = baseName + QLatin1String(".qm");
        if (!QFile::rename(scratch + QLatin1Char('/') + qm, folder + QLatin1Char('/') + qm))
            return false;
    }
    return true;
}

// Description files only: the translations need the names, not loadable libraries.
bool WritePluginSpecs(const QString &folder, const QStringList &names)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const QString &name : names) {
        QFile spec(folder + QLatin1Char('/') + name + QLatin1String(".pluginspec"));
        // Opening for writing is enough to create an empty file: "Core" gives Core.pluginspec and
        // a zero-byte libCore.so, the name that the description's library field refers to.
        QFile library(folder + QLatin1String("/lib") + name + QLatin1String(".so"));
        if (!spec.open(QIODevice::WriteOnly) || !library.open(QIODevice::WriteOnly))
            return false;
        spec.write(QStringLiteral(
                       "{ \"name\": \"%1\", \"version\": \"1.0.0\", \"library\": \"lib%1.so\" }\n")
                       .arg(name)
                       .toUtf8());
    }
    return true;
}

// What one helper run reported. The other fields mean something only when finished is true.
struct Outcome
{
    // Stays false when the setup fails, the helper does not start, it crashes or it runs out of
    // time.
    bool finished = false;
    int exitCode = -1;
    QStringList installed; // base names of the installed files, in installation order
    QString locale;
    // Looked-up text to the answer the helper printed for it; a key it did not report reads as an
    // empty string.
    QHash<QString, QString> texts;
};

// The input for one run. The defaults describe a run with a settings file but no override, plugins
// or translation files.
struct Case
{
    QStringList environment; // "NAME=value"; every other locale variable is removed
    // Empty means that no override is written to the settings file.
    QString override;
    QStringList plugins;
    QStringList files; // "Qt:<base name>" for one in the folder that stands for Qt's own
    // Texts for the helper to look up, passed as its last arguments; the answers come back in
    // Outcome::texts.
    QStringList keys;
    // When false the helper gets "-" in place of the settings path, although the file is still
    // written.
    bool withSettings = true;
    QByteArray settingsText; // written as it is instead of the override, when not empty
};

// Prepares the directory tree, settings and environment in that order, then runs the helper and
// parses its output. Each early return hands back an Outcome whose finished is still false, so
// callers must check that before anything else.
Outcome Run(const Case &c)
{
    Outcome outcome;
    // Declared before the process, so it is destroyed after it: a helper that is still running
    // after a timeout is killed by QProcess before its files are removed.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return outcome;
    const QString appDir = tmp.filePath(QStringLiteral("app"));
    const QString pluginDir = tmp.filePath(QStringLiteral("plugins"));
    const QString qtDir = tmp.filePath(QStringLiteral("qt-translations"));
    const QString settingsFile = tmp.filePath(QStringLiteral("user.ini"));
    const QString qtLabel = QStringLiteral("Qt:");
    QStringList appFiles;
    QStringList qtFiles;
    // "Qt:qt_de" goes to the Qt folder as "qt_de"; the mark is put back through the label, so it
    // shows in the answers but not in the file name.
    for (const QString &file : c.files) {
        if (file.startsWith(qtLabel))
            qtFiles << file.mid(qtLabel.size());
        else
            appFiles << file;
    }
    if (!WriteTranslations(appDir + QLatin1String("/languages"), tmp.filePath(QStringLiteral("ts")),
                           appFiles)
        || !WriteTranslations(qtDir, tmp.filePath(QStringLiteral("ts")), qtFiles, qtLabel)
        || !WritePluginSpecs(pluginDir, c.plugins)
        || !QDir().mkpath(tmp.filePath(QStringLiteral("tmp"))))
        return outcome;
    if (!c.settingsText.isEmpty()) {
        // Written as raw bytes because QSettings would escape the text and could not produce the
        // damaged or split groups that some rows need. The file closes at the end of the block,
        // before the helper starts.
        QFile settings(settingsFile);
        if (!settings.open(QIODevice::WriteOnly) || settings.write(c.settingsText) < 0)
            return outcome;
    } else {
        // The destructor writes the values to disk at the end of this block, which has to happen
        // before the helper starts.
        QSettings settings(settingsFile, QSettings::IniFormat);
        // Makes sure that the file exists and has content when the row has no override.
        settings.setValue(QStringLiteral("Probe/unrelated"), 1);
        // In the INI format a real group called General is stored as [%General], since [General]
        // stands for keys without a group. The raw texts in serializedSettings_data use the same
        // header.
        if (!c.override.isEmpty())
            settings.setValue(QStringLiteral("General/OverrideLanguage"), c.override);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries during the loop is fine. An inherited
    // LC_ALL or LC_MESSAGES would take precedence over the row's LANG and make the result depend
    // on the machine.
    for (const QString &key : env.keys()) {
        if (key == QLatin1String("LANG") || key == QLatin1String("LANGUAGE")
            || key.startsWith(QLatin1String("LC_")))
            env.remove(key);
    }
    // Comes after the removal, otherwise the row's own LANG and LANGUAGE would be dropped too. The
    // value is everything after the first "=", so later ones are kept.
    for (const QString &assignment : c.environment)
        env.insert(assignment.section(QLatin1Char('='), 0, 0),
                   assignment.section(QLatin1Char('='), 1));
    // These come last so that a row cannot replace them. They point the helper at the temporary
    // tree instead of the home, data and configuration folders of the user running the tests.
    env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("TMPDIR"), tmp.filePath(QStringLiteral("tmp")));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The arguments go by position: mode, application folder, Qt folder, plugin folder, settings
    // file or "-", then the keys. The keys must stay last because their number varies.
    process.start(QStringLiteral(ENVIRONMENT_HELPER),
                  QStringList { QStringLiteral("translations"), appDir, qtDir, pluginDir,
                                c.withSettings ? settingsFile : QStringLiteral("-") }
                      + c.keys);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.finished = true;
    outcome.exitCode = process.exitCode();
    const QStringList lines
        = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Each line is a tag, a tab and a text. "text", a tab and "qt=Qt:qt_de" stores "Qt:qt_de"
    // under "qt". Lines with another tag are skipped, including the empty piece after the final
    // newline.
    for (const QString &line : lines) {
        const QString tag = line.section(QLatin1Char('\t'), 0, 0);
        const QString text = line.section(QLatin1Char('\t'), 1);
        if (tag == QLatin1String("installed"))
            outcome.installed << text;
        else if (tag == QLatin1String("qtc_locale"))
            outcome.locale = text;
        else if (tag == QLatin1String("text"))
            outcome.texts.insert(text.section(QLatin1Char('='), 0, 0),
                                 text.section(QLatin1Char('='), 1));
    }
    return outcome;
}

// Keeps the first of each repeated name and the order of the rest: qt_de_DE, core_de_DE, qt_de_DE
// becomes qt_de_DE, core_de_DE. The list is taken by value, so the caller's stays complete.
QStringList FirstOccurrences(QStringList list)
{
    list.removeDuplicates();
    return list;
}

} // namespace

class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void installs_data();
    void installs();
    void overridePrepended_data();
    void overridePrepended();
    void serializedSettings_data();
    void serializedSettings();
};

// Rows stream their values in the order of the columns below, and installs() fetches them by the
// same names, so a new column means a change in each row and in the fetch. Many rows include files
// that must not be installed; they show that the selection skips them.
void tst_Translations::installs_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("withSettings");
    // Qt lists each system language in several spellings that all normalise to one name, so
    // the files are compared by first installation; the precedence shows in "texts".
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("texts"); // "key=the file that answers"
    QTest::addColumn<QString>("locale");

    const QStringList german { "LANG=de_DE.UTF-8" };

    // French is installed after German, and Qt asks the translator installed last first, so qt and
    // core answer in French. There is no French uiframework file, so the German one answers. The
    // en_US file belongs to neither language and must not appear.
    QTest::newRow("system languages in order, later one consulted first")
        << QStringList { "LANGUAGE=de_DE:fr_FR", "LANG=de_DE.UTF-8" } << QString()
        << QStringList { "Core" }
        << QStringList { "qt_de_DE", "uiframework_de_DE", "core_de_DE",
                         "qt_fr_FR", "core_fr_FR",        "uiframework_en_US" }
        << true
        << QStringList { "qt_de_DE", "uiframework_de_DE", "core_de_DE", "qt_fr_FR", "core_fr_FR" }
        << QStringList { "qt=qt_fr_FR", "uiframework=uiframework_de_DE", "core=core_fr_FR",
                         "any=core_fr_FR" }
        << "German";
    // core exists only as zh_TW here, so nothing is installed for it: the original spelling is not
    // tried after the mapping. qt_zh stays out because the more exact qt_zh_CN is found.
    QTest::newRow("zh_TW read as zh_CN")
        << QStringList { "LANG=zh_TW.UTF-8" } << QString() << QStringList { "Core" }
        << QStringList { "qt_zh_CN", "qt_zh_TW", "qt_zh", "uiframework_zh_CN", "core_zh_TW" }
        << true << QStringList { "qt_zh_CN", "uiframework_zh_CN" } << QStringList { "qt=qt_zh_CN" }
        << "Chinese";
    QTest::newRow("zh_HK read as zh_CN")
        << QStringList { "LANG=zh_HK.UTF-8" } << QString() << QStringList { "Core" }
        << QStringList { "qt_zh_CN", "qt_zh_HK", "core_zh_HK", "core_zh_CN" } << true
        << QStringList { "qt_zh_CN", "core_zh_CN" } << QStringList { "core=core_zh_CN" }
        << "Chinese";
    // Neither folder has qt_zh_SG, so the name is shortened to qt_zh; the neighbouring qt_zh_CN
    // must not be taken.
    QTest::newRow("zh_SG kept, Qt falls back to zh")
        << QStringList { "LANG=zh_SG.UTF-8" } << QString() << QStringList {}
        << QStringList { "qt_zh_CN", "qt_zh" } << true << QStringList { "qt_zh" } << QStringList {}
        << "Chinese";
    // The expected uiframework answer is the looked-up text itself: no file without a language
    // suffix exists for it, and uiframework_zh_CN must not be reached. The reported locale still
    // follows the system, not the override.
    QTest::newRow("override C stops before the system languages")
        << QStringList { "LANG=zh_CN.UTF-8" } << "C" << QStringList { "Core" }
        << QStringList { "qt", "core", "qt_zh_CN", "uiframework_zh_CN", "core_zh_CN" } << true
        << QStringList { "qt", "core" } << QStringList { "qt=qt", "uiframework=uiframework" }
        << "Chinese";
    QTest::newRow("override that names no locale acts as C")
        << QStringList { "LANG=zh_CN.UTF-8" } << "no locale!" << QStringList {}
        << QStringList { "qt", "qt_zh_CN" } << true << QStringList { "qt" } << QStringList {}
        << "Chinese";
    // The override is installed first and therefore asked last. German answers for qt, while
    // French answers for uiframework because German has no such file.
    QTest::newRow("override first, system language consulted before it")
        << german << "fr_FR" << QStringList {}
        << QStringList { "qt_fr_FR", "uiframework_fr_FR", "qt_de_DE" } << true
        << QStringList { "qt_fr_FR", "uiframework_fr_FR", "qt_de_DE" }
        << QStringList { "qt=qt_de_DE", "uiframework=uiframework_fr_FR" } << "German";
    QTest::newRow("system C") << QStringList { "LANG=C" } << QString() << QStringList {}
                              << QStringList { "qt", "qt_de_DE" } << true << QStringList { "qt" }
                              << QStringList {} << "C";
    // The framework lists Core first whatever the file order, then the others by file name.
    QTest::newRow("plugin names lower-cased, in the framework's order")
        << german << QString() << QStringList { "Beta", "Alpha", "Core" }
        << QStringList { "Core_de_DE",  "ALPHA_de_DE", "beta_de_DE",
                         "alpha_de_DE", "core_de_DE",  "uiframework_de_DE" }
        << true << QStringList { "uiframework_de_DE", "core_de_DE", "alpha_de_DE", "beta_de_DE" }
        << QStringList { "any=beta_de_DE", "core=core_de_DE" } << "German";
    QTest::newRow("no Core description: the empty first entry is skipped")
        << german << QString() << QStringList { "Alpha" }
        << QStringList { "qt_de_DE", "alpha_de_DE" } << true
        << QStringList { "qt_de_DE", "alpha_de_DE" } << QStringList {} << "German";
    // With no translator installed, a lookup gives back its source text, hence "qt=qt".
    QTest::newRow("no translation files")
        << german << "fr_FR" << QStringList { "Core" } << QStringList {} << true << QStringList {}
        << QStringList { "qt=qt" } << "German";
    QTest::newRow("no settings object")
        << german << QString() << QStringList {} << QStringList { "qt_de_DE" } << false
        << QStringList { "qt_de_DE" } << QStringList {} << "German";

    // "Qt:" files are in the folder that stands for Qt's own translations folder, and answer
    // with that mark.
    const QStringList chinese { "LANG=zh_CN.UTF-8" };
    QTest::newRow("Qt's folder when languages/ has no qt file")
        << chinese << QString() << QStringList {}
        << QStringList { "uiframework_zh_CN", "Qt:qt_zh_CN" } << true
        << QStringList { "Qt:qt_zh_CN", "uiframework_zh_CN" }
        << QStringList { "qt=Qt:qt_zh_CN", "uiframework=uiframework_zh_CN" } << "Chinese";
    QTest::newRow("languages/ before Qt's folder")
        << chinese << QString() << QStringList {} << QStringList { "qt_zh_CN", "Qt:qt_zh_CN" }
        << true << QStringList { "qt_zh_CN" } << QStringList { "qt=qt_zh_CN" } << "Chinese";
    // Qt ships one file for most languages (qt_de, not qt_de_DE).
    QTest::newRow("Qt's folder falls back to the language too")
        << german << QString() << QStringList {} << QStringList { "Qt:qt_de", "Qt:qt_fr" } << true
        << QStringList { "Qt:qt_de" } << QStringList { "qt=Qt:qt_de" } << "German";
    // German has a file only in Qt's folder. French has one in both, and the one in languages/ is
    // taken, so the choice of folder is made per language and not once for the whole run.
    QTest::newRow("Qt's folder for each language on its own, in order")
        << QStringList { "LANGUAGE=de_DE:fr_FR", "LANG=de_DE.UTF-8" } << QString() << QStringList {}
        << QStringList { "qt_fr_FR", "Qt:qt_de", "Qt:qt_fr" } << true
        << QStringList { "Qt:qt_de", "qt_fr_FR" } << QStringList { "qt=qt_fr_FR" } << "German";
    // The mapping of zh_TW to zh_CN holds in Qt's folder as well, so Qt:qt_zh_TW is passed over.
    // German is installed last and answers.
    QTest::newRow("override's Qt file from Qt's folder, before the system language's")
        << german << "zh_TW" << QStringList {}
        << QStringList { "Qt:qt_zh_TW", "Qt:qt_zh_CN", "Qt:qt_de" } << true
        << QStringList { "Qt:qt_zh_CN", "Qt:qt_de" } << QStringList { "qt=Qt:qt_de" } << "German";
    QTest::newRow("C means the built-in texts, never Qt's folder")
        << QStringList { "LANG=C" } << QString() << QStringList {}
        << QStringList { "Qt:qt", "Qt:qt_C" } << true << QStringList {} << QStringList { "qt=qt" }
        << "C";
}

void tst_Translations::installs()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, override);
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, files);
    QFETCH(bool, withSettings);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, texts);
    QFETCH(QString, locale);

    Case c;
    c.environment = environment;
    c.override = override;
    c.plugins = plugins;
    c.files = files;
    c.withSettings = withSettings;
    // The keys come from the expected answers, so each text checked below was also asked for.
    for (const QString &text : qAsConst(texts))
        c.keys << text.section(QLatin1Char('='), 0, 0);

    const Outcome outcome = Run(c);
    // Checked first, because after a failed run the other fields hold only their defaults.
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(FirstOccurrences(outcome.installed), installed);
    QCOMPARE(outcome.locale, locale);
    for (const QString &text : qAsConst(texts)) {
        const QString key = text.section(QLatin1Char('='), 0, 0);
        QCOMPARE(outcome.texts.value(key), text.section(QLatin1Char('='), 1));
    }
}

// The prefix column holds the files expected in front of those installed without the override.
void tst_Translations::overridePrepended_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QStringList>("prefix");

    // The German files are expected twice, once for the override and again for the system
    // language, so the check must not drop repeats.
    QTest::newRow("override equal to the system language is processed again")
        << QStringList { "LANG=de_DE.UTF-8" } << "de_DE"
        << QStringList { "qt_de_DE", "core_de_DE" };
    QTest::newRow("override in another spelling of the system language")
        << QStringList { "LANG=de_DE.UTF-8" } << "de-DE"
        << QStringList { "qt_de_DE", "core_de_DE" };
    QTest::newRow("override zh_TW read as zh_CN") << QStringList { "LANG=de_DE.UTF-8" } << "zh_TW"
                                                  << QStringList { "qt_zh_CN", "core_zh_CN" };
    // An empty prefix means that both runs must install exactly the same sequence.
    QTest::newRow("override of a language without files")
        << QStringList { "LANG=de_DE.UTF-8" } << "it_IT" << QStringList {};
}

// Runs the same case without and with the override and uses the first result as the reference. The
// test therefore need not know how often Qt's several spellings repeat a system language: with
// de_DE, the expected list is qt_de_DE, core_de_DE and then the whole plain list.
void tst_Translations::overridePrepended()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, override);
    QFETCH(QStringList, prefix);

    Case c;
    c.environment = environment;
    c.plugins = QStringList { QStringLiteral("Core") };
    c.files = QStringList { "qt_de_DE", "core_de_DE", "qt_zh_CN", "core_zh_CN", "qt_zh_TW" };
    const Outcome plain = Run(c);
    c.override = override;
    const Outcome overridden = Run(c);

    QVERIFY(plain.finished && overridden.finished);
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(overridden.exitCode, 0);
    // Without this, two runs that install nothing would pass the row whose prefix is empty.
    QVERIFY(!plain.installed.isEmpty());
    QCOMPARE(overridden.installed, prefix + plain.installed);
}

void tst_Translations::serializedSettings_data()
{
    QTest::addColumn<QByteArray>("settingsText");
    QTest::addColumn<QStringList>("installed");

    // A count of 2^31 - 1 list entries: reading it would allocate until the process ends.
    const QByteArray damaged = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";
    // The system language is fr_FR in each row. This is the result when the override is ignored;
    // the list below is the one when it counts, with German in front.
    const QStringList system { "qt_fr_FR" };
    const QStringList overridden { "qt_de_DE", "qt_fr_FR" };
    QTest::newRow("damaged override") << "[%General]\nOverrideLanguage=" + damaged + "\n" << system;
    QTest::newRow("damaged value beside the override")
        << "[%General]\nOverrideLanguage=de_DE\nSaved=" + damaged + "\n"
        << system;
    // The group is interrupted by [Plugin] and then resumed. Its later part counts as well, so the
    // damage there also cancels the override read from the first part.
    QTest::newRow("damaged value in a second part of the group")
        << "[%General]\nOverrideLanguage=de_DE\n[Plugin]\nK=1\n[%General]\nSaved=" + damaged + "\n"
        << system;
    // Values the launcher's read does not reach stay the plugins' business.
    QTest::newRow("damaged value in a plugin's group")
        << "[%General]\nOverrideLanguage=de_DE\n[Plugin]\nSaved=" + damaged + "\n"
        << overridden;
    QTest::newRow("damaged value outside every group") << "Saved=" + damaged
            + "\n[%General]\nOverrideLanguage=de_DE\n" << overridden;
    // The backslash before the line break continues the value of Text, so "[Plugin]" is part of
    // that value and not a header. Saved therefore still belongs to the General group, and the
    // override is dropped.
    QTest::newRow("header inside a continued value")
        << "[%General]\nOverrideLanguage=de_DE\nText=a\\\n[Plugin]\nSaved=" + damaged + "\n"
        << system;
}

// Passes the settings text through Case::settingsText, which makes Run write it byte for byte.
// With no plugins and only qt files, the installed list shows directly whether the German override
// was used.
void tst_Translations::serializedSettings()
{
    QFETCH(QByteArray, settingsText);
    QFETCH(QStringList, installed);

    Case c;
    c.environment = QStringList { "LANG=fr_FR.UTF-8" };
    c.files = QStringList { "qt_de_DE", "qt_fr_FR" };
    c.settingsText = settingsText;
    const Outcome outcome = Run(c);

    // The viewer starts either way; the override counts only when reading it is safe.
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(FirstOccurrences(outcome.installed), installed);
}

// The guiless variant creates a QCoreApplication, so the tests need no display. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
