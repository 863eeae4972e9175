// ofd-render: converts an OFD document to PNG (one page) or PDF (every page), or many of them
// into a folder, or describes one as JSON, or checks its signatures. Exit status: 0 done (or
// --help, --version), 1 bad usage or an output that cannot be written, 2 a damaged or unsupported
// document, 3 a signature that does not stand as signed.

#include "batch.h"
#include "exitstatus.h"
#include "invoicecommands.h"
#include "vadirurazevaversion.h"
#include "verifyjson.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"
#include "ofd/signatures.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

using RenderTool::ExitDamaged;
using RenderTool::ExitNotValid;
using RenderTool::ExitUsage;

// Standard output is left to the JSON, help and version texts, so failures go to standard error.
// The line is passed as an argument to "%s", never as the format, so a percent sign in a file name
// prints as it is.
void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Qt's own diagnostics (a missing runtime folder, a colour profile libpng dislikes) would
// break the promise of one line on failure; they are not about the document.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// Shared by usage(), which sends it to standard error, and help(), which sends it to standard
// output ahead of Options.
const char Synopsis[]
    = "usage: ofd-render [--dpi N] [--page N] INPUT.ofd OUTPUT.png\n"
      "       ofd-render INPUT.ofd OUTPUT.pdf\n"
      "       ofd-render [--dpi N] [--page N] [--pdf] --out-dir DIR INPUT.ofd...\n"
      "       ofd-render --info INPUT.ofd\n"
      "       ofd-render --verify [--trust PATH] INPUT.ofd\n"
      "       ofd-render --invoice-data [--csv] INPUT.ofd...\n"
      "       ofd-render --attachments INPUT.ofd FOLDER\n"
      "       ofd-render --help | --version\n";

// The leading newline leaves a blank line between the synopsis and this text, since help() prints
// the two back to back.
const char Options[] = "\n"
                       "Converts an OFD document to a PNG image of one page or a PDF file of\n"
                       "every page, chosen by the output's name, or describes it or checks\n"
                       "its signatures as JSON.\n"
                       "\n"
                       "  --dpi N        the PNG image's resolution, 1 to 2400 (default 96)\n"
                       "  --page N       the page of the PNG image, from 1 (default 1)\n"
                       "  --out-dir DIR  convert every INPUT into DIR at once, as NAME.png (or\n"
                       "                 NAME.pdf), NAME-2.png for a name taken; \"-\" reads more\n"
                       "                 inputs from standard input, one a line; exit 2 when a\n"
                       "                 document failed, 1 when an output could not be written\n"
                       "  --pdf          with --out-dir: write PDF files of every page\n"
                       "  --info         print the document's description as JSON\n"
                       "  --verify       check the document's signatures and print them as JSON;\n"
                       "                 exit 3 when one does not stand as signed\n"
                       "  --trust PATH   with --verify: trust the certificates of this PEM file\n"
                       "                 or folder of PEM files (else trust is \"unknown\")\n"
                       "  --invoice-data print each invoice's data (number, parties, amounts,\n"
                       "                 items) as JSON; exit 3 when signatures do not stand\n"
                       "  --csv          with --invoice-data: one CSV row per document\n"
                       "  --attachments  save the attached files into FOLDER, never replacing\n"
                       "                 a file there: a taken name gets \"-2\", \"-3\", ...\n"
                       "  -h, --help     show this help and exit\n"
                       "  --version      show the version and exit\n";

// Returns the exit status so that a caller can write "return usage()" from anywhere in main().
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

// The version is joined to the text by literal concatenation, so VADIRURAZEVA_VERSION has to be a
// string literal and not a variable.
int version()
{
    std::fputs("ofd-render (vadirurazeva) " VADIRURAZEVA_VERSION "\n", stdout);
    return 0;
}

// A rectangle as [x, y, width, height], not as two corners: one from (10, 20) to (40, 25) becomes
// [10, 20, 30, 5].
QJsonArray box(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

// Prints the --info description. One pass over the pages fills the page and annotation lists and
// gathers resources; fonts and images are listed afterwards, once every page has added its own.
// Page numbers are printed from 1 while the code counts from 0. A page with an error does not
// change the exit status, which is 0 here.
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
    // A copy, because the loop merges each page's own resources into it and the document is const.
    Ofd::ResourceTable all = d.documentResources;
    for (int p = 0; p < document.pageCount(); ++p) {
        const QRectF b = document.pageBoxMm(p);
        QJsonObject page { { QStringLiteral("page"), p + 1 },
                           { QStringLiteral("widthMm"), b.width() },
                           { QStringLiteral("heightMm"), b.height() } };
        // A page that has an error keeps its entry and gets the message added, so the array still
        // has one element per page.
        if (!document.pageError(p).isEmpty())
            page.insert(QStringLiteral("error"), document.pageError(p));
        pages.append(page);
        all.merge(d.pages[p].content.resources);
        for (const Ofd::Annotation &a : d.pages[p].annotations)
            annotations.append(QJsonObject { { QStringLiteral("page"), p + 1 },
                                             { QStringLiteral("type"), a.type },
                                             { QStringLiteral("boundary"), box(a.boundary) } });
    }
    // Sorted by id, so the output does not depend on the order in which the table hands out its
    // keys.
    QList<quint32> ids = all.fonts.keys();
    std::sort(ids.begin(), ids.end());
    for (quint32 id : ids) {
        const Ofd::FontResource &f = all.fonts[id];
        // The id is widened to qint64 because QJsonValue has no constructor for quint32, and a
        // plain int would turn an id such as 3000000000 negative. A font counts as embedded when
        // its resource names a file.
        fonts.append(QJsonObject { { QStringLiteral("id"), qint64(id) },
                                   { QStringLiteral("name"), f.fontName },
                                   { QStringLiteral("family"), f.familyName },
                                   { QStringLiteral("embedded"), !f.filePath.isEmpty() } });
    }
    ids = all.media.keys();
    std::sort(ids.begin(), ids.end());
    for (quint32 id : ids) {
        const Ofd::MediaResource &m = all.media[id];
        // Every media resource is listed here whatever its type, with the type given so that a
        // reader can tell them apart.
        images.append(QJsonObject { { QStringLiteral("id"), qint64(id) },
                                    { QStringLiteral("type"), m.type },
                                    { QStringLiteral("format"), m.format },
                                    { QStringLiteral("file"), m.filePath } });
    }
    // This list has one entry per seal placed on a page, so a seal's page and boundary can be
    // read. The "signed" flag below is asked of the document itself and is not derived from this
    // list.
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

// Prints the report first and then chooses the exit status, so the JSON is there to explain an
// exit 3. An empty trust path means that --trust was not given. A document without signatures
// prints an empty list and exits 0, because allValid() accepts an empty list.
int verify(const Ofd::Document &document, const QString &input, const QString &trust)
{
    Ofd::VerifyOptions options;
    options.trustedCertificates = trust;
    const QVector<Ofd::SignatureCheck> checks = Ofd::verifySignatures(document, options);
    const QJsonObject report = RenderTool::verificationJson(input, checks);
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Indented).constData(), stdout);
    return RenderTool::allValid(checks) ? 0 : ExitNotValid;
}

} // namespace

// Sets up Qt, hands invoice commands over, then parses the arguments, checks their combination and
// runs one mode. Everything that can be judged from the arguments alone is checked before the
// document is opened, so bad usage exits 1 even when the input is damaged too.
int main(int argc, char **argv)
{
    // Must come before the QGuiApplication below, which picks its platform while being
    // constructed. "offscreen" lets the program run without a display; a platform already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without it the offscreen platform opens an X display and a GLX context nothing here uses.
    if (!qEnvironmentVariableIsSet("QT_QPA_OFFSCREEN_NO_GLX"))
        qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    // Installed before the application object so that messages from its start-up are dropped too.
    // Any non-empty value of the variable keeps them.
    if (qEnvironmentVariableIsEmpty("OFD_RENDER_VERBOSE"))
        qInstallMessageHandler(quiet);
    // The arguments are read back from the application rather than from argv, because Qt takes out
    // the options it handles itself. The first one is the program's name.
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Decided before the loop below, which does not know options such as --csv and would answer
    // them with the usage text.
    if (RenderTool::isInvoiceCommand(args))
        return RenderTool::runInvoiceCommand(args);
    qreal dpi = 96;
    int page = 1;
    bool wantInfo = false;
    bool wantVerify = false;
    bool trustGiven = false;
    QString trust;
    bool pdfGiven = false;
    QString outDir;
    QStringList files;
    // Arguments are taken from left to right and the first decisive one wins: "--help --bogus"
    // prints the help, "--bogus --help" the usage. An option given twice keeps its last value.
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
            // The next argument is taken as the path whatever it looks like, even if it starts
            // with dashes. An empty one gets its own message after the loop.
            if (i + 1 >= args.size())
                return usage();
            trustGiven = true;
            trust = args[++i];
        } else if (a == QLatin1String("--out-dir")) {
            // An empty folder is refused here because an empty outDir means further down that
            // --out-dir was not given.
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return usage();
            outDir = args[++i];
        } else if (a == QLatin1String("--pdf")) {
            pdfGiven = true;
        } else if (a == QLatin1String("--dpi") || a == QLatin1String("--page")) {
            if (i + 1 >= args.size())
                return usage();
            bool ok = false;
            // Both values are stored before they are checked, which does no harm as a bad one ends
            // the program. The bounds are included: 1 and 2400 pass, 0.5 does not, and "nan" fails
            // the comparison. Page 0 is refused since pages count from 1.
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
            // Only longer arguments starting with two dashes are unknown options. A lone "-" has
            // to pass as an input, since the batch mode reads it as standard input; "--" and "-x"
            // are taken as file names too.
            return usage();
        } else {
            files.append(a);
        }
    }
    // Kept apart from the path itself, so that an empty path given by the user can be told from no
    // --trust at all.
    if (trustGiven && !wantVerify) {
        printLine(QStringLiteral("ofd-render: --trust names certificates for --verify only"));
        return ExitUsage;
    }
    if (trustGiven && trust.isEmpty()) {
        printLine(QStringLiteral("ofd-render: --trust needs a PEM file or a folder of them"));
        return ExitUsage;
    }
    // Tested up front so that a mistyped path is reported as bad usage instead of showing up in
    // the verification's result.
    if (trustGiven && !QFileInfo::exists(trust)) {
        printLine(QStringLiteral("ofd-render: --trust %1: no such file or folder").arg(trust));
        return ExitUsage;
    }
    const bool describe = wantInfo || wantVerify;
    // Batch mode. Either option leads here, so --pdf without --out-dir gets the usage text rather
    // than being ignored.
    if (!outDir.isEmpty() || pdfGiven) {
        if (outDir.isEmpty() || describe || trustGiven || files.isEmpty())
            return usage();
        return RenderTool::convertBatch(files, outDir, { pdfGiven, page, dpi });
    }
    // Describing takes exactly one file, converting exactly two: the input and the output. --info
    // and --verify exclude each other because each prints a JSON document of its own.
    if ((wantInfo && wantVerify) || (describe ? files.size() != 1 : files.size() != 2))
        return usage();
    const QString input = files[0];
    // There is no second file when describing, so files[1] must not be read then.
    const QString output = describe ? QString() : files[1];
    // The output's ending chooses the format, in any case: "a.PDF" is a PDF. Any other ending is
    // refused before the input is read.
    const bool pdf = output.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    if (!describe && !pdf && !output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return usage();

    QString error;
    // A null result is the sign of failure, and the error text is only used then.
    const std::shared_ptr<const Ofd::Document> document = Ofd::Document::open(input, &error);
    if (!document) {
        printLine(QStringLiteral("ofd-render: %1").arg(error));
        return ExitDamaged;
    }
    if (wantInfo)
        return info(*document);
    if (wantVerify)
        return verify(*document, input, trust);
    // The status comes from the outcome, so an unwritable output and a document that cannot be
    // drawn can end differently.
    const RenderTool::Outcome outcome
        = RenderTool::convertToFile(*document, input, { pdf, page, dpi }, output);
    if (outcome.failed())
        printLine(QStringLiteral("ofd-render: %1").arg(outcome.message));
    return outcome.exitStatus;
}
