// Writes the seeds of fuzz_signedvalue: the signed value of a document signed in each layout the
// tests' signing support makes, and with the samples folder also the signed values of the real
// documents (read where they are; only the seeds are written, into the build folder).
//
//   fuzz_signedvalue_seeds OUTPUT_DIR [SAMPLES_DIR]
//
// Prints the number of seeds written.

#include "ofdbuilder.h"
#include "signedpackage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Larger values make every mutation slower; a seal picture is the bulk of a real one.
constexpr int MaxSeed = 256 << 10;

int written = 0;

void write(const QDir &output, const QString &name, const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > MaxSeed)
        return;
    QFile file(output.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        ++written;
}

void writeSignedValues(const QDir &output, const QString &prefix,
                       const QMap<QString, QByteArray> &parts)
{
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        if (!it.key().endsWith(QLatin1String("SignedValue.dat"), Qt::CaseInsensitive))
            continue;
        const QByteArray id
            = QCryptographicHash::hash(it.key().toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        write(output, prefix + QLatin1Char('-') + QString::fromLatin1(id), it.value());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fputs("usage: fuzz_signedvalue_seeds OUTPUT_DIR [SAMPLES_DIR]\n", stderr);
        return 1;
    }
    QDir output(args[0]);
    if (!output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "fuzz_signedvalue_seeds: %s cannot be made\n", qPrintable(args[0]));
        return 1;
    }

    using namespace OfdTest;
    const TestKey ca = TestKey::selfSigned(QStringLiteral("Seed CA"), QStringLiteral("Seeds"));
    const TestKey signer
        = TestKey::issuedBy(ca, QStringLiteral("Seed signer"), QStringLiteral("Seeds"));
    const struct
    {
        const char *name;
        SignedLayout layout;
        const char *checkMethod;
    } layouts[] = {
        { "ses4", SignedLayout::SesVersion4, "1.2.156.10197.1.401" },
        { "ses4-raw", SignedLayout::SesVersion4RawSignature, "1.2.156.10197.1.401" },
        { "ses1", SignedLayout::SesVersion1, "1.2.156.10197.1.401" },
        { "cms-sha256", SignedLayout::CmsSignedData, "SHA-256" },
        { "ses4-sha1", SignedLayout::SesVersion4, "SHA-1" },
    };
    for (const auto &l : layouts) {
        SignOptions options;
        options.layout = l.layout;
        options.checkMethod = QString::fromLatin1(l.checkMethod);
        auto parts = onePageParts(QByteArray());
        addSignature(&parts, signer, ca, options);
        writeSignedValues(output, QString::fromLatin1(l.name), parts);
    }

    if (args.size() == 2) {
        const QDir samples(args[1]);
        for (const QString &name : samples.entryList({ QStringLiteral("*.ofd") }, QDir::Files)) {
            QFile file(samples.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                writeSignedValues(output, name.section(QLatin1Char('.'), 0, 0),
                                  unzipPackage(file.readAll()));
        }
    }
    std::printf("%d\n", written);
    return written > 0 ? 0 : 1;
}
