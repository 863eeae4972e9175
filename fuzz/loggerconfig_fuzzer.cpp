// Arbitrary text as the logging configuration file handed to CreateLogger. The logging library
// is the recording stand-in beside this file, which checks the record the launcher fills.
// CreateLogger refuses files that Qt's INI reader could decode as serialized data; for every file
// it accepts, the reader must find nothing but what it builds without QDataStream: texts, and
// the plain forms "@ByteArray(...)", "@Rect(...)", "@Size(...)", "@Point(...)" and "@Invalid()".

#include "loggersetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *folder = nullptr;
int counter = 0;
bool refused = false;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("as serialized data")))
        refused = true;
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// What the INI reader builds without QDataStream; a list whose elements are not all texts
// comes back as a list of variants.
bool IsPlain(const QVariant &value)
{
    static const QList<QVariant::Type> plainTypes {
        QVariant::String, QVariant::StringList, QVariant::ByteArray, QVariant::Rect,
        QVariant::Size,   QVariant::Point,      QVariant::Invalid,
    };
    if (value.type() != QVariant::List)
        return plainTypes.contains(value.type());
    const QVariantList elements = value.toList();
    for (const QVariant &element : elements) {
        if (element.type() == QVariant::List || !IsPlain(element))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    folder = new QTemporaryDir;
    if (!folder->isValid())
        std::abort();
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name every time: QSettings keeps parsed files in a cache keyed by name and checks
    // them for changes only as finely as the file system's time stamps.
    const QString configFile = folder->path() + QStringLiteral("/vllog-%1.conf").arg(counter++);
    {
        QFile file(configFile);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    refused = false;
    void *logger = CreateLogger(folder->path(), QStringLiteral("fuzz.log"), configFile);
    if (!logger)
        std::abort(); // the stand-in's default logger is never null
    if (!refused) {
        const QSettings settings(configFile, QSettings::IniFormat);
        for (const QString &key : settings.allKeys()) {
            // Keys that QSettings lists but rewrites before a look-up cannot be asked for.
            if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.endsWith(QLatin1Char('/'))
                || key.contains(QLatin1String("//")) || key.contains(QLatin1Char('\\')))
                continue;
            const QVariant value = settings.value(key);
            if (!IsPlain(value)) {
                std::fprintf(stderr, "accepted a file whose key %s reads as %s\n", qPrintable(key),
                             value.typeName() ? value.typeName() : "invalid");
                std::abort();
            }
        }
    }
    QFile::remove(configFile);
    return 0;
}
