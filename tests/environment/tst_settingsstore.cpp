/*
 * Checks CopyPath inside the test process and the settings set-up in a helper process, since the
 * latter rests on a user data root fixed once per process. WriteTree lays out a folder tree from a
 * list of strings and ListTree reads one back in the same notation, so a whole tree is compared as
 * one sorted list. RunHelper starts the helper with its home and data folders moved into a
 * temporary folder and sorts the printed lines into a HelperRun. Depending on the test, the
 * messages, the settings file named, a stored value or the folders left behind are then compared.
 */
#include "settingsstore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder trees are written and read as sorted lists of entries relative to a root:
// "a/" is a folder, "a/b=text" a file holding text, "a/c->target" a symbolic link, "a/p|" a
// named pipe.
void WriteTree(const QString &root, const QStringList &entries)
{
    // Parent folders are made as needed, so a/b=1 works without a/ before it; ListTree does report
    // a/, though, so lists used for comparison must name it. A failed check returns from this
    // function only: the test is marked as failed, but its caller goes on.
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('|'))) {
            const QString name = entry.chopped(1);
            QVERIFY(QDir(root).mkpath(QFileInfo(name).path()));
            QVERIFY2(::mkfifo(QFile::encodeName(root + QLatin1Char('/') + name).constData(), 0600)
                         == 0,
                     qPrintable(entry));
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY2(QDir(root).mkpath(entry), qPrintable(entry));
        } else if (entry.contains(QLatin1String("->"))) {
            const QString name = entry.section(QLatin1String("->"), 0, 0);
            const QString target = entry.section(QLatin1String("->"), 1);
            QVERIFY(QDir(root).mkpath(QFileInfo(name).path()));
            // The link's text exactly as given; QFile::link would rewrite it.
            QVERIFY2(::symlink(QFile::encodeName(target).constData(),
                               QFile::encodeName(root + QLatin1Char('/') + name).constData())
                         == 0,
                     qPrintable(entry));
        } else {
            // Only the first equals sign divides name from text: f.ini=key=stored writes
            // key=stored into f.ini.
            const QString name = entry.section(QLatin1Char('='), 0, 0);
            QVERIFY(QDir(root).mkpath(QFileInfo(name).path()));
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(entry));
            file.write(entry.section(QLatin1Char('='), 1).toUtf8());
        }
    }
}

QStringList ListTree(const QString &root)
{
    QStringList entries;
    // Hidden takes in dot entries, and System takes in pipes and links whose target is gone.
    // FollowSymlinks is left out, so a link to its own folder is listed once and not entered again
    // and again.
    QDirIterator it(root,
                    QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(path);
        // Asked first because isDir and isFile look through a link: one to /usr/share would
        // otherwise be listed as a folder.
        if (info.isSymLink()) {
            // The link's own text, not where it leads.
            char target[4096];
            // readlink adds no terminating null and returns -1 on failure, so the length is passed
            // on explicitly and -1 becomes 0, an empty target.
            const ssize_t length
                = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            entries << name + QLatin1String("->")
                    + QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(length, 0))));
        } else if (info.isDir()) {
            entries << name + QLatin1Char('/');
        } else if (!info.isFile()) {
            // An entry of this kind is not opened: reading a pipe that has no writer would block
            // the test.
            entries << name + QLatin1Char('|');
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            entries << name + QLatin1Char('=') + QString::fromUtf8(file.readAll());
        }
    }
    // Folder iteration has no fixed order, so both sides of a comparison are sorted the same way;
    // Sorted does it for the expected lists.
    entries.sort();
    return entries;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// One process per case: the user data root is computed once per process.
struct HelperRun
{
    // Stays -1 when the helper crashes or runs out of time, so the callers' comparison with 0
    // fails.
    int exitCode = -1;
    QStringList messages; // the two step messages of the settings store, in order
    QStringList positioned; // messages that carried a file, line or function
    // Text by tag for lines that are not debug messages; a repeated tag keeps its last text.
    QHash<QString, QString> values;
};

HelperRun RunHelper(const QStringList &arguments, const QString &home, const QString &dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The helper inherits the environment except for these folders, which keep its reads and
    // writes under the test's own home and away from the user's.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String("/cache"));
    env.insert(QStringLiteral("TMPDIR"), home + QLatin1String("/tmp"));
    // Makes the home folder too, which the callers name but do not create.
    QDir(home).mkpath(QStringLiteral("tmp"));

    QProcess process;
    process.setProcessEnvironment(env);
    // Error output goes to the test's own, which leaves standard output to the tagged lines alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Built as in a Debug build, where Qt adds the source position to messages unless told not to.
    process.start(QStringLiteral(ENVIRONMENT_HELPER_CONTEXT),
                  QStringList { QStringLiteral("settings") } + arguments);
    HelperRun run;
    // Waits up to 60 seconds; when that runs out, the destructor of process kills the helper.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    const QStringList lines
        = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends in a line break, so the last piece is empty; its tag is empty as well and it
    // is dropped.
    for (const QString &line : lines) {
        const QString tag = line.section(QLatin1Char('\t'), 0, 0);
        const QString text = line.section(QLatin1Char('\t'), 1);
        // A tag of debug+position matches here and also the test below, so such a text can land in
        // both lists. Positions are collected for every message, not just those of the settings
        // store.
        if (tag.endsWith(QLatin1String("+position")))
            run.positioned << text;
        if (tag.startsWith(QLatin1String("debug"))) {
            // Debug messages with other beginnings are left out, so they cannot disturb the
            // comparison of the order.
            if (text.startsWith(QLatin1String("CreateUserSettings"))
                || text.startsWith(QLatin1String("UserSettings")))
                run.messages << text;
        } else if (!tag.isEmpty()) {
            run.values.insert(tag, text);
        }
    }
    return run;
}

QString CreateMessage(const QString &fileName)
{
    return QStringLiteral("CreateUserSettings \"%1\"").arg(fileName);
}

} // namespace

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void copyPath_data();
    void copyPath();
    void migration_data();
    void migration();
    void unusableUserDataPath();
    void setupSettings_data();
    void setupSettings();
};

void tst_SettingsStore::copyPath_data()
{
    QTest::addColumn<QStringList>("sourceTree");
    QTest::addColumn<QStringList>("targetTree");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("targetAfter");

    QTest::newRow("file") << QStringList { "a=one" } << QStringList {} << "a"
                          << "a" << true << QStringList { "a=one" };
    QTest::newRow("file renamed") << QStringList { "a=one" } << QStringList {} << "a"
                                  << "b" << true << QStringList { "b=one" };
    QTest::newRow("file onto existing file")
        << QStringList { "a=new" } << QStringList { "a=old" } << "a"
        << "a" << false << QStringList { "a=old" };
    QTest::newRow("missing source") << QStringList {} << QStringList {} << "none"
                                    << "none" << false << QStringList {};
    QTest::newRow("folder with hidden and nested entries")
        << QStringList { "d/",     "d/x=1",      "d/.h=2",       "d/empty/",
                         "d/sub/", "d/sub/.hd/", "d/sub/.hd/y=3" }
        << QStringList {} << "d"
        << "d" << true << QStringList { "d/",         "d/.h=2",        "d/empty/", "d/sub/",
                                        "d/sub/.hd/", "d/sub/.hd/y=3", "d/x=1" };
    // Folders are not merged: an existing target stops the copy before x is added.
    QTest::newRow("folder onto existing folder")
        << QStringList { "d/", "d/x=1", "d/old=new" } << QStringList { "d/", "d/old=old" } << "d"
        << "d" << false << QStringList { "d/", "d/old=old" };
    QTest::newRow("folder onto existing file")
        << QStringList { "d/", "d/x=1" } << QStringList { "d=file" } << "d"
        << "d" << false << QStringList { "d=file" };
    QTest::newRow("folder into missing parent")
        << QStringList { "d/", "d/x=1" } << QStringList {} << "d"
        << "missing/d" << false << QStringList {};
    // A pipe is listed but not copied; entries are taken by name ignoring case.
    QTest::newRow("stops at first failure")
        << QStringList { "d/", "d/a=1", "d/B|", "d/c=3" } << QStringList {} << "d"
        << "d" << false << QStringList { "d/", "d/a=1" };
    // d/a/x is copied and d/a/y fails, so neither d/a/z nor the later d/b is reached; what was
    // copied before the failure stays.
    QTest::newRow("nested failure ends the enclosing copies")
        << QStringList { "d/", "d/a/", "d/a/x=1", "d/a/y|", "d/a/z=3", "d/b=2" } << QStringList {}
        << "d"
        << "d" << false << QStringList { "d/", "d/a/", "d/a/x=1" };
    QTest::newRow("pipe") << QStringList { "p|" } << QStringList {} << "p"
                          << "p" << false << QStringList {};
    // Links keep their own text and are never followed, wherever they lead.
    QTest::newRow("links copied as links")
        << QStringList { "d/",          "d/a=1",     "d/near->a",      "d/far->/usr/share",
                         "d/up->../..", "d/loop->.", "d/gone->nowhere" }
        << QStringList {} << "d"
        << "d" << true
        << QStringList { "d/",          "d/a=1",     "d/near->a",      "d/far->/usr/share",
                         "d/up->../..", "d/loop->.", "d/gone->nowhere" };
    QTest::newRow("link as the source") << QStringList { "l->/usr/share" } << QStringList {} << "l"
                                        << "l" << true << QStringList { "l->/usr/share" };
    QTest::newRow("link onto existing file")
        << QStringList { "l->x" } << QStringList { "l=old" } << "l"
        << "l" << false << QStringList { "l=old" };
}

void tst_SettingsStore::copyPath()
{
    QFETCH(QStringList, sourceTree);
    QFETCH(QStringList, targetTree);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, copied);
    QFETCH(QStringList, targetAfter);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QDir().mkpath(out));
    WriteTree(in, sourceTree);
    WriteTree(out, targetTree);

    QCOMPARE(CopyPath(in + QLatin1Char('/') + source, out + QLatin1Char('/') + target), copied);
    QCOMPARE(ListTree(out), Sorted(targetAfter));
    // The source has to come through unchanged, whether the copy succeeded or not.
    QCOMPARE(ListTree(in), Sorted(sourceTree));
}

void tst_SettingsStore::migration_data()
{
    QTest::addColumn<QStringList>("before"); // relative to the data home
    QTest::addColumn<bool>("removeUserDir");
    // Short names that migration() expands to full messages, as the paths are known only at run
    // time.
    QTest::addColumn<QStringList>("messages");
    // Relative to the user folder, unlike before.
    QTest::addColumn<QStringList>("userDirAfter");

    const QString user = QStringLiteral("velmor/vadirurazeva/");
    const QString legacy = QStringLiteral("velmor/velmor/");
    const QString create = QStringLiteral("CreateUserSettings");

    // With the settings file in place there is one message and nothing is taken from the legacy
    // folder.
    QTest::newRow("settings file present, legacy ignored")
        << QStringList { user + "ravlinapp.ini=[Probe]", legacy + "ravlinapp/",
                         legacy + "ravlinapp/a=1" }
        << false << QStringList { create } << QStringList { "ravlinapp.ini=[Probe]" };
    // The second message belongs to the missing folder, which has to exist again afterwards.
    QTest::newRow("user folder missing, no legacy folder")
        << QStringList {} << true << QStringList { create, "UserSettings" } << QStringList {};
    QTest::newRow("user folder present, no legacy folder")
        << QStringList {} << false << QStringList { create } << QStringList {};
    // None of these names is exactly ravlinapp, so nothing is copied. The second message appears
    // all the same: it goes with the legacy folder being there, which the row above lacks.
    QTest::newRow("legacy folder without the entry")
        << QStringList { legacy + "other=1",        legacy + "ravlinapp.ini=legacy",
                         legacy + "ravlinapp.bak/", legacy + ".ravlinapp/",
                         legacy + ".ravlinapp/a=1", legacy + "xravlinapp=1" }
        << false << QStringList { create, create } << QStringList {};
    QTest::newRow("legacy folder copied with hidden entries inside")
        << QStringList { legacy + "ravlinapp/",
                         legacy + "ravlinapp/a=1",
                         legacy + "ravlinapp/.h=2",
                         legacy + "ravlinapp/sub/",
                         legacy + "ravlinapp/sub/.hd/",
                         legacy + "ravlinapp/sub/.hd/b=3",
                         legacy + "other=x" }
        << true << QStringList { create, "UserSettings", create }
        << QStringList { "ravlinapp/",     "ravlinapp/.h=2",     "ravlinapp/a=1",
                         "ravlinapp/sub/", "ravlinapp/sub/.hd/", "ravlinapp/sub/.hd/b=3" };
    // The entry is matched ignoring letter case, but the copy takes the name as found.
    QTest::newRow("entry in other letter case keeps its case")
        << QStringList { legacy + "RavLinApp/", legacy + "RavLinApp/a=1" } << false
        << QStringList { create, create } << QStringList { "RavLinApp/", "RavLinApp/a=1" };
    QTest::newRow("plain file entry")
        << QStringList { legacy + "ravlinapp=legacy" } << false << QStringList { create, create }
        << QStringList { "ravlinapp=legacy" };
    QTest::newRow("existing target folder receives nothing")
        << QStringList { user + "ravlinapp/", user + "ravlinapp/old=0", legacy + "ravlinapp/",
                         legacy + "ravlinapp/new=1" }
        << false << QStringList { create, create }
        << QStringList { "ravlinapp/", "ravlinapp/old=0" };
    QTest::newRow("existing target file untouched")
        << QStringList { user + "ravlinapp=old", legacy + "ravlinapp=new" } << false
        << QStringList { create, create } << QStringList { "ravlinapp=old" };
    // The pipe b ends the copy of ravlinapp after a, so c is missing, while RAVLINAPP is an entry
    // of its own and is still copied. The two names need a file system that tells letter case
    // apart.
    QTest::newRow("failed copy stops its folder, the other entries follow")
        << QStringList { legacy + "ravlinapp/", legacy + "ravlinapp/a=1", legacy + "ravlinapp/b|",
                         legacy + "ravlinapp/c=3", legacy + "RAVLINAPP=upper" }
        << false << QStringList { create, create }
        << QStringList { "RAVLINAPP=upper", "ravlinapp/", "ravlinapp/a=1" };
    // A link out of the legacy folder arrives as a link; nothing behind it is read.
    QTest::newRow("links out of the legacy folder stay links")
        << QStringList { "outside/",
                         "outside/big=data",
                         legacy + "ravlinapp/",
                         legacy + "ravlinapp/a=1",
                         legacy + "ravlinapp/out->../../../outside",
                         legacy + "ravlinapp/root->/" }
        << false << QStringList { create, create }
        << QStringList { "ravlinapp/", "ravlinapp/a=1", "ravlinapp/out->../../../outside",
                         "ravlinapp/root->/" };
}

void tst_SettingsStore::migration()
{
    QFETCH(QStringList, before);
    QFETCH(bool, removeUserDir);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, userDirAfter);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dataHome = tmp.filePath(QStringLiteral("data"));
    const QString userDir = dataHome + QLatin1String("/velmor/vadirurazeva");
    const QString legacyDir = dataHome + QLatin1String("/velmor/velmor");
    const QString settingsFile = userDir + QLatin1String("/ravlinapp.ini");
    QVERIFY(QDir().mkpath(dataHome));
    WriteTree(dataHome, before);
    // Taken from disk and not from before, which also lists other folders; a missing legacy folder
    // gives an empty list here and at the end.
    const QStringList legacyBefore = ListTree(legacyDir);

    QStringList arguments { QStringLiteral("user") };
    if (removeUserDir)
        arguments << QStringLiteral("--no-user-dir");
    const HelperRun run = RunHelper(arguments, tmp.filePath(QStringLiteral("home")), dataHome);
    QCOMPARE(run.exitCode, 0);
    // Shows that the helper's user data root really lies in the temporary folder, on which the
    // checks below rest.
    QCOMPARE(run.values.value(QStringLiteral("userdata")), userDir);

    QStringList expectedMessages;
    // Puts the paths in: UserSettings carries the folder, CreateUserSettings the settings file.
    for (const QString &message : qAsConst(messages)) {
        expectedMessages << (message == QLatin1String("UserSettings")
                                 ? QStringLiteral("UserSettings \"%1\"").arg(userDir)
                                 : CreateMessage(settingsFile));
    }
    QCOMPARE(run.messages, expectedMessages);
    // The bare message, as every diagnostic of the launcher.
    QCOMPARE(run.positioned, QStringList());
    QCOMPARE(run.values.value(QStringLiteral("file")), settingsFile);

    QVERIFY(QFileInfo(userDir).isDir());
    // No row expects a new ravlinapp.ini, because a settings object that stores nothing writes no
    // file.
    QCOMPARE(ListTree(userDir), Sorted(userDirAfter));
    QCOMPARE(ListTree(legacyDir), legacyBefore);
}

void tst_SettingsStore::unusableUserDataPath()
{
    // A data home that is a file: the user data root cannot be made and is empty.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dataHome = tmp.filePath(QStringLiteral("data"));
    WriteTree(tmp.path(), { QStringLiteral("data=not a folder") });

    const HelperRun run
        = RunHelper({ QStringLiteral("user") }, tmp.filePath(QStringLiteral("home")), dataHome);
    // The helper must still finish normally: a missing root is carried on as an empty path, not
    // treated as fatal.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.values.value(QStringLiteral("userdata")), QString());
    // An empty root in front of /ravlinapp.ini leaves a path at the top of the file system. There
    // is a single message, as in the migration rows without a legacy folder.
    QCOMPARE(run.messages, QStringList { CreateMessage(QStringLiteral("/ravlinapp.ini")) });
    QCOMPARE(run.values.value(QStringLiteral("file")), QStringLiteral("/ravlinapp.ini"));
}

void tst_SettingsStore::setupSettings_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("createCount");
    QTest::addColumn<QString>("value");

    // The text sits in group Probe, so the helper reads it as Probe/key.
    QTest::newRow("settings file present")
        << QStringList { "velmor/vadirurazeva/ravlinapp.ini=[Probe]\nkey=stored" } << 1 << "stored";
    // Two messages, as in the migration rows. The value is empty because the copied folder brings
    // no settings file with it.
    QTest::newRow("after migration")
        << QStringList { "velmor/velmor/ravlinapp/", "velmor/velmor/ravlinapp/a=1" } << 2 << "";
}

void tst_SettingsStore::setupSettings()
{
    QFETCH(QStringList, before);
    QFETCH(int, createCount);
    QFETCH(QString, value);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dataHome = tmp.filePath(QStringLiteral("data"));
    const QString settingsFile = dataHome + QLatin1String("/velmor/vadirurazeva/ravlinapp.ini");
    QVERIFY(QDir().mkpath(dataHome));
    WriteTree(dataHome, before);

    const HelperRun run
        = RunHelper({ QStringLiteral("setup") }, tmp.filePath(QStringLiteral("home")), dataHome);
    QCOMPARE(run.exitCode, 0);
    QStringList messages;
    for (int i = 0; i < createCount; ++i)
        messages << CreateMessage(settingsFile);
    QCOMPARE(run.messages, messages);
    // The plugin framework holds the object made on the user settings file.
    QCOMPARE(run.values.value(QStringLiteral("file")), settingsFile);
    QCOMPARE(run.values.value(QStringLiteral("value")), value);
    // The helper asks a QSettings made without a format, so yes means that SetupSettings changed
    // the default for the whole process.
    QCOMPARE(run.values.value(QStringLiteral("default-format-ini")), QStringLiteral("yes"));
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
