#include "ofd/document.h"
#include "ofd/render.h"

#include "ofdbuilder.h"
#include "ofdsamples.h"

#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace OfdTest;

namespace {

// Exports every page as the converter and the viewer do: one painter on a QPdfWriter.
bool exportPdf(const Ofd::Document &document, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(document.pageSizeMm(0), QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int p = 0; p < document.pageCount(); ++p) {
        if (p > 0) {
            writer.setPageSize(QPageSize(document.pageSizeMm(p), QPageSize::Millimeter));
            writer.newPage();
        }
        Ofd::paintPage(&painter, document, p, writer.resolution() / 25.4);
    }
    return painter.end();
}

// What a PDF reader copies out of the file: pdftotext's text without layout.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("(pdftotext failed: %1)")
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The share of the document's characters (spaces aside) that the PDF's text holds, counted as
// multisets: each character found as often as the document has it.
qreal shareFound(const QString &expected, const QString &found)
{
    QHash<uint, int> available;
    for (uint c : withoutSpaces(found).toUcs4())
        ++available[c];
    const QVector<uint> wanted = withoutSpaces(expected).toUcs4();
    if (wanted.isEmpty())
        return 1;
    int hits = 0;
    for (uint c : wanted) {
        if (available.value(c) > 0) {
            --available[c];
            ++hits;
        }
    }
    return qreal(hits) / wanted.size();
}

} // namespace

class TestOfdPdfText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtText_data();
    void builtText();
    void samples_data();
    void samples();

private:
    QTemporaryDir m_dir;
};

void TestOfdPdfText::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils, installed by tools/deps.sh) is not on the PATH");
}

void TestOfdPdfText::builtText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    // Characters a substitute face maps from several code points (日 and the Kangxi radical
    // ⽇ share a glyph) must come back as the document wrote them.
    QTest::newRow("invoice words in a CJK substitute") << "开票日期 2022年03月17日"
                                                       << "SimSun";
    QTest::newRow("tax ID and amount") << "91330106MA7GAL1299 ¥1,234.50"
                                       << "SimSun";
    QTest::newRow("Latin substitute") << "Invoice No. 04400211"
                                      << "Liberation Serif";
}

void TestOfdPdfText::builtText()
{
    QFETCH(QString, text);
    QFETCH(QString, font);
    QMap<QString, QByteArray> parts
        = onePageParts("<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 20\" Font=\"3\" Size=\"4\">"
                       "<ofd:TextCode X=\"2\" Y=\"10\">"
                           + text.toHtmlEscaped().toUtf8() + "</ofd:TextCode></ofd:TextObject>",
                       "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"" + font.toUtf8()
                           + "\" FamilyName=\"" + font.toUtf8() + "\"/></ofd:Fonts>");
    QString error;
    const auto document
        = Ofd::Document::openData(zipPackage(parts), QStringLiteral("text.ofd"), &error);
    QVERIFY2(document, qPrintable(error));
    const QString pdf = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".pdf");
    QVERIFY(exportPdf(*document, pdf));
    // Exactly once, in the document's own code points.
    QCOMPARE(withoutSpaces(pdfText(pdf)), withoutSpaces(text));
}

void TestOfdPdfText::samples_data()
{
    QTest::addColumn<QString>("file");
    const QStringList files { "01-invoice-vat-zhejiang-2020.ofd",
                              "02-invoice-digital-vat-special-2024.ofd",
                              "12-gov-cert-2pages-11fonts.ofd", "13-journal-paper-composite.ofd",
                              "28-multipage-11pages.ofd" };
    for (const QString &file : files)
        QTest::newRow(qPrintable(OFD_SAMPLE_ROW + file)) << file;
}

void TestOfdPdfText::samples()
{
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    QFETCH(QString, file);
    QString error;
    const auto document = Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    // Text drawn twice in one place (a template under the page, a bold made by repeating)
    // is one text to a reader, and PDF readers drop the copy: counted once here too.
    QString expected;
    for (int p = 0; p < document->pageCount(); ++p) {
        QSet<QString> seen;
        for (const Ofd::TextRun &run : Ofd::pageText(*document, p)) {
            const QPoint at = run.boxMm.topLeft().toPoint();
            if (!seen.contains(QStringLiteral("%1 %2 %3").arg(at.x()).arg(at.y()).arg(run.text))) {
                seen.insert(QStringLiteral("%1 %2 %3").arg(at.x()).arg(at.y()).arg(run.text));
                expected += run.text;
            }
        }
    }
    const QString pdf = m_dir.filePath(file + QStringLiteral(".pdf"));
    QVERIFY(exportPdf(*document, pdf));
    const QString found = pdfText(pdf);
    const qreal share = shareFound(expected, found);
    QVERIFY2(
        share >= 0.95,
        qPrintable(QStringLiteral("%1 % of the characters found").arg(share * 100, 0, 'f', 1)));
    // Nothing twice: the visible glyphs are outlines, not a second copy of the text.
    QVERIFY2(withoutSpaces(found).size() <= withoutSpaces(expected).size(),
             qPrintable(QStringLiteral("%1 characters for %2")
                            .arg(withoutSpaces(found).size())
                            .arg(withoutSpaces(expected).size())));
}

QTEST_MAIN(TestOfdPdfText)
#include "tst_ofdpdftext.moc"
