/*
 * Checks how an application context resolves its folders, temporary file names and logger, inside
 * a sandbox reached through environment variables. initTestCase has to redirect those variables
 * before a context exists, because the user data root is cached per process. Cases that need a
 * different root therefore run a helper process and parse its output, while temporary folder cases
 * change TMPDIR in place. Values obtained under a changed environment are stored and the
 * environment is restored before they are compared, since a failed check returns at once and would
 * leak the change into later tests. Logger cases read what the fake library recorded during
 * construction.
 */
#include "appmaincontext.h"
#include "contextpaths.h"
#include "fakedararere.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// Qt Test runs the private slots in the order declared here, with initTestCase first and each
// _data slot supplying the rows of the slot it is named after. The order matters:
// userDataPathInThisProcess expects no configs folder, and constructionHandsLoggerItsInputs
// creates one later.
class tst_AppMainContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainContextIsNullBeforeFactory();
    void mainContextFollowsLifetime();
    void appPath_data();
    void appPath();
    void userDataRootFor_data();
    void userDataRootFor();
    void userDataPathInThisProcess();
    void userDataRootInFreshProcess_data();
    void userDataRootInFreshProcess();
    void tempPathIgnoresArgumentAndRecreatesFolder();
    void tempPathFallsBackToPlainTemp();
    void tempPathIsPrivate_data();
    void tempPathIsPrivate();
    void tempFileName_data();
    void tempFileName();
    void constructionHandsLoggerItsInputs_data();
    void constructionHandsLoggerItsInputs();
    void loggerFallsBackToDefault_data();
    void loggerFallsBackToDefault();

private:
    // Gives the usual private folder below a temporary directory: /s/tmp becomes
    // /s/tmp/velmor/vadirurazeva.
    static QString appTempDir(const QString &temp)
    {
        return QDir::toNativeSeparators(temp + QStringLiteral("/velmor/vadirurazeva"));
    }

    // Removes its whole folder tree when destroyed, so as a member it lasts until the last test
    // function has finished.
    QTemporaryDir m_sandbox;
    QString m_tmp;
    QString m_dataHome;
};

void tst_AppMainContext::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    // Everything this process computes lives in the sandbox; the user data root is cached on
    // first use, so this must happen before any context exists.
    m_tmp = m_sandbox.filePath(QStringLiteral("tmp"));
    // Only the temporary folder is created below. The data folder is left missing, so that the
    // later isDir check shows the context made it.
    m_dataHome = m_sandbox.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_tmp));
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
}

void tst_AppMainContext::mainContextIsNullBeforeFactory()
{
    QCOMPARE(GetMainContext(), static_cast<AppMainContext *>(nullptr));
}

// The newest context becomes the current one, and deleting a context clears the current pointer
// only if it points to that context. Raw pointers are used because the order of deletion is what
// is being tested.
void tst_AppMainContext::mainContextFollowsLifetime()
{
    AppMainContext *first = CreateMainContext(QString());
    QCOMPARE(GetMainContext(), first);
    AppMainContext *second = CreateMainContext(QStringLiteral("/opt/viewer"));
    QCOMPARE(GetMainContext(), second);

    // Deleting a context that is no longer the current one leaves the current one in place.
    delete first;
    QCOMPARE(GetMainContext(), second);
    delete second;
    QCOMPARE(GetMainContext(), static_cast<AppMainContext *>(nullptr));
}

void tst_AppMainContext::appPath_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty gives the executable's folder")
        << QString() << QCoreApplication::applicationDirPath();
    QTest::newRow("backslashes kept") << QStringLiteral("C:\\Program Files\\Viewer")
                                      << QStringLiteral("C:\\Program Files\\Viewer");
    // A given path has to come back character for character. Cleaning it would turn this one into
    // /opt/viewer and fail the row.
    QTest::newRow("dot segments kept")
        << QStringLiteral("/opt/viewer/../viewer/") << QStringLiteral("/opt/viewer/../viewer/");
}

void tst_AppMainContext::appPath()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);

    const std::unique_ptr<AppMainContext> context(CreateMainContext(given));
    QCOMPARE(context->AppPath(), expected);
    if (given.isEmpty())
        QVERIFY(!context->AppPath().contains(QLatin1Char('\\')));
}

// The last segment of the data location is replaced by velmor/vadirurazeva:
// /home/u/.local/share/app loses "app" and keeps /home/u/.local/share. The function works from its
// argument and not from the cached root, so many locations can be tried in one process.
void tst_AppMainContext::userDataRootFor_data()
{
    QTest::addColumn<QString>("dataLocation");
    QTest::addColumn<QString>("expected");

    QTest::newRow("home data folder") << QStringLiteral("/home/u/.local/share/app")
                                      << QStringLiteral("/home/u/.local/share/velmor/vadirurazeva");
    // Both slashes before "app" have to go with it; dropping just one would give
    // /data/u//velmor/vadirurazeva.
    QTest::newRow("repeated slashes dropped")
        << QStringLiteral("/data/u//app") << QStringLiteral("/data/u/velmor/vadirurazeva");
    // With no slash there is no last segment to cut, so the whole text is kept as the parent.
    QTest::newRow("no slash") << QStringLiteral("app") << QStringLiteral("app/velmor/vadirurazeva");
    // Backslashes are expected to become forward slashes even on a platform where they are not
    // separators.
    QTest::newRow("windows separators")
        << QStringLiteral("C:\\Users\\u\\AppData\\Local\\app")
        << QStringLiteral("C:/Users/u/AppData/Local/velmor/vadirurazeva");
    // Cutting "/app" leaves an empty parent, and the result must still start with one slash.
    QTest::newRow("directly under the root")
        << QStringLiteral("/app") << QStringLiteral("/velmor/vadirurazeva");
}

void tst_AppMainContext::userDataRootFor()
{
    QFETCH(QString, dataLocation);
    QFETCH(QString, expected);

    QCOMPARE(ContextPaths::UserDataRootFor(dataLocation), expected);
}

void tst_AppMainContext::userDataPathInThisProcess()
{
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // The application's own name was the last segment of the data location and has been replaced,
    // so the name of this test executable does not appear in the root.
    const QString root = m_dataHome + QStringLiteral("/velmor/vadirurazeva");
    QCOMPARE(context->UserDataPath(), root);
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(context->ConfigPath(), root + QStringLiteral("/configs"));
    // ConfigPath just names the folder and does not create it, unlike UserDataPath, whose folder
    // exists by now.
    QVERIFY(!QFileInfo::exists(context->ConfigPath()));

    // Computed once per process: a later change of the data location is not seen.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Both paths are read while the variable points to "moved", and it is put back before the
    // comparisons.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_sandbox.filePath(QStringLiteral("moved"))));
    const QString laterRoot = context->UserDataPath();
    const QString laterConfig = context->ConfigPath();
    qputenv("XDG_DATA_HOME", dataHome);
    QCOMPARE(laterRoot, root);
    QCOMPARE(laterConfig, root + QStringLiteral("/configs"));
}

// Each row has its own data folder below "fresh", so one row's root cannot satisfy another. An
// empty expected root stands for failure to create it.
void tst_AppMainContext::userDataRootInFreshProcess_data()
{
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("expectedRoot");
    QTest::addColumn<bool>("rootExistsBefore");

    const QString base = m_sandbox.filePath(QStringLiteral("fresh"));
    QTest::newRow("created") << base + QStringLiteral("/created/share")
                             << base + QStringLiteral("/created/share/velmor/vadirurazeva")
                             << false;
    QTest::newRow("already there")
        << base + QStringLiteral("/existing/share")
        << base + QStringLiteral("/existing/share/velmor/vadirurazeva") << true;
    // A regular file where a folder of the root should be: mkpath fails even for root users.
    QTest::newRow("uncreatable") << base + QStringLiteral("/blocker/share") << QString() << false;
}

void tst_AppMainContext::userDataRootInFreshProcess()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, expectedRoot);
    QFETCH(bool, rootExistsBefore);

    const QString base = m_sandbox.filePath(QStringLiteral("fresh"));
    QVERIFY(QDir().mkpath(base));
    QFile blocker(base + QStringLiteral("/blocker"));
    // The sandbox is shared by the rows, so the first row makes the blocking file and the later
    // ones find it in place.
    if (!blocker.exists()) {
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }
    if (rootExistsBefore)
        QVERIFY(QDir().mkpath(expectedRoot));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These settings reach only the helper, so this process has nothing to restore afterwards.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // HOME is moved too, so that a path derived from it lands in the sandbox and not in the real
    // home folder.
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TMPDIR"), m_tmp);
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(CONTEXT_HELPER_PATH), QStringList());
    // Waits up to 60 seconds. A helper that could not start fails here as well, and the error
    // string tells the two cases apart.
    QVERIFY2(helper.waitForFinished(60000), qPrintable(helper.errorString()));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    // A multimap is needed because the helper prints UserDataPath and ConfigPath twice each.
    // Values of one key come back newest first, which does not matter here as both are expected to
    // be equal.
    QMultiMap<QString, QString> values;
    const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // Splitting at the first equals sign lets a value contain further ones. For
        // "UserDataPath=" the index is 12 and the value is empty, which compares equal to the null
        // QString of the failure row.
        const int equals = line.indexOf(QLatin1Char('='));
        QVERIFY2(equals > 0, qPrintable(line));
        values.insert(line.left(equals), line.mid(equals + 1));
    }

    // In the failure row the root is empty, so the expected value is just "/configs".
    const QString expectedConfig = expectedRoot + QStringLiteral("/configs");
    // All sixteen threads of the first use see one value, the right one.
    QCOMPARE(values.value(QStringLiteral("threadRoots")), QStringLiteral("1"));
    QCOMPARE(values.value(QStringLiteral("threadConfigDirs")), QStringLiteral("1"));
    QCOMPARE(values.value(QStringLiteral("threadRoot")), expectedRoot);
    QCOMPARE(values.value(QStringLiteral("threadConfigDir")), expectedConfig);
    // And every later call of the context repeats it, failure included.
    QCOMPARE(values.values(QStringLiteral("UserDataPath")),
             QStringList({ expectedRoot, expectedRoot }));
    QCOMPARE(values.values(QStringLiteral("ConfigPath")),
             QStringList({ expectedConfig, expectedConfig }));

    // Without a root there is no folder on disk to look for.
    if (!expectedRoot.isEmpty()) {
        QVERIFY(QFileInfo(expectedRoot).isDir());
        QVERIFY(!QFileInfo::exists(expectedConfig));
    }
}

void tst_AppMainContext::tempPathIgnoresArgumentAndRecreatesFolder()
{
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // TempPath has to give this same folder for an empty argument, an absolute path and a bare
    // name.
    const QString expected = appTempDir(m_tmp);
    QCOMPARE(context->TempPath(QString()), expected);
    QCOMPARE(context->TempPath(QStringLiteral("/somewhere/else")), expected);
    QVERIFY(QFileInfo(expected).isDir());

    // Not cached: a removed folder comes back on the next call.
    QVERIFY(QDir(expected).removeRecursively());
    QCOMPARE(context->TempPath(QStringLiteral("x")), expected);
    QVERIFY(QFileInfo(expected).isDir());
}

void tst_AppMainContext::tempPathFallsBackToPlainTemp()
{
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // A regular file as the temporary folder and as the cache folder: no private folder can be
    // made anywhere, and the plain temporary folder is what is left.
    const QString plainTemp = m_sandbox.filePath(QStringLiteral("temp-is-a-file"));
    QFile file(plainTemp);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // Creating a folder below a regular file fails, so pointing both variables at the same file
    // rules out the temporary and the cache location together.
    qputenv("TMPDIR", QFile::encodeName(plainTemp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(plainTemp));
    const QString tempPath = context->TempPath(QString());
    const QString tempFile = context->TempFileName(QStringLiteral("pdf"), QString());
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    qunsetenv("XDG_CACHE_HOME");

    QCOMPARE(tempPath, QDir::toNativeSeparators(plainTemp));
    // TempFileName has to follow the same fallback, so the folder part of its result is the plain
    // temporary path without velmor.
    QCOMPARE(QFileInfo(tempFile).path(), plainTemp);
    // The temporary directory changes are seen at once.
    QCOMPARE(context->TempPath(QString()), appTempDir(m_tmp));
}

// A plant is a list of steps separated by semicolons, each an action and a path relative to a new
// temporary folder. The expected paths show the order of choice: velmor first, then velmor- with
// the user id (velmor-1000 for user 1000), then the cache folder.
void tst_AppMainContext::tempPathIsPrivate_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("expected");
    const QString uid = QString::number(getuid());
    QTest::newRow("velmor is a link") << "link velmor"
                                      << "velmor-" + uid + "/vadirurazeva";
    QTest::newRow("vadirurazeva is a link") << "link velmor/vadirurazeva"
                                            << "velmor-" + uid + "/vadirurazeva";
    QTest::newRow("velmor belongs to another user") << "foreign velmor"
                                                    << "velmor-" + uid + "/vadirurazeva";
    QTest::newRow("vadirurazeva belongs to another user") << "foreign velmor/vadirurazeva"
                                                          << "velmor-" + uid + "/vadirurazeva";
    QTest::newRow("both taken") << "foreign velmor;foreign velmor-" + uid
                                << "<cache>/velmor/vadirurazeva-tmp";
    // A folder that is already ours is kept and not replaced; its mode has to go from 0777 to
    // 0700.
    QTest::newRow("our own folder open to others")
        << "open velmor/vadirurazeva" << QStringLiteral("velmor/vadirurazeva");
}

// Another user (or a link they planted) at the usual place never gets our files: a private
// folder of ours is used instead, and what we use is closed to everyone else.
void tst_AppMainContext::tempPathIsPrivate()
{
    QFETCH(QString, plant);
    QFETCH(QString, expected);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString cache = temp.filePath(QStringLiteral("cache"));
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    for (const QString &step : plant.split(QLatin1Char(';'))) {
        // "link velmor/vadirurazeva" splits into the action "link" and the path
        // velmor/vadirurazeva below the temporary folder.
        const QString what = step.section(QLatin1Char(' '), 0, 0);
        const QString path = temp.filePath(step.section(QLatin1Char(' '), 1));
        // The parent has to exist before a link can be made. In the nested cases it also makes
        // velmor an ordinary folder of ours, so that only the inner one is planted.
        QDir().mkpath(QFileInfo(path).path());
        if (what == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (what == QLatin1String("open")) {
            QVERIFY(QDir().mkpath(path));
            // An explicit chmod is used because the umask can remove bits from the mode of a newly
            // made folder.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
        } else {
            // Giving a folder to another owner takes privileges. The skip ends only the current
            // row, and comes before the environment is changed.
            if (geteuid() != 0)
                QSKIP("planting another user's folder needs root");
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
    }

    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // Has to run before TMPDIR is restored, since the variable is looked up at the call and not
    // when the context is constructed.
    const QString tempPath = context->TempPath(QString());
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    qunsetenv("XDG_CACHE_HOME");

    // The cache marker is 7 characters long, so mid(7) leaves /velmor/vadirurazeva-tmp to append
    // to the cache path.
    QString wanted = expected.startsWith(QLatin1String("<cache>")) ? cache + expected.mid(7)
                                                                   : temp.filePath(expected);
    QCOMPARE(tempPath, QDir::toNativeSeparators(wanted));
    struct stat st;
    // lstat does not follow links, so a link returned as the folder would fail the directory
    // check; stat would report its target instead.
    QVERIFY(::lstat(QFile::encodeName(tempPath).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, geteuid());
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // Anything written through a planted link would show up here.
    QVERIFY(QDir(elsewhere).isEmpty());
}

void tst_AppMainContext::tempFileName_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("ending");

    QTest::newRow("no dot") << QStringLiteral("pdf") << QStringLiteral(".pdf");
    QTest::newRow("leading dot") << QStringLiteral(".pdf") << QStringLiteral(".pdf");
    QTest::newRow("empty") << QString() << QStringLiteral(".tmp");
    // The suffix already starts with a dot, so none is added and the name ends in that single dot.
    QTest::newRow("just a dot") << QStringLiteral(".") << QStringLiteral(".");
    QTest::newRow("inner dot") << QStringLiteral("tar.gz") << QStringLiteral(".tar.gz");
}

void tst_AppMainContext::tempFileName()
{
    QFETCH(QString, suffix);
    QFETCH(QString, ending);

    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    const QString folder = context->TempPath(QString());
    const QString first = context->TempFileName(suffix, QString());
    const QString second = context->TempFileName(suffix, QStringLiteral("/elsewhere"));

    // The name is 32 lowercase hex digits and then the ending, 36 characters for ".pdf". Escaping
    // makes the dots in the ending match only dots.
    const QRegularExpression name(QStringLiteral("^[0-9a-f]{32}")
                                  + QRegularExpression::escape(ending) + QLatin1Char('$'));
    for (const QString &path : { first, second }) {
        // The second name was requested with /elsewhere, and it too has to lie in the folder
        // TempPath gives.
        QVERIFY2(path.startsWith(folder + QLatin1Char('/')), qPrintable(path));
        const QString fileName = path.mid(folder.size() + 1);
        QVERIFY2(name.match(fileName).hasMatch(), qPrintable(fileName));
        // Only a name is handed out; creating the file is left to the caller.
        QVERIFY(!QFileInfo::exists(path));
    }
    QVERIFY(first != second);
}

void tst_AppMainContext::constructionHandsLoggerItsInputs_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("level");

    // The null array means that no file is written at all, which isNull tells apart from an empty
    // file. The log name and level 3 are then the defaults.
    QTest::newRow("no configuration") << QByteArray() << QStringLiteral("vadirurazeva.log") << 3;
    QTest::newRow("configuration in the user data root")
        << QByteArray("FileName=from-config.log\nLogLevel=DEBUG\n")
        << QStringLiteral("from-config.log") << 4;
}

void tst_AppMainContext::constructionHandsLoggerItsInputs()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, fileName);
    QFETCH(int, level);

    // The cached root lies in the sandbox, so the configuration file is written there and not in
    // the user's real folder.
    const QString configDir = ContextPaths::ConfigDir();
    QFile configFile(configDir + QStringLiteral("/vllog.conf"));
    if (config.isNull()) {
        QVERIFY(!configFile.exists() || configFile.remove());
    } else {
        QVERIFY(QDir().mkpath(configDir));
        QVERIFY(configFile.open(QIODevice::WriteOnly));
        configFile.write(config);
        configFile.close();
    }

    // Clears the calls made by contexts of earlier tests, so that the count of 1 below belongs to
    // this construction alone.
    FakeDararere::Reset();
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // The configuration has been read during construction. Removing it before the checks keeps a
    // failed row from affecting later contexts.
    configFile.remove();

    QCOMPARE(FakeDararere::ConfiguredCalls(), 1);
    const FakeDararere::Record record = FakeDararere::LastRecord();
    // The library receives the path as a char string, so the comparison is made on bytes in the
    // local encoding.
    QCOMPARE(QByteArray::fromStdString(record.filePath),
             (context->TempPath(QString()) + QLatin1Char('/') + fileName).toLocal8Bit());
    QCOMPARE(record.logLevel, level);
    QCOMPARE(context->Logger(), FakeDararere::ConfiguredHandle());
    QVERIFY(FakeDararere::DefaultLoggerNames().empty());
}

void tst_AppMainContext::loggerFallsBackToDefault_data()
{
    QTest::addColumn<bool>("refuseDefault");

    QTest::newRow("default logger made") << false;
    QTest::newRow("both refused") << true;
}

void tst_AppMainContext::loggerFallsBackToDefault()
{
    QFETCH(bool, refuseDefault);

    FakeDararere::Reset();
    // Has to follow Reset, which would otherwise clear the refusals again.
    FakeDararere::SetRefused(true, refuseDefault);
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // The names are copied out before the second Reset erases them. That Reset comes ahead of the
    // checks so that a failure cannot leave loggers refused.
    const std::vector<std::string> defaultNames = FakeDararere::DefaultLoggerNames();
    FakeDararere::Reset();

    QCOMPARE(defaultNames.size(), size_t(1));
    QCOMPARE(QString::fromStdString(defaultNames.front()), QStringLiteral("READER"));
    // The context exists and is the current one even without a logger.
    QCOMPARE(GetMainContext(), context.get());
    // With both loggers refused the context keeps a null handle; otherwise it holds the default
    // one, which has a different address from the configured one.
    QCOMPARE(context->Logger(), refuseDefault ? nullptr : FakeDararere::DefaultHandle());
}

// Supplies a main with a QCoreApplication, which applicationDirPath needs, and requires no
// display. The moc output is included afterwards because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(tst_AppMainContext)
#include "tst_appmaincontext.moc"
