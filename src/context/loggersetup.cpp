#include "loggersetup.h"

#include "dararere.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QMessageLogger>
#include <QSettings>
#include <QVariant>

#include <cstddef>
#include <cstring>

// The logging library is a separate binary built for a 32-bit target; the record must keep the
// exact layout it reads there.
static_assert(
    sizeof(void *) != 4
        || (sizeof(LoggerConfig) == 32 && offsetof(LoggerConfig, reserved) == 0
            && offsetof(LoggerConfig, filePath) == 4 && offsetof(LoggerConfig, reservedText) == 8
            && offsetof(LoggerConfig, appenderType) == 12 && offsetof(LoggerConfig, logLevel) == 16
            && offsetof(LoggerConfig, append) == 20 && offsetof(LoggerConfig, maxSize) == 24
            && offsetof(LoggerConfig, backupCount) == 28),
    "LoggerConfig must have the 32-byte layout the logging library expects");

namespace {

// Exact, case-sensitive names; anything else means INFO.
int LevelFromName(const QByteArray &name)
{
    if (name == "FATAL")
        return DARARERE_FATAL;
    if (name == "ERROR")
        return DARARERE_ERROR;
    if (name == "WARN")
        return DARARERE_WARN;
    if (name == "INFO")
        return DARARERE_INFO;
    if (name == "DEBUG")
        return DARARERE_DEBUG;
    return DARARERE_INFO;
}

// The first characters of the INI value element that starts at `from`, decoded as Qt's reader
// decodes it: blanks before it and after a closing quote are skipped, quotes vanish, an escape
// yields its character or nothing, \x and octal escapes take every digit that follows and keep
// the low 16 bits. Bytes that yield nothing, past the leading blanks, are counted: beyond
// `wasteLimit` of them the start is left undecided, which keeps the whole scan linear.
QString DecodedElementStart(const QByteArray &content, int from, int wanted, int wasteLimit,
                            bool *undecided)
{
    static const char simpleEscapes[] = "abfnrtv\"?'\\";
    static const char simpleValues[] = "\a\b\f\n\r\t\v\"?'\\";
    QString text;
    bool inQuotes = false;
    bool leading = true;
    bool skipBlanks = true;
    int waste = 0;
    int i = from;
    *undecided = false;
    while (i < content.size() && text.size() < wanted) {
        if (waste > wasteLimit) {
            *undecided = true;
            break;
        }
        const char c = content.at(i);
        if (skipBlanks && (c == ' ' || c == '\t')) {
            waste += leading ? 0 : 1;
            ++i;
            continue;
        }
        skipBlanks = false;
        leading = false;
        // A raw line break inside quotes is taken as part of the value: that can only make the
        // guard stricter.
        if (!inQuotes && (c == '\n' || c == '\r' || c == ','))
            break;
        ++i;
        if (c == '"') {
            inQuotes = !inQuotes;
            skipBlanks = !inQuotes;
            ++waste;
            continue;
        }
        if (c != '\\') {
            text.append(QLatin1Char(c));
            continue;
        }
        if (i == content.size())
            break;
        const char escaped = content.at(i++);
        if (const char *simple = escaped ? std::strchr(simpleEscapes, escaped) : nullptr) {
            text.append(QLatin1Char(simpleValues[simple - simpleEscapes]));
            continue;
        }
        const bool hex = escaped == 'x';
        auto digit = [hex](char d) {
            if (d >= '0' && d <= (hex ? '9' : '7'))
                return d - '0';
            if (hex && d >= 'a' && d <= 'f')
                return d - 'a' + 10;
            if (hex && d >= 'A' && d <= 'F')
                return d - 'A' + 10;
            return -1;
        };
        // A line continuation, an unknown escape or "\x" without a digit yields nothing.
        if ((!hex && (escaped < '0' || escaped > '7'))
            || (hex && (i == content.size() || digit(content.at(i)) < 0))) {
            waste += 2;
            continue;
        }
        unsigned value = hex ? 0 : unsigned(escaped - '0');
        for (; i < content.size() && digit(content.at(i)) >= 0; ++i)
            value = ((value << (hex ? 4 : 3)) + unsigned(digit(content.at(i)))) & 0xffff;
        text.append(QChar(ushort(value)));
    }
    return text;
}

} // namespace

// Whether Qt's INI reader could take some value of the file for a serialized one. It turns a
// value, or an element of a comma-separated value, that reads "@Variant(...)" or
// "@DateTime(...)" into data through QDataStream, which trusts the counts in it: a damaged or
// crafted file makes it allocate without bound and ends the process. Every other value, "@@"
// (Qt's escape for a leading "@") and "@home.log" among them, stays text. Each line start, "="
// and "," is taken for the start of an element and decoded there, so the guard may refuse a
// harmless file (an element that opens with those words but does not end in ")", or one that
// reaches its first characters only through hundreds of quotes and empty escapes) but never
// passes one that Qt would deserialize.
bool MayHoldSerializedValue(const QByteArray &content)
{
    const int wasteLimit = 256;
    bool atElementStart = true;
    for (int i = 0; i < content.size(); ++i) {
        if (atElementStart) {
            bool undecided = false;
            const QString start = DecodedElementStart(content, i, 10, wasteLimit, &undecided);
            if (undecided || start.startsWith(QLatin1String("@Variant("))
                || start.startsWith(QLatin1String("@DateTime(")))
                return true;
        }
        const char c = content.at(i);
        atElementStart = c == '\n' || c == '\r' || c == '=' || c == ',';
    }
    return false;
}

void *CreateLogger(const QString &logDir, const QString &logFileName, const QString &configFile)
{
    QString directory = logDir;
    QString filePath = logDir + QLatin1Char('/') + logFileName;
    int logLevel = DARARERE_INFO;
    bool append = true;
    QString appenderType = QStringLiteral("sizerolling");
    int maxSize = 0xA00000;
    int backupCount = 5;

    QFile file(configFile);
    const bool readable = file.exists() && file.open(QIODevice::ReadOnly);
    const bool refused = readable && MayHoldSerializedValue(file.readAll());
    file.close();
    if (refused)
        QMessageLogger(nullptr, 0, nullptr).debug()
            << "CreateLogger"
            << "ignoring a configuration that Qt could read as serialized data:" << configFile;
    if (QFile::exists(configFile) && !refused) {
        // Scoped so the file is closed before the library is called; it is only read.
        const QSettings settings(configFile, QSettings::IniFormat);
        if (settings.contains(QStringLiteral("FilePath")))
            directory = settings.value(QStringLiteral("FilePath"), QVariant()).toString();
        // The directory only counts together with a file name.
        if (settings.contains(QStringLiteral("FileName")))
            filePath = directory + QLatin1Char('/')
                + settings.value(QStringLiteral("FileName"), QVariant()).toString();
        if (settings.contains(QStringLiteral("LogLevel"))) {
            const QByteArray level
                = settings.value(QStringLiteral("LogLevel"), QVariant()).toString().toUtf8();
            if (!level.isEmpty())
                logLevel = LevelFromName(level);
        }
        if (settings.contains(QStringLiteral("Append")))
            append = settings.value(QStringLiteral("Append"), QVariant()).toBool();
        if (settings.contains(QStringLiteral("sizerolling")))
            appenderType = settings.value(QStringLiteral("sizerolling"), QVariant()).toString();
        if (settings.contains(QStringLiteral("MaxSize")))
            maxSize = settings.value(QStringLiteral("MaxSize"), QVariant()).toInt();
        if (settings.contains(QStringLiteral("BackupCount")))
            backupCount = settings.value(QStringLiteral("BackupCount"), QVariant()).toInt();
    }

    // Private NUL-terminated copies that outlive the library call; the library copies what it
    // keeps before returning.
    const QByteArray filePathText = filePath.toLocal8Bit();
    const QByteArray appenderTypeText = appenderType.toUtf8();
    const char reservedText[] = "";

    LoggerConfig config {};
    config.reserved = 0;
    config.filePath = filePathText.constData();
    config.reservedText = reservedText;
    config.appenderType = appenderTypeText.constData();
    config.logLevel = logLevel;
    config.append = append;
    config.maxSize = maxSize;
    config.backupCount = backupCount;

    void *logger = DARarere_CreateLoggerWithLog4cpp(&config);
    if (!logger) {
        QMessageLogger(nullptr, 0, nullptr)
            .debug("Create logger use log4cpp error, will try default logger");
        logger = DARarere_CreateDefaultLogger("READER");
    }
    return logger;
}
