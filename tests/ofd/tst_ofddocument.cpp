// The document model: metadata, signatures, page boxes and the outline, as a viewer shows them.

#include "ofdbuilder.h"
#include "ofdsamples.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"

#include <QtTest>

using namespace OfdTest;

// Opens packages built in memory, and a few real invoices when the samples are present, and checks
// the model that opening yields: metadata, outline, page boxes, shared parts and resource paths. A
// built test starts from the parts of a one-page package, edits their XML by text replacement,
// zips them, passes them to openData and reads the result through the document's accessors or its
// raw data. No state is shared between tests, so they can run alone or in any order. The edits
// depend on the exact text the builder writes: a replacement that finds no match changes nothing,
// and shows up only as a failed comparison later.
class TestOfdDocument : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name: it runs the _data slot first, then the
    // test once for each row. Renaming one without the other leaves the test without its columns.
    void metadata_data();
    void metadata();
    void outline();
    void pageBoxes();
    void partsNamedBySeveralPages_data();
    void partsNamedBySeveralPages();
    void annotationFileNamedOften();
    void resourceFoundByFileName();
};

namespace {

// A built package whose DocInfo has every field the model reads, and, when signed, a
// signature list naming one signature.
QByteArray packageWithInfo(bool isSigned)
{
    auto parts = onePageParts("");
    QByteArray &ofd = parts[QStringLiteral("OFD.xml")];
    // The escaped bytes are UTF-8 for the title and the custom field name that the rows spell out
    // as 年度报告 and 发票号码. The spaces around 83089647 are deliberate: metadata() expects the number
    // without them, so custom values have to be trimmed.
    ofd.replace("<ofd:Title>Test page</ofd:Title><ofd:Author>Tests</ofd:Author>",
                "<ofd:Title>\xe5\xb9\xb4\xe5\xba\xa6\xe6\x8a\xa5\xe5\x91\x8a</ofd:Title>"
                "<ofd:Author>Finance Office</ofd:Author><ofd:Creator>Writer</ofd:Creator>"
                "<ofd:CreatorVersion>2.1</ofd:CreatorVersion>"
                "<ofd:CreationDate>2023-04-05</ofd:CreationDate><ofd:CustomDatas>"
                "<ofd:CustomData Name=\"\xe5\x8f\x91\xe7\xa5\xa8\xe5\x8f\xb7\xe7\xa0\x81\">"
                " 83089647 </ofd:CustomData></ofd:CustomDatas>");
    if (isSigned) {
        // Only the list is added, not the Signature.xml it names, so hasSignatures() has to be
        // true from the list entry alone.
        ofd.replace("</ofd:DocRoot>",
                    "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
        parts.insert(QStringLiteral("Doc_0/Signs/Signatures.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Signatures "
                     "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Signature ID=\"1\" "
                     "BaseLoc=\"Sign_0/Signature.xml\"/></ofd:Signatures>");
    }
    return zipPackage(parts);
}

} // namespace

void TestOfdDocument::metadata_data()
{
    // A row reads either a built package (file empty) or a real document.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QString>("created");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("invoiceNumber"); // CustomData 发票号码 = 83089647
    for (const bool isSigned : { false, true }) {
        // Creator "Writer" and CreatorVersion "2.1" are expected as one producer string, "Writer
        // 2.1". The two rows differ only in the signature list, so the other metadata must not
        // depend on it.
        QTest::addRow("built, %s", isSigned ? "signed" : "unsigned")
            << QString() << packageWithInfo(isSigned) << QStringLiteral("年度报告")
            << QStringLiteral("Finance Office") << QStringLiteral("Writer 2.1")
            << QStringLiteral("2023-04-05") << isSigned << true;
    }
    QTest::newRow("invoice") << "01-invoice-vat-zhejiang-2020.ofd" << QByteArray() << ""
                             << "China Tax"
                             << ""
                             << "2020-07-23" << true << true;
    QTest::newRow("unsigned invoice")
        << "02-invoice-digital-vat-special-2024.ofd" << QByteArray() << ""
        << "China Tax"
        << "Suwell"
        << "2024-05-31" << false << false;
    QTest::newRow("converted") << "05-invoice-supervision-seal-vector.ofd" << QByteArray()
                               << "未命名"
                               << "Administrator"
                               << "Suwell-pdf2ofd 1.0.19.0910"
                               << "2020-10-29" << false << false;
}

void TestOfdDocument::metadata()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, package);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(QString, producer);
    QFETCH(QString, created);
    QFETCH(bool, isSigned);
    QFETCH(bool, invoiceNumber);
    // Only rows that name a real file need the samples; the built rows run everywhere.
    if (!file.isEmpty())
        SKIP_WITHOUT_OFD_SAMPLES();
    QString error;
    const auto document = file.isEmpty()
        ? Ofd::Document::openData(package, QStringLiteral("built.ofd"), &error)
        : Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    QCOMPARE(document->info().title, title);
    QCOMPARE(document->info().author, author);
    QCOMPARE(document->info().producer, producer);
    // Dates are compared as text, in the form year-month-day, not as parsed dates.
    QCOMPARE(document->info().creationDate, created);
    QCOMPARE(document->hasSignatures(), isSigned);
    // The flag is compared with the result of the search, so rows with false also check that the
    // pair is absent.
    QCOMPARE(document->info().customData.contains(
                 qMakePair(QStringLiteral("发票号码"), QStringLiteral("83089647"))),
             invoiceNumber);
}

void TestOfdDocument::outline()
{
    auto parts = onePageParts("");
    // Three kinds of entry: "Chapter 1" goes to page ID 10, the builder's page, so its index is 0;
    // "Nowhere", nested in it, goes to ID 99, which no page has; "Plain" has no action at all. The
    // last two must stay in the outline with page index -1.
    parts[QStringLiteral("Doc_0/Document.xml")].replace(
        "</ofd:Document>",
        "<ofd:Outlines><ofd:OutlineElem Title=\"Chapter 1\"><ofd:Actions><ofd:Action "
        "Event=\"CLICK\"><ofd:Goto><ofd:Dest Type=\"XYZ\" PageID=\"10\"/></ofd:Goto>"
        "</ofd:Action></ofd:Actions><ofd:OutlineElem Title=\"Nowhere\"><ofd:Actions>"
        "<ofd:Action Event=\"CLICK\"><ofd:Goto><ofd:Dest "
        "PageID=\"99\"/></ofd:Goto></ofd:Action>"
        "</ofd:Actions></ofd:OutlineElem></ofd:OutlineElem><ofd:OutlineElem Title=\"Plain\"/>"
        "</ofd:Outlines></ofd:Document>");
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("o.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    const QVector<Ofd::OutlineItem> &outline = document->outline();
    // A failed QCOMPARE returns from the test, so this size check also guards the indexing below
    // it.
    QCOMPARE(outline.size(), 2);
    QCOMPARE(outline[0].title, QStringLiteral("Chapter 1"));
    QCOMPARE(outline[0].pageIndex, 0);
    QCOMPARE(outline[0].children.size(), 1);
    QCOMPARE(outline[0].children[0].title, QStringLiteral("Nowhere"));
    QCOMPARE(outline[0].children[0].pageIndex, -1);
    QCOMPARE(outline[1].title, QStringLiteral("Plain"));
    QCOMPARE(outline[1].pageIndex, -1);
}

void TestOfdDocument::pageBoxes()
{
    // Page 2 has its own box, page 1 takes the document's.
    auto parts = onePageParts("");
    // BaseLoc is relative to the document's folder, so this page is the part
    // Doc_0/Pages/Page_1/Content.xml inserted next.
    parts[QStringLiteral("Doc_0/Document.xml")].replace(
        "</ofd:Pages>", "<ofd:Page ID=\"12\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>");
    // The namespace here lacks the year that the other parts in this file carry, and the box must
    // be read all the same.
    parts.insert(QStringLiteral("Doc_0/Pages/Page_1/Content.xml"),
                 "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org\"><ofd:Area><ofd:PhysicalBox>"
                 "5 5 297 210</ofd:PhysicalBox></ofd:Area><ofd:Content/></ofd:Page>");
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("b.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    QCOMPARE(document->pageCount(), 2);
    QCOMPARE(document->pageSizeMm(0), QSizeF(100, 50));
    // The box keeps its origin of 5, 5; the last two numbers are width and height, not the
    // opposite corner.
    QCOMPARE(document->pageBoxMm(1), QRectF(5, 5, 297, 210));
    // Index 2 is one past the last page: a null box is expected, not a failure.
    QVERIFY(document->pageBoxMm(2).isNull());
}

void TestOfdDocument::partsNamedBySeveralPages_data()
{
    QTest::addColumn<bool>("onePart");
    QTest::addColumn<int>("maxDocumentXmlNodes");
    QTest::addColumn<bool>("opens");
    // Three pages of 403 elements each, plus about 30 in the other parts: parsed three times,
    // the one part would pass a bound of 1000.
    QTest::newRow("one part, parsed once") << true << 1000 << true;
    // Three separate parts make 3 x 403 + 30, about 1239 elements: over 1000, under the 2000 of
    // the next row. The shared part counts once, about 433.
    QTest::newRow("three parts, past the bound") << false << 1000 << false;
    QTest::newRow("three parts, within the bound") << false << 2000 << true;
}

// A content part that several pages name is parsed once and shared, and the elements of all
// parts together are bounded, so a small file cannot make a parsed model of any size.
void TestOfdDocument::partsNamedBySeveralPages()
{
    QFETCH(bool, onePart);
    QFETCH(int, maxDocumentXmlNodes);
    QFETCH(bool, opens);
    QByteArray objects;
    for (int i = 0; i < 400; ++i)
        objects += "<ofd:PathObject ID=\"20\" Boundary=\"0 0 10 10\"/>";
    auto parts = onePageParts(objects);
    const QString content = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    QByteArray pages;
    // The builder's page stays first, and these two follow with IDs 21 and 22. Without onePart, p
    // = 1 gives BaseLoc "Pages/Page_1/Content.xml", as mid(6) drops "Doc_0/". With onePart both
    // name the first page's part, and the insert merely writes that part over itself.
    for (int p = 1; p <= 2; ++p) {
        const QString path
            = onePart ? content : QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(p);
        pages += QStringLiteral("<ofd:Page ID=\"%1\" BaseLoc=\"%2\"/>")
                     .arg(20 + p)
                     .arg(path.mid(6))
                     .toUtf8();
        parts.insert(path, parts.value(content));
    }
    parts[QStringLiteral("Doc_0/Document.xml")].replace("</ofd:Pages>", pages + "</ofd:Pages>");
    Ofd::Limits limits;
    limits.maxDocumentXmlNodes = maxDocumentXmlNodes;
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("p.ofd"), &error, limits);
    if (!opens) {
        QVERIFY(!document);
        QCOMPARE(error,
                 QStringLiteral("p.ofd: more than %1 XML elements in the document's parts "
                                "together")
                     .arg(maxDocumentXmlNodes));
        // There is no document to look at in this case, and the checks below would dereference
        // null.
        return;
    }
    QVERIFY2(document, qPrintable(error));
    QCOMPARE(document->pageCount(), 3);
    const auto &pageData = document->data().pages;
    for (int p = 0; p < 3; ++p) {
        QVERIFY(document->pageError(p).isEmpty());
        // The path goes from the page's root to Content, then to its first child, the layer, whose
        // children are the 400 path objects. They all have the ID 20, and none may be dropped as a
        // duplicate.
        QCOMPARE(int(pageData[p]
                         .content.tree->child(QLatin1String("Content"))
                         ->children.front()
                         .children.size()),
                 400);
    }
    // This compares the identity of the trees, not their contents: the separate parts hold equal
    // bytes, yet their trees must differ.
    QCOMPARE(pageData[1].content.tree == pageData[0].content.tree, onePart);
    QCOMPARE(pageData[2].content.tree == pageData[0].content.tree, onePart);
}

// An annotation file named ten thousand times, for one page and for others, is parsed once,
// and each page shows its annotations once.
void TestOfdDocument::annotationFileNamedOften()
{
    auto parts = onePageParts("");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    // The second page, ID 12, names the first page's content part, so the two pages differ only in
    // their ID.
    parts[QStringLiteral("Doc_0/Document.xml")].replace(
        "</ofd:Pages>",
        "<ofd:Page ID=\"12\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>"
        "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    QByteArray list;
    // Even entries name page 10 and odd ones page 12, 5000 each, all with the same file. FileLoc
    // is relative to the folder of Annotations.xml, which gives
    // Doc_0/Annots/Page_0/Annotation.xml.
    for (int i = 0; i < 10000; ++i)
        list += "<ofd:Page PageID=\"" + QByteArray(i % 2 ? "12" : "10")
            + "\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc></ofd:Page>";
    parts.insert(QStringLiteral("Doc_0/Annots/Annotations.xml"),
                 "<ofd:Annotations " + ns + ">" + list + "</ofd:Annotations>");
    QByteArray annots;
    for (int i = 0; i < 3; ++i)
        annots += "<ofd:Annot ID=\"" + QByteArray::number(30 + i)
            + "\" Type=\"Stamp\"><ofd:Appearance Boundary=\"0 0 10 10\">"
              "<ofd:PathObject ID=\"40\" Boundary=\"0 0 10 10\"><ofd:AbbreviatedData>"
              "M 0 0 L 10 10</ofd:AbbreviatedData></ofd:PathObject></ofd:Appearance></ofd:Annot>";
    parts.insert(QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"),
                 "<ofd:PageAnnot " + ns + ">" + annots + "</ofd:PageAnnot>");
    // Parsed ten thousand times, the annotations alone would pass this bound.
    Ofd::Limits limits;
    // The list has 20001 elements and the annotation file 13 (three annotations of four, and the
    // root), which fits. Parsing the file for every entry would add 130000.
    limits.maxDocumentXmlNodes = 50000;
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("a.ofd"), &error, limits);
    QVERIFY2(document, qPrintable(error));
    const auto &pages = document->data().pages;
    QCOMPARE(pages.size(), 2);
    // Three, not the 15000 that 5000 entries for this page would give if each added its
    // annotations.
    QCOMPARE(pages[0].annotations.size(), 3);
    QCOMPARE(pages[1].annotations.size(), 3);
    // Both pages must hold the same parsed tree, not equal copies.
    QVERIFY(pages[0].annotations[0].tree == pages[1].annotations[0].tree);
}

// A resource named in a folder where it is not is found by its file name anywhere in the
// package, in any letter case (producers disagree on the folder), without scanning every entry
// for every name.
void TestOfdDocument::resourceFoundByFileName()
{
    auto parts = onePageParts(
        "",
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\"><ofd:MediaFile>"
        "Wrong/Folder/Seal.PNG</ofd:MediaFile></ofd:MultiMedia><ofd:MultiMedia ID=\"31\" "
        "Type=\"Image\"><ofd:MediaFile>absent.png</ofd:MediaFile></ofd:MultiMedia>"
        "</ofd:MultiMedias>");
    // The part differs from the name in the resource in both folder and letter case. Its single
    // byte is no picture, which is enough because only the path is checked.
    parts.insert(QStringLiteral("Doc_0/Elsewhere/seal.png"), "x");
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("r.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    const Ofd::ResourceTable &resources = document->data().documentResources;
    // The path must come back as the package spells it, not as the resource does.
    QCOMPARE(resources.media.value(30).filePath, QStringLiteral("Doc_0/Elsewhere/seal.png"));
    // A file that is nowhere in the package does not stop the document from opening; the path left
    // for it must not match any entry.
    QVERIFY(!document->data().package->contains(resources.media.value(31).filePath));
}

// Runs without a GUI application, so tests added here cannot rely on one; those that render pages
// belong with a QTEST_MAIN program.
QTEST_GUILESS_MAIN(TestOfdDocument)
#include "tst_ofddocument.moc"
