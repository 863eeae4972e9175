// What the viewer tells of a signed document: the bar above its pages, the Signatures tab,
// stamps that lead to their entries, the trusted certificates of the settings and the
// properties. The documents are signed here with keys the test makes; the real ones, where
// they are present, add what real signing software writes.

#include "backgroundjobs.h"
#include "corewindow.h"
#include "documenttab.h"
#include "pageview.h"
#include "signaturebar.h"
#include "signaturepanel.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"
#include "ofd/signatures.h"

#include "ofdbuilder.h"
#include "ofdsamples.h"
#include "signedpackage.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

using OfdTest::TestKey;

const QSizeF A5Landscape(210, 148);
const QString FirstPage = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
const QString SecondPage = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
const QString FirstSignature = QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml");
const QString SecondSignature = QStringLiteral("Doc_0/Signs/Sign_1/Signature.xml");

const TestKey &FirstSigner()
{
    static const TestKey key
        = TestKey::selfSigned(QStringLiteral("Zhang San"), QStringLiteral("Test Tax Bureau"));
    return key;
}

const TestKey &SecondSigner()
{
    static const TestKey key
        = TestKey::selfSigned(QStringLiteral("Li Si"), QStringLiteral("Audit Office"));
    return key;
}

const TestKey &SealMaker()
{
    static const TestKey key
        = TestKey::selfSigned(QStringLiteral("Seal Maker"), QStringLiteral("Seal Centre"));
    return key;
}

// How the bar writes the day of the builder's signing time here.
QString SigningDay()
{
    return QLocale().toString(OfdTest::SignOptions().signingTime.toLocalTime().date(),
                              QLocale::ShortFormat);
}

// Two pages, the first signed by Zhang San with a stamp on it. The second page's box does not
// start at 0 0, so a stamp there lies where its page coordinates less the box's origin say.
QMap<QString, QByteArray> SignedParts()
{
    QMap<QString, QByteArray> parts = OfdTest::pagesParts(
        { OfdTest::numberedPage(1, A5Landscape), OfdTest::numberedPage(2, A5Landscape) },
        QStringLiteral("Signed"));
    parts[SecondPage].replace("<ofd:PhysicalBox>0 0 210 148", "<ofd:PhysicalBox>-30 -30 210 148");
    OfdTest::addSignature(&parts, FirstSigner(), SealMaker());
    return parts;
}

// Signed again, by Li Si, with a stamp on the second page.
QMap<QString, QByteArray> TwiceSignedParts()
{
    QMap<QString, QByteArray> parts = SignedParts();
    OfdTest::SignOptions options;
    options.stampPage = 1;
    options.sealName = QStringLiteral("Audit seal");
    OfdTest::addSignature(&parts, SecondSigner(), SealMaker(), options);
    return parts;
}

SignatureBar *Bar(DocumentTab *tab)
{
    return tab->findChild<SignatureBar *>(QStringLiteral("signatureBar"));
}

QTabWidget *SidePanel(DocumentTab *tab)
{
    return tab->findChild<QTabWidget *>(QStringLiteral("sidePanel"));
}

QStringList SidePanelTabs(DocumentTab *tab)
{
    QStringList names;
    if (QTabWidget *panel = SidePanel(tab)) {
        for (int i = 0; i < panel->count(); ++i)
            names.append(panel->tabText(i));
    }
    return names;
}

// Column 1 of the panel's entries: each signature's state as the tab writes it.
QStringList EntryStates(const SignaturePanel *panel)
{
    QStringList states;
    for (int i = 0; i < panel->topLevelItemCount(); ++i)
        states.append(panel->topLevelItem(i)->text(1));
    return states;
}

// The line of an entry (searched through its groups) whose label is label.
QTreeWidgetItem *Line(QTreeWidgetItem *entry, const QString &label)
{
    for (int i = 0; i < entry->childCount(); ++i) {
        QTreeWidgetItem *child = entry->child(i);
        if (child->text(0) == label)
            return child;
        if (QTreeWidgetItem *found = Line(child, label))
            return found;
    }
    return nullptr;
}

// What a person sees of the bar's colour: its background, at a corner beside the text.
bool LooksLike(const QColor &colour, const QString &tone)
{
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    if (tone == QLatin1String("good"))
        return g > r + 20 && g > b + 20;
    if (tone == QLatin1String("caution"))
        return r > b + 40 && g > b + 20;
    if (tone == QLatin1String("bad"))
        return r > g + 20 && r > b + 20;
    return qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) < 12;
}

// The centre of the signature's first stamp in the view's viewport, worked out from the
// document's stamps and the page's place on the screen; null when it has none.
QPoint StampCentre(DocumentTab *tab, const QString &signaturePath)
{
    const Ofd::Document &document = *tab->document();
    for (const Ofd::Seal &seal : document.data().seals) {
        if (seal.signaturePath != signaturePath)
            continue;
        const QRectF box = document.pageBoxMm(seal.pageIndex);
        const QRect page = tab->view()->pageRectInViewport(seal.pageIndex);
        const QPointF mm = seal.boundary.center() - box.topLeft();
        return page.topLeft() + (mm * (page.width() / box.width())).toPoint();
    }
    return QPoint();
}

// Releases a verification held back by the test, whatever way the test ends: the window
// waits for its running jobs as it goes.
struct Release
{
    QSemaphore *semaphore;
    ~Release() { semaphore->release(1000); }
};

} // namespace

class tst_CoreSignatures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void barAndPanelTellTheState_data();
    void barAndPanelTellTheState();
    void unsignedDocumentHasNoBar();
    void checkRunsOffTheGuiThreadAfterTheFirstPage();
    void clickingAStampSelectsItsEntry();
    void pickingAnEntryShowsItsStamp();
    void trustedCertificatesComeFromTheSettings_data();
    void trustedCertificatesComeFromTheSettings();
    void samplesTellTheirSignatures_data();
    void samplesTellTheirSignatures();

private:
    QString write(const char *name, const QMap<QString, QByteArray> &parts);

    QTemporaryDir m_dir;
    QString m_signed;
    QString m_edited; // the first page changed after signing
    QString m_twiceSigned;
    QString m_forged; // Signature.xml changed after signing
    QString m_widelyEdited; // both pages and three other files changed after signing
    QString m_sha1; // its files protected by SHA-1 digests
    QString m_unsigned;
};

QString tst_CoreSignatures::write(const char *name, const QMap<QString, QByteArray> &parts)
{
    return OfdTest::writeDocument(m_dir.filePath(QString::fromUtf8(name)),
                                  OfdTest::zipPackage(parts));
}

void tst_CoreSignatures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_signed = write("signed.ofd", SignedParts());
    QMap<QString, QByteArray> edited = SignedParts();
    edited[FirstPage].append('\n');
    m_edited = write("edited.ofd", edited);
    m_twiceSigned = write("twice signed.ofd", TwiceSignedParts());
    QMap<QString, QByteArray> forged = SignedParts();
    QVERIFY(forged[FirstSignature].contains("test signer"));
    forged[FirstSignature].replace("test signer", "test forger");
    m_forged = write("forged.ofd", forged);
    QMap<QString, QByteArray> widelyEdited = SignedParts();
    for (const QString &part : { QStringLiteral("OFD.xml"), QStringLiteral("Doc_0/PublicRes.xml"),
                                 SecondPage, QStringLiteral("Doc_0/Document.xml"), FirstPage })
        widelyEdited[part].append('\n');
    m_widelyEdited = write("widely edited.ofd", widelyEdited);
    QMap<QString, QByteArray> sha1
        = OfdTest::pagesParts({ OfdTest::numberedPage(1, A5Landscape) }, QStringLiteral("SHA-1"));
    OfdTest::SignOptions sha1Options;
    sha1Options.checkMethod = QStringLiteral("SHA-1");
    OfdTest::addSignature(&sha1, FirstSigner(), SealMaker(), sha1Options);
    m_sha1 = write("sha1.ofd", sha1);
    m_unsigned = OfdTest::writeDocument(
        m_dir.filePath(QStringLiteral("unsigned.ofd")),
        OfdTest::numberedPagesDocument(1, A5Landscape, QStringLiteral("Unsigned")));
    for (const QString &path :
         { m_signed, m_edited, m_twiceSigned, m_forged, m_widelyEdited, m_sha1, m_unsigned })
        QVERIFY(!path.isEmpty());
}

void tst_CoreSignatures::barAndPanelTellTheState_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole"); // text is the whole of the bar's text, else its start
    QTest::addColumn<QStringList>("states"); // of the entries in the Signatures tab
    QTest::addColumn<QStringList>("changedFiles"); // listed as changed in the first entry
    QTest::addColumn<QString>("digest"); // the first entry's digest method

    const QString sm3 = QStringLiteral("SM3");
    QTest::newRow("signed")
        << m_signed << "good"
        << QStringLiteral("Signed by Zhang San on %1; not changed since.").arg(SigningDay()) << true
        << QStringList { "Signature valid" } << QStringList() << sm3;
    QTest::newRow("page edited after signing")
        << m_edited << "bad"
        << "Changed after signing: page 1." << true << QStringList { "Changed after signing" }
        << QStringList { FirstPage } << sm3;
    // Pages first, in their order; past three files, only how many more.
    QTest::newRow("many files edited after signing")
        << m_widelyEdited << "bad"
        << "Changed after signing: page 1, page 2, Doc_0/Document.xml and 2 more." << true
        << QStringList { "Changed after signing" }
        << QStringList { "OFD.xml", "Doc_0/PublicRes.xml", SecondPage, "Doc_0/Document.xml",
                         FirstPage }
        << sm3;
    QTest::newRow("signed again later")
        << m_twiceSigned << "caution"
        << QStringLiteral("Signed by Zhang San on %1; Li Si on %1; only further signatures "
                          "were added since.")
               .arg(SigningDay())
        << true
        << QStringList { "Signature valid; only signatures were added after it", "Signature valid" }
        << QStringList { "Doc_0/Signs/Signatures.xml" } << sm3;
    QTest::newRow("signature file forged")
        << m_forged << "bad"
        << "The signature is not valid: " << false << QStringList { "Signature not valid" }
        << QStringList() << sm3;
    QTest::newRow("SHA-1 digests")
        << m_sha1 << "good"
        << QStringLiteral("Signed by Zhang San on %1; not changed since.").arg(SigningDay()) << true
        << QStringList { "Signature valid" } << QStringList() << "SHA-1 (weak)";
}

void tst_CoreSignatures::barAndPanelTellTheState()
{
    QFETCH(QString, path);
    QFETCH(QString, tone);
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QFETCH(QStringList, states);
    QFETCH(QStringList, changedFiles);
    QFETCH(QString, digest);

    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ path });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->isLoaded());
    SignatureBar *bar = Bar(tab);
    QVERIFY(bar);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isVerifyingSignatures(), 30000);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->property("tone").toString(), tone);
    if (whole)
        QCOMPARE(bar->text(), text);
    else
        QVERIFY2(bar->text().startsWith(text) && bar->text().size() > text.size() + 3,
                 qPrintable(bar->text()));
    // Unknown trust is the normal case and is not mentioned.
    QVERIFY2(!bar->text().contains(QStringLiteral("trusted")), qPrintable(bar->text()));
    const QColor background = bar->grab().toImage().pixelColor(2, 2);
    QVERIFY2(LooksLike(background, tone), qPrintable(background.name()));
    // Above the pages, not beside the side panel.
    QVERIFY(bar->mapTo(tab, QPoint(0, 0)).x() >= SidePanel(tab)->width());
    QVERIFY(bar->mapTo(tab, QPoint(0, bar->height())).y()
            <= tab->view()->mapTo(tab, QPoint(0, 0)).y());

    SignaturePanel *panel = tab->signaturePanel();
    QVERIFY(panel);
    QVERIFY(SidePanelTabs(tab).contains(QStringLiteral("Signatures")));
    QCOMPARE(EntryStates(panel), states);
    QCOMPARE(panel->topLevelItem(0)->text(0), QStringLiteral("Zhang San"));
    QCOMPARE(panel->topLevelItem(0)->data(0, SignaturePanel::PathRole).toString(), FirstSignature);
    QTreeWidgetItem *signer = Line(panel->topLevelItem(0), QStringLiteral("Organisation"));
    QVERIFY(signer);
    QCOMPARE(signer->text(1), QStringLiteral("Test Tax Bureau"));
    QTreeWidgetItem *seal = Line(panel->topLevelItem(0), QStringLiteral("Seal"));
    QVERIFY(seal);
    QCOMPARE(seal->text(1), QStringLiteral("Test seal"));
    QTreeWidgetItem *files = Line(panel->topLevelItem(0), QStringLiteral("Protected files"));
    QVERIFY(files);
    QVERIFY(files->childCount() > 3);
    // Each file's state, then its path.
    for (int i = 0; i < files->childCount(); ++i) {
        const QTreeWidgetItem *file = files->child(i);
        QCOMPARE(file->text(0),
                 changedFiles.contains(file->text(1)) ? QStringLiteral("changed")
                                                      : QStringLiteral("unchanged"));
    }

    QTreeWidgetItem *method = Line(panel->topLevelItem(0), QStringLiteral("Digest method"));
    QVERIFY(method);
    QCOMPARE(method->text(1), digest);

    // The Signatures tab comes forward from the bar's button.
    auto *details = bar->findChild<QPushButton *>(QStringLiteral("signatureDetails"));
    QVERIFY(details && details->isVisible());
    QVERIFY(SidePanel(tab)->currentWidget() != panel);
    QTest::mouseClick(details, Qt::LeftButton);
    QCOMPARE(SidePanel(tab)->currentWidget(), panel);
}

void tst_CoreSignatures::unsignedDocumentHasNoBar()
{
    std::atomic<int> verified { 0 };
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_unsigned });
    DocumentTab *tab = window.CurrentTab();
    tab->setSignatureVerifier([&verified](const Ofd::Document &, const Ofd::VerifyOptions &) {
        ++verified;
        return QVector<Ofd::SignatureCheck>();
    });
    QSignalSpy painted(tab, &DocumentTab::firstPagePainted);
    QTRY_VERIFY(tab->isLoaded());
    QVERIFY(painted.count() > 0 || painted.wait(30000));
    QVERIFY(!tab->isSigned());
    QVERIFY(!Bar(tab));
    QVERIFY(!tab->signaturePanel());
    QCOMPARE(SidePanelTabs(tab), QStringList { QStringLiteral("Pages") });
    // Nothing was started to check: the document's jobs are all done.
    QTRY_COMPARE(window.DocumentJobs()->pendingCount(), 0);
    QCOMPARE(verified.load(), 0);
}

// The check is held back until the first page is on the screen: the page never waits for it,
// and meanwhile the bar, the tab and the properties say it is under way.
void tst_CoreSignatures::checkRunsOffTheGuiThreadAfterTheFirstPage()
{
    // Made before the window, so that they outlive the job it waits for.
    QSemaphore go;
    std::atomic<QThread *> checkedOn { nullptr };
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_signed });
    DocumentTab *tab = window.CurrentTab();
    Release release { &go };
    tab->setSignatureVerifier(
        [&go, &checkedOn](const Ofd::Document &document, const Ofd::VerifyOptions &options) {
            checkedOn = QThread::currentThread();
            go.acquire();
            return Ofd::verifySignatures(document, options);
        });
    QSignalSpy painted(tab, &DocumentTab::firstPagePainted);
    QSignalSpy verified(tab, &DocumentTab::signaturesVerified);
    QVERIFY(painted.wait(30000));
    QTRY_VERIFY(checkedOn.load() != nullptr);
    QVERIFY(checkedOn.load() != QThread::currentThread());
    QVERIFY(tab->isVerifyingSignatures());
    QCOMPARE(verified.count(), 0);
    QCOMPARE(Bar(tab)->text(), QStringLiteral("Checking signatures…"));
    QCOMPARE(Bar(tab)->property("tone").toString(), QStringLiteral("checking"));
    QCOMPARE(EntryStates(tab->signaturePanel()), QStringList { QString() });
    QCOMPARE(tab->signaturePanel()->topLevelItem(0)->text(0),
             QStringLiteral("Checking signatures…"));
    // A stamp clicked meanwhile has its entry selected once the check is done.
    QTest::mouseClick(tab->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      StampCentre(tab, FirstSignature));
    QCOMPARE(SidePanel(tab)->currentWidget(), tab->signaturePanel());
    QCOMPARE(tab->signaturePanel()->selectedSignature(), QString());

    window.findChild<QAction *>(QStringLiteral("propertiesAction"))->trigger();
    auto *dialog = window.findChild<QDialog *>(QStringLiteral("propertiesDialog"));
    QVERIFY(dialog);
    auto value = [dialog](const char *name) {
        auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
    };
    QCOMPARE(value("signatures"), QStringLiteral("1"));
    QCOMPARE(value("signatureState"), QStringLiteral("Checking signatures…"));

    go.release();
    QVERIFY(verified.wait(30000));
    QCOMPARE(Bar(tab)->property("tone").toString(), QStringLiteral("good"));
    QCOMPARE(EntryStates(tab->signaturePanel()), QStringList { "Signature valid" });
    QCOMPARE(tab->signaturePanel()->selectedSignature(), FirstSignature);
    // The open properties follow.
    QCOMPARE(value("signatureState"), QStringLiteral("Signature valid"));
}

void tst_CoreSignatures::clickingAStampSelectsItsEntry()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_twiceSigned });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isVerifyingSignatures(), 30000);
    SignaturePanel *panel = tab->signaturePanel();
    PageView *view = tab->view();
    QCOMPARE(panel->topLevelItemCount(), 2);
    // With the side panel hidden: the click brings it back.
    auto *sidePanelAction = window.findChild<QAction *>(QStringLiteral("sidePanelAction"));
    sidePanelAction->trigger();
    QVERIFY(!SidePanel(tab)->isVisible());

    struct Click
    {
        QString signature;
        int page;
    };
    for (const Click &click : { Click { SecondSignature, 1 }, Click { FirstSignature, 0 } }) {
        view->goToPage(click.page);
        const QPoint stamp = StampCentre(tab, click.signature);
        QVERIFY(view->viewport()->rect().contains(stamp));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, stamp);
        QCOMPARE(panel->selectedSignature(), click.signature);
        QVERIFY(sidePanelAction->isChecked());
        QVERIFY(SidePanel(tab)->isVisible());
        QCOMPARE(SidePanel(tab)->currentWidget(), panel);
        // The panel is back: the pages are laid out anew before the next stamp is found.
        QCoreApplication::processEvents();
    }

    // Beside a stamp, a click selects nothing else.
    view->goToPage(1);
    const QPoint beside
        = StampCentre(tab, SecondSignature) + QPoint(view->pageRectInViewport(1).width() / 2, 0);
    QVERIFY(view->viewport()->rect().contains(beside));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, beside);
    QCOMPARE(panel->selectedSignature(), FirstSignature);
}

void tst_CoreSignatures::pickingAnEntryShowsItsStamp()
{
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ m_twiceSigned });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isVerifyingSignatures(), 30000);
    SignaturePanel *panel = tab->signaturePanel();
    PageView *view = tab->view();
    tab->showSignatures();
    view->setZoom(4);
    view->goToPage(0);
    QVERIFY(!view->viewport()->rect().contains(StampCentre(tab, SecondSignature)));

    QTreeWidgetItem *second = panel->topLevelItem(1);
    panel->scrollToItem(second);
    // On its name, at the left: the panel is narrower than the entry.
    const QRect name = panel->visualItemRect(second);
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(name.left() + 4, name.center().y()));
    QCOMPARE(panel->selectedSignature(), SecondSignature);
    QVERIFY(view->viewport()->rect().contains(StampCentre(tab, SecondSignature)));
    QCOMPARE(view->currentPage(), 1);
}

void tst_CoreSignatures::trustedCertificatesComeFromTheSettings_data()
{
    QTest::addColumn<QByteArray>("trusted"); // PEM, or empty for no setting
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("trust"); // the entry's Trust line

    QTest::newRow("none set") << QByteArray() << "good"
                              << "Not checked: no trusted certificates are set";
    QTest::newRow("the signer's own") << FirstSigner().certificatePem() << "good"
                                      << "The signer is among the trusted certificates";
    QTest::newRow("another's") << SecondSigner().certificatePem() << "caution"
                               << "The signer is not among the trusted certificates";
}

void tst_CoreSignatures::trustedCertificatesComeFromTheSettings()
{
    QFETCH(QByteArray, trusted);
    QFETCH(QString, tone);
    QFETCH(QString, trust);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Written by hand, as a user does: the comma in the file name makes INI read a list.
    QFile ini(dir.filePath(QStringLiteral("ravlinapp.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    if (!trusted.isEmpty()) {
        const QString pem = dir.filePath(QStringLiteral("trusted, for tests.pem"));
        QFile file(pem);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(trusted);
        file.close();
        ini.write("[Core]\nTrustedCertificates=" + pem.toUtf8() + "\n");
    }
    ini.close();
    QSettings settings(ini.fileName(), QSettings::IniFormat);
    CoreWindow window(&settings);
    window.show();
    window.OpenDocuments({ m_signed });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY(tab->isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isVerifyingSignatures(), 30000);
    QCOMPARE(Bar(tab)->property("tone").toString(), tone);
    const QString warning = QStringLiteral(" The signer is not among the trusted certificates.");
    QCOMPARE(Bar(tab)->text().endsWith(warning), tone == QLatin1String("caution"));
    QVERIFY(Bar(tab)->text().startsWith(QStringLiteral("Signed by Zhang San on ")));
    QTreeWidgetItem *line = Line(tab->signaturePanel()->topLevelItem(0), QStringLiteral("Trust"));
    QVERIFY(line);
    QVERIFY2(line->text(1).startsWith(trust), qPrintable(line->text(1)));
}

// Real signing software's documents: a certificate whose two signatures no longer hold, and a
// riding seal whose first signature was followed by another.
void tst_CoreSignatures::samplesTellTheirSignatures_data()
{
    SKIP_WITHOUT_OFD_SAMPLES();
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QStringList>("barSays"); // in this order
    QTest::addColumn<QStringList>("states"); // of the first entries
    QTest::newRow("certificate, both changed")
        << "12-gov-cert-2pages-11fonts.ofd"
        << "bad" << QStringList { "Changed after signing: ", "page 1", "page 2" }
        << QStringList { "Changed after signing", "Changed after signing" };
    QTest::newRow("riding seal, signed again")
        << "23-riding-seal-5pages.ofd"
        << "caution" << QStringList { "Signed by ", "only further signatures were added since." }
        << QStringList { "Signature valid; only signatures were added after it" };
}

void tst_CoreSignatures::samplesTellTheirSignatures()
{
    QFETCH(QString, sample);
    QFETCH(QString, tone);
    QFETCH(QStringList, barSays);
    QFETCH(QStringList, states);
    const QString path = QFileInfo(OfdSamples::path(sample)).canonicalFilePath();
    QVERIFY2(!path.isEmpty(), qPrintable(sample + QStringLiteral(" is not in the samples")));
    CoreWindow window(nullptr);
    window.show();
    window.OpenDocuments({ path });
    DocumentTab *tab = window.CurrentTab();
    QTRY_VERIFY_WITH_TIMEOUT(tab->isLoaded(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isVerifyingSignatures(), 60000);
    SignatureBar *bar = Bar(tab);
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->property("tone").toString(), tone);
    const QColor background = bar->grab().toImage().pixelColor(2, 2);
    QVERIFY2(LooksLike(background, tone), qPrintable(background.name()));
    int from = 0;
    for (const QString &part : qAsConst(barSays)) {
        const int at = bar->text().indexOf(part, from);
        QVERIFY2(at >= 0, qPrintable(part + QStringLiteral(" not in: ") + bar->text()));
        from = at + part.size();
    }

    SignaturePanel *panel = tab->signaturePanel();
    QCOMPARE(panel->topLevelItemCount(), tab->signatures().size());
    QCOMPARE(EntryStates(panel).mid(0, states.size()), states);
    for (int i = 0; i < states.size(); ++i) {
        const QColor colour = panel->topLevelItem(i)->foreground(1).color();
        QVERIFY2(LooksLike(colour, tone),
                 qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(colour.name())));
    }
}

QTEST_MAIN(tst_CoreSignatures)
#include "tst_coresignatures.moc"
