// Measures signature verification and prints one table. Every figure is the median of its runs
// (20 by default, --runs N), all measured in the same run:
//
//   open         baseline: Document::open of the file, in process
//   verify       Ofd::verifySignatures on the open document, against open
//   first        the first verification in a fresh process (this program started again for
//                it), which sets OpenSSL up: what the process column pays beyond verify
//   with trust   the same with a trusted certificate named (the chain is built and checked)
//   --info       a whole `ofd-render --info FILE`, the baseline of the process column
//   --verify     a whole `ofd-render --verify FILE`, alternating with --info in the same rounds
//                (each first in half of them), against it (goal: at most 1.3 times)
//
// The files: a one-page document with one signature, made here with the tests' signing
// builder; and the one-signature invoice of the samples where they are.
//
//   bench_verify [--runs N] [SAMPLES_DIR]   (the tests' samples folder by default)
//   bench_verify --first-verification FILE   (prints that time in ms)

#include "benchprocess.h"
#include "median.h"
#include "ofd/document.h"
#include "ofd/signatures.h"
#include "ofdbuilder.h"
#include "ofdsamples.h"
#include "signedpackage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const char Invoice[] = "01-invoice-vat-zhejiang-2020.ofd";

// The wall time of a program run with its output thrown away; negative when it did not exit
// with one of the statuses expected.
double runProcess(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    const int status = Bench::waitForExit(Bench::spawnQuiet(arguments));
    const double ms = timer.nsecsElapsed() / 1e6;
    // 3: a signature that does not stand as signed still had all its work done.
    return status == 0 || status == 3 ? ms : -1;
}

// A one-page document signed by a certificate of a CA, whose certificate goes to caPem.
QByteArray signedDocument(const QString &caPem)
{
    using namespace OfdTest;
    const TestKey ca = TestKey::selfSigned(QStringLiteral("Bench CA"), QStringLiteral("Bench"));
    const TestKey signer
        = TestKey::issuedBy(ca, QStringLiteral("Bench signer"), QStringLiteral("Bench"));
    auto parts
        = onePageParts(textObject(12, QStringLiteral("Invoice 0001 · 100.00"), QPointF(10, 20), 4)
                       + filledRectangle(13, QRectF(5, 5, 90, 40), "200 40 40"));
    addSignature(&parts, signer, signer);
    QFile pem(caPem);
    if (!pem.open(QIODevice::WriteOnly) || pem.write(ca.certificatePem()) <= 0)
        return {};
    return zipPackage(parts);
}

// The time of the first verification of this process, in ms; negative when it fails.
double firstVerification(const QString &path)
{
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    if (!document)
        return -1;
    QElapsedTimer t;
    t.start();
    const auto checks = Ofd::verifySignatures(*document);
    const double ms = t.nsecsElapsed() / 1e6;
    return checks.size() == 1 && checks[0].status == Ofd::SignatureStatus::Valid ? ms : -1;
}

double firstVerificationInAProcess(const QString &path)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--first-verification"), path });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

struct Row
{
    QString name;
    QString path;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 20;
    QString samples = OfdSamples::folder();
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--first-verification")) {
        const double ms = firstVerification(args[1]);
        std::printf("%.3f\n", ms);
        return ms < 0 ? 1 : 0;
    }
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else
            samples = args[i];
    }
    const QString tool = QStringLiteral(BENCH_OFD_RENDER);
    QTemporaryDir scratch;
    const QString caPem = scratch.filePath(QStringLiteral("ca.pem"));
    const QString built = scratch.filePath(QStringLiteral("signed.ofd"));
    QFile file(built);
    if (!file.open(QIODevice::WriteOnly) || file.write(signedDocument(caPem)) <= 0) {
        std::fprintf(stderr, "bench_verify: the signed document cannot be written\n");
        return 1;
    }
    file.close();
    QVector<Row> rows { { QStringLiteral("built, one signature"), built } };
    const QString invoice = QDir(samples).filePath(QLatin1String(Invoice));
    if (QFile::exists(invoice))
        rows.append({ QString::fromLatin1(Invoice).section(QLatin1Char('.'), 0, 0), invoice });
    else
        std::printf("(no %s: the samples are not at %s)\n", Invoice, qPrintable(samples));

    std::printf("Signature verification; medians of %d runs (ms); in process against "
                "Document::open of the same file, processes against ofd-render --info of it\n\n",
                runs);
    std::printf("| file | open | verify | first | with trust | --info | --verify |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    Ofd::VerifyOptions trusting;
    trusting.trustedCertificates = caPem;
    int failures = 0;
    for (const Row &row : rows) {
        QVector<double> open, verify, first, trusted, info, verifyProcess;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            QString error;
            const auto document = Ofd::Document::open(row.path, &error);
            open.append(t.nsecsElapsed() / 1e6);
            if (!document) {
                std::fprintf(stderr, "bench_verify: %s\n", qPrintable(error));
                return 1;
            }
            t.restart();
            const auto checks = Ofd::verifySignatures(*document);
            verify.append(t.nsecsElapsed() / 1e6);
            t.restart();
            const auto trustedChecks = Ofd::verifySignatures(*document, trusting);
            trusted.append(t.nsecsElapsed() / 1e6);
            // Timing a verification that did not happen would flatter it.
            if (checks.size() != 1 || trustedChecks.size() != 1
                || checks[0].status != Ofd::SignatureStatus::Valid)
                ++failures;
        }
        for (int r = 0; r < runs; ++r)
            first.append(firstVerificationInAProcess(row.path));
        // Each goes first in half the rounds, so neither gains from the other's warm caches.
        for (int r = 0; r < runs; ++r) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((r + turn) % 2 == 0)
                    info.append(runProcess({ tool, QStringLiteral("--info"), row.path }));
                else
                    verifyProcess.append(
                        runProcess({ tool, QStringLiteral("--verify"), row.path }));
            }
        }
        for (const QVector<double> *times : { &first, &info, &verifyProcess }) {
            if (*std::min_element(times->begin(), times->end()) < 0)
                ++failures;
        }
        const double base = median(open);
        std::printf(
            "| %s | %.2f | %.2f (x%.2f) | %.2f (x%.2f) | %.2f (x%.2f) | %.1f | %.1f (x%.2f) "
            "|\n",
            qPrintable(row.name), base, median(verify), median(verify) / base, median(first),
            median(first) / base, median(trusted), median(trusted) / base, median(info),
            median(verifyProcess), median(verifyProcess) / median(info));
        std::fflush(stdout);
    }
    if (failures)
        std::fprintf(stderr, "bench_verify: %d runs did not verify one valid signature\n",
                     failures);
    return failures ? 1 : 0;
}
