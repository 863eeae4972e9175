// Package reading: the bounds a hostile file meets, and how parts are found.

#include "ofdbuilder.h"
#include "package.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QtTest>

using namespace OfdTest;

// Drives package reading at two levels: Ofd::Package directly for resolving references, looking up
// names and counting unpacked bytes, and Ofd::Document::openData for the messages that broken or
// oversized input produces. Packages are built in memory by zipPackage from part names and bytes,
// and onePageParts supplies a set that opens, which a test then changes in one place so that a
// failure has one cause. The slots share no members, so they can run in any order.
class TestOfdPackage : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void lookupIgnoresCaseAndSlashes();
    void refused_data();
    void refused();
    void partsNamedAnyWayAreFound();
    void entryReadAgainIsCountedOnce();
};

// The base is the part that holds the reference, so its last segment is dropped before the
// reference is appended.
void TestOfdPackage::resolve_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "Doc_0/Document.xml"
                              << "Pages/Page_0/Content.xml"
                              << "Doc_0/Pages/Page_0/Content.xml";
    // A leading slash discards the base's folder. The result carries no leading slash, which is
    // the form in which zip entries are named.
    QTest::newRow("absolute") << "Doc_0/Signs/Signatures.xml"
                              << "/Doc_0/Signs/Sign_0/S.xml"
                              << "Doc_0/Signs/Sign_0/S.xml";
    // "." vanishes and ".." takes back Page_0, so Doc_0/Annots/./Page_0/../Page_1/A.xml shrinks to
    // Doc_0/Annots/Page_1/A.xml.
    QTest::newRow("dot segments") << "Doc_0/Annots/Annotations.xml"
                                  << "./Page_0/../Page_1/A.xml"
                                  << "Doc_0/Annots/Page_1/A.xml";
    // Doc_0 gives one level to climb and the reference asks for four; the surplus steps are
    // dropped instead of being kept or failing.
    QTest::newRow("never above the root") << "Doc_0/Document.xml"
                                          << "../../../../etc/passwd"
                                          << "etc/passwd";
    QTest::newRow("backslashes") << "OFD.xml"
                                 << "Doc_0\\Document.xml"
                                 << "Doc_0/Document.xml";
    // OFD.xml has no folder of its own, so the reference comes back unchanged.
    QTest::newRow("root part") << "OFD.xml"
                               << "Doc_0/Document.xml"
                               << "Doc_0/Document.xml";
}

void TestOfdPackage::resolve()
{
    QFETCH(QString, base);
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    QCOMPARE(Ofd::Package::resolve(base, reference), expected);
}

void TestOfdPackage::lookupIgnoresCaseAndSlashes()
{
    QString error;
    const auto package = Ofd::Package::open(
        zipPackage({ { QStringLiteral("Doc_0/TPLS/TPL_0/Content.xml"), "<a/>" } }),
        Ofd::defaultLimits(), &error);
    QVERIFY2(package, qPrintable(error));
    QByteArray data;
    // Against the stored name, the first differs in case, the second adds a leading slash, and the
    // third swaps the separators.
    for (const QString &name : { QStringLiteral("Doc_0/Tpls/Tpl_0/Content.xml"),
                                 QStringLiteral("/doc_0/tpls/tpl_0/content.xml"),
                                 QStringLiteral("Doc_0\\TPLS\\TPL_0\\Content.xml") }) {
        QVERIFY2(package->read(name, &data, &error), qPrintable(name + ": " + error));
        QCOMPARE(data, QByteArray("<a/>"));
    }
    // Tpl_1 differs from the stored folder by a real character, so tolerance for case and slashes
    // must not stretch to it.
    QVERIFY(!package->read(QStringLiteral("Doc_0/Tpls/Tpl_1/Content.xml"), &data, &error));
    QVERIFY(error.contains(QLatin1String("no part")));
}

void TestOfdPackage::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A positive value becomes the entry bound in KiB; a negative one makes refused() tighten the
    // compression ratio instead.
    QTest::addColumn<int>("maxEntryKiB"); // 0: the default bounds
    QTest::addColumn<QString>("errorPart");

    const QByteArray good = onePageDocument("");
    QTest::newRow("not a zip") << QByteArray("%PDF-1.4 this is no package") << 0 << "not a zip";
    QTest::newRow("empty file") << QByteArray() << 0 << "not a zip";
    // A zip keeps its central directory at the end, so the first half has lost it. The expected
    // text is just "zip", which leaves the exact wording open.
    QTest::newRow("cut in half") << good.left(good.size() / 2) << 0 << "zip";
    QTest::newRow("no OFD.xml") << zipPackage({ { QStringLiteral("a.txt"), "x" } }) << 0
                                << "no OFD.xml";

    auto parts = onePageParts("");
    // The prefix is declared, so what is wrong here is the two elements left open.
    parts[QStringLiteral("OFD.xml")] = "<ofd:OFD xmlns:ofd=\"x\"><ofd:DocBody>";
    QTest::newRow("malformed XML") << zipPackage(parts) << 0 << "malformed XML";

    parts = onePageParts("");
    // Fully expanded, b is ten times ten characters, far too small for a size bound; the refusal
    // has to come from the declaration itself.
    parts[QStringLiteral("OFD.xml")]
        = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
          "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><OFD>&b;</OFD>";
    QTest::newRow("entity expansion") << zipPackage(parts) << 0 << "document type declaration";

    QByteArray deep;
    // The blocks are never closed, yet the row expects the depth message: the bound must stop the
    // parser on the way down, before it meets the mismatched end tag.
    for (int i = 0; i < 1000; ++i)
        deep += "<ofd:PageBlock>";
    parts = onePageParts("");
    parts[QStringLiteral("Doc_0/Document.xml")].replace("</ofd:Document>",
                                                        deep + "</ofd:Document>");
    QTest::newRow("XML too deep") << zipPackage(parts) << 0 << "deeper than 128";

    parts = onePageParts("");
    // OFD.xml still names the part that is removed here.
    parts.remove(QStringLiteral("Doc_0/Document.xml"));
    QTest::newRow("missing document root")
        << zipPackage(parts) << 0 << "no part Doc_0/Document.xml";

    parts = onePageParts("");
    parts[QStringLiteral("Doc_0/Document.xml")] = "<Document><CommonData/><Pages/></Document>";
    QTest::newRow("no pages") << zipPackage(parts) << 0 << "no pages";

    // Four MiB of zeros compress about a thousand times: refused by the ratio bound.
    parts = onePageParts("");
    // QMap::insert replaces the value under an existing key. White space after the root element is
    // legal XML, so the padding leaves the document well-formed and size is all that can refuse
    // it.
    parts.insert(QStringLiteral("Doc_0/Document.xml"),
                 parts.value(QStringLiteral("Doc_0/Document.xml")) + QByteArray(4 << 20, ' '));
    QTest::newRow("zip bomb") << zipPackage(parts) << -1 << "zip bomb";

    parts = onePageParts("");
    // 300 KiB of padding exceeds the row's 256 KiB whatever the document itself weighs.
    parts.insert(QStringLiteral("Doc_0/Document.xml"),
                 parts.value(QStringLiteral("Doc_0/Document.xml")) + QByteArray(300 << 10, ' '));
    QTest::newRow("entry too large") << zipPackage(parts) << 256 << "unpacks to more than 256 KiB";
}

void TestOfdPackage::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxEntryKiB);
    QFETCH(QString, errorPart);
    Ofd::Limits limits;
    if (maxEntryKiB > 0)
        limits.maxEntryBytes = maxEntryKiB << 10;
    if (maxEntryKiB < 0) {
        // Deflate shrinks a run of one byte about a thousandfold, so the padded entry lies far
        // beyond a ratio of 100, and its 4 MiB are well past 64 KiB.
        limits.ratioCheckFrom = 64 << 10;
        limits.maxCompressionRatio = 100;
    }
    QString error;
    const auto document = Ofd::Document::openData(bytes, QStringLiteral("bad.ofd"), &error, limits);
    QVERIFY(!document);
    // The message starts with the name handed to openData, so a user with several files open can
    // tell which one failed.
    QVERIFY2(error.startsWith(QLatin1String("bad.ofd: ")), qPrintable(error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    // Errors stay on one line, even those that stem from the XML parser.
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

void TestOfdPackage::partsNamedAnyWayAreFound()
{
    // The document root named in another case, the page by an absolute path, the resource
    // file in a folder of its own case: all are found.
    auto parts = onePageParts("<ofd:ImageObject ID=\"20\" Boundary=\"0 0 10 10\" "
                              "CTM=\"10 0 0 10 0 0\" ResourceID=\"30\"/>",
                              "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\">"
                              "<ofd:MediaFile>dot.png</ofd:MediaFile></ofd:MultiMedia>"
                              "</ofd:MultiMedias>");
    // operator[] returns a reference, so the replacement edits the stored part in place. The
    // part's own name keeps its case.
    parts[QStringLiteral("OFD.xml")].replace("Doc_0/Document.xml", "/doc_0/DOCUMENT.XML");
    parts[QStringLiteral("Doc_0/Document.xml")].replace("BaseLoc=\"Pages/",
                                                        "BaseLoc=\"/Doc_0/Pages/");
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    // The resource says dot.png, while the entry is stored as RES/DOT.PNG.
    parts.insert(QStringLiteral("Doc_0/RES/DOT.PNG"), png);
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("t.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    QCOMPARE(document->pageCount(), 1);
    QCOMPARE(document->info().title, QStringLiteral("Test page"));
    const QImage page = Ofd::renderPage(*document, 0, 25.4, &error); // 1 px per mm
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The image covers 0 to 10 mm, so pixel 5 lies inside it and pixel 15 beside it.
    QCOMPARE(page.pixelColor(5, 5), QColor(Qt::blue));
    QCOMPARE(page.pixelColor(15, 5), QColor(Qt::white));
}

// A long session reads an image again after the cache let it go: that costs nothing of the
// package's total, which bounds what it unpacks to, while a second entry still does.
void TestOfdPackage::entryReadAgainIsCountedOnce()
{
    const QByteArray scan(600, 'x');
    Ofd::Limits limits;
    limits.maxTotalBytes = 1000;
    QString error;
    // Either entry fits under 1000 bytes alone, but both together make 1200. Five reads of one
    // entry would make 3000 if each were counted.
    const auto package = Ofd::Package::open(
        zipPackage({ { QStringLiteral("a.png"), scan }, { QStringLiteral("b.png"), scan } }),
        limits, &error);
    QVERIFY2(package, qPrintable(error));
    QByteArray data;
    for (int i = 0; i < 5; ++i)
        QVERIFY2(package->read(QStringLiteral("a.png"), &data, &error), qPrintable(error));
    // Still 600 bytes after five reads: read() replaces the contents of data and does not append.
    QCOMPARE(data, scan);
    QVERIFY(!package->read(QStringLiteral("b.png"), &data, &error));
    QCOMPARE(error, QStringLiteral("the package unpacks to more than 1000 bytes in total"));
}

// A QCoreApplication is enough here because the object placed on the rendered page is an image;
// drawing text would need a QGuiApplication for the fonts.
QTEST_GUILESS_MAIN(TestOfdPackage)
#include "tst_ofdpackage.moc"
