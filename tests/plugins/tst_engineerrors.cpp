// What a person reads when a document cannot be opened: the engine's own error for each kind of
// broken file, put in plain words, and in Chinese where the viewer speaks it.

#include "engineerrors.h"
#include "ofdbuilder.h"

#include "ofd/document.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

// One table-driven test feeds real broken bytes to the engine, and a second passes fixed messages
// through the same mapping with the Chinese translation installed. Both go through
// EngineErrors::PlainWords().
class tst_EngineErrors : public QObject
{
    Q_OBJECT

private slots:
    void brokenFilesInPlainWords_data();
    void brokenFilesInPlainWords();
    void inChinese();
};

void tst_EngineErrors::brokenFilesInPlainWords_data()
{
    // A row's maxPages of 0 keeps the engine's default limit. Its words are only a fragment that
    // the plain message must contain.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<QString>("words");

    const QString damaged = QStringLiteral("The file is damaged or incomplete.");
    const QString notOfd = QStringLiteral("This file is not an OFD document");
    const QByteArray onePage = OfdTest::pagesDocument(
        { { QSizeF(100, 100), OfdTest::filledRectangle(1, QRectF(10, 10, 80, 80)) } },
        QStringLiteral("One"));
    QTest::newRow("text") << QByteArray("just some text") << 0 << damaged;
    QTest::newRow("empty") << QByteArray() << 0 << damaged;
    // A zip keeps its directory of entries at the end, so the first half of a good package has
    // none to read.
    QTest::newRow("zip cut short") << onePage.left(onePage.size() / 2) << 0 << damaged;
    QTest::newRow("zip without OFD.xml")
        << OfdTest::zipPackage({ { QStringLiteral("Doc_0/Document.xml"), QByteArray("<x/>") } })
        << 0 << notOfd;
    QTest::newRow("no pages") << OfdTest::pagesDocument({}, QStringLiteral("None")) << 0 << notOfd;
    // Only OFD.xml is replaced, by text that breaks off inside a tag. The zip around it stays
    // whole, so the failure comes from the XML and not from the package.
    auto parts = OfdTest::onePageParts("");
    parts[QStringLiteral("OFD.xml")] = "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:";
    QTest::newRow("broken XML") << OfdTest::zipPackage(parts) << 0
                                << QStringLiteral("Part of the document is damaged");
    // Three well-formed pages against a limit of two: this row needs its own maxPages, since
    // nothing else in the document is meant to be wrong.
    QTest::newRow("too many pages")
        << OfdTest::pagesDocument(QVector<OfdTest::BuiltPage>(3, { QSizeF(100, 100), "" }),
                                  QStringLiteral("Three"))
        << 2 << QStringLiteral("larger or more complex than this viewer opens safely");
}

// The engine's real message for each broken file, not a copy of it: when the engine rewords
// one, the mapping must follow.
void tst_EngineErrors::brokenFilesInPlainWords()
{
    QFETCH(QByteArray, content);
    QFETCH(int, maxPages);
    QFETCH(QString, words);
    Ofd::Limits limits = Ofd::defaultLimits();
    if (maxPages > 0)
        limits.maxPages = maxPages;
    QString error;
    QVERIFY(!Ofd::Document::openData(content, QStringLiteral("/docs/broken.ofd"), &error, limits));
    QVERIFY(!error.isEmpty());
    // Both texts are printed on failure, so a reworded engine message shows up next to the
    // sentence it was mapped to.
    const QString plain = EngineErrors::PlainWords(error);
    QVERIFY2(plain.contains(words), qPrintable(error + QStringLiteral(" -> ") + plain));
}

void tst_EngineErrors::inChinese()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(LANGUAGES_DIR "/core_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // These messages are written out here, so this loop checks the translation and not the
    // engine's wording. The last one, "?", is no sentence at all and must still give a Chinese
    // text.
    for (const QString &error :
         { QStringLiteral("/a.ofd: not a zip package (error -1000)"),
           QStringLiteral("not an OFD package (it has no OFD.xml)"),
           QStringLiteral("OFD.xml: malformed XML at line 1: unexpected end"),
           QStringLiteral("more than 100000 pages"), QStringLiteral("cancelled"),
           QStringLiteral("/a.ofd: not enough memory to open it"), QStringLiteral("?") }) {
        // One character from U+4E00 to U+9FFF is enough to pass, so a sentence left wholly in
        // English fails.
        const QString plain = EngineErrors::PlainWords(error);
        // Chinese, and not the engine's words.
        QVERIFY2(plain.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                 qPrintable(plain));
    }
    // The translator is a local object, so it is taken out of the application before it goes out
    // of scope.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_GUILESS_MAIN(tst_EngineErrors)
#include "tst_engineerrors.moc"
