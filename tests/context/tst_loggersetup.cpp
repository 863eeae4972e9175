/*
 * Checks how CreateLogger turns a configuration file into the arguments of the logging library,
 * using a fake library that records the call it gets. init clears the fake's record and routes Qt
 * messages into g_messages, and cleanup puts the previous handler back, so each data row starts
 * from nothing. A test typically writes a small file, calls CreateLogger once and compares the
 * returned handle, the recorded values and the captured messages. The last test has the fake
 * refuse loggers, to follow the fallback to the default one.
 */
#include "fakedararere.h"
#include "loggersetup.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Message
{
    QtMsgType type;
    QString text;
    // True when the message carried a file, line or function; the context itself is not kept,
    // since its pointers belong to the message call.
    bool hasContext;
};

// Global because a Qt message handler is a plain function with no access to the test object.
QList<Message> g_messages;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages.append({ type, text, context.file || context.line || context.function });
}

QStringList defaultLoggerNames()
{
    QStringList names;
    for (const std::string &name : FakeDararere::DefaultLoggerNames())
        names.append(QString::fromStdString(name));
    return names;
}

} // namespace

class tst_LoggerSetup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void record_data();
    void record();
    void encodings();
    void serializedValues_data();
    void serializedValues();
    void refusedLoggerFallsBackToReader_data();
    void refusedLoggerFallsBackToReader();

private:
    // Returns an empty string when the file cannot be opened or fully written; callers check for
    // that before using the path.
    QString writeConfig(const QByteArray &content);

    QTemporaryDir m_dir;
    QtMessageHandler m_previousHandler = nullptr;
    int m_configCount = 0;
};

void tst_LoggerSetup::init()
{
    QVERIFY(m_dir.isValid());
    FakeDararere::Reset();
    g_messages.clear();
    m_previousHandler = qInstallMessageHandler(captureMessage);
}

void tst_LoggerSetup::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
}

QString tst_LoggerSetup::writeConfig(const QByteArray &content)
{
    // A new name each time: QSettings caches INI files per path and may miss a rewrite of the
    // same size within the same second.
    const QString path = m_dir.filePath(QStringLiteral("vllog-%1.conf").arg(++m_configCount));
    // The file is local, so it is closed and flushed on return, before CreateLogger reads it by
    // the path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

void tst_LoggerSetup::record_data()
{
    QTest::addColumn<QByteArray>("config"); // null: no configuration file at all
    QTest::addColumn<QString>("filePath"); // "$LOGDIR" stands for the log folder given
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("append");
    QTest::addColumn<QString>("appender");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("backupCount");

    const QString defaultPath = QStringLiteral("$LOGDIR/vadirurazeva.log");
    const QString rolling = QStringLiteral("sizerolling");
    // Starts a row with its configuration text and returns it, so the caller streams the other six
    // columns in the order declared above.
    auto row = [](const char *name, const QByteArray &config) -> QTestData & {
        return QTest::newRow(name) << config;
    };

    // The defaults expected whenever a key is absent: level 3, append on, a size of 10485760,
    // which is 10 * 1024 * 1024, and 5 backups. The null array here means no file, the empty one
    // below a file of zero length.
    row("no file", QByteArray()) << defaultPath << 3 << 1 << rolling << 10485760 << 5;
    row("empty file", QByteArray("")) << defaultPath << 3 << 1 << rolling << 10485760 << 5;
    row("unknown keys", "Level=DEBUG\nSize=10\n")
        << defaultPath << 3 << 1 << rolling << 10485760 << 5;
    // Inside a group the key is Logging/FileName to QSettings, so a lookup at the top level does
    // not find it and the defaults stay.
    row("keys in a group", "[Logging]\nFileName=other.log\nLogLevel=DEBUG\n")
        << defaultPath << 3 << 1 << rolling << 10485760 << 5;
    row("General section is the top level", "[General]\nFileName=other.log\n")
        << QStringLiteral("$LOGDIR/other.log") << 3 << 1 << rolling << 10485760 << 5;

    row("FileName only", "FileName=other.log\n")
        << QStringLiteral("$LOGDIR/other.log") << 3 << 1 << rolling << 10485760 << 5;
    row("FilePath and FileName", "FilePath=/var/log/viewer\nFileName=other.log\n")
        << QStringLiteral("/var/log/viewer/other.log") << 3 << 1 << rolling << 10485760 << 5;
    row("FileName before FilePath", "FileName=other.log\nFilePath=/var/log/viewer\n")
        << QStringLiteral("/var/log/viewer/other.log") << 3 << 1 << rolling << 10485760 << 5;
    // A folder without a file name changes nothing: the path stays the log folder with the default
    // name, not /var/log/viewer/vadirurazeva.log.
    row("FilePath only", "FilePath=/var/log/viewer\n")
        << defaultPath << 3 << 1 << rolling << 10485760 << 5;

    // Levels count from 0 for FATAL to 4 for DEBUG. Names match in upper case only, so debug gives
    // the default 3 and not 4, and Warn gives 3 and not 2.
    const struct
    {
        const char *name;
        const char *config;
        int level;
    } levels[] = {
        { "level FATAL", "LogLevel=FATAL\n", 0 }, { "level ERROR", "LogLevel=ERROR\n", 1 },
        { "level WARN", "LogLevel=WARN\n", 2 },   { "level INFO", "LogLevel=INFO\n", 3 },
        { "level DEBUG", "LogLevel=DEBUG\n", 4 }, { "level debug", "LogLevel=debug\n", 3 },
        { "level Warn", "LogLevel=Warn\n", 3 },   { "level TRACE", "LogLevel=TRACE\n", 3 },
        { "level empty", "LogLevel=\n", 3 },
    };
    for (const auto &level : levels)
        row(level.name, level.config)
            << defaultPath << level.level << 1 << rolling << 10485760 << 5;

    // Of these values, just the empty one, 0 and false in either letter case turn appending off,
    // as when Qt converts a string to bool; the word no therefore still means 1.
    const struct
    {
        const char *name;
        const char *config;
        int append;
    } appends[] = {
        { "append false", "Append=false\n", 0 }, { "append FALSE", "Append=FALSE\n", 0 },
        { "append 0", "Append=0\n", 0 },         { "append empty", "Append=\n", 0 },
        { "append no", "Append=no\n", 1 },       { "append yes", "Append=yes\n", 1 },
        { "append true", "Append=true\n", 1 },   { "append other", "Append=later\n", 1 },
    };
    for (const auto &append : appends)
        row(append.name, append.config)
            << defaultPath << 3 << append.append << rolling << 10485760 << 5;

    // The value of the key sizerolling is the appender type itself, so this row replaces the word
    // sizerolling by daily.
    row("appender type", "sizerolling=daily\n")
        << defaultPath << 3 << 1 << QStringLiteral("daily") << 10485760 << 5;
    row("sizes", "MaxSize=2048\nBackupCount=2\n") << defaultPath << 3 << 1 << rolling << 2048 << 2;
    // A key that is present but not a number gives 0; the defaults of 10485760 and 5 apply just to
    // absent keys.
    row("sizes not numbers", "MaxSize=big\nBackupCount=many\n")
        << defaultPath << 3 << 1 << rolling << 0 << 0;
    row("negative size passed on", "MaxSize=-1\n") << defaultPath << 3 << 1 << rolling << -1 << 5;
    // Each value here differs from its default, so an argument that is dropped or swapped with
    // another shows.
    row("everything",
        "FilePath=/srv/logs\nFileName=r.log\nLogLevel=ERROR\nAppend=false\n"
        "sizerolling=other\nMaxSize=100\nBackupCount=9\n")
        << QStringLiteral("/srv/logs/r.log") << 1 << 0 << QStringLiteral("other") << 100 << 9;
}

void tst_LoggerSetup::record()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, filePath);
    QFETCH(int, level);
    QFETCH(int, append);
    QFETCH(QString, appender);
    QFETCH(int, maxSize);
    QFETCH(int, backupCount);

    const QString logDir = m_dir.filePath(QStringLiteral("logs"));
    QString configFile = m_dir.filePath(QStringLiteral("absent.conf"));
    // isNull, not isEmpty: the empty file row has a non-null array and must go through
    // writeConfig.
    if (!config.isNull()) {
        configFile = writeConfig(config);
        QVERIFY(!configFile.isEmpty());
    }

    void *logger = CreateLogger(logDir, QStringLiteral("vadirurazeva.log"), configFile);

    QCOMPARE(logger, FakeDararere::ConfiguredHandle());
    QCOMPARE(FakeDararere::ConfiguredCalls(), 1);
    QVERIFY(defaultLoggerNames().isEmpty());
    QCOMPARE(g_messages.size(), 0);

    const FakeDararere::Record record = FakeDararere::LastRecord();
    QCOMPARE(record.reserved, 0);
    QCOMPARE(QString::fromStdString(record.filePath),
             QString(filePath).replace(QStringLiteral("$LOGDIR"), logDir));
    QVERIFY(!record.reservedTextIsNull);
    QCOMPARE(QString::fromStdString(record.reservedText), QString());
    QCOMPARE(QString::fromStdString(record.appenderType), appender);
    QCOMPARE(record.logLevel, level);
    QCOMPARE(record.appendByte, append);
    QCOMPARE(record.maxSize, maxSize);
    QCOMPARE(record.backupCount, backupCount);

    // The configuration is only read.
    if (!config.isNull()) {
        QFile file(configFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares bytes, since a QSettings object that was changed writes itself back when it is
        // destroyed.
        QCOMPARE(file.readAll(), config);
    }
}

void tst_LoggerSetup::encodings()
{
    // The file path reaches the library in the local 8-bit encoding, the appender type in UTF-8.
    const QString logDir = m_dir.filePath(QStringLiteral("журнал"));
    const QString appender = QStringLiteral("rolling-\u00e4\u6587");
    const QString configFile = m_dir.filePath(QStringLiteral("encodings.conf"));
    {
        // The block ends the life of this object, which writes the file out before CreateLogger
        // opens it.
        QSettings settings(configFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("sizerolling"), appender);
    }

    CreateLogger(logDir, QStringLiteral("\u00e9v\u00e9nements.log"), configFile);

    const FakeDararere::Record record = FakeDararere::LastRecord();
    QCOMPARE(QByteArray::fromStdString(record.filePath),
             (logDir + QStringLiteral("/\u00e9v\u00e9nements.log")).toLocal8Bit());
    QCOMPARE(QByteArray::fromStdString(record.appenderType), appender.toUtf8());
}

void tst_LoggerSetup::serializedValues_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("acceptedFileName"); // empty: the file is refused

    // Qt's reader would turn these into data through QDataStream, which trusts their counts.
    QTest::newRow("variant") << QByteArray("LogLevel=@Variant(\\0\\0\\0\\x7f)\n") << QString();
    QTest::newRow("date time in quotes")
        << QByteArray("FileName=\"@DateTime(\\0\\0)\"\n") << QString();
    // QSettings splits an unquoted value at commas into a list, and the second element begins with
    // the marker.
    QTest::newRow("variant after a comma")
        << QByteArray("FileName=a.log, @Variant(\\0)\n") << QString();
    // Blanks outside quotes, empty quotes and an unknown escape add no text, so the value still
    // begins with @Variant.
    QTest::newRow("variant after blanks and empty quotes")
        << QByteArray("FileName= \"\" \\q@Variant(\\0)\n") << QString();
    // Hex 40 is 64, the code of the at sign, so the escape spells the marker once it is undone.
    QTest::newRow("at sign through a hex escape")
        << QByteArray("FileName=\\x40Variant()\n") << QString();
    // The escape takes in all hex digits up to the V, giving 0x10040; cut to the 16 bits of a
    // QChar that is 0x40, again the at sign.
    QTest::newRow("at sign through a long hex escape")
        << QByteArray("FileName=\\x10040Variant()\n") << QString();
    QTest::newRow("at sign through an octal escape")
        << QByteArray("FileName=\\100Variant()\n") << QString();
    // Octal 126 is 64 + 16 + 6 = 86, the letter V.
    QTest::newRow("letter through an octal escape")
        << QByteArray("FileName=@\\126ariant(\\0)\n") << QString();
    QTest::newRow("list with a huge count")
        << QByteArray("LogLevel=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n") << QString();
    // Every other value is text to Qt, a leading at sign included.
    QTest::newRow("at sign inside a value")
        << QByteArray("FileName=user@host.log\n") << QStringLiteral("user@host.log");
    QTest::newRow("leading at sign")
        << QByteArray("FileName=@home.log\n") << QStringLiteral("@home.log");
    QTest::newRow("Qt's escape for a leading at sign")
        << QByteArray("FileName=@@home.log\n") << QStringLiteral("@home.log");
    QTest::newRow("at sign in quotes")
        << QByteArray("FileName=\"@work (old).log\"\n") << QStringLiteral("@work (old).log");
    // The ByteArray form just wraps raw characters and needs no QDataStream, so it is accepted.
    QTest::newRow("byte array") << QByteArray("FileName=@ByteArray(bytes.log)\n")
                                << QStringLiteral("bytes.log");
    // Quotes keep the blank, so the text begins with a blank and not with the marker.
    QTest::newRow("variant quoted after a blank")
        << QByteArray("FileName=\" @Variant(x).log\"\n") << QStringLiteral(" @Variant(x).log");
}

void tst_LoggerSetup::serializedValues()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, acceptedFileName);

    const QString configFile = writeConfig(config);
    QVERIFY(!configFile.isEmpty());
    void *logger = CreateLogger(m_dir.path(), QStringLiteral("vadirurazeva.log"), configFile);

    // A refused file leaves every default in place and says why; nothing else changes.
    QCOMPARE(logger, FakeDararere::ConfiguredHandle());
    QCOMPARE(FakeDararere::ConfiguredCalls(), 1);
    const FakeDararere::Record record = FakeDararere::LastRecord();
    if (acceptedFileName.isEmpty()) {
        QCOMPARE(QString::fromStdString(record.filePath),
                 m_dir.filePath(QStringLiteral("vadirurazeva.log")));
        QCOMPARE(record.logLevel, 3);
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.front().type, QtDebugMsg);
        QVERIFY2(g_messages.front().text.contains(QStringLiteral("serialized data")),
                 qPrintable(g_messages.front().text));
        QVERIFY(g_messages.front().text.contains(configFile));
    } else {
        QCOMPARE(QString::fromStdString(record.filePath), m_dir.filePath(acceptedFileName));
        QCOMPARE(g_messages.size(), 0);
    }
    QFile file(configFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), config);
}

void tst_LoggerSetup::refusedLoggerFallsBackToReader_data()
{
    QTest::addColumn<bool>("refuseDefault");

    QTest::newRow("default logger made") << false;
    QTest::newRow("default logger refused too") << true;
}

void tst_LoggerSetup::refusedLoggerFallsBackToReader()
{
    QFETCH(bool, refuseDefault);

    // The first flag refuses the configured logger, the second the default one as well.
    FakeDararere::SetRefused(true, refuseDefault);
    void *logger = CreateLogger(m_dir.path(), QStringLiteral("vadirurazeva.log"),
                                m_dir.filePath(QStringLiteral("absent.conf")));

    // With both refused the caller gets a null handle.
    QCOMPARE(logger, refuseDefault ? nullptr : FakeDararere::DefaultHandle());
    QCOMPARE(FakeDararere::ConfiguredCalls(), 1);
    QCOMPARE(defaultLoggerNames(), QStringList({ QStringLiteral("READER") }));
    // One message in either row: a refused default logger adds none of its own.
    QCOMPARE(g_messages.size(), 1);
    QCOMPARE(g_messages.front().type, QtDebugMsg);
    QCOMPARE(g_messages.front().text,
             QStringLiteral("Create logger use log4cpp error, will try default logger"));
    QVERIFY(!g_messages.front().hasContext);
}

QTEST_GUILESS_MAIN(tst_LoggerSetup)
#include "tst_loggersetup.moc"
