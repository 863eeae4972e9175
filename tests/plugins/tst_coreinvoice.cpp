// What the viewer shows of an invoice's data and of a document's attachments: the Invoice and
// Attachments tabs of the side panel, on packages the test builds and, where they are present,
// on the real invoices.

#include "attachmentspanel.h"
#include "backgroundjobs.h"
#include "documenttab.h"
#include "invoicepanel.h"
#include "pagerenderer.h"
#include "pageview.h"

#include "ofd/attachments.h"
#include "ofd/document.h"
#include "ofd/invoicedata.h"

#include "ofdbuilder.h"
#include "ofdsamples.h"
#include "signedpackage.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The declaration at the head of the XML that Record() and Tags() build; it names UTF-8 because
// the record holds Chinese characters.
const QByteArray Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// An attached invoice record; its note starts the way a spreadsheet formula does.
QByteArray Record(const QByteArray &sellerName = "Seller Ltd")
{
    // The seller's name goes in unescaped, so it must not hold characters such as & or <. The
    // first item has an amount and no quantity, the second a quantity and no amount; the copied
    // table has to keep both gaps.
    return Head
        + "<eInvoice xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\" Version=\"1.0\">"
          "<fp:InvoiceCode>033002000211</fp:InvoiceCode><fp:InvoiceNo>83089647</fp:InvoiceNo>"
          "<fp:IssueDate>2020年07月23日</fp:IssueDate>"
          "<fp:Buyer><fp:BuyerName>Buyer Co</fp:BuyerName></fp:Buyer>"
          "<fp:Seller><fp:SellerName>"
        + sellerName
        + "</fp:SellerName></fp:Seller>"
          "<fp:TaxInclusiveTotalAmount>526.00</fp:TaxInclusiveTotalAmount>"
          "<fp:Note>=1+2</fp:Note>"
          "<fp:GoodsInfos><fp:GoodsInfo><fp:Item>Meal</fp:Item><fp:Amount>510.68</fp:Amount>"
          "</fp:GoodsInfo><fp:GoodsInfo><fp:Item>Tea</fp:Item><fp:Quantity>2</fp:Quantity>"
          "</fp:GoodsInfo></fp:GoodsInfos></eInvoice>";
}

// The invoice number at (10, 10) and the seller at (10, 40) on the page.
QByteArray InvoicePage()
{
    // The object ids 31 and 34 are the ones Tags() points at, and the texts equal the record's
    // default values. Changing an id or a text on one side alone breaks the agreement that the
    // tests start from.
    return OfdTest::textObject(31, QStringLiteral("83089647"), QPointF(10, 10), 3)
        + OfdTest::textObject(34, QStringLiteral("Seller Ltd"), QPointF(10, 40), 3);
}

QByteArray Tags()
{
    // A tag holds no value of its own: it names a page (10) and the id of a text object on it, so
    // the number is read from object 31 and the seller from object 34. The issue date and the
    // other record fields have no tag here.
    return Head
        + "<fp:eInvoice xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\" "
          "xmlns:ofd=\"http://www.ofdspec.org/2016\"><fp:InvoiceNo><ofd:ObjectRef PageRef=\"10\">"
          "31</ofd:ObjectRef></fp:InvoiceNo><fp:Seller><fp:SellerName>"
          "<ofd:ObjectRef PageRef=\"10\">34</ofd:ObjectRef></fp:SellerName></fp:Seller>"
          "</fp:eInvoice>";
}

// With the default seller the record and the page agree. Another name makes them conflict, since
// the page still prints "Seller Ltd".
QMap<QString, QByteArray> RecordAndTags(const QByteArray &sellerName = "Seller Ltd")
{
    return OfdTest::invoiceParts(
        InvoicePage(), { { QStringLiteral("original_invoice"), Record(sellerName) } }, Tags());
}

// A document in a tab of its own, open, with its attachments and invoice data read.
struct OpenTab
{
    // The tab is handed pointers to the renderer and the job pool, so both have to be built before
    // it; the order of the members below sees to that, not the order of this list.
    explicit OpenTab(const QString &path, const DocumentTab::SignatureVerifier &verifier = nullptr)
        : renderer(64 * 1024 * 1024)
        , jobs(4)
        , tab(std::make_unique<DocumentTab>(path, &renderer, &jobs))
    {
        // Set before the tab is shown and before an event loop runs, so that a check started from
        // there on uses the test's verifier.
        if (verifier)
            tab->setSignatureVerifier(verifier);
        tab->resize(1100, 800);
        tab->show();
    }
    // The tab goes first, while the renderer and the job pool it points to are still alive.
    ~OpenTab() { tab.reset(); }

    bool waitForExtras()
    {
        // The spy records only what is emitted after it is made. Call this straight after building
        // the OpenTab, before something else runs the event loop, or the signal may already have
        // passed and the wait ends in false after 30 seconds.
        QSignalSpy read(tab.get(), &DocumentTab::attachmentsRead);
        return read.count() > 0 || read.wait(30000);
    }

    QStringList sideTabs() const
    {
        // The titles from left to right. A missing side panel gives an empty list, because the
        // loop condition tests the pointer first.
        QStringList names;
        auto *panel = tab->findChild<QTabWidget *>(QStringLiteral("sidePanel"));
        for (int i = 0; panel && i < panel->count(); ++i)
            names.append(panel->tabText(i));
        return names;
    }

    void showTab(QWidget *page)
    {
        // The side panel must exist and the page must already be one of its tabs; there is no null
        // check here as there is in sideTabs().
        tab->findChild<QTabWidget *>(QStringLiteral("sidePanel"))->setCurrentWidget(page);
    }

    // Keep the tab declared after the renderer and the jobs: members are built in this order and
    // destroyed in the reverse one.
    PageRenderer renderer;
    BackgroundJobs jobs;
    std::unique_ptr<DocumentTab> tab;
};

QTableWidget *Fields(InvoicePanel *panel)
{
    // Found by object name, so renaming the table in the panel makes this return null.
    return panel->findChild<QTableWidget *>(QStringLiteral("invoiceFields"));
}

QLabel *Label(InvoicePanel *panel, const char *name)
{
    // The name is the label's object name, and null comes back when the panel has no such label.
    return panel->findChild<QLabel *>(QString::fromLatin1(name));
}

// Each row of the fields table as "label=value".
QStringList Rows(QTableWidget *table)
{
    // Needs an item in both columns of every row; an empty cell without an item would be a null
    // pointer here.
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows.append(table->item(row, 0)->text() + QLatin1Char('=')
                    + table->item(row, InvoicePanel::ValueColumn)->text());
    return rows;
}

// The first row whose label matches exactly, or -1 when there is none. Looking rows up by label
// keeps the tests free of the fields' order.
int RowOf(QTableWidget *table, const QString &label)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == label)
            return row;
    }
    return -1;
}

void ClickValue(QTableWidget *table, int row)
{
    // visualItemRect() answers in the viewport's coordinates, so the click is sent to the viewport
    // and not to the table around it. The table should be on show first, which the caller does
    // with showTab().
    const QRect cell = table->visualItemRect(table->item(row, InvoicePanel::ValueColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// The text of the real record's first element of this local name, read with the zip library.
QString RawRecordElement(const QString &file, const QString &entry, const QString &name)
{
    // Reads the package without the engine, so that the engine's answer is compared with an
    // independent one. A zip, entry or element that cannot be read gives an empty string, which
    // the caller has to rule out.
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry, QuaZip::csInsensitive))
        return QString();
    QuaZipFile part(&zip);
    if (!part.open(QIODevice::ReadOnly))
        return QString();
    // Allows for a namespace prefix and a CDATA wrapper: both <fp:InvoiceNo>123</fp:InvoiceNo> and
    // <InvoiceNo><![CDATA[123]]></InvoiceNo> capture 123. The lazy group stops at the first
    // closing tag. An opening tag with attributes does not match.
    const QRegularExpression element(
        QStringLiteral("<(?:[\\w-]*:)?%1>\\s*(?:<!\\[CDATA\\[)?(.*?)(?:\\]\\]>)?\\s*</").arg(name),
        QRegularExpression::DotMatchesEverythingOption);
    return element.match(QString::fromUtf8(part.readAll())).captured(1).trimmed();
}

const OfdTest::TestKey &Signer()
{
    // Made at the first call and kept, so every signed row uses the same key and pays for making
    // it once.
    static const OfdTest::TestKey key = OfdTest::TestKey::selfSigned(
        QStringLiteral("Zhang San"), QStringLiteral("Test Tax Bureau"));
    return key;
}

} // namespace

// Qt Test runs initTestCase() first and then the other private slots in the order declared, once
// per row where a slot has a partner ending in _data. Each test writes its own package, opens it
// in an OpenTab and waits for the extras before it looks at the panels, which do not exist until
// then.
class tst_CoreInvoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tabsAppearOnlyWithSomethingToShow_data();
    void tabsAppearOnlyWithSomethingToShow();
    void fieldsAreTheEngines_data();
    void fieldsAreTheEngines();
    void copyingGivesTheValuesAndATable();
    void signatureStateWarns_data();
    void signatureStateWarns();
    void clickingAFieldShowsItsPlace();
    void savingWritesTheBytesInTheChosenFolder_data();
    void savingWritesTheBytesInTheChosenFolder();
    void openingUsesAFolderOfThisUserAlone();
    void sampleShowsItsRecordsNumber();

private:
    QString write(const QString &name, const QMap<QString, QByteArray> &parts);

    // Both folders are removed with their contents when the test object goes: one holds the
    // packages, the other stands in for the user's runtime folder.
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
};

QString tst_CoreInvoice::write(const QString &name, const QMap<QString, QByteArray> &parts)
{
    // Zips the parts into the shared folder and returns the path for OpenTab. Tests and rows use
    // different file names or write the file anew before opening it.
    return OfdTest::writeDocument(m_dir.filePath(name), OfdTest::zipPackage(parts));
}

void tst_CoreInvoice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_runtime.isValid());
    // Opened attachments go here, a folder of this test's alone.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void tst_CoreInvoice::tabsAppearOnlyWithSomethingToShow_data()
{
    // The name selects the package in the test body; the second column lists the tabs expected
    // after "Pages", in their order.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extraTabs");

    const QString invoice = QStringLiteral("Invoice");
    const QString attachments = QStringLiteral("Attachments");
    QTest::newRow("neither") << "plain" << QStringList();
    QTest::newRow("an attachment that is not an invoice") << "notes" << QStringList { attachments };
    QTest::newRow("tags alone") << "tags" << QStringList { invoice };
    // The record is itself an attachment, so it brings up both tabs, while tags alone, in the row
    // above, bring up just the invoice.
    QTest::newRow("a record and tags") << "record" << QStringList { invoice, attachments };
}

void tst_CoreInvoice::tabsAppearOnlyWithSomethingToShow()
{
    QFETCH(QString, name);
    QFETCH(QStringList, extraTabs);
    QMap<QString, QByteArray> parts;
    if (name == QLatin1String("plain"))
        parts = OfdTest::onePageParts(InvoicePage());
    else if (name == QLatin1String("notes"))
        parts = OfdTest::invoiceParts(InvoicePage(),
                                      { { QStringLiteral("notes"), Head + "<notes>hi</notes>" } });
    else if (name == QLatin1String("tags"))
        parts = OfdTest::invoiceParts(InvoicePage(), {}, Tags());
    else
        parts = RecordAndTags();

    OpenTab open(write(name + QStringLiteral(".ofd"), parts));
    QVERIFY(open.waitForExtras());
    // Compares the order as well as the presence: "Pages" comes first, then the invoice, then the
    // attachments.
    QCOMPARE(open.sideTabs(), QStringList { QStringLiteral("Pages") } + extraTabs);
    // The accessors must tell the same story as the tabs: a panel that has no tab is null, not an
    // empty widget.
    QCOMPARE(open.tab->invoicePanel() != nullptr, extraTabs.contains(QStringLiteral("Invoice")));
    QCOMPARE(open.tab->attachmentsPanel() != nullptr,
             extraTabs.contains(QStringLiteral("Attachments")));
}

void tst_CoreInvoice::fieldsAreTheEngines_data()
{
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("source");

    // With both sources present the record is named as the source; the page objects are named when
    // there is no record.
    QTest::newRow("record, the page agrees") << true << "From the invoice's attached record.";
    QTest::newRow("tags alone") << false << "From the tagged page objects.";
}

void tst_CoreInvoice::fieldsAreTheEngines()
{
    QFETCH(bool, withRecord);
    QFETCH(QString, source);
    const QMap<QString, QByteArray> parts
        = withRecord ? RecordAndTags() : OfdTest::invoiceParts(InvoicePage(), {}, Tags());
    const QString path = write(QStringLiteral("fields.ofd"), parts);
    OpenTab open(path);
    QVERIFY(open.waitForExtras());
    InvoicePanel *panel = open.tab->invoicePanel();
    QVERIFY(panel);

    // The expected rows come from the engine, run on the very document the tab has open. What is
    // tested is that the panel shows the engine's answer unchanged, not that the engine reads
    // well.
    const Ofd::InvoiceData data = Ofd::invoiceData(*open.tab->document());
    QStringList expected;
    for (const Ofd::InvoiceField &field : data.fields) {
        // A field without text gets no row in the panel, so it is left out here too.
        if (!field.text.isEmpty())
            expected.append(InvoicePanel::label(field.name) + QLatin1Char('=') + field.text);
    }
    // Keeps the comparison below from passing on two empty lists. Two is the least to expect,
    // since the tags alone give the number and the seller.
    QVERIFY(expected.size() >= 2);
    QCOMPARE(Rows(Fields(panel)), expected);
    QCOMPARE(Label(panel, "invoiceSource")->text(), source);
    // isHidden() looks at the label's own flag. isVisible() would also be false merely because the
    // Invoice tab is not the current one, and so would prove nothing.
    QVERIFY(Label(panel, "invoiceConflicts")->isHidden());
    auto *items = panel->findChild<QTableWidget *>(QStringLiteral("invoiceItems"));
    QCOMPARE(items->rowCount(), data.items.size());
}

void tst_CoreInvoice::copyingGivesTheValuesAndATable()
{
    // The record says "Other Ltd" while the page still prints "Seller Ltd", which makes a
    // conflict.
    OpenTab open(write(QStringLiteral("copy.ofd"), RecordAndTags("Other Ltd")));
    QVERIFY(open.waitForExtras());
    InvoicePanel *panel = open.tab->invoicePanel();
    QVERIFY(panel);
    open.showTab(panel);

    // The page's seller differs from the record's: shown, with both values.
    QLabel *conflicts = Label(panel, "invoiceConflicts");
    QVERIFY(!conflicts->isHidden());
    QVERIFY2(conflicts->text().contains(QStringLiteral("Other Ltd"))
                 && conflicts->text().contains(QStringLiteral("Seller Ltd")),
             qPrintable(conflicts->text()));

    // Emptied first, so that text left from before cannot pass for the copy.
    QApplication::clipboard()->clear();
    panel->findChild<QPushButton *>(QStringLiteral("copyInvoiceTable"))->click();
    // The record's values; a note that reads as a formula stays text.
    const QString table = QStringLiteral("Invoice code\t033002000211\n"
                                         "Invoice number\t83089647\n"
                                         "Issue date\t2020年07月23日\n"
                                         "Buyer\tBuyer Co\n"
                                         "Seller\tOther Ltd\n"
                                         "Total with tax\t526.00\n"
                                         "Note\t'=1+2\n"
                                         "\n"
                                         "Item\tAmount\tQuantity\n"
                                         "Meal\t510.68\t\n"
                                         "Tea\t\t2\n");
    // Fields come first, then an empty line, then the items. Empty cells keep their tabs: "Meal"
    // has no quantity and its line ends in a tab, "Tea" has no amount and has two tabs before the
    // 2. Without them the quantity would slip into the amount column.
    QCOMPARE(QApplication::clipboard()->text(), table);

    // One value, selected and copied with the keys or the menu.
    QTableWidget *fields = Fields(panel);
    const int number = RowOf(fields, QStringLiteral("Invoice number"));
    QVERIFY(number >= 0);
    const int buyer = RowOf(fields, QStringLiteral("Buyer"));
    fields->setFocus();
    fields->selectRow(number);
    QApplication::clipboard()->clear();
    // Sent to the table itself, which was given the focus above; the selected row yields its value
    // alone, without the label.
    QTest::keyClick(fields, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("83089647"));
    fields->clearSelection();
    fields->selectRow(buyer);
    QAction *copy = nullptr;
    // The table's own actions are searched because, under the policy checked below, they are what
    // its context menu lists. Triggering one is the same as choosing it from the menu.
    for (QAction *action : fields->actions()) {
        if (action->text() == QLatin1String("Copy"))
            copy = action;
    }
    QVERIFY(copy);
    QCOMPARE(fields->contextMenuPolicy(), Qt::ActionsContextMenu);
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Buyer Co"));
}

void tst_CoreInvoice::signatureStateWarns_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("text"); // the warning starts with it

    // An unsigned document warns as well, just with other words than a broken signature.
    QTest::newRow("not signed") << "unsigned" << true << "This document is not signed";
    // The text is empty since no warning is expected; the test compares the text only in rows that
    // warn.
    QTest::newRow("signed, unchanged") << "signed" << false << QString();
    QTest::newRow("changed after signing")
        << "edited" << true
        << "Warning: these data come from a document whose signature does "
           "not verify.";
}

void tst_CoreInvoice::signatureStateWarns()
{
    QFETCH(QString, kind);
    QFETCH(bool, warned);
    QFETCH(QString, text);
    QMap<QString, QByteArray> parts = RecordAndTags();
    if (kind != QLatin1String("unsigned"))
        OfdTest::addSignature(&parts, Signer(), Signer());
    // Has to come after the signing, or the signature would cover the new amount and verify. It
    // turns the total in the attached record from 526.00 into 926.00.
    if (kind == QLatin1String("edited"))
        parts[QStringLiteral("Doc_0/Attachs/file_0.xml")].replace("526.00", "926.00");

    // The check is held back until the panel has said it is under way.
    QSemaphore proceed;
    // Atomic because it is set by the thread that runs the check and read by the test's thread.
    // The check cannot run on the latter, as it would block there before the test could release
    // it.
    std::atomic<bool> held { false };
    OpenTab open(
        write(kind + QStringLiteral(".ofd"), parts),
        [&proceed, &held](const Ofd::Document &document, const Ofd::VerifyOptions &options) {
            // Set before blocking, so that the test knows the check has begun and is waiting.
            held = true;
            proceed.acquire();
            return Ofd::verifySignatures(document, options);
        });
    // Declared after the tab and so destroyed before it: when a failed QVERIFY returns early, a
    // check still blocked is let go before the tab and its jobs are torn down. Ten permits leave
    // room for more than one check.
    struct Release
    {
        QSemaphore *semaphore;
        ~Release() { semaphore->release(10); }
    } release { &proceed };
    QVERIFY(open.waitForExtras());
    InvoicePanel *panel = open.tab->invoicePanel();
    QVERIFY(panel);
    QLabel *trust = Label(panel, "invoiceTrust");
    if (kind != QLatin1String("unsigned")) {
        // From here until the release the check stands still, so the "Checking" state can be
        // looked at without a race.
        QTRY_VERIFY(held);
        QCOMPARE(panel->trust(), InvoicePanel::Trust::Checking);
        QVERIFY(!trust->isHidden());
        QVERIFY2(trust->text().startsWith(QStringLiteral("Checking")), qPrintable(trust->text()));
        proceed.release();
        // Runs the event loop while waiting, which lets the result reach the panel.
        QTRY_VERIFY_WITH_TIMEOUT(!open.tab->isVerifyingSignatures(), 30000);
    }
    QCOMPARE(!trust->isHidden(), warned);
    if (warned)
        QVERIFY2(trust->text().startsWith(text), qPrintable(trust->text()));
    // Above the fields.
    open.showTab(panel);
    // The positions compared below mean something only once the page is shown and laid out.
    QTRY_VERIFY(Fields(panel)->isVisible());
    // A hidden label has no place to compare, so it passes at once.
    QVERIFY(trust->isHidden() || trust->geometry().bottom() < Fields(panel)->y());
}

void tst_CoreInvoice::clickingAFieldShowsItsPlace()
{
    OpenTab open(write(QStringLiteral("place.ofd"), RecordAndTags()));
    QVERIFY(open.waitForExtras());
    InvoicePanel *panel = open.tab->invoicePanel();
    open.showTab(panel);
    QTableWidget *fields = Fields(panel);
    // Its two arguments are the page index and the box on that page.
    QSignalSpy requested(panel, &InvoicePanel::placeRequested);

    // The issue date is in the record alone: nowhere on the page to show.
    ClickValue(fields, RowOf(fields, QStringLiteral("Issue date")));
    // A field without a place sends no request at all, and -1 is the view's answer when no page is
    // flashed.
    QCOMPARE(requested.count(), 0);
    QCOMPARE(open.tab->view()->flashedPage(), -1);

    // The number's characters: 8 of 3 mm from x 10, their baseline at y 10.
    ClickValue(fields, RowOf(fields, QStringLiteral("Invoice number")));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested[0][0].toInt(), 0);
    const QRectF box = requested[0][1].toRectF();
    // The nominal right edge is 10 + 8 * 3 = 34, and 30 to 36 leaves room for the font's real
    // widths. Vertically the box has to overlap the strip from 8 to 10, just above the baseline.
    QVERIFY2(box.left() >= 9.5 && box.left() <= 10.5 && box.right() > 30 && box.right() < 36
                 && box.top() < 10 && box.bottom() > 8,
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(box.left())
                            .arg(box.top())
                            .arg(box.right())
                            .arg(box.bottom())));
    QCOMPARE(open.tab->view()->flashedPage(), 0);
    // Only for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(open.tab->view()->flashedPage(), -1, 5000);
}

void tst_CoreInvoice::savingWritesTheBytesInTheChosenFolder_data()
{
    // The first column is the attachment's name as the document gives it, the second the file name
    // it must be saved under.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("savedAs");

    QTest::newRow("plain name") << "record.xml"
                                << "record.xml";
    // The leading dots go, the slash becomes an underscore and the extension is added: "../x"
    // gives "_x.xml".
    QTest::newRow("a parent folder") << "../x"
                                     << "_x.xml";
    // Both slashes turn into underscores, so the absolute path becomes one plain file name in the
    // chosen folder.
    QTest::newRow("an absolute path") << "/tmp/evil.xml"
                                      << "_tmp_evil.xml";
}

void tst_CoreInvoice::savingWritesTheBytesInTheChosenFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, savedAs);
    // The length is given because the data hold a zero byte, at which the constructor would
    // otherwise stop. It is 3 + 3 + 4 = 10: the opening tag, three odd bytes and the closing tag.
    QByteArray bytes("<r>\0\x01\xff</r>", 10);
    // Makes 70010 bytes, more than 64 KiB (65536), so a copy cut off after one block of that size
    // would show.
    bytes += QByteArray(70000, 'a');
    const QString path = write(QStringLiteral("save.ofd"),
                               OfdTest::invoiceParts(QByteArray(), { { name, bytes } }));
    OpenTab open(path);
    QVERIFY(open.waitForExtras());
    AttachmentsPanel *panel = open.tab->attachmentsPanel();
    QVERIFY(panel);

    // The chosen folder lies inside another temporary one, so that a file which climbed out to the
    // parent can be noticed there.
    QTemporaryDir around;
    const QString chosen = QDir(around.path()).filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    QString suggested;
    // Takes the place of the save dialog: it notes the name suggested and answers with that name
    // inside the chosen folder. A separator left in the name would lead out of the folder.
    panel->setSaveChooser([&](QWidget *, const QString &name) {
        suggested = name;
        return QDir(chosen).filePath(name);
    });
    QSignalSpy written(panel, &AttachmentsPanel::written);
    QSignalSpy failed(panel, &AttachmentsPanel::failed);
    panel->setCurrentAttachment(0);
    panel->findChild<QPushButton *>(QStringLiteral("saveAttachment"))->click();
    // wait() needs a signal sent after it starts, so the file must be reported from the event loop
    // and not during the click.
    QVERIFY(written.wait(10000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(suggested, savedAs);
    // Hidden files are listed too, so a temporary file left behind would fail the test.
    QCOMPARE(QDir(chosen).entryList(QDir::Files | QDir::Hidden), QStringList { savedAs });
    QCOMPARE(QDir(around.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("chosen") });
    QFile saved(QDir(chosen).filePath(savedAs));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytes);
}

void tst_CoreInvoice::openingUsesAFolderOfThisUserAlone()
{
    const QByteArray bytes = Head + "<notes>private</notes>";
    const QString path = write(QStringLiteral("open.ofd"),
                               OfdTest::invoiceParts(QByteArray(), { { "../notes", bytes } }));
    OpenTab open(path);
    QVERIFY(open.waitForExtras());
    AttachmentsPanel *panel = open.tab->attachmentsPanel();
    QVERIFY(panel);
    QList<QUrl> opened;
    // Takes the place of the desktop's opener, so that no program starts; true reports that the
    // file was opened.
    panel->setOpener([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    QSignalSpy written(panel, &AttachmentsPanel::written);
    panel->findChild<QPushButton *>(QStringLiteral("openAttachment"))->click();
    QVERIFY(written.wait(10000));
    QCOMPARE(opened.size(), 1);
    const QFileInfo file(opened[0].toLocalFile());
    QCOMPARE(file.fileName(), QStringLiteral("_notes.xml"));
    // The inner absolutePath() is the file's folder and the outer one that folder's parent, so the
    // file lies in a folder of its own directly below the runtime folder.
    QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(),
             QFileInfo(m_runtime.path()).absoluteFilePath());
    // Qt reports the rights of the owner and of the current user as separate flags. Both sets are
    // masked out, and what remains would belong to the group or to others.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFileInfo(file.absolutePath()).permissions() & ~owner, QFile::Permissions());
    QCOMPARE(file.permissions() & ~owner, QFile::Permissions());
    QFile content(file.absoluteFilePath());
    QVERIFY(content.open(QIODevice::ReadOnly));
    QCOMPARE(content.readAll(), bytes);

    // Opened again: a new folder, not the file written before.
    panel->openAttachment(0);
    // Waits for a further signal; the one from the first opening does not count.
    QVERIFY(written.wait(10000));
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[1] != opened[0]);
}

void tst_CoreInvoice::sampleShowsItsRecordsNumber()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    const QString path = OfdTest::ofdSample(QStringLiteral("01-invoice-vat-zhejiang-2020.ofd"));
    // Read straight from the zip, so the number expected does not come from the code under test.
    const QString number = RawRecordElement(
        path, QStringLiteral("Doc_0/Attachs/original_invoice.xml"), QStringLiteral("InvoiceNo"));
    // The helper returns an empty string when it fails, and that must not be taken for the
    // expected value.
    QVERIFY(!number.isEmpty());
    OpenTab open(path);
    QVERIFY(open.waitForExtras());
    InvoicePanel *panel = open.tab->invoicePanel();
    QVERIFY(panel);
    QTableWidget *fields = Fields(panel);
    const int row = RowOf(fields, QStringLiteral("Invoice number"));
    QVERIFY(row >= 0);
    QCOMPARE(fields->item(row, InvoicePanel::ValueColumn)->text(), number);
    QCOMPARE(Label(panel, "invoiceSource")->text(),
             QStringLiteral("From the invoice's attached record."));
    QVERIFY(open.tab->attachmentsPanel());
}

// Creates the QApplication that the widgets and the clipboard need. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_CoreInvoice)
#include "tst_coreinvoice.moc"
