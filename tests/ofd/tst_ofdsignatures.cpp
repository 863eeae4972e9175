/*
 * Builds small signed OFD packages in memory, damages some of them, and checks what the verifier
 * reports about each signature. A test starts from a map of part paths to bytes, has addSignature
 * append a signature to it, optionally alters parts, then zips the map and verifies the result
 * through the same opening code that real packages use. The sample tests do the same with packages
 * from a sample folder. The order matters: edits made before addSignature are covered by the
 * signature, edits made after it count as tampering. The two test keys are shared through function
 * statics, while each test works on its own copy of the parts.
 */
#include "ofd/document.h"
#include "ofd/signatures.h"

#include "ofdbuilder.h"
#include "ofdsamples.h"
#include "signedpackage.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace OfdTest;

// Both enums travel through QVariant in the data tables, so addColumn and QFETCH need them as
// metatypes. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Ofd::SignatureStatus)
Q_DECLARE_METATYPE(OfdTest::SignedLayout)

namespace {

const QString PagePath = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");

// Returns a fresh map on every call, so a test can change its parts without touching another row.
// The page text reads "Amount 100.00"; the swapped Signature.xml row builds a twin that differs
// only in reading 900.00.
QMap<QString, QByteArray> unsignedParts()
{
    return onePageParts("<ofd:TextObject ID=\"20\" Boundary=\"0 0 100 20\" Font=\"1\" "
                        "Size=\"5\"><ofd:TextCode X=\"5\" Y=\"10\">Amount 100.00</ofd:TextCode>"
                        "</ofd:TextObject>");
}

// Generated on first use and then shared by every row that signs with it. The certificate is
// self-signed, so a test that needs a real issuer has to create its own keys, as trust() does.
const TestKey &signerKey()
{
    static const TestKey key
        = TestKey::selfSigned(QStringLiteral("Zhang San"), QStringLiteral("Test Tax Bureau"));
    return key;
}

const TestKey &makerKey()
{
    static const TestKey key
        = TestKey::selfSigned(QStringLiteral("Seal Maker"), QStringLiteral("Seal Centre"));
    return key;
}

// A package that cannot be opened gives a warning and an empty list, the same value as a package
// without signatures. Tests therefore check the number of results before reading the first one,
// and a test that expects an empty list needs a second check to rule out a failed open.
QVector<Ofd::SignatureCheck> verifyBytes(const QByteArray &package,
                                         const Ofd::VerifyOptions &options = {})
{
    QString error;
    const auto document = Ofd::Document::openData(package, QStringLiteral("signed.ofd"), &error);
    if (!document) {
        qWarning("cannot open: %s", qPrintable(error));
        return {};
    }
    return Ofd::verifySignatures(*document, options);
}

QVector<Ofd::SignatureCheck> verifyParts(const QMap<QString, QByteArray> &parts,
                                         const Ofd::VerifyOptions &options = {})
{
    return verifyBytes(zipPackage(parts), options);
}

// Names instead of enum values make a failed QCOMPARE readable. The order of the checks is kept,
// so a test can tell the first signature's status from the second's.
QStringList statuses(const QVector<Ofd::SignatureCheck> &checks)
{
    QStringList names;
    for (const Ofd::SignatureCheck &check : checks)
        names << Ofd::statusName(check.status);
    return names;
}

QString signedValuePath(int signature = 0)
{
    return QStringLiteral("Doc_0/Signs/Sign_%1/SignedValue.dat").arg(signature);
}

// Edits the amount on the page, the way a forger would.
void editPage(QMap<QString, QByteArray> *parts, const QString &page)
{
    // operator[] creates an empty part if the path is not in the map, so callers pass a page that
    // exists.
    QByteArray &content = (*parts)[page];
    // When the closing tag is present, the last '<' is where that tag starts, so the XML comment
    // lands inside the page and the file stays well formed. Without the tag the position is -1,
    // which qMax turns into 0, the front of the content. The drawn text does not change; different
    // bytes are enough to change the digest.
    const int at = content.indexOf("</ofd:Page>") >= 0 ? content.lastIndexOf('<') : -1;
    content.insert(qMax(0, at), "<!-- edited -->");
}

// Writes digests of the current parts into Signature.xml, leaving the signed value as it was.
void recomputeDigests(QMap<QString, QByteArray> *parts, const QString &signaturePath)
{
    QByteArray &xml = (*parts)[signaturePath];
    // Capture 1 is the path without its leading slash and capture 2 the old digest:
    // FileRef="/Doc_0/Document.xml"><ofd:CheckValue>abc=</ofd:CheckValue> gives Doc_0/Document.xml
    // and abc=. The pattern needs FileRef to be the last attribute and CheckValue to follow with
    // no white space between.
    const QRegularExpression reference(
        QStringLiteral("FileRef=\"/?([^\"]+)\"><ofd:CheckValue>([^<]*)</ofd:CheckValue>"));
    QString text = QString::fromUtf8(xml);
    const QString method
        = QRegularExpression(QStringLiteral("CheckMethod=\"([^\"]+)\"")).match(text).captured(1);
    // The matches run over the untouched text while the replacements go into a copy, so replacing
    // a digest cannot disturb the iteration.
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    QString rewritten = text;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // References may differ from the part names in case, so the lookup ignores case and
        // returns the package's own spelling, which the exact lookups below need. With no match
        // the path comes back as written.
        const QString path = [&] {
            for (auto p = parts->cbegin(); p != parts->cend(); ++p) {
                if (p.key().compare(match.captured(1), Qt::CaseInsensitive) == 0)
                    return p.key();
            }
            return match.captured(1);
        }();
        // A reference to a part that is not in the package keeps its old digest, as there is
        // nothing to compute one from.
        if (!parts->contains(path))
            continue;
        // Finds the place by the old digest, not by position, so a new value of another length
        // needs no offset correction. For a part that did not change, old and new are equal and
        // the text stays the same.
        rewritten.replace(match.captured(2),
                          QString::fromLatin1(checkValue(parts->value(path), method)));
    }
    xml = rewritten.toUtf8();
}

// The slash in the suffix keeps names such as OldSignature.xml out, and the list file
// Signatures.xml does not match either. Sorting is by text, so Sign_10 comes before Sign_2. An
// index past the end gives an empty string, which the caller has to test for.
QString sampleSignaturePath(const QMap<QString, QByteArray> &parts, int index)
{
    QStringList paths;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("/Signature.xml"), Qt::CaseInsensitive))
            paths << it.key();
    }
    paths.sort();
    return paths.value(index);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. Column names there must match the QFETCH variable names exactly, or the
// row aborts.
class TestOfdSignatures : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void tampered_data();
    void tampered();
    void laterSignatureChangesOnlyTheList();
    void cancelledCheckReturnsNothing();
    void checkMethods_data();
    void checkMethods();
    void trust_data();
    void trust();
    void hostile_data();
    void hostile();
    void samples_data();
    void samples();
    void sampleForgery_data();
    void sampleForgery();
};

// Covers the containers a signed value can come in. The format string is what the verifier
// recognised from the bytes, and the type is "Seal" for the SES layouts and "Sign" for CMS.
void TestOfdSignatures::layouts_data()
{
    QTest::addColumn<SignedLayout>("layout");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::newRow("seal signature, certificate beside")
        << SignedLayout::SesVersion4 << "SES_Signature v4"
        << "Seal";
    QTest::newRow("seal signature, raw r and s")
        << SignedLayout::SesVersion4RawSignature << "SES_Signature v4"
        << "Seal";
    QTest::newRow("seal signature, certificate inside")
        << SignedLayout::SesVersion1 << "SES_Signature v1"
        << "Seal";
    QTest::newRow("CMS signed data") << SignedLayout::CmsSignedData << "CMS SignedData"
                                     << "Sign";
}

void TestOfdSignatures::layouts()
{
    QFETCH(SignedLayout, layout);
    QFETCH(QString, format);
    QFETCH(QString, type);
    QMap<QString, QByteArray> parts = unsignedParts();
    SignOptions options;
    options.layout = layout;
    addSignature(&parts, signerKey(), makerKey(), options);

    const QVector<Ofd::SignatureCheck> checks = verifyParts(parts);
    QCOMPARE(checks.size(), 1);
    const Ofd::SignatureCheck &check = checks.first();
    QCOMPARE(Ofd::statusName(check.status), QStringLiteral("valid"));
    // Valid must rest on both parts of the answer: the signature over the signed data, and the
    // digest of Signature.xml held in that data. The reason is printed if either fails.
    QVERIFY2(check.signatureValid && check.dataHashValid, qPrintable(check.reason));
    QCOMPARE(check.path, QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"));
    QCOMPARE(check.type, type);
    QCOMPARE(check.format, format);
    QCOMPARE(check.checkMethod, QStringLiteral("SM3"));
    QCOMPARE(check.provider, QStringLiteral("test signer"));
    QCOMPARE(check.signer.commonName, QStringLiteral("Zhang San"));
    QCOMPARE(check.signer.organization, QStringLiteral("Test Tax Bureau"));
    QVERIFY(!check.signer.serial.isEmpty());
    QCOMPARE(check.signingTime, options.signingTime);
    // No certificates were named in the options, so the verifier cannot judge who signed, although
    // the signature itself is valid.
    QCOMPARE(check.trust, Ofd::SignatureTrust::Unknown);
    QCOMPARE(check.pages, QVector<int>({ 0 }));
    // Every part the package held when signing, Signature.xml's own folder excepted.
    QCOMPARE(check.files.size(), parts.size() - 2);
    QVERIFY(check.changedFiles().isEmpty());
    // Only the SES layouts carry a seal. The CMS layout must report none, and its seal fields are
    // not looked at.
    QCOMPARE(check.hasSeal, layout != SignedLayout::CmsSignedData);
    if (check.hasSeal) {
        QCOMPARE(check.seal.name, options.sealName);
        QCOMPARE(check.seal.id, QStringLiteral("test-seal-1"));
        QCOMPARE(check.seal.maker.commonName, QStringLiteral("Seal Maker"));
        QVERIFY(check.seal.makerSignatureValid);
        QCOMPARE(check.seal.validEnd, QDateTime(QDate(2040, 1, 1), QTime(), Qt::UTC));
    }
}

// The columns separate the links of the chain. The signed value proves the digest of
// Signature.xml, and Signature.xml lists the digests of the parts. Editing a page breaks only the
// last link, which gives Modified; recomputing the listed digests moves the break up to
// dataHashValid; flipping a signature byte breaks signatureValid alone.
void TestOfdSignatures::tampered_data()
{
    QTest::addColumn<SignedLayout>("layout");
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<Ofd::SignatureStatus>("status");
    QTest::addColumn<bool>("signatureValid");
    QTest::addColumn<bool>("dataHashValid");
    QTest::addColumn<QStringList>("changed");

    const QStringList page { PagePath };
    for (SignedLayout layout : { SignedLayout::SesVersion4, SignedLayout::CmsSignedData }) {
        const QByteArray name = layout == SignedLayout::CmsSignedData ? "CMS: " : "seal: ";
        QTest::newRow(name + "page edited after signing")
            << layout << "edit page" << Ofd::SignatureStatus::Modified << true << true << page;
        QTest::newRow(name + "protected part removed")
            << layout << "remove page" << Ofd::SignatureStatus::Modified << true << true << page;
        QTest::newRow(name + "a byte of the signature value flipped")
            << layout << "flip signature" << Ofd::SignatureStatus::Invalid << false << true
            << QStringList();
        QTest::newRow(name + "page edited and its digest recomputed")
            << layout << "recompute digests" << Ofd::SignatureStatus::Invalid << true << false
            << QStringList();
        QTest::newRow(name + "Signature.xml of another document")
            << layout << "swap Signature.xml" << Ofd::SignatureStatus::Invalid << true << false
            << QStringList();
    }
    // Without the signed value neither link can be checked, so both flags are false and the status
    // is Unsupported, not Invalid.
    QTest::newRow("signed value missing")
        << SignedLayout::SesVersion4 << "remove value" << Ofd::SignatureStatus::Unsupported << false
        << false << QStringList();
}

void TestOfdSignatures::tampered()
{
    QFETCH(SignedLayout, layout);
    QFETCH(QString, tamper);
    QFETCH(Ofd::SignatureStatus, status);
    QFETCH(bool, signatureValid);
    QFETCH(bool, dataHashValid);
    QFETCH(QStringList, changed);

    QMap<QString, QByteArray> parts = unsignedParts();
    SignOptions options;
    options.layout = layout;
    addSignature(&parts, signerKey(), makerKey(), options);
    const QString signature = QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml");
    if (tamper == QLatin1String("edit page")) {
        editPage(&parts, PagePath);
    } else if (tamper == QLatin1String("remove page")) {
        // The page stays listed; only its content part is gone.
        parts.remove(PagePath);
    } else if (tamper == QLatin1String("flip signature")) {
        // The last byte belongs to the signature value in both layouts used here, which is why
        // dataHashValid is expected to stay true. Flipping one bit, say 0x5A to 0x5B, keeps the
        // size, so the structure around it still parses.
        QByteArray &value = parts[signedValuePath()];
        value[value.size() - 1] = char(value.at(value.size() - 1) ^ 0x01);
    } else if (tamper == QLatin1String("recompute digests")) {
        // The page has to be edited first, so that the digest written afterwards is that of the
        // edited page. The file list then agrees with the package, and only the digest of
        // Signature.xml gives the change away.
        editPage(&parts, PagePath);
        recomputeDigests(&parts, signature);
    } else if (tamper == QLatin1String("swap Signature.xml")) {
        // The other document is signed with the same keys and options. Its page and its
        // Signature.xml are both copied over and agree with each other; only SignedValue.dat still
        // belongs to the first document.
        QMap<QString, QByteArray> other = onePageParts("<ofd:TextObject ID=\"20\" "
                                                       "Boundary=\"0 0 100 20\" Font=\"1\" "
                                                       "Size=\"5\"><ofd:TextCode X=\"5\" Y=\"10\">"
                                                       "Amount 900.00</ofd:TextCode>"
                                                       "</ofd:TextObject>");
        addSignature(&other, signerKey(), makerKey(), options);
        parts[PagePath] = other.value(PagePath);
        parts[signature] = other.value(signature);
    } else if (tamper == QLatin1String("remove value")) {
        parts.remove(signedValuePath());
    }

    const QVector<Ofd::SignatureCheck> checks = verifyParts(parts);
    QCOMPARE(checks.size(), 1);
    const Ofd::SignatureCheck &check = checks.first();
    QCOMPARE(Ofd::statusName(check.status), Ofd::statusName(status));
    QCOMPARE(check.signatureValid, signatureValid);
    QCOMPARE(check.dataHashValid, dataHashValid);
    // For Invalid and Unsupported the table's empty list is only a placeholder, so the changed
    // files are compared for the other statuses alone.
    if (status != Ofd::SignatureStatus::Invalid && status != Ofd::SignatureStatus::Unsupported)
        QCOMPARE(check.changedFiles(), changed);
    QVERIFY(!check.reason.isEmpty());
    if (tamper == QLatin1String("remove page")) {
        // One missing part must not spoil the state of the others: the first listed file is still
        // Unchanged, and the page is Missing rather than merely changed.
        QCOMPARE(check.files.first().state, Ofd::ProtectedFile::Unchanged);
        const auto page
            = std::find_if(check.files.cbegin(), check.files.cend(),
                           [](const Ofd::ProtectedFile &f) { return f.path == PagePath; });
        QVERIFY(page != check.files.cend());
        QCOMPARE(page->state, Ofd::ProtectedFile::Missing);
    }
    QCOMPARE(Ofd::overallStatus(checks), status);
}

void TestOfdSignatures::laterSignatureChangesOnlyTheList()
{
    // The first signature also protects the list Signatures.xml. Adding the second one appends to
    // that list, so the first sees exactly one changed file, while the second was made over the
    // longer list and sees none.
    QMap<QString, QByteArray> parts = unsignedParts();
    addSignature(&parts, signerKey(), makerKey());
    addSignature(&parts, signerKey(), makerKey());
    QVector<Ofd::SignatureCheck> checks = verifyParts(parts);
    QCOMPARE(statuses(checks), QStringList({ "valid-later-signatures", "valid" }));
    QCOMPARE(checks.first().changedFiles(),
             QStringList({ QStringLiteral("Doc_0/Signs/Signatures.xml") }));
    // With one "valid-later-signatures" and one "valid", the overall status is the more guarded of
    // the two.
    QCOMPARE(Ofd::overallStatus(checks), Ofd::SignatureStatus::ValidLaterSignatures);

    // A page changed as well is no longer the later signature's doing.
    editPage(&parts, PagePath);
    checks = verifyParts(parts);
    QCOMPARE(statuses(checks), QStringList({ "modified", "modified" }));
}

void TestOfdSignatures::cancelledCheckReturnsNothing()
{
    QMap<QString, QByteArray> parts = unsignedParts();
    addSignature(&parts, signerKey(), makerKey());
    // The options hold only a pointer to the flag, so it has to outlive the calls. It is set
    // before the check starts.
    Ofd::CancelFlag cancel { true };
    Ofd::VerifyOptions options;
    options.cancel = &cancel;
    QVERIFY(verifyParts(parts, options).isEmpty());
    // The same parts and options with the flag cleared must give a result, which shows that the
    // empty list above came from cancelling and not from a package that failed to open.
    cancel = false;
    QCOMPARE(statuses(verifyParts(parts, options)), QStringList({ "valid" }));
}

// The name column is the normalised form: the identifier 1.2.156.10197.1.401.1 is reported as SM3.
// SHA-1 shows that a weak digest sets a flag of its own and leaves the status valid, while MD5 is
// named but not computed, so its flag stays false.
void TestOfdSignatures::checkMethods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("weak");
    QTest::newRow("SM3 by name") << "SM3"
                                 << "valid"
                                 << "SM3" << false;
    QTest::newRow("SM3 with an arc added") << "1.2.156.10197.1.401.1"
                                           << "valid"
                                           << "SM3" << false;
    QTest::newRow("SHA-256") << "SHA-256"
                             << "valid"
                             << "SHA-256" << false;
    QTest::newRow("SHA-1 is weak") << "SHA-1"
                                   << "valid"
                                   << "SHA-1" << true;
    QTest::newRow("MD5 is not supported") << "MD5"
                                          << "unsupported"
                                          << "MD5" << false;
}

void TestOfdSignatures::checkMethods()
{
    QFETCH(QString, method);
    QFETCH(QString, status);
    QFETCH(QString, name);
    QFETCH(bool, weak);
    QMap<QString, QByteArray> parts = unsignedParts();
    SignOptions options;
    options.checkMethod = method;
    addSignature(&parts, signerKey(), makerKey(), options);
    const QVector<Ofd::SignatureCheck> checks = verifyParts(parts);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(Ofd::statusName(checks.first().status), status);
    QCOMPARE(checks.first().checkMethod, name);
    QCOMPARE(checks.first().weakDigest, weak);
    // The reason has to quote the method as the file wrote it, so a reader can tell what was not
    // supported.
    if (status == QLatin1String("unsupported"))
        QVERIFY2(checks.first().reason.contains(method), qPrintable(checks.first().reason));
}

void TestOfdSignatures::trust_data()
{
    QTest::addColumn<QString>("trusted"); // "issuer", "other", "none"
    QTest::addColumn<QDateTime>("notAfter");
    QTest::addColumn<QString>("trust");
    QTest::addColumn<bool>("expiredAtSigning");
    // The signature dates from 2024-05-06 and the certificate is valid from 2020-01-01. An end in
    // 2025 is thus after signing and does no harm, an end in 2023 is before signing and costs the
    // trust, and 2040 stands for not yet expired.
    const QDateTime later(QDate(2040, 1, 1), QTime(), Qt::UTC);
    const QDateTime expiredSince(QDate(2025, 1, 1), QTime(), Qt::UTC);
    const QDateTime expiredBefore(QDate(2023, 1, 1), QTime(), Qt::UTC);
    QTest::newRow("no trusted certificates named") << "none" << later << "unknown" << false;
    QTest::newRow("its issuer trusted") << "issuer" << later << "trusted" << false;
    QTest::newRow("another authority trusted") << "other" << later << "untrusted" << false;
    QTest::newRow("expired since signing, still trusted")
        << "issuer" << expiredSince << "trusted" << false;
    QTest::newRow("expired before signing") << "issuer" << expiredBefore << "untrusted" << true;
}

void TestOfdSignatures::trust()
{
    QFETCH(QString, trusted);
    QFETCH(QDateTime, notAfter);
    QFETCH(QString, trust);
    QFETCH(bool, expiredAtSigning);
    // New keys are made for every row because the signer's certificate depends on the row's end
    // date and must be issued by an authority, unlike the shared self-signed key.
    const TestKey authority
        = TestKey::selfSigned(QStringLiteral("Test CA"), QStringLiteral("Test Authority"));
    const TestKey other
        = TestKey::selfSigned(QStringLiteral("Other CA"), QStringLiteral("Other Authority"));
    const TestKey signer
        = TestKey::issuedBy(authority, QStringLiteral("Li Si"), QStringLiteral("Company"),
                            QDateTime(QDate(2020, 1, 1), QTime(), Qt::UTC), notAfter);
    QMap<QString, QByteArray> parts = unsignedParts();
    addSignature(&parts, signer, makerKey()); // signed 2024-05-06

    // The folder is deleted when this object goes out of scope, so it has to live until the
    // verification below is done.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Ofd::VerifyOptions options;
    if (trusted != QLatin1String("none")) {
        // A folder of PEM files, with a file that is not a certificate among them.
        QFile pem(folder.filePath(QStringLiteral("authority.pem")));
        QVERIFY(pem.open(QIODevice::WriteOnly));
        pem.write((trusted == QLatin1String("issuer") ? authority : other).certificatePem());
        // Closing writes the buffered bytes to disk before the verifier reads the folder.
        pem.close();
        QFile junk(folder.filePath(QStringLiteral("notes.pem")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a certificate");
        junk.close();
        options.trustedCertificates = folder.path();
    }
    const QVector<Ofd::SignatureCheck> checks = verifyParts(parts, options);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(Ofd::trustName(checks.first().trust), trust);
    QCOMPARE(checks.first().signerExpiredAtSigning, expiredAtSigning);
    // Integrity is a separate answer from identity.
    QCOMPARE(Ofd::statusName(checks.first().status), QStringLiteral("valid"));
    if (trust == QLatin1String("untrusted"))
        QVERIFY(!checks.first().trustDetail.isEmpty());
    const QString reason = checks.first().reason;
    QCOMPARE(reason.contains(QLatin1String("not valid when it signed")), expiredAtSigning);
    // This wording depends on today's date, so the expectation is computed from the clock. The row
    // ending 2025-01-01 must mention it once that day has passed; the 2023 row must not, since it
    // already says the certificate was not valid at signing.
    QCOMPARE(reason.contains(QLatin1String("expired since")),
             !expiredAtSigning && notAfter < QDateTime::currentDateTimeUtc());
}

void TestOfdSignatures::hostile_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QStringList>("allowed"); // statuses the answer may take
    // Either answer will do for damaged input, since it depends on how far the parser gets. What
    // must not come back is valid or modified.
    const QStringList refused { QStringLiteral("unsupported"), QStringLiteral("invalid") };
    QTest::newRow("empty signed value") << "empty" << refused;
    QTest::newRow("signed value cut short") << "truncated" << refused;
    QTest::newRow("a length past the end") << "long length" << refused;
    QTest::newRow("nesting 10000 deep") << "deep" << refused;
    QTest::newRow("signed value of 20 MiB") << "huge" << refused;
    QTest::newRow("signed value outside the package") << "value outside" << refused;
    QTest::newRow("references outside the package and repeated")
        << "references outside" << QStringList { QStringLiteral("modified") };
    QTest::newRow("Signature.xml not XML") << "broken xml" << refused;
    QTest::newRow("signature list names a missing Signature.xml") << "missing xml" << refused;
}

void TestOfdSignatures::hostile()
{
    QFETCH(QString, attack);
    QFETCH(QStringList, allowed);
    QMap<QString, QByteArray> parts = unsignedParts();
    addSignature(&parts, signerKey(), makerKey());
    const QString value = signedValuePath();
    const QString xml = QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml");
    // This refers into the map, so it must not be used after a branch assigns a new map to parts.
    // The references branch does so and works only with parts from there on.
    QByteArray &bytes = parts[value];
    if (attack == QLatin1String("empty")) {
        bytes.clear();
    } else if (attack == QLatin1String("truncated")) {
        // Cutting off a third, 300 bytes of 900 for example, leaves the outer header announcing
        // more data than is there.
        bytes.chop(bytes.size() / 3);
    } else if (attack == QLatin1String("long length")) {
        // Replaces the first four bytes with a sequence header whose four-byte length is
        // 0xffffff00, or 4294967040. Read into a signed 32-bit number it would be -256, so a
        // careless bounds check would let it through.
        bytes = QByteArray::fromHex("3084ffffff00") + bytes.mid(4);
    } else if (attack == QLatin1String("deep")) {
        QByteArray nested;
        for (int i = 0; i < 10000; ++i)
            nested = QByteArray("\x30\x84", 2) + QByteArray(4, '\0') + nested;
        bytes = nested;
    } else if (attack == QLatin1String("huge")) {
        // The declared length 0x01400000 equals 20 << 20, or 20971520 bytes, and that many are
        // present. The row therefore tests sheer size, not a length that runs past the end.
        bytes = QByteArray::fromHex("3084014000000000") + QByteArray(20 << 20, '\x30');
    } else if (attack == QLatin1String("value outside")) {
        // SignedValue.dat stays where it was; only the reference now climbs out of the package. It
        // must be refused even though the rest of the path names an existing part.
        parts[xml].replace("<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat",
                           "<ofd:SignedValue>../../../../Doc_0/Signs/Sign_0/SignedValue.dat");
    } else if (attack == QLatin1String("references outside")) {
        // Signed as a hostile tool would: the page named 2000 times, and a file outside.
        parts = unsignedParts();
        SignOptions options;
        for (int i = 0; i < 2000; ++i)
            options.protect << PagePath;
        options.protect << QStringLiteral("../../../../../etc/passwd");
        addSignature(&parts, signerKey(), makerKey(), options);
    } else if (attack == QLatin1String("broken xml")) {
        parts[xml] = "<ofd:Signature><ofd:SignedInfo>";
    } else if (attack == QLatin1String("missing xml")) {
        // The list still names the file, so the verifier has to report this signature as refused
        // instead of leaving it out.
        parts.remove(xml);
    }

    const QVector<Ofd::SignatureCheck> checks = verifyParts(parts);
    QCOMPARE(checks.size(), 1);
    const Ofd::SignatureCheck &check = checks.first();
    QVERIFY2(allowed.contains(Ofd::statusName(check.status)),
             qPrintable(Ofd::statusName(check.status) + ": " + check.reason));
    QVERIFY(!check.reason.isEmpty());
    if (attack == QLatin1String("references outside")) {
        // Each reference is reported, repeats included: 2000 for the page plus 1 outside makes
        // 2001. The page's digest matches every time, so only the outside path counts as changed.
        QCOMPARE(check.files.size(), 2001);
        QCOMPARE(check.changedFiles().size(), 1);
        QVERIFY(check.changedFiles().first().endsWith(QLatin1String("../etc/passwd")));
    }
}

// Expected statuses are in the order the verifier returns them, one entry per signature. The empty
// list of the last row means the package opens and has no signatures.
void TestOfdSignatures::samples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    const QString valid = QStringLiteral("valid");
    QTest::newRow(OFD_SAMPLE_ROW "VAT invoice, Zhejiang")
        << "01-invoice-vat-zhejiang-2020.ofd" << QStringList { valid };
    QTest::newRow(OFD_SAMPLE_ROW "invoice list")
        << "03-invoice-list-5pages.ofd" << QStringList { valid };
    QTest::newRow(OFD_SAMPLE_ROW "invoice with draw parameters")
        << "06-invoice-drawparam-5pages.ofd" << QStringList { valid };
    QTest::newRow(OFD_SAMPLE_ROW "certificate edited after signing")
        << "12-gov-cert-2pages-11fonts.ofd" << QStringList { "modified", "modified" };
    QTest::newRow(OFD_SAMPLE_ROW "two CMS signatures")
        << "16-clip-paths.ofd" << QStringList { valid, valid };
    QTest::newRow(OFD_SAMPLE_ROW "notice reformatted after signing")
        << "22-gov-notice-pngseal.ofd" << QStringList { "invalid" };
    QTest::newRow(OFD_SAMPLE_ROW "riding seal signed twice")
        << "23-riding-seal-5pages.ofd" << QStringList { "valid-later-signatures", valid };
    QTest::newRow(OFD_SAMPLE_ROW "signed value under another name")
        << "26-nonstd-resource-path-gif.ofd" << QStringList { valid };
    QTest::newRow(OFD_SAMPLE_ROW "unsigned invoice")
        << "02-invoice-digital-vat-special-2024.ofd" << QStringList();
}

void TestOfdSignatures::samples()
{
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QString error;
    // Opens the file directly instead of through verifyBytes, so a sample that cannot be opened
    // fails here and is not mistaken for an unsigned one.
    const auto document = Ofd::Document::open(ofdSample(file), &error);
    QVERIFY2(document, qPrintable(error));
    const QVector<Ofd::SignatureCheck> checks = Ofd::verifySignatures(*document);
    QCOMPARE(statuses(checks), expected);
    for (const Ofd::SignatureCheck &check : checks) {
        QVERIFY2(!check.signer.isNull(), qPrintable(check.path));
        // UTF-8 in single-byte string types reads as UTF-8, not as Latin-1 mojibake.
        const QString subject = check.signer.subject;
        // Misread UTF-8 shows up as characters from U+0080 to U+00FF. U+5F20 is stored as E5 BC
        // A0, which read as Latin-1 would give three characters in that range, while the properly
        // decoded character lies far above it.
        QVERIFY2(std::none_of(subject.cbegin(), subject.cend(),
                              [](QChar c) { return c.unicode() >= 0x80 && c.unicode() < 0x100; }),
                 qPrintable(subject));
        QVERIFY(check.signingTime.isValid());
        QVERIFY(!check.reason.isEmpty());
        QVERIFY(!check.files.isEmpty());
        // Modified is a claim about the files only, so both signature checks must have passed and
        // at least one changed file must be named.
        if (check.status == Ofd::SignatureStatus::Modified) {
            QVERIFY(check.signatureValid && check.dataHashValid);
            QVERIFY(!check.changedFiles().isEmpty());
        }
        if (check.status == Ofd::SignatureStatus::Valid && check.type == QLatin1String("Seal")) {
            QVERIFY(check.hasSeal);
            QVERIFY2(check.seal.makerSignatureValid, qPrintable(check.path));
            QVERIFY(!check.seal.name.isEmpty());
        }
    }
}

// The same three kinds of change as in tampered(), made to a package this test did not sign
// itself. The signature flipped row keeps dataHashValid true because Signature.xml is untouched.
void TestOfdSignatures::sampleForgery_data()
{
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("dataHashValid");
    QTest::newRow(OFD_SAMPLE_ROW "page edited") << "edit"
                                                << "modified" << true;
    QTest::newRow(OFD_SAMPLE_ROW "page edited, digest recomputed") << "recompute"
                                                                   << "invalid" << false;
    QTest::newRow(OFD_SAMPLE_ROW "signature value flipped") << "flip"
                                                            << "invalid" << true;
}

void TestOfdSignatures::sampleForgery()
{
    SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES();
    QFETCH(QString, tamper);
    QFETCH(QString, status);
    QFETCH(bool, dataHashValid);
    QFile file(ofdSample(QStringLiteral("01-invoice-vat-zhejiang-2020.ofd")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The package is taken apart into the same map the other tests use, so it is zipped again
    // before checking. Part contents must survive that round trip unchanged for the expected
    // statuses to hold.
    QMap<QString, QByteArray> parts = unzipPackage(file.readAll());
    const QString signature = sampleSignaturePath(parts, 0);
    QVERIFY(!signature.isEmpty());
    const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    QVERIFY(parts.contains(page));
    // Puts an XML comment before each closing layer tag, which changes the bytes and not the
    // drawing. It has to happen before the digests are recomputed below.
    if (tamper != QLatin1String("flip"))
        parts[page].replace("</ofd:Layer>", "<!-- amount changed --></ofd:Layer>");
    if (tamper == QLatin1String("recompute"))
        recomputeDigests(&parts, signature);
    if (tamper == QLatin1String("flip")) {
        // The path is fixed to this sample's layout; a wrong one would make operator[] add an
        // empty part. The third byte from the end still lies in the signature value, and flipping
        // 0x40 turns 0x12 into 0x52, for example.
        QByteArray &value = parts[QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat")];
        value[value.size() - 3] = char(value.at(value.size() - 3) ^ 0x40);
    }
    const QVector<Ofd::SignatureCheck> checks = verifyParts(parts);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(Ofd::statusName(checks.first().status), status);
    QCOMPARE(checks.first().dataHashValid, dataHashValid);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOfdSignatures)
#include "tst_ofdsignatures.moc"
