/*
 * Checks the two plugin search paths and the canonical application folder they are built from.
 * PluginSearchPaths is called directly, and its entries are compared in order: the addons folder
 * under the given application folder, then the versioned per-user plugin folder. CanonicalAppDir
 * depends on how the running program was started, so that test starts a helper program through
 * links and dotted paths and reads the folder and both entries from its output.
 */
#include "pluginsearchpaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_PluginSearchPaths : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void perUserEntryLayout();
    void canonicalAppDirOfStartedProgram_data();
    void canonicalAppDirOfStartedProgram();
};

static QString DataLocation()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QDesktopServices::storageLocation(QDesktopServices::DataLocation);
    QT_WARNING_POP
}

void tst_PluginSearchPaths::entries_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("addons");

    QTest::newRow("missing folder") << "/nonexistent/viewer"
                                    << "/nonexistent/viewer/addons";
    // The folder is joined as plain text, with no substitute for an empty one and no cleaning of
    // dots in the row below.
    QTest::newRow("empty") << ""
                           << "/addons";
    QTest::newRow("not cleaned") << "/opt/./viewer/../viewer"
                                 << "/opt/./viewer/../viewer/addons";
}

void tst_PluginSearchPaths::entries()
{
    QFETCH(QString, appDir);
    QFETCH(QString, addons);

    const QStringList paths = PluginSearchPaths(appDir);

    QCOMPARE(paths.size(), 2);
    QCOMPARE(paths.at(0), addons);
    QCOMPARE(paths.at(1), DataLocation() + "/vadirurazeva/vadirurazeva/plugins/5.3.0");
    // The folders are only named, never created.
    QVERIFY(!QFileInfo::exists(paths.at(0)));
    QVERIFY(!QFileInfo::exists(paths.at(1)));
}

void tst_PluginSearchPaths::perUserEntryLayout()
{
    // The test runs with its own XDG_DATA_HOME, which the per-user entry must live under.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty value would leave just a slash as the prefix below, which any absolute path would
    // pass.
    QVERIFY(!dataHome.isEmpty());

    const QString entry = PluginSearchPaths("/opt/viewer").at(1);

    // The slash after the data home keeps a sibling such as /data-old from passing for /data.
    QVERIFY2(entry.startsWith(dataHome + '/'), qPrintable(entry));
    QVERIFY(!entry.endsWith('/'));
    const QStringList segments = entry.split('/');
    QCOMPARE(segments.mid(segments.size() - 4),
             QStringList({ "vadirurazeva", "vadirurazeva", "plugins", "5.3.0" }));
}

void tst_PluginSearchPaths::canonicalAppDirOfStartedProgram_data()
{
    QTest::addColumn<QString>("startDir");

    // {scratch} holds "viewer", a link to the helper's folder, and an empty folder "sub";
    // {helper} is the helper's folder and {name} its last segment.
    QTest::newRow("linked folder") << "{scratch}/viewer";
    // With the helper in /b/h this becomes /b/h/./../h/. and must still resolve to /b/h.
    QTest::newRow("dot segments") << "{helper}/./../{name}/.";
    QTest::newRow("linked folder and dot segments") << "{scratch}/sub/../viewer/.";
}

void tst_PluginSearchPaths::canonicalAppDirOfStartedProgram()
{
    QFETCH(QString, startDir);

    const QFileInfo helper(QStringLiteral(SEARCHPATHS_HELPER));
    QVERIFY(helper.isExecutable());
    // Links are resolved here too, so this is the text the helper has to print for every row.
    const QString helperDir = helper.canonicalPath();

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(QDir(scratch.path()).mkdir("sub"));
    QVERIFY(QFile::link(helperDir, scratch.filePath("viewer")));
    startDir.replace("{scratch}", scratch.path())
        .replace("{helper}", helperDir)
        .replace("{name}", QFileInfo(helperDir).fileName());
    const QString program = startDir + '/' + helper.fileName();
    QVERIFY(QFileInfo(program).isExecutable());

    QProcess process;
    // Started from elsewhere, so the working folder cannot stand in for the program's folder.
    process.setWorkingDirectory(scratch.path());
    process.start(program, QStringList());
    // Also false when the program could not be started, which errorString then explains.
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QStringList lines
        = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), helperDir);
    QCOMPARE(lines.at(1), helperDir + "/addons");
    // Only the ending is compared, since the part before it comes from the helper's own data
    // location.
    QVERIFY(lines.at(2).endsWith("/vadirurazeva/vadirurazeva/plugins/5.3.0"));
}

QTEST_GUILESS_MAIN(tst_PluginSearchPaths)
#include "tst_pluginsearchpaths.moc"
