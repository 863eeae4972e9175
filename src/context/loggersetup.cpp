/*
 * Combines built-in defaults with an optional INI file into the LoggerConfig record that the
 * logging library reads, and returns the library's handle as an opaque pointer. The INI file is
 * first examined as raw bytes, and QSettings opens it only if MayHoldSerializedValue raises no
 * objection. Keys found there override the defaults, the strings are encoded to bytes, and the
 * library is called, with its default logger as the second try.
 */
#include "loggersetup.h"

#include "dararere.h"
#include "inisafety.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QMessageLogger>
#include <QSettings>
#include <QVariant>

#include <cstddef>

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

} // namespace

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
    // The check works on raw bytes because QSettings itself decodes serialized forms such as
    // @Variant(...) when it reads values, so it has to run before any QSettings object opens the
    // file.
    const bool refused = readable && MayHoldSerializedValue(file.readAll());
    file.close();
    if (refused)
        QMessageLogger(nullptr, 0, nullptr).debug()
            << "CreateLogger"
            << "ignoring a configuration that Qt could read as serialized data:" << configFile;
    // A missing or unopenable file also leaves refused false, so existence is asked separately.
    if (QFile::exists(configFile) && !refused) {
        // Scoped so the file is closed before the library is called; it is only read.
        const QSettings settings(configFile, QSettings::IniFormat);
        // With logDir "/tmp/a", FilePath=/var/log and FileName=x.log give "/var/log/x.log";
        // FileName alone gives "/tmp/a/x.log", and FilePath alone leaves the default file.
        if (settings.contains(QStringLiteral("FilePath")))
            directory = settings.value(QStringLiteral("FilePath"), QVariant()).toString();
        // The directory only counts together with a file name.
        if (settings.contains(QStringLiteral("FileName")))
            filePath = directory + QLatin1Char('/')
                + settings.value(QStringLiteral("FileName"), QVariant()).toString();
        if (settings.contains(QStringLiteral("LogLevel"))) {
            const QByteArray level
                = settings.value(QStringLiteral("LogLevel"), QVariant()).toString().toUtf8();
            // An empty value keeps the default level, while a name in the wrong case, such as
            // "debug", becomes INFO through LevelFromName.
            if (!level.isEmpty())
                logLevel = LevelFromName(level);
        }
        if (settings.contains(QStringLiteral("Append")))
            append = settings.value(QStringLiteral("Append"), QVariant()).toBool();
        if (settings.contains(QStringLiteral("sizerolling")))
            appenderType = settings.value(QStringLiteral("sizerolling"), QVariant()).toString();
        // toInt gives 0 for text that is not a number, so such a MaxSize or BackupCount reaches
        // the library as 0, not as the default.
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
    // The fallback receives nothing but a name, so the path, level and size settings gathered
    // above are not passed to it.
    if (!logger) {
        QMessageLogger(nullptr, 0, nullptr)
            .debug("Create logger use log4cpp error, will try default logger");
        logger = DARarere_CreateDefaultLogger("READER");
    }
    return logger;
}
