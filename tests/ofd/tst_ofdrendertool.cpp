// The converter as a user runs it: outputs, exit status and the one line it prints on failure.

#include "ofdbuilder.h"
#include "ofdsamples.h"
#include "signedpackage.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace OfdTest;

// QtTest stores column values in a QVariant, so the enum has to be a registered metatype before
// verifyReportsEveryField_data() can call addColumn with it. The macro must stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(OfdTest::SignedLayout)

class TestOfdRenderTool : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds the slots by name: initTestCase() runs once before the others, and a slot
    // ending in _data fills the table of rows for the slot without that ending. Renaming one of a
    // pair leaves the test without its rows.
    void initTestCase();
    void png_data();
    void png();
    void pdfHasEveryPage_data();
    void pdfHasEveryPage();
    void infoOfABuiltDocument();
    void info();
    void failures_data();
    void failures();
    void usage_data();
    void usage();
    void damagedImagesSayNothing_data();
    void damagedImagesSayNothing();
    void verify_data();
    void verify();
    void verifyReportsEveryField_data();
    void verifyReportsEveryField();
    void pngIsTheRenderedPage_data();
    void pngIsTheRenderedPage();
    void outDir_data();
    void outDir();
    void invoiceDataAsJson();
    void invoiceDataAsCsv();
    void attachmentsStayInTheirFolder();

private:
    // What one run of the converter gave. The exit code stays -1 with both streams empty when the
    // process did not start, crashed or ran out of time, so a comparison with one of the expected
    // codes 0 to 3 fails instead of passing by accident.
    struct Result
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Result run(const QStringList &arguments);
    // Gives the path for a file name of a test row: the built document lies in m_dir, other names
    // are looked up among the samples.
    QString input(const QString &file);
    void writeSignedDocuments();
    // Shared by the whole test run: initTestCase() puts the built and the signed documents here,
    // and the tests add their outputs beside them. The folder goes away with the test object.
    QTemporaryDir m_dir;
    // The two keys are made in writeSignedDocuments() and kept because verifyReportsEveryField()
    // signs more documents with them. Until initTestCase() has run they hold no usable key.
    TestKey m_signer;
    TestKey m_sealMaker;
};

// Runs the converter to its end and collects its result. It starts in the test's own working
// directory and is sent no input, so outDir(), which needs a folder of its own and a list on
// standard input, starts its process itself.
TestOfdRenderTool::Result TestOfdRenderTool::run(const QStringList &arguments)
{
    QProcess process;
    // Starts from the whole environment of the test, so that library and font settings still reach
    // the converter, and takes out just the two variables that would pick a display for it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // it must run without a display by itself
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    // The path macro must be a string literal for QStringLiteral to accept it. No shell is
    // involved, so arguments with spaces, and the empty one in verify_data(), arrive as they are
    // given.
    process.start(QStringLiteral(OFD_RENDER_PATH), arguments);
    Result r;
    // waitForFinished() is false after a failed start as well as after 60 seconds, and a crash
    // ends with an exit status other than NormalExit. In these cases the result keeps its -1; a
    // process still running is killed when its QProcess object goes out of scope.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// Two pages: the document's 100 x 50 mm, then a page of its own box, 50 x 80 mm.
const char BuiltDocument[] = "built.ofd";

// Prepares the files the tests share. When a check fails here QtTest runs none of the test
// functions, so they can take the documents for granted.
void TestOfdRenderTool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The parts are a map from the path inside the package to the bytes, which the tests edit as
    // text before zipping. Page 1 holds one filled triangle with corners at 0 0, 20 0 and 20 20 in
    // a box placed at 10 10.
    auto parts = onePageParts("<ofd:PathObject ID=\"12\" Boundary=\"10 10 20 20\" Fill=\"true\">"
                              "<ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 C</ofd:AbbreviatedData>"
                              "</ofd:PathObject>");
    // Adds the second page to the page list by putting it in front of the closing tag. A replace
    // that finds nothing changes nothing and reports nothing; the page count in
    // infoOfABuiltDocument() would show it.
    parts[QStringLiteral("Doc_0/Document.xml")].replace(
        "</ofd:Pages>", "<ofd:Page ID=\"20\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>");
    // The page's own PhysicalBox is what makes its size differ from the document's. Its layer is
    // empty, because the tests look at the size and the number of pages and not at what this one
    // draws.
    parts.insert(QStringLiteral("Doc_0/Pages/Page_1/Content.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page "
                 "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Area><ofd:PhysicalBox>0 0 50 80"
                 "</ofd:PhysicalBox></ofd:Area><ofd:Content><ofd:Layer ID=\"21\"/></ofd:Content>"
                 "</ofd:Page>");
    QFile built(m_dir.filePath(QLatin1String(BuiltDocument)));
    QVERIFY(built.open(QIODevice::WriteOnly));
    QVERIFY(built.write(zipPackage(parts)) > 0);
    // A check that fails inside this helper returns from the helper alone, but the failure still
    // counts for initTestCase(), which is the function QtTest is running.
    writeSignedDocuments();
}

// The built document, or a real one (the test skips without the samples).
QString TestOfdRenderTool::input(const QString &file)
{
    // The callers that pass a sample name run SKIP_WITHOUT_OFD_SAMPLES() first, so a missing set
    // of samples skips the row before a path into it is asked for.
    return file == QLatin1String(BuiltDocument) ? m_dir.filePath(file) : ofdSample(file);
}

// The sizes follow from millimetres / 25.4 * dpi, with each side rounded up to a whole pixel.
void TestOfdRenderTool::png_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // 100 x 50 mm: 377.95 x 188.98 pixels at 96 dpi, rounded up.
    QTest::newRow("defaults: page 1, 96 dpi") << QStringList() << BuiltDocument << QSize(378, 189);
    // This row tells rounding up from rounding to the nearest: 50 mm at 48 dpi is 94.49 pixels,
    // which must become 95. The other side is 188.98 and gives 189 either way.
    QTest::newRow("dpi") << QStringList { "--dpi", "48" } << BuiltDocument << QSize(189, 95);
    // At 25.4 dpi a pixel is a millimetre, so the expected size can be read straight from the page
    // box of 50 x 80 mm. Page numbers on the command line count from 1.
    QTest::newRow("page") << QStringList { "--page", "2", "--dpi", "25.4" } << BuiltDocument
                          << QSize(50, 80);
    // The invoice page is 210 x 140 mm, as info() checks. At 96 dpi that is 793.70 x 529.13
    // pixels, rounded up to 794 x 530.
    QTest::newRow("invoice: defaults: page 1, 96 dpi")
        << QStringList() << "01-invoice-vat-zhejiang-2020.ofd" << QSize(794, 530);
    QTest::newRow("invoice: dpi") << QStringList { "--dpi", "48" }
                                  << "01-invoice-vat-zhejiang-2020.ofd" << QSize(397, 265);
    // Page 2 of the certificate is A4 portrait, page 1 landscape.
    QTest::newRow("certificate: page") << QStringList { "--page", "2", "--dpi", "25.4" }
                                       << "12-gov-cert-2pages-11fonts.ofd" << QSize(210, 297);
}

// Converts one page and checks the size of the picture that comes out; pngIsTheRenderedPage()
// compares the pixels.
void TestOfdRenderTool::png()
{
    QFETCH(QStringList, options);
    QFETCH(QString, file);
    QFETCH(QSize, size);
    if (file != QLatin1String(BuiltDocument))
        SKIP_WITHOUT_OFD_SAMPLES();
    const QString output = m_dir.filePath(QStringLiteral("out.png"));
    // The rows share one output name. Without the removal, a run that wrote nothing could pass on
    // the picture left by the row before it.
    QFile::remove(output);
    const Result r = run(options + QStringList { input(file), output });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // A file that is missing or cannot be decoded gives a null image of size 0 x 0, so the size
    // comparison below also catches an output that is no picture.
    QImage image(output);
    QCOMPARE(image.size(), size);
}

// No page option is given in either row: a PDF is expected to take in the whole document, where a
// PNG holds one page.
void TestOfdRenderTool::pdfHasEveryPage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pages");
    QTest::newRow("built") << BuiltDocument << 2;
    QTest::newRow("invoice list") << "03-invoice-list-5pages.ofd" << 5;
}

void TestOfdRenderTool::pdfHasEveryPage()
{
    QFETCH(QString, file);
    QFETCH(int, pages);
    if (file != QLatin1String(BuiltDocument))
        SKIP_WITHOUT_OFD_SAMPLES();
    const QString output = m_dir.filePath(QStringLiteral("out.pdf"));
    const Result r = run({ input(file), output });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QFile pdf(output);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // Counts the page objects in the raw bytes of the PDF. The character after the word is part of
    // each pattern so that the page tree, whose type is /Pages, is not counted. This relies on the
    // page dictionaries standing uncompressed in the file with this spacing.
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r")
                 + bytes.count("/Type /Page "),
             pages);
}

void TestOfdRenderTool::infoOfABuiltDocument()
{
    const Result r = run({ QStringLiteral("--info"), input(QLatin1String(BuiltDocument)) });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QJsonParseError parseError;
    // fromJson() gives a null document on malformed text, and its object is then empty. The error
    // is compared first so that bad JSON is reported as such and not as a missing field.
    const QJsonObject info = QJsonDocument::fromJson(r.out, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    const QJsonArray pages = info.value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.size(), 2);
    // In page order: the first size comes from the document's page area, the second from the box
    // that page 2 brings itself.
    const QList<QPair<double, double>> sizes { { 100, 50 }, { 50, 80 } };
    for (int p = 0; p < 2; ++p) {
        QCOMPARE(pages[p].toObject().value(QStringLiteral("widthMm")).toDouble(), sizes[p].first);
        QCOMPARE(pages[p].toObject().value(QStringLiteral("heightMm")).toDouble(), sizes[p].second);
    }
    QCOMPARE(info.value(QStringLiteral("signed")).toBool(), false);
}

// Fonts, images, annotations and the seal of a real invoice.
void TestOfdRenderTool::info()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    const Result r = run({ QStringLiteral("--info"),
                           ofdSample(QStringLiteral("01-invoice-vat-zhejiang-2020.ofd")) });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QJsonParseError parseError;
    const QJsonObject info = QJsonDocument::fromJson(r.out, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    const QJsonArray pages = info.value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0].toObject().value(QStringLiteral("widthMm")).toDouble(), 210.0);
    QCOMPARE(pages[0].toObject().value(QStringLiteral("heightMm")).toDouble(), 140.0);
    QCOMPARE(info.value(QStringLiteral("fonts")).toArray().size(), 4);
    QCOMPARE(info.value(QStringLiteral("images")).toArray().size(), 1);
    QCOMPARE(info.value(QStringLiteral("annotations")).toArray().size(), 1);
    QCOMPARE(info.value(QStringLiteral("signed")).toBool(), true);
    const QJsonArray signatures = info.value(QStringLiteral("signatures")).toArray();
    QCOMPARE(signatures.size(), 1);
    // The expected array stands in parentheses because the preprocessor does not treat braces as
    // grouping: without them the commas would split it into several macro arguments.
    QCOMPARE(signatures[0].toObject().value(QStringLiteral("boundary")).toArray(),
             (QJsonArray { 90, 8, 30, 20 }));
}

// Exit status 2 stands for a document or page that could not be converted, 1 for a command line
// that was not accepted. failures() holds the rows with 2 to stricter rules than those with 1.
void TestOfdRenderTool::failures_data()
{
    QTest::addColumn<QByteArray>("input"); // written to bad.ofd; empty: the built document
    QTest::addColumn<QStringList>("arguments"); // IN stands for the input, OUT for out.png
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList toPng { "IN", "OUT" };
    QTest::newRow("not a package") << QByteArray("hello") << toPng << 2 << "not a zip";
    // Opens 500 nested blocks and closes none. The row wants the complaint about depth, so the
    // limit has to stop the reading before the missing end tags are noticed.
    QByteArray deep;
    for (int i = 0; i < 500; ++i)
        deep += "<ofd:PageBlock>";
    QTest::newRow("too deep") << onePageDocument(deep) << toPng << 2 << "deeper than";
    auto parts = onePageParts("");
    // The package itself is sound and only the page's XML breaks off with its elements open, so
    // the failure comes from reading the page and not from opening the zip.
    parts[QStringLiteral("Doc_0/Pages/Page_0/Content.xml")] = "<Page><Content>";
    QTest::newRow("damaged page") << zipPackage(parts) << toPng << 2 << "malformed XML";
    // The empty input selects the built document, which has two pages, so page 9 is a well-formed
    // request that this document cannot meet.
    QTest::newRow("no such page") << QByteArray() << QStringList { "--page", "9", "IN", "OUT" } << 2
                                  << "no page 9";
    // A single dash as input is a mark for failures(): it removes bad.ofd and does not write it
    // again, so the converter is given a path where no file is.
    QTest::newRow("missing file") << QByteArray("-") << toPng << 2 << "bad.ofd";
    // Pages no output can hold: said in a short line, and no PDF of another size written.
    const auto sized = [](const QByteArray &side) {
        // Makes a one-page document whose page area is a square of the given side, by replacing
        // the builder's 100 x 50 box. The side is passed as text so that exponents reach the XML
        // unchanged.
        auto parts = onePageParts("");
        parts[QStringLiteral("Doc_0/Document.xml")].replace("0 0 100 50",
                                                            "0 0 " + side + ' ' + side);
        return zipPackage(parts);
    };
    // The number in the message is the page size in pixels: 1e300 mm / 25.4 * 96 is about
    // 3.78e300. A value this large fits a double but no integer, so it must be compared with the
    // limit before it is converted.
    QTest::newRow("huge page as PNG")
        << sized("1e300") << toPng << 2
        << "page 1 at 96 dpi would be 3.78e+300 x 3.78e+300 pixels, beyond the limit";
    QTest::newRow("huge page as PDF") << sized("1e300") << QStringList { "IN", "OUT.pdf" } << 2
                                      << "page 1 is 1e+300 x 1e+300 mm, which no PDF page can be";
    // The opposite end of the range: the side is above zero and still far below one pixel, so a
    // check for zero or negative sizes alone would let it through.
    QTest::newRow("tiny page as PNG")
        << sized("1e-300") << toPng << 2 << "page 1 at 96 dpi is smaller than a pixel";
    QTest::newRow("tiny page as PDF") << sized("1e-300") << QStringList { "IN", "OUT.pdf" } << 2
                                      << "page 1 is 1e-300 x 1e-300 mm, which no PDF page can be";
    QTest::newRow("no output") << QByteArray() << QStringList { "IN" } << 1 << "usage";
    QTest::newRow("unknown option")
        << QByteArray() << QStringList { "--fast", "IN", "OUT" } << 1 << "usage";
    // Zero is a number, but no page can be drawn at it. The refusal comes with the usage text and
    // 1, before any document is at fault.
    QTest::newRow("bad dpi") << QByteArray() << QStringList { "--dpi", "0", "IN", "OUT" } << 1
                             << "usage";
    QTest::newRow("--verify and --info")
        << QByteArray() << QStringList { "--verify", "--info", "IN" } << 1 << "usage";
    QTest::newRow("--verify with an output")
        << QByteArray() << QStringList { "--verify", "IN", "OUT" } << 1 << "usage";
}

// Runs one row of bad input or bad arguments and checks the status and the message.
void TestOfdRenderTool::failures()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The fetched variable named input hides the method of the same name, so the call has to be
    // qualified with the class.
    QString in = TestOfdRenderTool::input(QLatin1String(BuiltDocument));
    if (!input.isEmpty()) {
        in = m_dir.filePath(QStringLiteral("bad.ofd"));
        // The file is removed even when it is about to be written, which is what makes it missing
        // in the row marked with a dash. Otherwise that row would find the content of an earlier
        // one.
        QFile::remove(in);
        if (input != "-") {
            QFile file(in);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(input);
        }
    }
    const QString out = m_dir.filePath(QStringLiteral("failed.png"));
    const QString outPdf = m_dir.filePath(QStringLiteral("failed.pdf"));
    QFile::remove(outPdf);
    // The patterns are anchored so that they replace whole arguments and leave alone a path that
    // happens to contain IN or OUT. That is also why OUT.pdf needs a pattern of its own: the one
    // for OUT does not match it.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^IN$")), in);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), out);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^OUT.pdf$")), outPdf);
    const Result r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    const QString err = QString::fromUtf8(r.err).trimmed();
    QVERIFY2(err.contains(message), qPrintable(err));
    // Usage errors are left out of these checks because the usage text has several lines and names
    // no document.
    if (exitCode == 2) {
        // One short line, naming the file; nothing written.
        QVERIFY2(!err.contains(QLatin1Char('\n')) && err.size() < 300, qPrintable(err));
        // Just the file name is looked for, without the folder, so the message may give the path
        // in full or shortened.
        QVERIFY2(err.contains(QFileInfo(in).fileName()), qPrintable(err));
        QVERIFY(!QFileInfo::exists(outPdf));
    }
}

void TestOfdRenderTool::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout"); // where the text goes; the other stream stays empty
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("mention"); // empty: the text is exactly the start
    // The first line of the usage text, with its line end. Rows that expect usage pair it with a
    // piece from further down, which shows that the whole text was printed and not just this line.
    const QString synopsis = "usage: ofd-render [--dpi N] [--page N] INPUT.ofd OUTPUT.png\n";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << true << synopsis
                            << "--version      show the version";
    QTest::newRow("-h") << QStringList { "-h" } << 0 << true << synopsis
                        << "-h, --help     show this help";
    // The first option decides, as the arguments are read.
    QTest::newRow("--help after others") << QStringList { "--dpi", "150", "--help", "a.ofd" } << 0
                                         << true << synopsis << "show this help";
    // With nothing to mention, usage() compares the whole output, so a line too many would fail
    // the row. VERSION is a string literal that the compiler joins to its neighbours.
    QTest::newRow("--version") << QStringList { "--version" } << 0 << true
                               << "ofd-render (vadirurazeva) " VERSION "\n"
                               << "";
    QTest::newRow("no arguments") << QStringList() << 1 << false << synopsis << "--info INPUT.ofd";
    // The counterpart of the row with --help after other options: here the unknown option is read
    // first, so it decides, and the help text comes out as an error.
    QTest::newRow("bad option before --help")
        << QStringList { "--fast", "--help" } << 1 << false << synopsis << "--help | --version";
}

// --help and --version answer on standard output with 0; a command line without arguments is
// bad usage: the usage on standard error, and 1.
void TestOfdRenderTool::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QString, start);
    QFETCH(QString, mention);
    const Result r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    // The row says which stream carries the text. The other one is required to be empty, so that
    // output piped to another program is not mixed with messages.
    const QString text = QString::fromUtf8(onStdout ? r.out : r.err);
    const QByteArray other = onStdout ? r.err : r.out;
    QVERIFY2(other.isEmpty(), other.constData());
    // An empty mention asks for equality. Otherwise the text has to begin with the synopsis and
    // contain the mention somewhere.
    if (mention.isEmpty())
        QCOMPARE(text, start);
    else
        QVERIFY2(text.startsWith(start) && text.contains(mention), qPrintable(text));
}

namespace {

// Two bytes, the low one first: 273, which is 0x0111, becomes 0x11 0x01. The sum starts from a
// QByteArray because adding two chars would be integer arithmetic and not joining.
QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xff)) + char(v >> 8);
}

// The low half comes first, and le16() orders the bytes within each half. The value 122 becomes
// 0x7a followed by three zero bytes.
QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xffff)) + le16(quint16(v >> 16));
}

// A 10 x 10 grey TIFF with a tag no reader knows and a strip shorter than it says: libtiff
// warns of both and fails on the strip.
QByteArray oddTiff()
{
    // One directory entry before it is written out. The count field of the file format is missing
    // here because it is 1 for all the entries and is added when writing.
    struct Tag
    {
        quint16 tag, type;
        quint32 value;
    };
    // There are nine entries, in ascending order of tag as TIFF asks. The strip's offset is worked
    // out from the layout: 8 bytes of header, 2 for the count, 12 * 9 for the entries and 4 for
    // the link to the next directory, 122 in all. Adding an entry means changing the 9 here and in
    // the count below.
    const Tag tags[] = { { 256, 3, 10 }, { 257, 3, 10 },  { 258, 3, 8 },
                         { 259, 3, 1 },  { 262, 3, 1 },   { 273, 4, 8 + 2 + 12 * 9 + 4 },
                         { 277, 3, 1 },  { 279, 4, 100 }, { 50000, 3, 7 } };
    // The header names the little-endian order and puts the directory at offset 8, directly behind
    // itself. The zero byte comes from a QByteArray because a plain string literal would end at
    // it.
    QByteArray tiff = "II*" + QByteArray(1, '\0') + le32(8) + le16(9);
    // Every entry takes 12 bytes: tag, type, count and a value field of four bytes. A value of
    // type 4 fills the field; the others are two bytes wide, stand at its start and are padded
    // with two zero bytes.
    for (const Tag &t : tags)
        tiff += le16(t.tag) + le16(t.type) + le32(1)
            + (t.type == 4 ? le32(t.value) : le16(quint16(t.value)) + le16(0));
    // A zero link says that no further directory follows. Behind it stand 50 bytes of pixels where
    // the strip's entry promises 100, which is the shortage the reader must run into.
    return tiff + le32(0) + QByteArray(50, char(0x80));
}

} // namespace

void TestOfdRenderTool::damagedImagesSayNothing_data()
{
    QTest::addColumn<QByteArray>("image");
    QByteArray damaged = blackPng(QSize(40, 40));
    // The position of the first compressed byte, just behind the chunk's name. If the name were
    // not found, indexOf() would give -1 and the sum 3, which the check for more than 4 turns
    // away.
    const int data = damaged.indexOf("IDAT") + 4;
    QVERIFY(data > 4 && data + 12 < damaged.size());
    // The damage starts at the third byte. The first two are the zlib header, and with them intact
    // the decoder begins to unpack and fails in the middle of its work, where a library is likely
    // to complain by itself.
    for (int i = 2; i < 12; ++i)
        damaged[data + i] = char(0xff);
    QTest::newRow("PNG with damaged pixels") << damaged;
    // The front half keeps the signature and the image header, so the file is still recognised as
    // a PNG of known size before the data runs out.
    QTest::newRow("PNG cut short")
        << blackPng(QSize(40, 40)).left(blackPng(QSize(40, 40)).size() / 2);
    QTest::newRow("TIFF with an unknown tag and a short strip") << oddTiff();
}

// The image libraries' own warnings and errors stay out of the converter's output: a page with
// a damaged image is drawn without it, exit 0, and nothing on stderr.
void TestOfdRenderTool::damagedImagesSayNothing()
{
    QFETCH(QByteArray, image);
    // The object points to resource 30, and that resource to the file put in under Doc_0/Res
    // below. The media name has no suffix, so the same page serves the PNG rows and the TIFF row.
    auto parts = onePageParts("<ofd:ImageObject ID=\"20\" Boundary=\"10 10 20 20\" "
                              "CTM=\"20 0 0 20 0 0\" ResourceID=\"30\"/>",
                              "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\">"
                              "<ofd:MediaFile>picture</ofd:MediaFile></ofd:MultiMedia>"
                              "</ofd:MultiMedias>");
    parts.insert(QStringLiteral("Doc_0/Res/picture"), image);
    const QString in = m_dir.filePath(QStringLiteral("image.ofd"));
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(zipPackage(parts));
    // Closing flushes the package to disk. The file object lives until the end of the function, so
    // without this the converter could read a file that is not complete yet.
    file.close();
    const Result r = run({ in, m_dir.filePath(QStringLiteral("image.png")) });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
}

namespace {

// What the signed documents hold on their page, and what an edit after signing changes.
const QByteArray SignedPageContent
    = "<ofd:PathObject ID=\"12\" Boundary=\"10 10 20 20\" Fill=\"true\">"
      "<ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 C</ofd:AbbreviatedData></ofd:PathObject>";
// UTF-8 with characters outside ASCII, so the tests also show that a name survives the certificate
// and the JSON. It has to be turned into a QString with fromUtf8().
const char SignerName[] = "测试签章人 Signer";
// The page the signatures protect and the edited copy changes; the changedFiles list of the report
// is expected to name it exactly like this.
const char PagePath[] = "Doc_0/Pages/Page_0/Content.xml";

// Parses a report and gives an empty object for malformed JSON and for JSON whose top level is no
// object. Callers therefore check for an empty result before they read fields.
QJsonObject jsonObject(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    return parseError.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// Flattens a JSON array of strings for comparison with a row's list. A missing value counts as an
// empty array, and an element that is no string becomes an empty string.
QStringList strings(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &v : array.toArray())
        list.append(v.toString());
    return list;
}

// True when the file could be opened and took all the bytes. An existing file is cut to zero
// first, so a shorter content leaves no tail of the old one. The file is closed on return, ready
// for the converter to read.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

} // namespace

// Documents signed with keys made here, the certificates to trust them by, and a damaged copy:
// signed.ofd, edited.ofd (its page changed after signing), later.ofd (a second signature added
// after the first), damaged.ofd; ca.pem (the issuer of the signer and the seal maker),
// unrelated.pem (a self-signed certificate that issued nothing here), trusted/ (ca.pem alone).
void TestOfdRenderTool::writeSignedDocuments()
{
    // One issuer stands behind both the signer and the seal maker, so trusting this single
    // certificate is enough for the rows that expect "trusted".
    const TestKey ca = TestKey::selfSigned(QStringLiteral("Test Root CA"), QStringLiteral("Tests"));
    m_signer
        = TestKey::issuedBy(ca, QString::fromUtf8(SignerName), QStringLiteral("Test Organization"));
    m_sealMaker = TestKey::issuedBy(ca, QStringLiteral("Seal maker"), QStringLiteral("Tests"));
    const TestKey unrelated
        = TestKey::selfSigned(QStringLiteral("Unrelated"), QStringLiteral("Elsewhere"));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("ca.pem")), ca.certificatePem()));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("unrelated.pem")), unrelated.certificatePem()));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("trusted")));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("trusted/ca.pem")), ca.certificatePem()));

    auto parts = onePageParts(SignedPageContent);
    // Changes the parts in place, adding the signature's files to them. The copies for edited.ofd
    // and later.ofd are taken after this, so both begin with this same valid signature.
    addSignature(&parts, m_signer, m_sealMaker);
    const QByteArray signedZip = zipPackage(parts);
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("signed.ofd")), signedZip));
    // A zip keeps its directory at the end, so the first half of one has the right beginning but
    // no list of what it contains.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("damaged.ofd")),
                      signedZip.left(signedZip.size() / 2)));
    auto edited = parts;
    QByteArray &page = edited[QLatin1String(PagePath)];
    // Makes sure there is something to change. If the page text were written differently, the
    // replace would do nothing and edited.ofd would be a second valid document.
    QVERIFY(page.contains("L 20 20"));
    // Moves one corner of the triangle after the signature was made. The page is still well-formed
    // and draws, but its digest no longer matches the one that was signed.
    page.replace("L 20 20", "L 20 25");
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("edited.ofd")), zipPackage(edited)));
    auto later = parts;
    // Signing again works on a copy that already has a signature, so the list of signatures grows
    // and differs from what the first signature covered.
    addSignature(&later, m_signer, m_sealMaker);
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("later.ofd")), zipPackage(later)));
}

// Exit status 0 stands for signatures that hold, 3 for a document changed after signing, 2 for one
// that cannot be read and 1 for arguments that were not accepted.
void TestOfdRenderTool::verify_data()
{
    // A name in the test folder, or a real document in an OFD_SAMPLE_ROW row.
    QTest::addColumn<QString>("document");
    // IN stands for the document; "@name" for a file in the test folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("statuses"); // of every signature, in order
    QTest::addColumn<QString>("trust"); // of every signature
    QTest::addColumn<QStringList>("changed"); // the first signature's changed files
    QTest::addColumn<QString>("message"); // in the one line on stderr (exit 1 and 2)
    const QStringList verify { "--verify", "IN" };
    const QStringList none;
    const QStringList valid { "valid" };
    const QString unknown = QStringLiteral("unknown");
    // A document without signatures is no failure: status 0 and an empty list, which verify()
    // still requires to be an array.
    QTest::newRow("unsigned") << BuiltDocument << verify << 0 << none << "" << none << "";
    QTest::newRow("signed") << "signed.ofd" << verify << 0 << valid << unknown << none << "";
    QTest::newRow("page edited after signing")
        << "edited.ofd" << verify << 3 << QStringList { "modified" } << unknown
        << QStringList { PagePath } << "";
    // Only the signature list changed, by the second signature: still exit 0.
    QTest::newRow("a later signature")
        << "later.ofd" << verify << 0 << QStringList { "valid-later-signatures", "valid" }
        << unknown << QStringList { "Doc_0/Signs/Signatures.xml" } << "";
    QTest::newRow("trust: the issuer's certificate")
        << "signed.ofd" << QStringList { "--verify", "--trust", "@ca.pem", "IN" } << 0 << valid
        << "trusted" << none << "";
    // Trust may be given as a folder as well as a file. This row also puts --trust before
    // --verify, so the check that the two belong together cannot depend on their order.
    QTest::newRow("trust: a folder holding it")
        << "signed.ofd" << QStringList { "--trust", "@trusted", "--verify", "IN" } << 0 << valid
        << "trusted" << none << "";
    // Trust is reported, not a verdict on the signature: the status and exit stay as they are.
    QTest::newRow("trust: an unrelated certificate")
        << "signed.ofd" << QStringList { "--verify", "--trust", "@unrelated.pem", "IN" } << 0
        << valid << "untrusted" << none << "";
    // The two verdicts are independent the other way round too: the signer's certificate is
    // trusted although the document was modified, and the status stays 3.
    QTest::newRow("trust: an edited document")
        << "edited.ofd" << QStringList { "--verify", "--trust", "@ca.pem", "IN" } << 3
        << QStringList { "modified" } << "trusted" << QStringList { PagePath } << "";
    QTest::newRow("damaged") << "damaged.ofd" << verify << 2 << none << "" << none << "damaged.ofd";
    QTest::newRow("trust without --verify")
        << "signed.ofd" << QStringList { "--trust", "@ca.pem", "IN" } << 1 << none << "" << none
        << "--trust names certificates for --verify only";
    QTest::newRow("trust: no such path")
        << "signed.ofd" << QStringList { "--verify", "--trust", "@nowhere.pem", "IN" } << 1 << none
        << "" << none << "nowhere.pem: no such file or folder";
    // An empty argument is different from a missing one, and it must not be taken as the current
    // folder.
    QTest::newRow("trust: an empty path")
        << "signed.ofd" << QStringList { "--verify", "--trust", "", "IN" } << 1 << none << ""
        << none << "--trust needs a PEM file or a folder of them";
    // OFD_SAMPLE_ROW is a literal joined to the front of the row's name; verify() looks for it to
    // know that the document is a sample. The changed files are not compared for samples, so the
    // empty list here makes no claim about them.
    QTest::newRow(OFD_SAMPLE_ROW "certificate, both seals no longer match")
        << "12-gov-cert-2pages-11fonts.ofd" << verify << 3 << QStringList { "modified", "modified" }
        << unknown << none << "";
    QTest::newRow(OFD_SAMPLE_ROW "invoice")
        << "01-invoice-vat-zhejiang-2020.ofd" << verify << 0 << valid << unknown << none << "";
}

// The signatures as JSON on stdout, and the exit status they give; failures as one line.
void TestOfdRenderTool::verify()
{
    QFETCH(QString, document);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, statuses);
    QFETCH(QString, trust);
    QFETCH(QStringList, changed);
    QFETCH(QString, message);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    const bool real = QByteArray(QTest::currentDataTag()).startsWith(OFD_SAMPLE_ROW);
    const QString in = real ? ofdSample(document) : m_dir.filePath(document);
    // The loop works by reference on the fetched copy of the row's arguments, so the marks are
    // replaced in the list itself before it is passed on.
    for (QString &a : arguments) {
        if (a == QLatin1String("IN"))
            a = in;
        else if (a.startsWith(QLatin1Char('@')))
            a = m_dir.filePath(a.mid(1));
    }
    const Result r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    // With these two codes there is no report at all, not even a partial one on standard output.
    // The single line end, required at the very end, means exactly one complete line.
    if (exitCode == 1 || exitCode == 2) {
        QCOMPARE(r.out, QByteArray());
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1,
                 qPrintable(err));
        QVERIFY2(err.contains(message), qPrintable(err));
        return;
    }
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QJsonObject report = jsonObject(r.out);
    QVERIFY2(!report.isEmpty(), r.out.constData());
    QCOMPARE(report.value(QStringLiteral("file")).toString(), in);
    const QJsonArray signatures = report.value(QStringLiteral("signatures")).toArray();
    // toArray() gives an empty array for a missing key too, so the type is checked by itself.
    // Otherwise the unsigned document would pass without any list in its report.
    QVERIFY(report.value(QStringLiteral("signatures")).isArray());
    QStringList found;
    for (const QJsonValue &s : signatures) {
        found.append(s.toObject().value(QStringLiteral("status")).toString());
        QCOMPARE(s.toObject().value(QStringLiteral("trust")).toString(), trust);
    }
    // Comparing the whole lists checks the number of signatures and their order along with the
    // statuses.
    QCOMPARE(found, statuses);
    // The signer's name and the changed files are known for the documents made here, not for
    // samples. An empty list ends here as well, because the lines below read its first element.
    if (real || signatures.isEmpty())
        return;
    const QJsonObject first = signatures[0].toObject();
    QCOMPARE(strings(first.value(QStringLiteral("changedFiles"))), changed);
    QCOMPARE(first.value(QStringLiteral("signer"))
                 .toObject()
                 .value(QStringLiteral("commonName"))
                 .toString(),
             QString::fromUtf8(SignerName));
}

void TestOfdRenderTool::verifyReportsEveryField_data()
{
    QTest::addColumn<SignedLayout>("layout");
    QTest::addColumn<QString>("checkMethod"); // as the signature writes it
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("digest"); // as the report names it
    QTest::addColumn<bool>("weakDigest");
    QTest::addColumn<QString>("type"); // and a seal with a Seal signature only
    // The object identifier of SM3. The rows that write it expect the name in the report, so they
    // also cover the translation from one to the other.
    const QString sm3 = QStringLiteral("1.2.156.10197.1.401");
    QTest::newRow("seal, version 4") << SignedLayout::SesVersion4 << sm3 << "SES_Signature v4"
                                     << "SM3" << false << "Seal";
    QTest::newRow("seal, version 4, signature r||s")
        << SignedLayout::SesVersion4RawSignature << sm3 << "SES_Signature v4"
        << "SM3" << false << "Seal";
    QTest::newRow("seal, version 1") << SignedLayout::SesVersion1 << sm3 << "SES_Signature v1"
                                     << "SM3" << false << "Seal";
    // The one layout without a seal: the report gives the type "Sign", and
    // verifyReportsEveryField() expects a null seal for it.
    QTest::newRow("sign, CMS, SHA-256") << SignedLayout::CmsSignedData << "SHA-256"
                                        << "CMS SignedData"
                                        << "SHA-256" << false << "Sign";
    // A weak digest is flagged but does not make the signature fail: the test still expects status
    // "valid" and exit 0 for this row.
    QTest::newRow("seal, SHA-1") << SignedLayout::SesVersion4 << "SHA-1"
                                 << "SES_Signature v4"
                                 << "SHA-1" << true << "Seal";
}

// Each field of a signature's report, for each layout a signature can have.
void TestOfdRenderTool::verifyReportsEveryField()
{
    QFETCH(SignedLayout, layout);
    QFETCH(QString, checkMethod);
    QFETCH(QString, format);
    QFETCH(QString, digest);
    QFETCH(bool, weakDigest);
    QFETCH(QString, type);
    auto parts = onePageParts(SignedPageContent);
    SignOptions options;
    options.layout = layout;
    options.checkMethod = checkMethod;
    // The signature's files are added to these same parts, so the report can be compared below
    // with what was really packed.
    addSignature(&parts, m_signer, m_sealMaker, options);
    const QString in = m_dir.filePath(QStringLiteral("fields.ofd"));
    QVERIFY(writeFile(in, zipPackage(parts)));

    const Result r = run({ QStringLiteral("--verify"), in });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonObject report = jsonObject(r.out);
    QCOMPARE(report.value(QStringLiteral("file")).toString(), in);
    const QJsonArray signatures = report.value(QStringLiteral("signatures")).toArray();
    QCOMPARE(signatures.size(), 1);
    const QJsonObject s = signatures[0].toObject();
    // The path in the report must be a key of the parts, spelled as in the package, because the
    // number of protected files is looked up through it.
    const QString signaturePath = s.value(QStringLiteral("signature")).toString();
    QVERIFY2(signaturePath.endsWith(QLatin1String("/Signature.xml"))
                 && parts.contains(signaturePath),
             qPrintable(signaturePath));
    QCOMPARE(s.value(QStringLiteral("type")).toString(), type);
    QCOMPARE(s.value(QStringLiteral("format")).toString(), format);
    QCOMPARE(s.value(QStringLiteral("checkMethod")).toString(), digest);
    QCOMPARE(s.value(QStringLiteral("weakDigest")).toBool(), weakDigest);
    QCOMPARE(s.value(QStringLiteral("status")).toString(), QStringLiteral("valid"));
    // Compared as a JSON value and not through toBool(), so that null, a missing key or the text
    // "true" does not pass for true.
    QCOMPARE(s.value(QStringLiteral("signatureValid")), QJsonValue(true));
    QCOMPARE(s.value(QStringLiteral("dataHashValid")), QJsonValue(true));
    QCOMPARE(s.value(QStringLiteral("trust")).toString(), QStringLiteral("unknown"));
    // Every file the signature lists, however many the builder protected.
    QCOMPARE(s.value(QStringLiteral("protectedFiles")).toInt(-1),
             parts.value(signaturePath).count("FileRef="));
    QVERIFY(s.value(QStringLiteral("changedFiles")).isArray());
    QCOMPARE(s.value(QStringLiteral("changedFiles")).toArray().size(), 0);
    // Pages are counted from 1 in the report, as on the command line.
    QCOMPARE(s.value(QStringLiteral("pages")).toArray(), (QJsonArray { 1 }));
    QCOMPARE(s.value(QStringLiteral("signingTime")).toString(),
             QStringLiteral("2024-05-06T08:30:00Z"));

    const QJsonObject signer = s.value(QStringLiteral("signer")).toObject();
    QCOMPARE(signer.value(QStringLiteral("commonName")).toString(), QString::fromUtf8(SignerName));
    QCOMPARE(signer.value(QStringLiteral("organization")).toString(),
             QStringLiteral("Test Organization"));
    QVERIFY(
        signer.value(QStringLiteral("issuer")).toString().contains(QLatin1String("Test Root CA")));
    // Upper-case hexadecimal digits from start to end: the anchors rule out separators and a
    // prefix, and the plus sign rules out an empty serial.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$"))
                .match(signer.value(QStringLiteral("serial")).toString())
                .hasMatch());
    // Accepts a time just when it is ISO text ending in Z. Anything else becomes an invalid
    // QDateTime, which the check on the validity period then turns into a failure.
    const auto utc = [](const QJsonValue &v) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
        return v.toString().endsWith(QLatin1Char('Z')) && t.isValid() ? t : QDateTime();
    };
    const QDateTime notBefore = utc(signer.value(QStringLiteral("notBefore")));
    const QDateTime notAfter = utc(signer.value(QStringLiteral("notAfter")));
    QVERIFY2(notBefore.isValid() && notAfter > notBefore, qPrintable(QString::fromUtf8(r.out)));

    const QJsonValue seal = s.value(QStringLiteral("seal"));
    if (type != QLatin1String("Seal")) {
        // isNull() holds for a null that is written out. A missing key would be undefined, which
        // is not null, so the report has to contain the key even without a seal.
        QVERIFY(seal.isNull());
        return;
    }
    QCOMPARE(seal.toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Test seal"));
    QCOMPARE(seal.toObject().value(QStringLiteral("makerSignatureValid")), QJsonValue(true));
    QCOMPARE(seal.toObject()
                 .value(QStringLiteral("maker"))
                 .toObject()
                 .value(QStringLiteral("commonName"))
                 .toString(),
             QStringLiteral("Seal maker"));
}

namespace {

// A page whose pixels differ from their neighbours in every way a row filter can exploit or
// not: flat colour, a gradient of coloured rectangles and a picture of seeded noise, scaled.
QByteArray busyDocument()
{
    QImage noise(48, 32, QImage::Format_RGB32);
    // A fixed seed gives the same picture in every run, so a failure can be repeated. The
    // arithmetic is unsigned and simply wraps at 32 bits.
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            // Drops the lowest eight bits of the generator, which repeat after short cycles and
            // would draw a pattern. The remaining 24 bits fill red, green and blue.
            noise.setPixel(x, y, seed >> 8);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is built in memory: the buffer writes through to the byte array, which goes into the
    // package as a resource further down.
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    QByteArray content;
    // Twelve rectangles, 7 mm wide and 8 mm apart, with colours from 0 128 255 to 220 128 35. The
    // last one ends at 2 + 88 + 7 = 97 mm, inside the page of 100 mm; a thirteenth would reach
    // over the edge. Their numbers 40 to 51 stay clear of the 60 and 61 used for the picture.
    for (int i = 0; i < 12; ++i)
        content += filledRectangle(40 + i, QRectF(2 + 8 * i, 2, 7, 10),
                                   QByteArray::number(20 * i) + " 128 "
                                       + QByteArray::number(255 - 20 * i));
    // The 48 x 32 pixels are stretched to 60 x 30 mm. Even at 25.4 dpi that is 60 x 30 pixels, so
    // the picture is resampled in all the rows.
    content += "<ofd:ImageObject ID=\"60\" Boundary=\"5 15 60 30\" CTM=\"60 0 0 30 0 0\" "
               "ResourceID=\"61\"/>";
    auto parts = onePageParts(content,
                              "<ofd:MultiMedias><ofd:MultiMedia ID=\"61\" Type=\"Image\">"
                              "<ofd:MediaFile>noise.png</ofd:MediaFile></ofd:MultiMedia>"
                              "</ofd:MultiMedias>");
    parts.insert(QStringLiteral("Doc_0/Res/noise.png"), png);
    return zipPackage(parts);
}

} // namespace

// The page is an index for the engine, which counts from 0. No row passes --page, so the converter
// takes its default, page 1, and that is index 0.
void TestOfdRenderTool::pngIsTheRenderedPage_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("page"); // from 0
    QTest::addColumn<qreal>("dpi");
    QTest::newRow("busy page, 96 dpi") << QStringList() << 0 << 96.0;
    QTest::newRow("busy page, 203 dpi") << QStringList { "--dpi", "203" } << 0 << 203.0;
    QTest::newRow("one pixel per mm") << QStringList { "--dpi", "25.4" } << 0 << 25.4;
}

// The PNG the converter writes decodes to exactly the page the engine renders: lossless, opaque
// and in a form any reader takes.
void TestOfdRenderTool::pngIsTheRenderedPage()
{
    QFETCH(QStringList, options);
    QFETCH(int, page);
    QFETCH(qreal, dpi);
    const QByteArray bytes = busyDocument();
    const QString in = m_dir.filePath(QStringLiteral("busy.ofd"));
    QVERIFY(writeFile(in, bytes));
    const QString out = m_dir.filePath(QStringLiteral("busy.png"));
    const Result r = run(options + QStringList { in, out });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QString error;
    // The same bytes that were written for the converter are opened here inside the test, so both
    // renderings start from an identical document.
    const auto document = Ofd::Document::openData(bytes, QStringLiteral("busy.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    // Both images are brought to the same format before they are compared, because image equality
    // should depend on the pixels and not on how each side stores them.
    const QImage expected
        = Ofd::renderPage(*document, page, dpi, &error).convertToFormat(QImage::Format_RGB888);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QImage written(out, "PNG");
    QVERIFY(!written.isNull());
    QVERIFY(!written.hasAlphaChannel());
    QCOMPARE(written.convertToFormat(QImage::Format_RGB888), expected);
    // The resolution travels with the image.
    QCOMPARE(qRound(written.dotsPerMeterX() * 0.0254), qRound(dpi));
}

void TestOfdRenderTool::outDir_data()
{
    // Paths are relative to a fresh folder the converter runs in, which holds in/a.ofd and
    // in/b.ofd (the built document, two pages of 100 x 50 and 50 x 80 mm), other/a.ofd (one page
    // of 60 x 60 mm), in/bad.ofd (not a package) and outside/victim.png ("keep").
    QTest::addColumn<QStringList>("setup"); // "mkdir:P", "link:P>TARGET", "copy:P" (the built one)
    QTest::addColumn<QStringList>("arguments"); // "@name" for a real document
    QTest::addColumn<QByteArray>("standardInput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outDir"); // listed after the run, hidden files too
    QTest::addColumn<QStringList>("outputs"); // "NAME WxH" for an image, else "NAME"; any order
    QTest::addColumn<QStringList>("errors"); // what each line on stderr mentions, in any order
    const QStringList none;
    // The first page of the built document at the default 96 dpi, as png_data() works it out.
    const QString built = QStringLiteral("a.png 378x189");
    QTest::newRow("several inputs")
        << none << QStringList { "--out-dir", "out", "in/a.ofd", "in/b.ofd" } << QByteArray() << 0
        << "out" << QStringList { built, "b.png 378x189" } << none;
    QTest::newRow("page and dpi") << none << QStringList { "--page",    "2",   "--dpi",   "25.4",
                                                           "--out-dir", "out", "in/a.ofd" }
                                  << QByteArray() << 0 << "out" << QStringList { "a.png 50x80" }
                                  << none;
    // The output folder lies inside another that does not exist either, so both levels have to be
    // made.
    QTest::newRow("pdf") << none
                         << QStringList { "--pdf", "--out-dir", "new/out", "in/a.ofd", "in/b.ofd" }
                         << QByteArray() << 0 << "new/out" << QStringList { "a.pdf", "b.pdf" }
                         << none;
    // The good document stands between the two bad ones, which shows that a failure does not stop
    // the documents after it. The status is 2 although one output was written.
    QTest::newRow("a damaged and a missing input")
        << none << QStringList { "--out-dir", "out", "in/bad.ofd", "in/a.ofd", "in/missing.ofd" }
        << QByteArray() << 2 << "out" << QStringList { built }
        << QStringList { "bad.ofd", "missing.ofd" };
    // other/a.ofd has a single page, while page 2 of in/b.ofd is 50 x 80 mm: 188.98 x 302.36
    // pixels, rounded up to 189 x 303.
    QTest::newRow("no such page: said for that document only")
        << none << QStringList { "--page", "2", "--out-dir", "out", "other/a.ofd", "in/b.ofd" }
        << QByteArray() << 2 << "out" << QStringList { "b.png 189x303" }
        << QStringList { "other/a.ofd: there is no page 2" };
    // In the order given: the first keeps the name.
    QTest::newRow("same names") << none
                                << QStringList { "--out-dir", "out", "in/a.ofd", "other/a.ofd",
                                                 "in/a.ofd" }
                                << QByteArray() << 0 << "out"
                                << QStringList { built, "a-2.png 227x227", "a-3.png 378x189" }
                                << none;
    // The second input takes a-2.png because a.png is gone, so the third, whose own name would
    // give a-2.png, has to move on to a-2-2.png. Numbering by base name alone would overwrite the
    // second output.
    QTest::newRow("a later name taken by an earlier one")
        << QStringList { "copy:in/a-2.ofd" }
        << QStringList { "--out-dir", "out", "in/a.ofd", "other/a.ofd", "in/a-2.ofd" }
        << QByteArray() << 0 << "out"
        << QStringList { built, "a-2.png 227x227", "a-2-2.png 378x189" } << none;
    // The dash stands for a list of paths, one to a line. The list here mixes both kinds of line
    // end and has a blank line, which must not count as a document. Its inputs follow in/b.ofd,
    // and other/a.ofd comes after in/a.ofd and gets the number.
    QTest::newRow("standard input")
        << none << QStringList { "--out-dir", "out", "in/b.ofd", "-" }
        << QByteArray("in/a.ofd\r\n\nother/a.ofd\n") << 0 << "out"
        << QStringList { built, "a-2.png 227x227", "b.png 378x189" } << none;
    QTest::newRow("standard input, nothing listed")
        << none << QStringList { "--out-dir", "out", "-" } << QByteArray() << 0 << "out" << none
        << none;
    // An input named like an output stays as it is.
    QTest::newRow("an input in the folder")
        << QStringList { "mkdir:out", "copy:out/a.png" }
        << QStringList { "--out-dir", "out", "out/a.png" } << QByteArray() << 0 << "out"
        << QStringList { "a.png", "a-2.png 378x189" } << none;
    QTest::newRow("the folder is a link to elsewhere")
        << QStringList { "mkdir:elsewhere", "link:out>elsewhere" }
        << QStringList { "--out-dir", "out", "in/a.ofd" } << QByteArray() << 0 << "elsewhere"
        << QStringList { built } << none;
    // The link is replaced by the output; what it pointed at stays as it was.
    QTest::newRow("an output name is a link out of the folder")
        << QStringList { "mkdir:out", "link:out/a.png>../outside/victim.png" }
        << QStringList { "--out-dir", "out", "in/a.ofd" } << QByteArray() << 0 << "out"
        << QStringList { built } << none;
    // The listing of the input folder shows that the file standing in the way was not removed and
    // that nothing was put beside it.
    QTest::newRow("the folder is a file")
        << none << QStringList { "--out-dir", "in/bad.ofd", "in/a.ofd" } << QByteArray() << 1
        << "in" << QStringList { "a.ofd", "b.ofd", "bad.ofd" }
        << QStringList { "in/bad.ofd: is not a folder" };
    QTest::newRow("the folder cannot be made")
        << none << QStringList { "--out-dir", "in/bad.ofd/out", "in/a.ofd" } << QByteArray() << 1
        << "in" << QStringList { "a.ofd", "b.ofd", "bad.ofd" }
        << QStringList { "in/bad.ofd/out: cannot be made" };
    // The word "usage" is a mark for outDir(), which then looks at the start of the text and not
    // at the number of lines. The folder listed is the top one, so an output made by mistake would
    // show up.
    QTest::newRow("--pdf without a folder")
        << none << QStringList { "--pdf", "in/a.ofd", "a.pdf" } << QByteArray() << 1 << "."
        << QStringList { "elsewhere", "in", "other", "outside" } << QStringList { "usage" };
    QTest::newRow("a folder without inputs")
        << none << QStringList { "--out-dir", "out" } << QByteArray() << 1 << "."
        << QStringList { "elsewhere", "in", "other", "outside" } << QStringList { "usage" };
    QTest::newRow(OFD_SAMPLE_ROW "invoices")
        << none
        << QStringList { "--out-dir", "out", "@01-invoice-vat-zhejiang-2020.ofd",
                         "@02-invoice-digital-vat-special-2024.ofd", "@03-invoice-list-5pages.ofd" }
        << QByteArray() << 0 << "out"
        << QStringList { "01-invoice-vat-zhejiang-2020.png 794x530",
                         "02-invoice-digital-vat-special-2024.png 794x530",
                         "03-invoice-list-5pages.png 794x530" }
        << none;
}

// Many documents into one folder: an output for each that converts, named after it, one line
// for each that does not, and nothing written anywhere else.
void TestOfdRenderTool::outDir()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, standardInput);
    QFETCH(int, exitCode);
    QFETCH(QString, outDir);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, errors);
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    // Every row gets a fresh folder, so names taken in one row cannot change the numbering in
    // another.
    QTemporaryDir row;
    QVERIFY(row.isValid());
    QDir dir(row.path());
    // Reads the shared built document once for all the copies; a file that cannot be read gives an
    // empty array, which the next check reports.
    const QByteArray builtDocument = [this]() {
        QFile built(m_dir.filePath(QLatin1String(BuiltDocument)));
        return built.open(QIODevice::ReadOnly) ? built.readAll() : QByteArray();
    }();
    QVERIFY(!builtDocument.isEmpty());
    auto square = onePageParts("");
    square[QStringLiteral("Doc_0/Document.xml")].replace("0 0 100 50", "0 0 60 60");
    for (const char *folder : { "in", "other", "outside", "elsewhere" })
        QVERIFY(dir.mkpath(folder));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/a.ofd")), builtDocument));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/b.ofd")), builtDocument));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("other/a.ofd")), zipPackage(square)));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/bad.ofd")), "hello"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("outside/victim.png")), "keep"));
    // Runs the row's preparations in order, since a link or a copy may need a folder made by the
    // step before. For a link, the name stands before the > and the target after it. The target is
    // stored as written, so a relative one counts from the folder the link lies in.
    for (const QString &step : setup) {
        const QString what = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QLatin1String("mkdir:")))
            QVERIFY(dir.mkpath(what));
        else if (step.startsWith(QLatin1String("copy:")))
            QVERIFY(writeFile(dir.filePath(what), builtDocument));
        else
            QVERIFY(QFile::link(what.section(QLatin1Char('>'), 1),
                                dir.filePath(what.section(QLatin1Char('>'), 0, 0))));
    }
    for (QString &a : arguments) {
        if (a.startsWith(QLatin1Char('@')))
            a = ofdSample(a.mid(1));
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(OFD_RENDER_PATH), arguments);
    QVERIFY(process.waitForStarted());
    // The list is written and the channel closed, which gives the converter its end of input.
    // Without the closing, a run that reads its inputs from "-" would wait for more until the time
    // is up.
    process.write(standardInput);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), exitCode);

    if (errors == QStringList { "usage" }) {
        QVERIFY2(err.startsWith(QLatin1String("usage: ofd-render")), qPrintable(err));
    } else {
        // The number of lines is compared as well as their content, so a warning that nobody asked
        // for fails the row. An empty list means that stderr has to stay empty.
        QCOMPARE(err.count(QLatin1Char('\n')), errors.size());
        for (const QString &mention : errors)
            QVERIFY2(err.contains(mention), qPrintable(err));
    }
    QStringList found;
    const QDir out(dir.filePath(outDir));
    // Hidden entries are included so that a temporary file left behind would appear as an extra
    // name.
    for (const QFileInfo &file :
         out.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        QString entry = file.fileName();
        // A link gets no size added. If the converter had written through the link instead of
        // replacing it, the entry would stay a bare name and not match the expected one with its
        // size.
        if (file.suffix() == QLatin1String("png") && !file.isSymLink()) {
            const QImage image(file.filePath(), "PNG");
            if (!image.isNull())
                entry += QStringLiteral(" %1x%2").arg(image.width()).arg(image.height());
        } else if (file.suffix() == QLatin1String("pdf")) {
            QFile pdf(file.filePath());
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QVERIFY(pdf.read(5) == "%PDF-");
        }
        found.append(entry);
    }
    // The outputs in a row may be in any order, so both lists are sorted the same way before they
    // are compared.
    found.sort();
    outputs.sort();
    QCOMPARE(found, outputs);
    // Checked in all the rows, although just one has a link that points at this file.
    QFile victim(dir.filePath(QStringLiteral("outside/victim.png")));
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep"));
}

namespace {

// An attached invoice record with these values, as the tax system writes it.
QByteArray invoiceRecord(const QByteArray &invoiceNo, const QByteArray &buyer)
{
    // The values are put into the XML as they are, so the caller has to escape them. The total has
    // a thousands separator, which lets the tests tell the written text from the number read out
    // of it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><eInvoice "
           "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\"><fp:InvoiceNo>"
        + invoiceNo + "</fp:InvoiceNo><fp:Buyer><fp:BuyerName>" + buyer
        + "</fp:BuyerName></fp:Buyer><fp:Seller><fp:SellerTaxID>92330781MA2EDMFU50"
          "</fp:SellerTaxID></fp:Seller><fp:TaxInclusiveTotalAmount>1,234.50"
          "</fp:TaxInclusiveTotalAmount><fp:GoodsInfos><fp:GoodsInfo><fp:Item>Meal</fp:Item>"
          "</fp:GoodsInfo></fp:GoodsInfos></eInvoice>";
}

// The same name twice: first with the ampersand escaped for the XML, then as a reader should give
// it back. The comma and the quotes are there for the CSV test, which must not break the field at
// them.
const char Buyer[] = "Buyer, \"Quoted\" &amp; Co";
const char BuyerText[] = "Buyer, \"Quoted\" & Co";

// In dir: invoice.ofd (unsigned; its page shows and tags number 12345678), altered.ofd
// (signed, then its record changed to number 99999999), broken.ofd (no package). Their paths
// in that order.
QStringList writeInvoices(const QTemporaryDir &dir)
{
    // The number is drawn as text object 31, and the tags name that object as InvoiceNo. The
    // converter can therefore read the number from the page as well as from the attached record
    // and compare the two.
    const QByteArray page = textObject(31, QStringLiteral("12345678"), QPointF(10, 10), 3);
    // Must be the path under which invoiceParts() stores the first attachment. Assigning to
    // another key would add a part to the map and leave the record as it was.
    const QString record = QStringLiteral("Doc_0/Attachs/file_0.xml");
    const QByteArray tags
        = "<Invoice xmlns:ofd=\"http://www.ofdspec.org/2016\"><InvoiceNo>"
          "<ofd:ObjectRef PageRef=\"10\">31</ofd:ObjectRef></InvoiceNo></Invoice>";
    auto parts = invoiceParts(
        page, { { QStringLiteral("original_invoice"), invoiceRecord("12345678", Buyer) } }, tags);
    const QStringList paths { dir.filePath(QStringLiteral("invoice.ofd")),
                              dir.filePath(QStringLiteral("altered.ofd")),
                              dir.filePath(QStringLiteral("broken.ofd")) };
    auto altered = parts;
    const TestKey signer = TestKey::selfSigned(QStringLiteral("Signer"), QStringLiteral("Tests"));
    addSignature(&altered, signer, signer);
    // The record is replaced after signing, so the signature no longer matches. The page is not
    // touched and still shows 12345678, which is what produces the conflict the tests look for.
    altered[record] = invoiceRecord("99999999", Buyer);
    // An empty list tells the caller that a file could not be written; both callers check for it
    // before they use the paths.
    if (!writeFile(paths[0], zipPackage(parts)) || !writeFile(paths[1], zipPackage(altered))
        || !writeFile(paths[2], "not a package"))
        return QStringList();
    return paths;
}

// RFC 4180 rows: quoted fields with doubled quotes, lines ended by CRLF.
QVector<QStringList> parseCsv(const QString &text)
{
    // Reads character by character, with one flag for being inside quotes. A field is added to its
    // row at a comma or a line end, so text after the last CRLF would be lost; invoiceDataAsCsv()
    // checks beforehand that the output ends with one.
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one: the index skips the first
            // and the second is added. A single quote ends the quoted part, after which a comma
            // separates fields again. So "a ""b"", c" is read as one field: a "b", c.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size()
                   && text[i + 1] == QLatin1Char('\n')) {
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            // Steps over the line feed, which would otherwise begin the next row's first field. A
            // lone CR or LF is kept as part of the field.
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

} // namespace

void TestOfdRenderTool::invoiceDataAsJson()
{
    QTemporaryDir dir;
    const QStringList files = writeInvoices(dir);
    QVERIFY(!files.isEmpty());
    const Result r = run(QStringList { QStringLiteral("--invoice-data") } + files);
    QCOMPARE(r.exitCode, 2); // a document that cannot be read outweighs a signature
    QJsonParseError error;
    const QJsonArray all = QJsonDocument::fromJson(r.out, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The unreadable document has an entry too, so results can be matched to the inputs by
    // position.
    QCOMPARE(all.size(), 3);

    const QJsonObject plain = all[0].toObject();
    QCOMPARE(plain.value(QStringLiteral("file")).toString(), files[0]);
    QCOMPARE(plain.value(QStringLiteral("source")).toString(), QStringLiteral("attachment"));
    QCOMPARE(plain.value(QStringLiteral("signatures")).toString(), QStringLiteral("unsigned"));
    QVERIFY(!plain.contains(QStringLiteral("warning")));
    const QJsonObject fields = plain.value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.value(QStringLiteral("InvoiceNo")).toString(), QStringLiteral("12345678"));
    QCOMPARE(fields.value(QStringLiteral("BuyerName")).toString(), QString::fromUtf8(BuyerText));
    QCOMPARE(fields.value(QStringLiteral("SellerTaxID")).toString(),
             QStringLiteral("92330781MA2EDMFU50"));
    QCOMPARE(fields.value(QStringLiteral("InvoiceCode")).toString(), QString()); // not given
    // An amount is reported twice, as the text in the record and as a number without the
    // separator: 1,234.50 and 1234.5.
    const QJsonObject total = fields.value(QStringLiteral("TaxInclusiveTotalAmount")).toObject();
    QCOMPARE(total.value(QStringLiteral("written")).toString(), QStringLiteral("1,234.50"));
    QCOMPARE(total.value(QStringLiteral("number")).toDouble(), 1234.5);
    // An amount the record does not give still has its object, with a null number. Zero would be
    // wrong here, as it could be a real amount.
    QVERIFY(fields.value(QStringLiteral("TaxTotalAmount"))
                .toObject()
                .value(QStringLiteral("number"))
                .isNull());
    const QJsonArray items = plain.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value(QStringLiteral("Item")).toString(), QStringLiteral("Meal"));
    QCOMPARE(plain.value(QStringLiteral("conflicts")).toArray().size(), 0);

    const QJsonObject altered = all[1].toObject();
    QCOMPARE(altered.value(QStringLiteral("signatures")).toString(), QStringLiteral("modified"));
    QVERIFY(
        altered.value(QStringLiteral("warning")).toString().contains(QLatin1String("modified")));
    QCOMPARE(altered.value(QStringLiteral("fields"))
                 .toObject()
                 .value(QStringLiteral("InvoiceNo"))
                 .toString(),
             QStringLiteral("99999999"));
    // The page still shows the signed number.
    const QJsonArray conflicts = altered.value(QStringLiteral("conflicts")).toArray();
    QCOMPARE(conflicts.size(), 1);
    // The whole object is compared, so a conflict consists of exactly these three keys, with the
    // record's value and the page's value kept apart.
    QCOMPARE(conflicts[0].toObject(),
             QJsonObject({ { QStringLiteral("field"), QStringLiteral("InvoiceNo") },
                           { QStringLiteral("record"), QStringLiteral("99999999") },
                           { QStringLiteral("page"), QStringLiteral("12345678") } }));

    // An entry with an error has no fields at all, so a program reading the output can tell it
    // from an invoice whose fields are empty.
    const QJsonObject broken = all[2].toObject();
    QCOMPARE(broken.value(QStringLiteral("file")).toString(), files[2]);
    QVERIFY(!broken.value(QStringLiteral("error")).toString().isEmpty());
    QVERIFY(!broken.contains(QStringLiteral("fields")));

    // Each status by itself: 3 for the altered document, 0 for the unsigned one, and 1 for no
    // input and for --csv without --invoice-data. The first shows that the 2 above came from the
    // broken file.
    QCOMPARE(run({ QStringLiteral("--invoice-data"), files[1] }).exitCode, 3);
    QCOMPARE(run({ QStringLiteral("--invoice-data"), files[0] }).exitCode, 0);
    QCOMPARE(run({ QStringLiteral("--invoice-data") }).exitCode, 1);
    QCOMPARE(run({ QStringLiteral("--csv"), files[0], QStringLiteral("x.png") }).exitCode, 1);
}

void TestOfdRenderTool::invoiceDataAsCsv()
{
    QTemporaryDir dir;
    const QStringList files = writeInvoices(dir);
    QVERIFY(!files.isEmpty());
    const Result r
        = run(QStringList { QStringLiteral("--invoice-data"), QStringLiteral("--csv") } + files);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.endsWith("\r\n"));
    const QVector<QStringList> rows = parseCsv(QString::fromUtf8(r.out));
    // One header line and one line for each input, the unreadable one included.
    QCOMPARE(rows.size(), 1 + files.size());
    const QStringList header = rows[0];
    QCOMPARE(header.mid(0, 4),
             QStringList({ QStringLiteral("file"), QStringLiteral("source"),
                           QStringLiteral("signatures"), QStringLiteral("warning") }));
    // All rows have as many cells as the header, also the one that holds just an error. cell()
    // depends on this when it looks up a value by the column's position.
    for (const QStringList &row : rows)
        QCOMPARE(row.size(), header.size());
    // Looks a value up by the column's name, so the test does not depend on the order of columns
    // after the first four. A name that is not in the header gives index -1 and with it an empty
    // string.
    auto cell = [&](int row, const char *column) {
        return rows[row].value(header.indexOf(QLatin1String(column)));
    };
    QVERIFY(header.contains(QStringLiteral("InvoiceNo")));
    QCOMPARE(cell(1, "file"), files[0]);
    QCOMPARE(cell(1, "source"), QStringLiteral("attachment"));
    QCOMPARE(cell(1, "signatures"), QStringLiteral("unsigned"));
    QCOMPARE(cell(1, "InvoiceNo"), QStringLiteral("12345678"));
    QCOMPARE(cell(1, "BuyerName"), QString::fromUtf8(BuyerText)); // its comma and quotes kept
    QCOMPARE(cell(1, "TaxInclusiveTotalAmount"), QStringLiteral("1,234.50"));
    // The column for calculation keeps both decimals and drops the separator, where the column
    // before it repeats the record's own text.
    QCOMPARE(cell(1, "TaxInclusiveTotalAmountNumber"), QStringLiteral("1234.50"));
    QCOMPARE(cell(1, "warning"), QString());
    QCOMPARE(cell(2, "signatures"), QStringLiteral("modified"));
    QVERIFY(!cell(2, "warning").isEmpty());
    QCOMPARE(cell(2, "InvoiceNo"), QStringLiteral("99999999"));
    QVERIFY(cell(2, "conflicts").contains(QLatin1String("99999999")));
    QCOMPARE(cell(3, "file"), files[2]);
    QVERIFY(!cell(3, "error").isEmpty());
}

void TestOfdRenderTool::attachmentsStayInTheirFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir top(root.path());
    QVERIFY(top.mkdir(QStringLiteral("out")));
    const QString out = top.filePath(QStringLiteral("out"));
    // Taken names: a file, and a link to a place outside that does not exist yet.
    QVERIFY(writeFile(top.filePath(QStringLiteral("out/taken.xml")), "keep"));
    // The link's target is not there, so a test for existence that follows links would call the
    // name free, and writing to it would create outside.xml outside the folder.
    QVERIFY(QFile::link(top.filePath(QStringLiteral("outside.xml")),
                        top.filePath(QStringLiteral("out/link.xml"))));
    // Names and contents, in the order the saved paths are expected in. Two names point out of the
    // folder, by a step up and by an absolute path; the other two meet names already used in it.
    const QVector<QPair<QString, QByteArray>> attachments {
        { QStringLiteral("../x"), "climb" },
        { top.filePath(QStringLiteral("absolute")), "absolute" },
        { QStringLiteral("taken"), "not over the taken file" },
        { QStringLiteral("link"), "not through the link" },
    };
    const QString in = top.filePath(QStringLiteral("in.ofd"));
    QVERIFY(writeFile(in, zipPackage(invoiceParts(QByteArray(), attachments))));

    // The second round finds the files of the first in place and has to choose new names again,
    // without replacing any of them.
    for (int round = 0; round < 2; ++round) {
        const Result r = run({ QStringLiteral("--attachments"), in, out });
        QCOMPARE(r.exitCode, 0);
        // The converter prints the path of each saved file on a line of its own. Taking the names
        // from there leaves the test free of how the new names are formed.
        const QStringList saved
            = QString::fromLocal8Bit(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(saved.size(), attachments.size());
        for (int i = 0; i < saved.size(); ++i) {
            const QFileInfo file(saved[i]);
            // The file's parent must be the output folder itself, so a file in a folder below it
            // would not pass either.
            QCOMPARE(file.absolutePath(), QFileInfo(out).absoluteFilePath());
            QVERIFY2(!file.isSymLink(), qPrintable(saved[i]));
            QFile f(saved[i]);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The contents are compared by position, which ties each printed path to its
            // attachment even though the file has another name.
            QCOMPARE(f.readAll(), attachments[i].second);
        }
    }
    // Nothing may appear beside the package and the folder. QDir::System makes the listing show
    // links without a target and other special entries, which it would leave out otherwise.
    QCOMPARE(top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({ QStringLiteral("in.ofd"), QStringLiteral("out") }));
    QFile taken(top.filePath(QStringLiteral("out/taken.xml")));
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("keep"));
    QVERIFY(QFileInfo(top.filePath(QStringLiteral("out/link.xml"))).isSymLink());
    // Two rounds of four, beside the two names that were there.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
             2 + 2 * attachments.size());

    const QString file = top.filePath(QStringLiteral("in.ofd"));
    // Here the package itself is given as the output folder, and the call after it gives none.
    // Both count as a wrong command line.
    QCOMPARE(run({ QStringLiteral("--attachments"), in, file }).exitCode, 1); // not a folder
    QCOMPARE(run({ QStringLiteral("--attachments"), in }).exitCode, 1);
}

// Makes a main() with a QCoreApplication, not a GUI application, so the test can run without a
// display, just as it demands of the converter.
QTEST_GUILESS_MAIN(TestOfdRenderTool)
#include "tst_ofdrendertool.moc"
