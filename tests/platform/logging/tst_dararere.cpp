/*
 * Exercises a file logger through its three C-style entry points: create from a record, create by
 * name, and write. Before each test function or data row, init() makes a fresh temporary folder. A
 * typical test fills a Config there, creates a logger, writes through the handle and reads the
 * files back at once. A line must therefore be readable in its file as soon as the write call
 * returns, since nothing here flushes or closes a logger.
 */
#include "dararere.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A record that owns its texts, the way a caller fills one.
struct Config
{
    std::string filePath;
    std::string appenderType = "sizerolling";
    int level = DARARERE_INFO;
    bool append = true;
    int maxSize = 1024 * 1024;
    int backupCount = 1;

    // The record points into this object's strings, so it is valid only while the Config lives and
    // its strings are unchanged.
    LoggerConfig record() const
    {
        LoggerConfig config {};
        config.filePath = filePath.c_str();
        config.reservedText = "";
        config.appenderType = appenderType.c_str();
        config.logLevel = level;
        config.append = append;
        config.maxSize = maxSize;
        config.backupCount = backupCount;
        return config;
    }

    // The record itself ends with this call, so a logger that kept its address would break.
    // recordIsCopied() checks that rule directly.
    void *create() const
    {
        const LoggerConfig config = record();
        return DARarere_CreateLoggerWithLog4cpp(&config);
    }
};

// A file that cannot be opened reads as empty, just like an empty one. A check that some text is
// absent therefore proves little unless another check finds text in the same file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> lines(const QString &path)
{
    // Splitting "a\nb\n" gives "a", "b" and an empty piece after the final newline, which is
    // dropped. Empty content gives a single empty piece, so the result is an empty list. A last
    // line without its newline still counts.
    QList<QByteArray> result = readAll(path).split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Indexed by level value, so the order must follow the constants, from FATAL at 0 to DEBUG at 4.
const char *const levelNames[] = { "FATAL", "ERROR", "WARN", "INFO", "DEBUG" };

} // namespace

class tst_Dararere : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void levels_data();
    void levels();
    void lineFormat();
    void textIsNotAFormat();
    void eachCallGivesItsOwnLogger();
    void recordIsCopied();
    void appendFlag_data();
    void appendFlag();
    void createsMissingFolders();
    void rollsIntoBackups();
    void backupCountIsBounded_data();
    void backupCountIsBounded();
    void refused_data();
    void refused();
    void defaultLogger();
    void defaultLoggerRefusesBadNames_data();
    void defaultLoggerRefusesBadNames();
    void nullHandleOrTextIgnored();
    void concurrentWritesKeepLinesWhole();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Replaced before each data row. The new folder is made before the old one is deleted, so two
    // rows in succession never get the same path.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Dararere::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_Dararere::levels_data()
{
    QTest::addColumn<int>("loggerLevel");
    for (int level = DARARERE_FATAL; level <= DARARERE_DEBUG; ++level)
        QTest::newRow(levelNames[level]) << level;
}

void tst_Dararere::levels()
{
    QFETCH(int, loggerLevel);

    Config config;
    config.filePath = QFile::encodeName(path("levels.log")).toStdString();
    config.level = loggerLevel;
    void *logger = config.create();
    QVERIFY(logger);

    // A lower number is more severe, and a logger writes the levels up to its own. At WARN, which
    // is 2, the lines for 0, 1 and 2 are written, giving loggerLevel + 1 lines.
    for (int level = DARARERE_FATAL; level <= DARARERE_DEBUG; ++level)
        DARarere_Write(logger, level, QByteArray("line at ").append(levelNames[level]).constData());
    // Not a level at all: ignored whatever the logger's level.
    DARarere_Write(logger, -1, "negative level");
    DARarere_Write(logger, 5, "level five");

    const QList<QByteArray> written = lines(path("levels.log"));
    // The exact count also covers the two calls with invalid levels. A bare "level <= loggerLevel"
    // test would let -1 through and add a line to every row.
    QCOMPARE(written.size(), loggerLevel + 1);
    for (int level = DARARERE_FATAL; level <= loggerLevel; ++level) {
        const QByteArray ending
            = QByteArray(" [") + levelNames[level] + "] line at " + levelNames[level];
        QVERIFY2(written.at(level).endsWith(ending), written.at(level).constData());
    }
}

void tst_Dararere::lineFormat()
{
    Config config;
    config.filePath = QFile::encodeName(path("format.log")).toStdString();
    void *logger = config.create();
    QVERIFY(logger);
    // The two bytes c3 a9 are é in UTF-8 and must reach the file unchanged. The space after them
    // also ends the hex escape.
    DARarere_Write(logger, DARARERE_WARN, "caf\xc3\xa9 ready");

    const QList<QByteArray> written = lines(path("format.log"));
    QCOMPARE(written.size(), 1);
    // Expects date, time, a comma with milliseconds, the level in brackets, then the text. Both
    // ends are anchored, so extra output fails. The line is decoded from UTF-8 first, because the
    // pattern holds é as one character.
    const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} \\[WARN\\] caf\u00e9 ready$"));
    QVERIFY2(line.match(QString::fromUtf8(written.front())).hasMatch(),
             written.front().constData());
}

void tst_Dararere::textIsNotAFormat()
{
    Config config;
    config.filePath = QFile::encodeName(path("percent.log")).toStdString();
    void *logger = config.create();
    QVERIFY(logger);
    // Used as a printf format, this text would fetch arguments that were never passed, and %n
    // would even write through one. The specifiers must come out literally.
    DARarere_Write(logger, DARARERE_INFO, "100% done %s %d %n");

    const QList<QByteArray> written = lines(path("percent.log"));
    QCOMPARE(written.size(), 1);
    QVERIFY2(written.front().endsWith("[INFO] 100% done %s %d %n"), written.front().constData());
}

void tst_Dararere::eachCallGivesItsOwnLogger()
{
    Config first;
    first.filePath = QFile::encodeName(path("first.log")).toStdString();
    Config second = first;
    second.filePath = QFile::encodeName(path("second.log")).toStdString();
    second.level = DARARERE_ERROR;

    void *a = first.create();
    void *b = second.create();
    // The same record again, even for the same file, must give a new handle. Loggers made by name
    // behave differently: there the same name returns the same handle.
    void *c = first.create();
    QVERIFY(a && b && c);
    QVERIFY(a != b && a != c && b != c);

    DARarere_Write(a, DARARERE_INFO, "to first");
    DARarere_Write(b, DARARERE_INFO, "filtered by second");
    DARarere_Write(b, DARARERE_ERROR, "to second");

    const QByteArray firstContent = readAll(path("first.log"));
    const QByteArray secondContent = readAll(path("second.log"));
    QVERIFY(firstContent.contains("to first"));
    // Both messages sent to the second logger contain the word "second", so this one check catches
    // either of them landing in the wrong file.
    QVERIFY(!firstContent.contains("second"));
    QVERIFY(secondContent.contains("to second"));
    QVERIFY(!secondContent.contains("filtered"));
    QVERIFY(!secondContent.contains("to first"));
}

void tst_Dararere::recordIsCopied()
{
    const QByteArray filePath = QFile::encodeName(path("copied.log"));
    // The extra byte copies the terminating null, which the record's C strings need.
    std::vector<char> pathText(filePath.constData(), filePath.constData() + filePath.size() + 1);
    std::vector<char> appenderText { 's', 'i', 'z', 'e', 'r', 'o', 'l', 'l', 'i', 'n', 'g', '\0' };
    auto config = std::make_unique<LoggerConfig>();
    config->filePath = pathText.data();
    config->reservedText = "";
    config->appenderType = appenderText.data();
    config->logLevel = DARARERE_INFO;
    config->append = true;
    config->maxSize = 4096;
    config->backupCount = 1;

    void *logger = DARarere_CreateLoggerWithLog4cpp(config.get());
    QVERIFY(logger);
    // The caller's record and texts are gone after the call.
    std::memset(pathText.data(), 'x', pathText.size() - 1);
    // Filling the record with 0xff ruins its pointers and numbers before the memory is released. A
    // logger that still looked at it would then fail rather than happen to find the old values.
    std::memset(config.get(), 0xff, sizeof(LoggerConfig));
    config.reset();
    pathText.clear();
    // clear() alone keeps the buffer allocated, so this also asks the vector to give the memory
    // back.
    pathText.shrink_to_fit();

    DARarere_Write(logger, DARARERE_INFO, "after the record went away");
    QVERIFY(readAll(path("copied.log")).contains("after the record went away"));
}

void tst_Dararere::appendFlag_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("append") << true;
    QTest::newRow("truncate") << false;
}

void tst_Dararere::appendFlag()
{
    QFETCH(bool, append);

    QFile existing(path("existing.log"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // The newline makes this a complete line, so appending gives two lines and truncating leaves
    // one. Closing the file flushes it before the logger opens the same path.
    existing.write("earlier run\n");
    existing.close();

    Config config;
    config.filePath = QFile::encodeName(existing.fileName()).toStdString();
    config.append = append;
    void *logger = config.create();
    QVERIFY(logger);
    DARarere_Write(logger, DARARERE_INFO, "this run");

    const QList<QByteArray> written = lines(existing.fileName());
    QCOMPARE(written.size(), append ? 2 : 1);
    QCOMPARE(written.front() == "earlier run", append);
    QVERIFY(written.back().endsWith("this run"));
}

void tst_Dararere::createsMissingFolders()
{
    const QString file = path("a/b/c/deep.log");
    Config config;
    config.filePath = QFile::encodeName(file).toStdString();
    void *logger = config.create();
    QVERIFY(logger);
    DARarere_Write(logger, DARARERE_INFO, "deep");
    QVERIFY(readAll(file).contains("deep"));
}

void tst_Dararere::rollsIntoBackups()
{
    Config config;
    config.filePath = QFile::encodeName(path("rolling/app.log")).toStdString();
    config.maxSize = 512;
    config.backupCount = 2;
    void *logger = config.create();
    QVERIFY(logger);

    // About 60 bytes a line: 200 lines fill the file and both backups many times over.
    const int lineCount = 200;
    for (int i = 0; i < lineCount; ++i)
        DARarere_Write(logger, DARARERE_INFO,
                       QByteArray("rolling line ").append(QByteArray::number(i)));

    // The exact list also proves that no third backup is left behind.
    const QStringList files = QDir(path("rolling")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files,
             QStringList({ QStringLiteral("app.log"), QStringLiteral("app.log.1"),
                           QStringLiteral("app.log.2") }));
    const QByteArray lastLine = "rolling line " + QByteArray::number(lineCount - 1);
    QVERIFY(lines(path("rolling/app.log")).back().endsWith(lastLine));
    for (const QString &file : files) {
        // A file rolls once it has reached the size, so none holds much more than that.
        QVERIFY2(QFileInfo(path("rolling/" + file)).size() < 512 + 100, qPrintable(file));
        QVERIFY(!lines(path("rolling/" + file)).isEmpty());
    }
    // The backups hold the lines just before the current file's, newest in .1.
    const QByteArray newestBackupLast = lines(path("rolling/app.log.1")).back();
    const QByteArray oldestBackupLast = lines(path("rolling/app.log.2")).back();
    const QByteArray currentFirst = lines(path("rolling/app.log")).front();
    auto number
        = [](const QByteArray &line) { return line.mid(line.lastIndexOf(' ') + 1).toInt(); };
    // Consecutive numbers across the file borders show that rolling loses and repeats nothing.
    // With these sizes app.log.2 ends at 187, app.log.1 runs from 188 to 198, and app.log starts
    // at 199.
    QCOMPARE(number(newestBackupLast) + 1, number(currentFirst));
    QCOMPARE(number(oldestBackupLast) + 1, number(lines(path("rolling/app.log.1")).front()));
}

void tst_Dararere::backupCountIsBounded_data()
{
    QTest::addColumn<int>("backupCount");
    QTest::addColumn<QString>("firstBackup");
    QTest::addColumn<bool>("atBound");

    // The index is zero-padded to the width of the number of backups kept.
    QTest::newRow("2") << 2 << QStringLiteral("app.log.1") << false;
    QTest::newRow("12") << 12 << QStringLiteral("app.log.01") << false;
    QTest::newRow("1000") << 1000 << QStringLiteral("app.log.0001") << true;
    QTest::newRow("1001") << 1001 << QStringLiteral("app.log.0001") << true;
    // A count above 1000 is cut to 1000, so the index stays four digits wide instead of growing to
    // the ten digits of this value.
    QTest::newRow("largest int") << std::numeric_limits<int>::max()
                                 << QStringLiteral("app.log.0001") << true;
}

void tst_Dararere::backupCountIsBounded()
{
    QFETCH(int, backupCount);
    QFETCH(QString, firstBackup);
    QFETCH(bool, atBound);

    QVERIFY(QDir().mkpath(path("bound")));
    // Each seeded file contains its own name, so its content still tells where it came from after
    // a rename.
    for (const char *name : { "app.log.0999", "app.log.1000" }) {
        QFile seeded(path(QStringLiteral("bound/") + QLatin1String(name)));
        QVERIFY(seeded.open(QIODevice::WriteOnly));
        seeded.write(QByteArray(name) + '\n');
    }
    Config config;
    config.filePath = QFile::encodeName(path("bound/app.log")).toStdString();
    // The first line takes 42 bytes and stays below 80. The second adds 43, making 85, and causes
    // the only roll.
    config.maxSize = 80;
    config.backupCount = backupCount;
    void *logger = config.create();
    QVERIFY(logger);

    // About 42 bytes a line: the second line rolls the file over once, the third starts anew.
    for (const char *line : { "first line", "second line", "third line" })
        DARarere_Write(logger, DARARERE_INFO, line);

    QStringList expected { QStringLiteral("app.log"), firstBackup, QStringLiteral("app.log.0999"),
                           QStringLiteral("app.log.1000") };
    if (atBound)
        expected.removeAt(2); // .0999 moved up to .1000, the oldest was dropped
    // The order depends on the row: app.log.1 sorts after app.log.0999, while app.log.01 sorts
    // before it.
    expected.sort();
    QCOMPARE(QDir(path("bound")).entryList(QDir::Files, QDir::Name), expected);
    QCOMPARE(lines(path("bound/") + firstBackup).size(), 2);
    QVERIFY(lines(path("bound/app.log")).front().endsWith("third line"));
    QCOMPARE(readAll(path("bound/app.log.1000")),
             QByteArray(atBound ? "app.log.0999\n" : "app.log.1000\n"));
}

void tst_Dararere::refused_data()
{
    // The data function runs before init() has made the row's folder, so the real path can only be
    // filled in by refused().
    QTest::addColumn<QString>("filePath"); // "$DIR" stands for the test's folder
    QTest::addColumn<QString>("appenderType");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("backupCount");

    // Each row spoils one setting and keeps the others valid, so a refusal can only come from that
    // setting. Level 3 is INFO.
    const QString file = QStringLiteral("$DIR/refused.log");
    const QString rolling = QStringLiteral("sizerolling");
    QTest::newRow("unknown appender type")
        << file << QStringLiteral("dailyrolling") << 3 << 4096 << 1;
    QTest::newRow("appender type in other case")
        << file << QStringLiteral("SizeRolling") << 3 << 4096 << 1;
    QTest::newRow("empty appender type") << file << QString() << 3 << 4096 << 1;
    QTest::newRow("empty file path") << QString() << rolling << 3 << 4096 << 1;
    QTest::newRow("file path is a folder") << QStringLiteral("$DIR") << rolling << 3 << 4096 << 1;
    QTest::newRow("folder is a regular file")
        << QStringLiteral("$DIR/plainfile/refused.log") << rolling << 3 << 4096 << 1;
    QTest::newRow("level below FATAL") << file << rolling << -1 << 4096 << 1;
    QTest::newRow("level above DEBUG") << file << rolling << 5 << 4096 << 1;
    QTest::newRow("zero size") << file << rolling << 3 << 0 << 1;
    QTest::newRow("negative size") << file << rolling << 3 << -1 << 1;
    QTest::newRow("negative backup count") << file << rolling << 3 << 4096 << -1;
}

void tst_Dararere::refused()
{
    QFETCH(QString, filePath);
    QFETCH(QString, appenderType);
    QFETCH(int, level);
    QFETCH(int, maxSize);
    QFETCH(int, backupCount);

    // Made for every row, though only the "folder is a regular file" row needs it: no folder can
    // be created beneath a plain file.
    QFile plainFile(path("plainfile"));
    QVERIFY(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();

    Config config;
    config.filePath
        = QFile::encodeName(filePath.replace(QStringLiteral("$DIR"), m_dir->path())).toStdString();
    config.appenderType = appenderType.toStdString();
    config.level = level;
    config.maxSize = maxSize;
    config.backupCount = backupCount;
    QCOMPARE(config.create(), nullptr);
}

void tst_Dararere::defaultLogger()
{
    // The default logger's folder follows TMPDIR at the time of the call.
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    void *reader = DARarere_CreateDefaultLogger("READER");
    void *readerAgain = DARarere_CreateDefaultLogger("READER");
    void *other = DARarere_CreateDefaultLogger("OTHER");
    // Restored before the first check, because a failing QVERIFY returns from the function at once
    // and would leave the variable changed for later tests.
    qputenv("TMPDIR", previousTmp);

    QVERIFY(reader && other);
    // One logger per name, so two handles never roll the same file.
    QCOMPARE(readerAgain, reader);
    QVERIFY(other != reader);

    DARarere_Write(reader, DARARERE_INFO, "to the reader log");
    // Together with the line above, this pins the default level to INFO: INFO is written and DEBUG
    // is not.
    DARarere_Write(reader, DARARERE_DEBUG, "below the default level");
    DARarere_Write(other, DARARERE_ERROR, "to the other log");
    const QString folder = path("tmp/velmor/vadirurazeva");
    const QByteArray readerLog = readAll(folder + QStringLiteral("/READER.log"));
    QVERIFY2(readerLog.contains("[INFO] to the reader log\n"), readerLog.constData());
    QVERIFY(!readerLog.contains("below the default level"));
    QVERIFY(!readerLog.contains("other"));
    QVERIFY(readAll(folder + QStringLiteral("/OTHER.log")).contains("[ERROR] to the other log\n"));
}

void tst_Dararere::defaultLoggerRefusesBadNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("null") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    // The name becomes the log's file name, so a separator in it could lead out of the log folder.
    QTest::newRow("slash") << QByteArray("../READER");
    QTest::newRow("backslash") << QByteArray("a\\b");
}

void tst_Dararere::defaultLoggerRefusesBadNames()
{
    QFETCH(QByteArray, name);
    // constData() of a null QByteArray returns a pointer to an empty string, so the null case must
    // be passed explicitly to differ from the empty one.
    QCOMPARE(DARarere_CreateDefaultLogger(name.isNull() ? nullptr : name.constData()), nullptr);
}

void tst_Dararere::nullHandleOrTextIgnored()
{
    Config config;
    config.filePath = QFile::encodeName(path("null.log")).toStdString();
    void *logger = config.create();
    QVERIFY(logger);

    // FATAL passes every logger level, so a missing line can only be due to the null argument.
    DARarere_Write(nullptr, DARARERE_FATAL, "nowhere");
    DARarere_Write(logger, DARARERE_FATAL, nullptr);
    DARarere_Write(logger, DARARERE_FATAL, "only line");
    QCOMPARE(lines(path("null.log")).size(), 1);
}

void tst_Dararere::concurrentWritesKeepLinesWhole()
{
    Config config;
    config.filePath = QFile::encodeName(path("threads.log")).toStdString();
    // Large enough that nothing rolls. The 16000 lines take about 1.4 MB, more than Config's
    // default of 1 MiB, and lines in a backup would be missing from the count below.
    config.maxSize = 64 * 1024 * 1024;
    void *logger = config.create();
    QVERIFY(logger);

    constexpr int threadCount = 8;
    constexpr int linesPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([logger, t] {
            for (int i = 0; i < linesPerThread; ++i) {
                const std::string text = "thread " + std::to_string(t) + " line "
                    + std::to_string(i) + " " + std::string(40, 'a' + t);
                DARarere_Write(logger, DARARERE_INFO, text.c_str());
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    const QList<QByteArray> written = lines(path("threads.log"));
    QCOMPARE(written.size(), threadCount * linesPerThread);
    // One letter and 39 repeats of it match the 40 filler characters. Each thread has its own
    // letter, so a line mixed from two threads fails here or in the letter check below.
    const QRegularExpression line(
        QStringLiteral("^\\S+ \\S+ \\[INFO\\] thread (\\d) line (\\d+) ([a-h])\\3{39}$"));
    QSet<QString> seen;
    for (const QByteArray &text : written) {
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
        QVERIFY2(match.hasMatch(), text.constData());
        QCOMPARE(match.captured(3).at(0).unicode(), ushort('a' + match.captured(1).toInt()));
        seen.insert(match.captured(1) + QLatin1Char(':') + match.captured(2));
    }
    // The line count alone could hide one lost line behind one duplicate. The set of thread and
    // line pairs reveals that.
    QCOMPARE(seen.size(), threadCount * linesPerThread);
}

QTEST_GUILESS_MAIN(tst_Dararere)
#include "tst_dararere.moc"
