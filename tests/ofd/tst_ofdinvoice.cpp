// What an invoice carries besides its look: attached files, custom tags naming page objects,
// and the invoice data read from either, on built packages and on the real invoices.

#include "ofd/attachments.h"
#include "ofd/customtags.h"
#include "ofd/document.h"
#include "ofd/invoicedata.h"
#include "ofdbuilder.h"
#include "ofdsamples.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QRegularExpression>
#include <QtTest>

using namespace OfdTest;

namespace {

// A QByteArray rather than a plain literal, so that Head + "..." joins the text instead of failing
// as the sum of two pointers.
const QByteArray Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// An attached invoice record as the tax system writes it, in its own namespace.
QByteArray record(const QByteArray &invoiceNo, const QByteArray &total,
                  const QByteArray &sellerName = "Seller Ltd")
{
    // The three arguments go in unescaped, so callers pass text that is already valid XML.
    // Everything else is fixed, and invoiceData() relies on it: the CDATA note must come out as "a
    // & b", and the second of the two goods lines is the one with a Quantity.
    return Head
        + "<eInvoice xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\" Version=\"1.0\">"
          "<fp:InvoiceCode>033002000211</fp:InvoiceCode><fp:InvoiceNo>"
        + invoiceNo
        + "</fp:InvoiceNo><fp:IssueDate>2020年07月23日</fp:IssueDate>"
          "<fp:Buyer><fp:BuyerName>Buyer Co</fp:BuyerName><fp:BuyerTaxID>91320115MA202UKD7X"
          "</fp:BuyerTaxID></fp:Buyer><fp:Seller><fp:SellerName>"
        + sellerName
        + "</fp:SellerName><fp:SellerTaxID>92330781MA2EDMFU50</fp:SellerTaxID></fp:Seller>"
          "<fp:TaxInclusiveTotalAmount>"
        + total
        + "</fp:TaxInclusiveTotalAmount><fp:Note><![CDATA[a & b]]></fp:Note>"
          "<fp:TaxTotalAmount>15.32</fp:TaxTotalAmount>"
          "<fp:TaxExclusiveTotalAmount>510.68</fp:TaxExclusiveTotalAmount>"
          "<fp:GoodsInfos><fp:GoodsInfo><fp:Item>Meal</fp:Item><fp:Amount>510.68</fp:Amount>"
          "</fp:GoodsInfo><fp:GoodsInfo><fp:Item>Tea</fp:Item><fp:Quantity>2</fp:Quantity>"
          "</fp:GoodsInfo></fp:GoodsInfos></eInvoice>";
}

// The page of the built invoices: its number at (10, 10), and its total drawn as two objects,
// "¥" at (50, 30) and the number after it, written in the page in the opposite order.
QByteArray invoicePage(const QString &invoiceNo = QStringLiteral("83089647"),
                       const QString &total = QStringLiteral("526.00"))
{
    // The ids 31 to 34 are the ones tagFile() refers to, so change both together. Object 33
    // precedes 32 here and in the tag as well, so "¥526.00" can only result from ordering the
    // objects by their position on the page.
    return textObject(31, invoiceNo, QPointF(10, 10), 3) + textObject(33, total, QPointF(53, 30), 3)
        + textObject(32, QStringLiteral("¥"), QPointF(50, 30), 3)
        + textObject(34, QStringLiteral("Seller Ltd"), QPointF(10, 40), 3);
}

// Tags for the page above; the total names the number before the sign.
QByteArray tagFile()
{
    // Covers each way a tag can get its text: one reference, two references, a literal ObjectData
    // (TypeCode, second Item), and a reference to object 77, which invoicePage() does not draw.
    // The first Item reuses object 34, so its text is the seller's name.
    return Head
        + "<fp:eInvoice xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\" "
          "xmlns:ofd=\"http://www.ofdspec.org/2016\"><fp:InvoiceNo><ofd:ObjectRef PageRef=\"10\">"
          "31</ofd:ObjectRef></fp:InvoiceNo><fp:TaxInclusiveTotalAmount>"
          "<ofd:ObjectRef PageRef=\"10\">33</ofd:ObjectRef><ofd:ObjectRef PageRef=\"10\">32"
          "</ofd:ObjectRef></fp:TaxInclusiveTotalAmount><fp:Seller><fp:SellerName>"
          "<ofd:ObjectRef PageRef=\"10\">34</ofd:ObjectRef></fp:SellerName></fp:Seller>"
          "<fp:TypeCode><ofd:ObjectData>0</ofd:ObjectData></fp:TypeCode>"
          "<fp:Checker><ofd:ObjectRef PageRef=\"10\">77</ofd:ObjectRef></fp:Checker>"
          "<fp:GoodsInfos><fp:GoodsInfo><fp:Item><ofd:ObjectRef PageRef=\"10\">34</ofd:ObjectRef>"
          "</fp:Item></fp:GoodsInfo><fp:GoodsInfo><fp:Item><ofd:ObjectData>Tea</ofd:ObjectData>"
          "</fp:Item></fp:GoodsInfo></fp:GoodsInfos></fp:eInvoice>";
}

// Packs the parts into a zip in memory and opens that. Returns null on failure, so every caller
// checks the result before using it.
std::shared_ptr<const Ofd::Document> open(const QMap<QString, QByteArray> &parts,
                                          const Ofd::Limits &limits = Ofd::defaultLimits())
{
    QString error;
    auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("built"), &error, limits);
    // Callers see only a null pointer, so the reason is printed here or it would be lost from the
    // test log.
    if (!document)
        qWarning("%s", qPrintable(error));
    return document;
}

// Returns the first tag of that name, or null. The pointer leads into the caller's vector, so that
// vector must stay alive and unchanged while the pointer is in use.
const Ofd::CustomTag *findTag(const QVector<Ofd::CustomTag> &tags, const QString &name)
{
    for (const Ofd::CustomTag &t : tags) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

// The real documents' parts, read here with the zip library and regular expressions alone,
// so the engine's reading is checked against the files themselves.
QByteArray rawPart(const QString &file, const QString &entry)
{
    // Any failure gives an empty array, the same as an empty entry, so callers that need the
    // content check that it is not empty.
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry, QuaZip::csInsensitive))
        return QByteArray();
    // Reads the entry that setCurrentFile() selected above. Declared after the zip it uses, so it
    // is destroyed first.
    QuaZipFile part(&zip);
    return part.open(QIODevice::ReadOnly) ? part.readAll() : QByteArray();
}

// The text of the first element of this local name, CDATA or not, trimmed.
QString rawElement(const QByteArray &xml, const QString &name)
{
    // The prefix is optional and may be nameless, as in "<:Name>". The name must be followed
    // directly by ">", so "InvoiceNo" does not match a longer name, nor an element with
    // attributes. The lazy capture ends at the first "</": "<fp:Note><![CDATA[a & b]]></fp:Note>"
    // gives "a & b".
    const QRegularExpression element(
        QStringLiteral("<(?:[\\w-]*:)?%1>\\s*(?:<!\\[CDATA\\[)?(.*?)(?:\\]\\]>)?\\s*</").arg(name),
        QRegularExpression::DotMatchesEverythingOption);
    // Without a match the capture is empty, so a missing element and an empty one look alike.
    return element.match(QString::fromUtf8(xml)).captured(1).trimmed();
}

// The TextCode text of the objects a tag names, in the order the tag lists them, from
// whichever page content of the package holds each.
QString rawTaggedText(const QString &file, const QString &tagEntry, const QString &name)
{
    // arg() replaces both %1 marks, so the capture runs from the opening tag to the nearest
    // closing tag of the same name and keeps the ObjectRef elements between them.
    const QRegularExpression tag(
        QStringLiteral("<(?:[\\w-]*:)?%1>(.*?)</(?:[\\w-]*:)?%1>").arg(name),
        QRegularExpression::DotMatchesEverythingOption);
    // Only the first element of this name counts, which matches findTag(), where the first tag of
    // a name wins too.
    const QString refs = tag.match(QString::fromUtf8(rawPart(file, tagEntry))).captured(1);
    QuaZip zip(file);
    zip.open(QuaZip::mdUnzip);
    QString pages;
    // The content of all pages is joined into one string because a tag's objects may lie on any
    // page. PageRef is ignored, so this relies on object ids being unique across the pages
    // searched.
    for (const QString &entry : zip.getFileNameList()) {
        if (entry.contains(QLatin1String("Pages/"), Qt::CaseInsensitive))
            pages += QString::fromUtf8(rawPart(file, entry));
    }
    QString text;
    // For <ofd:ObjectRef PageRef="10">33</ofd:ObjectRef> this captures 33, the object, and not 10,
    // the page. Closing tags do not match, since no digits follow them.
    const QRegularExpression id(QStringLiteral("ObjectRef[^>]*>\\s*(\\d+)\\s*<"));
    for (auto m = id.globalMatch(refs); m.hasNext();) {
        // The quote after the id keeps 3 from matching 31. The lazy match stops at the first
        // closing tag, so the text of the next object is not drawn in.
        const QRegularExpression object(
            QStringLiteral("<ofd:TextObject ID=\"%1\".*?</ofd:TextObject>")
                .arg(m.next().captured(1)),
            QRegularExpression::DotMatchesEverythingOption);
        // An id found on no page gives an empty string here and so adds nothing to the text.
        const QString xml = object.match(pages).captured(0);
        const QRegularExpression code(QStringLiteral("<ofd:TextCode[^>]*>(.*?)</ofd:TextCode>"));
        // One object may hold several TextCode runs; they are joined without a separator. XML
        // entities stay as written, because nothing here decodes them.
        for (auto c = code.globalMatch(xml); c.hasNext();)
            text += c.next().captured(1);
    }
    return text;
}

// Keeps only digits, dots and minus signs, so "¥526.00" gives 526 and "1,234.50" gives 1234.5.
// Text without digits gives 0, which is why realInvoices() also requires a total above zero.
double amount(const QString &text)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9.\\-]")));
    return digits.toDouble();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it supplies the rows for the slot of the same name without that ending,
// which then runs once per row.
class TestOfdInvoice : public QObject
{
    Q_OBJECT

private slots:
    void attachmentsAreListedAndRead();
    void attachmentsAreBounded();
    void safeFileNames_data();
    void safeFileNames();
    void customTagsReadTheirObjects();
    void customTagsOfAFileWithAnEmptyPrefix();
    void customTagTextIsBounded();
    void invoiceData_data();
    void invoiceData();
    void spreadsheetCells_data();
    void spreadsheetCells();
    void realInvoices_data();
    void realInvoices();
    void realTagsNameTheirObjects_data();
    void realTagsNameTheirObjects();
};

void TestOfdInvoice::attachmentsAreListedAndRead()
{
    auto parts = invoiceParts(invoicePage(),
                              { { QStringLiteral("original_invoice"), record("1", "2") },
                                { QStringLiteral("photo.jpg"), "not really" } });
    // Removes the content of the second attachment but leaves its entry in the attachment list, so
    // the two disagree.
    parts.remove(QStringLiteral("Doc_0/Attachs/file_1.xml"));
    const auto document = open(parts);
    QVERIFY(document);
    QString error;
    const QVector<Ofd::Attachment> list = Ofd::attachments(*document, &error);
    QCOMPARE(error, QString());
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].id, QStringLiteral("90"));
    QCOMPARE(list[0].name, QStringLiteral("original_invoice"));
    QCOMPARE(list[0].format, QStringLiteral("xml"));
    QCOMPARE(list[0].creationDate, QStringLiteral("2024-05-06T08:30:00"));
    QCOMPARE(list[0].path, QStringLiteral("Doc_0/Attachs/file_0.xml"));
    // The size is that of the unpacked content, not of the compressed entry.
    QCOMPARE(list[0].size, qint64(record("1", "2").size()));
    QByteArray bytes;
    QVERIFY(Ofd::readAttachment(*document, list[0], &bytes, &error));
    QCOMPARE(bytes, record("1", "2"));
    // Listed but missing from the package: it is there, without a size, and says so when read.
    QCOMPARE(list[1].size, qint64(-1));
    // A failed read must both return false and give a reason.
    QVERIFY(!Ofd::readAttachment(*document, list[1], &bytes, &error));
    QVERIFY(!error.isEmpty());

    // The error still holds the message of the failed read above, so the empty error expected
    // below also proves that attachments() clears an old one.
    const auto plain = open(onePageParts(invoicePage()));
    QVERIFY(plain);
    QVERIFY(Ofd::attachments(*plain, &error).isEmpty());
    QCOMPARE(error, QString());
}

void TestOfdInvoice::attachmentsAreBounded()
{
    // Twice the limit set below, so the entry is certain to go over it.
    const QByteArray big(64 * 1024, 'x');
    Ofd::Limits limits;
    limits.maxEntryBytes = 32 * 1024;
    const auto document
        = open(invoiceParts(invoicePage(), { { QStringLiteral("big"), big } }), limits);
    // The limit must not stop the document from opening or the attachment from being listed; only
    // reading it fails.
    QVERIFY(document);
    const QVector<Ofd::Attachment> list = Ofd::attachments(*document);
    QCOMPARE(list.size(), 1);
    QByteArray bytes;
    QString error;
    QVERIFY(!Ofd::readAttachment(*document, list[0], &bytes, &error));
    // The message states the limit in readable units: 32 * 1024 bytes appear as "32 KiB".
    QVERIFY2(error.contains(QLatin1String("32 KiB")), qPrintable(error));
    // Even on failure the output must not hold more than the limit allows, so a caller that
    // overlooks the result still has bounded data.
    QVERIFY(bytes.size() <= limits.maxEntryBytes);
}

void TestOfdInvoice::safeFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected"); // empty: only the safety properties are checked

    QTest::newRow("plain, format as extension") << "original_invoice"
                                                << "xml"
                                                << "original_invoice.xml";
    // The name already ends in the format, so the extension is not added twice.
    QTest::newRow("its own extension") << "scan.pdf"
                                       << "pdf"
                                       << "scan.pdf";
    // The slash becomes "_" and the leading dots go: "../x" turns to ".._x", then "_x", and the
    // format makes it "_x.xml".
    QTest::newRow("parent folder") << "../x"
                                   << "xml"
                                   << "_x.xml";
    QTest::newRow("deeper climb") << "../../../../etc/cron.d/job"
                                  << ""
                                  << "";
    QTest::newRow("absolute") << "/etc/passwd"
                              << ""
                              << "_etc_passwd";
    // The colon and both backslashes are replaced one for one, hence the two underscores after
    // "C". Windows separators count on every platform, since the file may be carried to another
    // one.
    QTest::newRow("Windows absolute") << "C:\\Windows\\x.dll"
                                      << ""
                                      << "C__Windows_x.dll";
    // Joined from pieces because a plain literal would end at the NUL when converted to a QString.
    QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "txt"
                                << "a_b.txt";
    QTest::newRow("line break") << "a\nb"
                                << ""
                                << "a_b";
    // Nothing is left once the dots are gone, so the name falls back to "attachment-" and the id,
    // which safeFileNames() sets to 7.
    QTest::newRow("only dots") << ".."
                               << "xml"
                               << "attachment-7.xml";
    QTest::newRow("hidden") << ".bashrc"
                            << ""
                            << "bashrc";
    QTest::newRow("empty") << ""
                           << ""
                           << "attachment-7";
    QTest::newRow("very long") << QString(5000, QLatin1Char('a')) << "xml"
                               << "";
    // Each of these characters takes three bytes in UTF-8. With ".xml" taking 4 of the 200 bytes,
    // 196 remain, which is 65 characters and one byte over, so cutting by bytes alone would split
    // a character.
    QTest::newRow("very long Chinese") << QString(3000, QChar(0x53d1)) << "xml"
                                       << "";
    // The format comes from the document just as the name does, so it needs the same cleaning
    // before it becomes an extension.
    QTest::newRow("hostile format") << "x"
                                    << "../../sh"
                                    << "x.sh";
}

void TestOfdInvoice::safeFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    Ofd::Attachment a;
    a.id = QStringLiteral("7");
    a.name = name;
    a.format = format;
    const QString safe = Ofd::safeFileName(a);
    // A row without an expected name skips this comparison only; the checks below hold for every
    // row.
    if (!expected.isEmpty())
        QCOMPARE(safe, expected);
    QVERIFY(!safe.isEmpty());
    QVERIFY(!safe.startsWith(QLatin1Char('.')));
    QVERIFY(!safe.contains(QLatin1Char('/')) && !safe.contains(QLatin1Char('\\')));
    QVERIFY(!safe.contains(QChar(0)) && !safe.contains(QLatin1Char('\n')));
    // Measured in UTF-8 bytes and not in characters, because common file systems limit a name to
    // 255 bytes.
    QVERIFY2(safe.toUtf8().size() <= 200, qPrintable(QString::number(safe.toUtf8().size())));
    QCOMPARE(QString::fromUtf8(safe.toUtf8()), safe); // no character cut in half
}

void TestOfdInvoice::customTagsReadTheirObjects()
{
    const auto document = open(invoiceParts(invoicePage(), {}, tagFile()));
    QVERIFY(document);
    QString error;
    const QVector<Ofd::CustomTag> tags = Ofd::customTags(*document, &error);
    QCOMPARE(error, QString());
    const Ofd::CustomTag *number = findTag(tags, QStringLiteral("InvoiceNo"));
    QVERIFY(number);
    QCOMPARE(number->text, QStringLiteral("83089647"));
    // The tag refers to the page by its id, 10; the result holds its position in the document,
    // counted from 0.
    QCOMPARE(number->pageIndex, 0);
    // A tag directly under the root has no group.
    QCOMPARE(number->group, QString());
    QCOMPARE(number->objectIds, QVector<quint32>({ 31 }));
    // Eight characters 3 mm apart from x = 10 mm, baseline at 10 mm, 3 mm high: the last one
    // starts at 31 mm.
    QVERIFY2(
        qAbs(number->boxMm.left() - 10) < 0.01 && number->boxMm.right() > 31.5
            && number->boxMm.right() <= 34,
        qPrintable(QStringLiteral("%1 %2").arg(number->boxMm.left()).arg(number->boxMm.right())));
    // The vertical axis points down, so a box around the baseline at 10 mm has its top below that
    // value and its bottom above it.
    QVERIFY(number->boxMm.top() < 10 && number->boxMm.bottom() > 10);

    const Ofd::CustomTag *total = findTag(tags, QStringLiteral("TaxInclusiveTotalAmount"));
    QVERIFY(total);
    QCOMPARE(total->text, QStringLiteral("¥526.00")); // as the page shows it, not as listed
    // The box covers both objects: the sign begins at 50 mm, and the six characters of "526.00"
    // start at 53 mm in steps of 3 mm, so the last is at 53 + 5 * 3 = 68.
    QVERIFY(total->boxMm.left() < 51 && total->boxMm.right() > 68); // "0" starts at 68 mm

    const Ofd::CustomTag *seller = findTag(tags, QStringLiteral("SellerName"));
    QVERIFY(seller);
    // The group is the path of the enclosing elements below the root.
    QCOMPARE(seller->group, QStringLiteral("Seller"));
    QCOMPARE(seller->text, QStringLiteral("Seller Ltd"));
    const Ofd::CustomTag *type = findTag(tags, QStringLiteral("TypeCode"));
    QVERIFY(type);
    QCOMPARE(type->text, QStringLiteral("0"));
    // Literal text has no place on any page, which -1 marks. Code that uses pageIndex has to check
    // for it first, as realTagsNameTheirObjects() does.
    QCOMPARE(type->pageIndex, -1);
    // The object it names does not exist. The tag is still listed, with empty text, and the error
    // checked above stays empty, so one dead reference does not spoil the rest.
    const Ofd::CustomTag *missing = findTag(tags, QStringLiteral("Checker"));
    QVERIFY(missing);
    QCOMPARE(missing->text, QString());

    QStringList groups;
    for (const Ofd::CustomTag &t : tags) {
        if (t.name == QLatin1String("Item"))
            groups.append(t.group);
    }
    // Repeated elements are numbered from 1 in the group, which keeps the Item of one goods line
    // apart from that of the next. GoodsInfos occurs once and gets no number.
    QCOMPARE(groups,
             QStringList({ QStringLiteral("GoodsInfos/GoodsInfo[1]"),
                           QStringLiteral("GoodsInfos/GoodsInfo[2]") }));
}

void TestOfdInvoice::customTagsOfAFileWithAnEmptyPrefix()
{
    // As a real invoice writes it: elements in a prefix without a name, ofd undeclared.
    const QByteArray broken = Head
        + "<:eInvoice xmlns:=\"\"><InvoiceNo><ofd:ObjectRef PageRef=\"10\">31</ofd:ObjectRef>"
          "</InvoiceNo></:eInvoice>";
    const auto document = open(invoiceParts(invoicePage(), {}, broken));
    QVERIFY(document);
    QString error;
    const QVector<Ofd::CustomTag> tags = Ofd::customTags(*document, &error);
    // A file that could be repaired counts as read, so no error is reported.
    QCOMPARE(error, QString());
    QCOMPARE(tags.size(), 1);
    QCOMPARE(tags[0].text, QStringLiteral("83089647"));

    // Beyond repair: the reason is given, the document still opens.
    const auto hopeless = open(invoiceParts(invoicePage(), {}, Head + "<a><b></a>"));
    QVERIFY(hopeless);
    QVERIFY(Ofd::customTags(*hopeless, &error).isEmpty());
    // The message names the part at fault, so the user can tell which file in the package is
    // damaged.
    QVERIFY(error.contains(QLatin1String("Tag.xml")));
}

void TestOfdInvoice::customTagTextIsBounded()
{
    // Every part's text fits, but the tags' texts together do not: thousands of tags naming
    // one long text would otherwise cost its length thousands of times.
    Ofd::Limits limits;
    // Counted in file order, InvoiceNo takes 8 characters and the total 7, together 15. "Seller
    // Ltd" adds 10 and would make 25, past the limit of 20.
    limits.maxElementText = 20;
    const auto document = open(invoiceParts(invoicePage(), {}, tagFile()), limits);
    QVERIFY(document);
    QString error;
    const QVector<Ofd::CustomTag> tags = Ofd::customTags(*document, &error);
    QVERIFY2(error.contains(QLatin1String("longer than 20")), qPrintable(error));
    int characters = 0;
    for (const Ofd::CustomTag &t : tags)
        characters += t.text.size();
    QVERIFY(characters <= limits.maxElementText);
    // Text read before the limit was reached is kept whole; going over it does not discard the
    // earlier tags.
    QCOMPARE(findTag(tags, QStringLiteral("InvoiceNo"))->text, QStringLiteral("83089647"));
}

void TestOfdInvoice::invoiceData_data()
{
    QTest::addColumn<QByteArray>("recordXml"); // empty for no attachment
    QTest::addColumn<QByteArray>("tags"); // empty for none
    QTest::addColumn<QString>("page"); // the invoice number the page shows
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("invoiceNo");
    QTest::addColumn<QString>("totalWritten");
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("items");
    QTest::addColumn<QStringList>("conflicts"); // "field|record|page"

    // Passed as int because a test column needs a type known to Qt's meta-type system, which an
    // enum is not unless it is declared so.
    const int attachment = int(Ofd::InvoiceData::Source::Attachment);
    const int tags = int(Ofd::InvoiceData::Source::CustomTags);
    QTest::newRow("attachment only")
        << record("83089647", "526.00") << QByteArray() << "83089647" << attachment << "83089647"
        << "526.00" << 526.0 << 2 << QStringList();
    // The text keeps the sign as the page shows it, while the number is read without it.
    QTest::newRow("tags only") << QByteArray() << tagFile() << "83089647" << tags << "83089647"
                               << "¥526.00" << 526.0 << 2 << QStringList();
    // "526" and "¥526.00" are the same amount, so totals are compared as numbers and this is no
    // conflict. The goods lines do differ ("Meal" against "Seller Ltd"), and still none is
    // expected: items are not compared.
    QTest::newRow("both agree, total written apart")
        << record("83089647", "526") << tagFile() << "83089647" << attachment << "83089647"
        << "526" << 526.0 << 2 << QStringList();
    // The record's values win and the page's are reported beside them. A field found on one side
    // only, such as the record's note, is not a conflict. The list is compared in order, so the
    // order of the conflicts matters too.
    QTest::newRow("both disagree")
        << record("83089647", "926.00", "Other Ltd") << tagFile() << "83089648" << attachment
        << "83089647"
        << "926.00" << 926.0 << 2
        << QStringList({ QStringLiteral("InvoiceNo|83089647|83089648"),
                         QStringLiteral("SellerName|Other Ltd|Seller Ltd"),
                         QStringLiteral("TaxInclusiveTotalAmount|926.00|¥526.00") });
    // The page does show an invoice number, but without a record or tags nothing is taken from it.
    QTest::newRow("neither") << QByteArray() << QByteArray() << "83089647"
                             << int(Ofd::InvoiceData::Source::None) << ""
                             << "" << 0.0 << 0 << QStringList();
    // The attachment has the same name as a real record, so its content must decide. It is passed
    // over without an error, and the tags serve instead.
    QTest::newRow("an attachment that is no invoice")
        << QByteArray(Head + "<Catalog><Entry>1</Entry></Catalog>") << tagFile() << "83089647"
        << tags << "83089647"
        << "¥526.00" << 526.0 << 2 << QStringList();
}

void TestOfdInvoice::invoiceData()
{
    QFETCH(QByteArray, recordXml);
    QFETCH(QByteArray, tags);
    QFETCH(QString, page);
    QFETCH(int, source);
    QFETCH(QString, invoiceNo);
    QFETCH(QString, totalWritten);
    QFETCH(double, total);
    QFETCH(int, items);
    QFETCH(QStringList, conflicts);

    QVector<QPair<QString, QByteArray>> attachments;
    // The name starts with a folder on purpose: it must not keep the record from being found.
    if (!recordXml.isEmpty())
        attachments.append({ QStringLiteral("../original_invoice"), recordXml });
    const auto document = open(invoiceParts(invoicePage(page), attachments, tags));
    QVERIFY(document);
    const Ofd::InvoiceData data = Ofd::invoiceData(*document);
    QCOMPARE(int(data.source), source);
    QCOMPARE(data.error, QString());
    // There is one entry for each known field name even when nothing was found, so a missing value
    // shows as empty text and not as a missing entry.
    QCOMPARE(data.fields.size(), Ofd::invoiceFieldNames().size());
    QCOMPARE(data.text(QStringLiteral("InvoiceNo")), invoiceNo);
    const Ofd::InvoiceField &totalField = data.field(QStringLiteral("TaxInclusiveTotalAmount"));
    QCOMPARE(totalField.text, totalWritten);
    // An empty total must not pass for an amount of 0; hasNumber is what tells the two apart.
    QCOMPARE(totalField.hasNumber, !totalWritten.isEmpty());
    if (totalField.hasNumber)
        QCOMPARE(totalField.number, total);
    QCOMPARE(data.items.size(), items);
    QStringList found;
    // Each conflict is flattened to "field|record|page", so a failed comparison prints readable
    // text.
    for (const Ofd::InvoiceConflict &c : data.conflicts)
        found.append(c.field + QLatin1Char('|') + c.recordValue + QLatin1Char('|') + c.pageValue);
    QCOMPARE(found, conflicts);
    // The indexing below relies on the item count compared above: a mismatch there ends the test,
    // and the rows with either source expect two items.
    if (source == int(Ofd::InvoiceData::Source::Attachment)) {
        QCOMPARE(data.text(QStringLiteral("Note")), QStringLiteral("a & b"));
        QCOMPARE(data.items[1].value(QStringLiteral("Quantity")), QStringLiteral("2"));
    } else if (source == int(Ofd::InvoiceData::Source::CustomTags)) {
        QCOMPARE(data.items[0].value(QStringLiteral("Item")), QStringLiteral("Seller Ltd"));
        QCOMPARE(data.items[1].value(QStringLiteral("Item")), QStringLiteral("Tea"));
    }
}

void TestOfdInvoice::spreadsheetCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "Meal"
                           << "Meal";
    QTest::newRow("empty") << ""
                           << "";
    // A complete number stays as it is despite its leading sign, so that the spreadsheet can still
    // add it up.
    QTest::newRow("negative amount") << "-12.00"
                                     << "-12.00";
    QTest::newRow("signed number") << "+3"
                                   << "+3";
    QTest::newRow("formula") << "=HYPERLINK(\"http://x\",\"pay\")"
                             << "'=HYPERLINK(\"http://x\",\"pay\")";
    // It begins like the signed number above but does not end there, so the whole text has to be a
    // number to be exempt from the leading apostrophe.
    QTest::newRow("plus formula") << "+1+cmd|' /C calc'!A0"
                                  << "'+1+cmd|' /C calc'!A0";
    QTest::newRow("minus formula") << "-2+3+cmd|x"
                                   << "'-2+3+cmd|x";
    QTest::newRow("at") << "@SUM(A1:A9)"
                        << "'@SUM(A1:A9)";
    // The tab comes first and the formula after it, so testing only the first character for "="
    // would miss it.
    QTest::newRow("tab") << "\t=1"
                         << "'\t=1";
    // Only the start of a cell can make it a formula, so an "=" further in needs no apostrophe.
    QTest::newRow("inside") << "a=b"
                            << "a=b";
}

// Text a document wrote is shown by the spreadsheet that opens our table, never run by it.
void TestOfdInvoice::spreadsheetCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(Ofd::spreadsheetCell(text), cell);
}

void TestOfdInvoice::realInvoices_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("recordEntry"); // empty where the invoice attaches none
    QTest::addColumn<QString>("tagEntry");

    QTest::newRow(OFD_SAMPLE_ROW "VAT invoice") << "01-invoice-vat-zhejiang-2020.ofd"
                                                << "Doc_0/Attachs/original_invoice.xml"
                                                << "Doc_0/Tags/CustomTag.xml";
    // The empty record entry sends realInvoices() into its branch for tags.
    QTest::newRow(OFD_SAMPLE_ROW "digital invoice") << "02-invoice-digital-vat-special-2024.ofd"
                                                    << ""
                                                    << "Doc_0/Tags/CustomTag.xml";
    QTest::newRow(OFD_SAMPLE_ROW "invoice with a list") << "03-invoice-list-5pages.ofd"
                                                        << "Doc_0/Attachs/original_invoice.xml"
                                                        << "Doc_0/Tags/Tag_Invoice.xml";
    QTest::newRow(OFD_SAMPLE_ROW "five-page invoice") << "06-invoice-drawparam-5pages.ofd"
                                                      << "Doc_0/Attachs/original_invoice.xml"
                                                      << "Doc_0/Tags/Tag_e-invoice.xml";
}

void TestOfdInvoice::realInvoices()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QFETCH(QString, file);
    QFETCH(QString, recordEntry);
    QFETCH(QString, tagEntry);
    const QString path = ofdSample(file);
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    QVERIFY2(document, qPrintable(error));
    const Ofd::InvoiceData data = Ofd::invoiceData(*document);
    QCOMPARE(data.error, QString());
    // In these invoices the record and the page must agree, so any conflict here points to a wrong
    // reading of one of them.
    QVERIFY(data.conflicts.isEmpty());

    const QString total = QStringLiteral("TaxInclusiveTotalAmount");
    if (!recordEntry.isEmpty()) {
        QCOMPARE(data.source, Ofd::InvoiceData::Source::Attachment);
        const QByteArray xml = rawPart(path, recordEntry);
        // Without this, a wrong entry name would make rawElement() return empty text, and the
        // comparisons below could pass on two empty values.
        QVERIFY(!xml.isEmpty());
        for (const QString &name :
             { QStringLiteral("InvoiceNo"), QStringLiteral("SellerTaxID"), total })
            QCOMPARE(data.text(name), rawElement(xml, name));
        QVERIFY(data.items.size() >= 1);
    } else {
        QCOMPARE(data.source, Ofd::InvoiceData::Source::CustomTags);
        // The total is left out here and compared as a number below, since rawTaggedText() joins
        // objects in the tag's order and the engine in the page's, which may place the sign
        // differently.
        for (const QString &name : { QStringLiteral("InvoiceNo"), QStringLiteral("SellerTaxID") })
            QCOMPARE(data.text(name), rawTaggedText(path, tagEntry, name));
    }
    const Ofd::InvoiceField &field = data.field(total);
    QVERIFY(field.hasNumber);
    // Where the invoice has a record, this checks the record's total against the one drawn on the
    // page; otherwise it checks the engine's reading of the tags.
    QCOMPARE(field.number, amount(rawTaggedText(path, tagEntry, total)));
    QVERIFY(field.number > 0);
}

void TestOfdInvoice::realTagsNameTheirObjects_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("tagEntry");
    QTest::addColumn<QString>("tag");

    QTest::newRow(OFD_SAMPLE_ROW "VAT invoice, its undeclared prefix")
        << "01-invoice-vat-zhejiang-2020.ofd"
        << "Doc_0/Tags/CustomTag.xml"
        << "InvoiceNo";
    QTest::newRow(OFD_SAMPLE_ROW "digital invoice, a split amount")
        << "02-invoice-digital-vat-special-2024.ofd"
        << "Doc_0/Tags/CustomTag.xml"
        << "TaxInclusiveTotalAmount";
    // The tagged object is not on the first page, so a search limited to that page would find
    // nothing.
    QTest::newRow(OFD_SAMPLE_ROW "an item on another page") << "06-invoice-drawparam-5pages.ofd"
                                                            << "Doc_0/Tags/Tag_e-invoice.xml"
                                                            << "LineNo";
    // Not an invoice, and its tag name is not ASCII: customTags() has to return whatever names the
    // file uses, not just the known invoice fields.
    QTest::newRow(OFD_SAMPLE_ROW "a licence's own tags") << "16-clip-paths.ofd"
                                                         << "Doc_0/Tags/CustomTag.xml"
                                                         << "证号";
}

void TestOfdInvoice::realTagsNameTheirObjects()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QFETCH(QString, file);
    QFETCH(QString, tagEntry);
    QFETCH(QString, tag);
    const QString path = ofdSample(file);
    QString error;
    const auto document = Ofd::Document::open(path, &error);
    QVERIFY2(document, qPrintable(error));
    const QVector<Ofd::CustomTag> tags = Ofd::customTags(*document, &error);
    QCOMPARE(error, QString());
    const Ofd::CustomTag *found = findTag(tags, tag);
    QVERIFY(found);
    const QString raw = rawTaggedText(path, tagEntry, tag);
    // Two empty texts would compare equal, so the raw side must have found something for the next
    // check to mean anything.
    QVERIFY(!raw.isEmpty());
    QCOMPARE(found->text, raw);
    // Comes before the page size is asked for, because a tag without a place has the index -1.
    QVERIFY(found->pageIndex >= 0);
    const QRectF page(QPointF(0, 0), document->pageSizeMm(found->pageIndex));
    // A box in the wrong unit or with a missed offset would most likely fall outside the page, in
    // millimetres like the box itself.
    QVERIFY(page.contains(found->boxMm));
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOfdInvoice)
#include "tst_ofdinvoice.moc"
