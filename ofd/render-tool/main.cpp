// ofd-render: converts an OFD document to PNG (one page) or PDF (every page), or describes it
// as JSON, or checks its signatures. Exit status: 0 done (or --help, --version), 1 bad usage or
// an output that cannot be written, 2 a damaged or unsupported document, 3 a signature that does
// not stand as signed.

#include "vadirurazevaversion.h"
#include "verifyjson.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"
#include "ofd/render.h"
#include "ofd/signatures.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

namespace {

constexpr int ExitUsage = 1;
constexpr int ExitDamaged = 2;
constexpr int ExitNotValid = 3;

void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Qt's own diagnostics (a missing runtime folder, a colour profile libpng dislikes) would
// break the promise of one line on failure; they are not about the document.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

const char Synopsis[] = "usage: ofd-render [--dpi N] [--page N] INPUT.ofd OUTPUT.png\n"
                        "       ofd-render INPUT.ofd OUTPUT.pdf\n"
                        "       ofd-render --info INPUT.ofd\n"
                        "       ofd-render --verify [--trust PATH] INPUT.ofd\n"
                        "       ofd-render --help | --version\n";

const char Options[] = "\n"
                       "Converts an OFD document to a PNG image of one page or a PDF file of\n"
                       "every page, chosen by the output's name, or describes it or checks\n"
                       "its signatures as JSON.\n"
                       "\n"
                       "  --dpi N        the PNG image's resolution, 1 to 2400 (default 96)\n"
                       "  --page N       the page of the PNG image, from 1 (default 1)\n"
                       "  --info         print the document's description as JSON\n"
                       "  --verify       check the document's signatures and print them as JSON;\n"
                       "                 exit 3 when one does not stand as signed\n"
                       "  --trust PATH   with --verify: trust the certificates of this PEM file\n"
                       "                 or folder of PEM files (else trust is \"unknown\")\n"
                       "  -h, --help     show this help and exit\n"
                       "  --version      show the version and exit\n";

int usage()
{
    std::fputs(Synopsis, stderr);
    return ExitUsage;
}

int help()
{
    std::fputs(Synopsis, stdout);
    std::fputs(Options, stdout);
    return 0;
}

int version()
{
    std::fputs("ofd-render (vadirurazeva) " VADIRURAZEVA_VERSION "\n", stdout);
    return 0;
}

QJsonArray box(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

int info(const Ofd::Document &document)
{
    const Ofd::DocumentData &d = document.data();
    QJsonObject root;
    const Ofd::DocumentInfo &i = document.info();
    root.insert(QStringLiteral("title"), i.title);
    root.insert(QStringLiteral("author"), i.author);
    root.insert(QStringLiteral("creator"), i.producer);
    root.insert(QStringLiteral("creationDate"), i.creationDate);
    QJsonArray pages, fonts, images, annotations, signatures;
    Ofd::ResourceTable all = d.documentResources;
    for (int p = 0; p < document.pageCount(); ++p) {
        const QRectF b = document.pageBoxMm(p);
        QJsonObject page { { QStringLiteral("page"), p + 1 },
                           { QStringLiteral("widthMm"), b.width() },
                           { QStringLiteral("heightMm"), b.height() } };
        if (!document.pageError(p).isEmpty())
            page.insert(QStringLiteral("error"), document.pageError(p));
        pages.append(page);
        all.merge(d.pages[p].content.resources);
        for (const Ofd::Annotation &a : d.pages[p].annotations)
            annotations.append(QJsonObject { { QStringLiteral("page"), p + 1 },
                                             { QStringLiteral("type"), a.type },
                                             { QStringLiteral("boundary"), box(a.boundary) } });
    }
    QList<quint32> ids = all.fonts.keys();
    std::sort(ids.begin(), ids.end());
    for (quint32 id : ids) {
        const Ofd::FontResource &f = all.fonts[id];
        fonts.append(QJsonObject { { QStringLiteral("id"), qint64(id) },
                                   { QStringLiteral("name"), f.fontName },
                                   { QStringLiteral("family"), f.familyName },
                                   { QStringLiteral("embedded"), !f.filePath.isEmpty() } });
    }
    ids = all.media.keys();
    std::sort(ids.begin(), ids.end());
    for (quint32 id : ids) {
        const Ofd::MediaResource &m = all.media[id];
        images.append(QJsonObject { { QStringLiteral("id"), qint64(id) },
                                    { QStringLiteral("type"), m.type },
                                    { QStringLiteral("format"), m.format },
                                    { QStringLiteral("file"), m.filePath } });
    }
    for (const Ofd::Seal &s : d.seals)
        signatures.append(QJsonObject { { QStringLiteral("page"), s.pageIndex + 1 },
                                        { QStringLiteral("boundary"), box(s.boundary) },
                                        { QStringLiteral("file"), s.signaturePath } });
    root.insert(QStringLiteral("pages"), pages);
    root.insert(QStringLiteral("fonts"), fonts);
    root.insert(QStringLiteral("images"), images);
    root.insert(QStringLiteral("annotations"), annotations);
    root.insert(QStringLiteral("signed"), document.hasSignatures());
    root.insert(QStringLiteral("signatures"), signatures);
    std::fputs(QJsonDocument(root).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}

int verify(const Ofd::Document &document, const QString &input, const QString &trust)
{
    Ofd::VerifyOptions options;
    options.trustedCertificates = trust;
    const QVector<Ofd::SignatureCheck> checks = Ofd::verifySignatures(document, options);
    const QJsonObject report = RenderTool::verificationJson(input, checks);
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Indented).constData(), stdout);
    return RenderTool::allValid(checks) ? 0 : ExitNotValid;
}

int writePdf(const Ofd::Document &document, const QString &input, const QString &output)
{
    // Checked before anything is written: a page Qt cannot size would come out as A4.
    for (int p = 0; p < document.pageCount(); ++p) {
        const QSizeF size = document.pageSizeMm(p);
        if (!Ofd::fitsPdfPage(size)) {
            printLine(QStringLiteral("ofd-render: %1: page %2 is %3 x %4 mm, which no PDF page "
                                     "can be (1.06 to 5080 mm a side)")
                          .arg(input)
                          .arg(p + 1)
                          .arg(size.width(), 0, 'g', 4)
                          .arg(size.height(), 0, 'g', 4));
            return ExitDamaged;
        }
    }
    QPdfWriter writer(output);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("ofd-render"));
    writer.setTitle(document.info().title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(document.pageSizeMm(0), QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        printLine(QStringLiteral("ofd-render: %1: cannot be written").arg(output));
        return ExitUsage;
    }
    const qreal scale = writer.resolution() / 25.4;
    for (int p = 0; p < document.pageCount(); ++p) {
        if (p > 0) {
            writer.setPageSize(QPageSize(document.pageSizeMm(p), QPageSize::Millimeter));
            writer.newPage();
        }
        QString error;
        if (!Ofd::paintPage(&painter, document, p, scale, &error)) {
            painter.end();
            QFile::remove(output);
            printLine(QStringLiteral("ofd-render: %1: %2").arg(input, error));
            return ExitDamaged;
        }
    }
    if (!painter.end()) {
        printLine(QStringLiteral("ofd-render: %1: cannot be written").arg(output));
        return ExitUsage;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("OFD_RENDER_VERBOSE"))
        qInstallMessageHandler(quiet);
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    qreal dpi = 96;
    int page = 1;
    bool wantInfo = false;
    bool wantVerify = false;
    bool trustGiven = false;
    QString trust;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return help();
        } else if (a == QLatin1String("--version")) {
            return version();
        } else if (a == QLatin1String("--info")) {
            wantInfo = true;
        } else if (a == QLatin1String("--verify")) {
            wantVerify = true;
        } else if (a == QLatin1String("--trust")) {
            if (i + 1 >= args.size())
                return usage();
            trustGiven = true;
            trust = args[++i];
        } else if (a == QLatin1String("--dpi") || a == QLatin1String("--page")) {
            if (i + 1 >= args.size())
                return usage();
            bool ok = false;
            if (a == QLatin1String("--dpi")) {
                dpi = args[++i].toDouble(&ok);
                ok = ok && dpi >= 1 && dpi <= 2400;
            } else {
                page = args[++i].toInt(&ok);
                ok = ok && page >= 1;
            }
            if (!ok)
                return usage();
        } else if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            return usage();
        } else {
            files.append(a);
        }
    }
    if (trustGiven && !wantVerify) {
        printLine(QStringLiteral("ofd-render: --trust names certificates for --verify only"));
        return ExitUsage;
    }
    if (trustGiven && trust.isEmpty()) {
        printLine(QStringLiteral("ofd-render: --trust needs a PEM file or a folder of them"));
        return ExitUsage;
    }
    if (trustGiven && !QFileInfo::exists(trust)) {
        printLine(QStringLiteral("ofd-render: --trust %1: no such file or folder").arg(trust));
        return ExitUsage;
    }
    const bool describe = wantInfo || wantVerify;
    if ((wantInfo && wantVerify) || (describe ? files.size() != 1 : files.size() != 2))
        return usage();
    const QString input = files[0];
    const QString output = describe ? QString() : files[1];
    const bool pdf = output.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    if (!describe && !pdf && !output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return usage();

    QString error;
    const std::shared_ptr<const Ofd::Document> document = Ofd::Document::open(input, &error);
    if (!document) {
        printLine(QStringLiteral("ofd-render: %1").arg(error));
        return ExitDamaged;
    }
    if (wantInfo)
        return info(*document);
    if (wantVerify)
        return verify(*document, input, trust);
    if (pdf)
        return writePdf(*document, input, output);
    if (page > document->pageCount()) {
        printLine(QStringLiteral("ofd-render: %1: there is no page %2, the document has %3")
                      .arg(input)
                      .arg(page)
                      .arg(document->pageCount()));
        return ExitDamaged;
    }
    const QImage image = Ofd::renderPage(*document, page - 1, dpi, &error);
    if (!error.isEmpty()) {
        printLine(QStringLiteral("ofd-render: %1: %2").arg(input, error));
        return ExitDamaged;
    }
    // The page is opaque: three packed channels and light compression write in about a third
    // of the time of Qt's defaults, for a file no larger.
    if (!image.convertToFormat(QImage::Format_RGB888).save(output, "PNG", 80)) {
        printLine(QStringLiteral("ofd-render: %1: cannot be written").arg(output));
        return ExitUsage;
    }
    return 0;
}
