/*
 * Checks a document's electronic signatures and reports on each one. verifySignatures builds one
 * Verifier for the whole run, so its digest cache and trust store serve all the signatures. For
 * each signature, Verifier::check parses Signature.xml and has checkValue test the signed value
 * against the raw bytes of that file. It then compares every referenced part with its recorded
 * digest. A status is settled only after both steps, because the recorded digests mean something
 * only if the signature over them holds. overallStatus folds the separate results into one for the
 * document.
 */
#include "signatures.h"

#include "documentdata.h"
#include "signaturecrypto.h"

#include "codecs/signedvalue.h"

#include <QHash>

#include <algorithm>

namespace Ofd {

namespace {

// Digests of the package's stored parts, each computed once however many signatures or
// references name it.
class PartDigests
{
public:
    explicit PartDigests(const Package &package)
        : m_package(package)
    {
    }

    // Empty when the part is missing or cannot be read.
    QByteArray digest(const QString &path, Crypto::Digest method)
    {
        // Lower-casing makes spellings that differ only in case share one entry. The line break
        // keeps the path apart from the method number, so a path ending in a digit cannot run into
        // it.
        const QString key
            = Package::normalize(path).toLower() + QLatin1Char('\n') + QString::number(int(method));
        // Looked up with an iterator because an empty digest is a real cached answer: a part that
        // could not be read is not tried again.
        const auto known = m_digests.constFind(key);
        if (known != m_digests.constEnd())
            return *known;
        QByteArray bytes;
        QString ignored;
        QByteArray value;
        if (m_package.read(path, &bytes, &ignored))
            value = Crypto::digest(method, bytes);
        // Stored after a failed read too, as an empty value.
        m_digests.insert(key, value);
        return value;
    }

private:
    // Held by reference, so the package must outlive this cache.
    const Package &m_package;
    QHash<QString, QByteArray> m_digests;
};

// A reference that climbs out of the package names nothing in it, even where resolving it
// against the root would land on a part.
bool climbsOutOfPackage(const QString &basePath, const QString &reference)
{
    // Walks the reference segment by segment, keeping the folders it is in. From
    // Doc_0/Signs/Sign_0/Signature.xml there are three folders, so "../../../OFD.xml" stays inside
    // and a fourth ".." climbs out.
    QString ref = reference.trimmed();
    ref.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList folders;
    // A leading slash starts at the root with no folders, so "/../x" climbs out at its first
    // segment.
    if (!ref.startsWith(QLatin1Char('/')))
        folders = Package::folderOf(basePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : ref.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("..")) {
            // Judged at each step and not at the end: a path that leaves the package and comes
            // back in still counts as climbing out.
            if (folders.isEmpty())
                return true;
            folders.removeLast();
        } else if (segment != QLatin1String(".")) {
            folders.append(segment);
        }
    }
    return false;
}

// The state shared by the checks of one run. It borrows the document data, the trust store and the
// cancel flag, which must all outlive it. If trust is null, trustError tells a store that failed
// to load from one that was never asked for.
struct Verifier
{
    const DocumentData &d;
    const Crypto::TrustStore *trust;
    QString trustError;
    const CancelFlag *cancel;
    PartDigests digests;

    SignatureCheck check(int index);
    bool checkValue(SignatureCheck *check, const QByteArray &xmlBytes, const QString &valuePath);
};

// Takes the check by value and hands it back, so whatever was learned before the failure, such as
// path, pages or provider, stays in the report.
SignatureCheck unsupported(SignatureCheck check, const QString &reason)
{
    check.status = SignatureStatus::Unsupported;
    check.reason = reason;
    return check;
}

// The signed value against Signature.xml: its hash of the file, then the signature itself.
bool Verifier::checkValue(SignatureCheck *check, const QByteArray &xmlBytes,
                          const QString &valuePath)
{
    // Returns false when the value cannot be evaluated at all, with the cause in reason, which
    // check() turns into Unsupported. A signature that was evaluated and failed returns true and
    // leaves its verdict in signatureValid and dataHashValid.
    const qint64 size = d.package->entrySize(valuePath);
    if (size < 0) {
        check->reason = QStringLiteral("its signed value %1 is missing").arg(valuePath);
        return false;
    }
    // The size is tested before reading, so an oversized entry is never loaded. A value exactly at
    // the limit passes. The shift by 20 turns bytes into MiB: 4194304 is shown as 4.
    if (size > d.limits.maxSignedValueBytes) {
        check->reason = QStringLiteral("its signed value is larger than %1 MiB")
                            .arg(d.limits.maxSignedValueBytes >> 20);
        return false;
    }
    QByteArray bytes;
    QString why;
    if (!d.package->read(valuePath, &bytes, &why)) {
        check->reason = QStringLiteral("its signed value cannot be read: %1").arg(why);
        return false;
    }
    SignedValue value;
    if (!readSignedValue(bytes, &value, &why)) {
        check->reason
            = QStringLiteral("its signed value is not a format this viewer knows: %1").arg(why);
        return false;
    }
    // Filled in before the algorithm and certificate tests, so a signature turned down there still
    // reports its format and time.
    check->format = SignedValue::formatName(value.format);
    check->signingTime = value.signingTime;
    if (!Crypto::knowsAlgorithm(value.signatureAlgorithm, value.dataHashAlgorithm)) {
        check->reason = QStringLiteral("its signature algorithm %1 is not supported")
                            .arg(value.signatureAlgorithm.isEmpty() ? QStringLiteral("(none)")
                                                                    : value.signatureAlgorithm);
        return false;
    }
    // On failure why holds the cause, which becomes the reason. The steps below need the signer's
    // certificate for its key and its validity period.
    check->signer = Crypto::certificateInfo(value.signerCertificate, &why);
    if (check->signer.isNull()) {
        check->reason = why;
        return false;
    }

    // The hash of Signature.xml: SM3 in the seal layouts, the signer's digest in CMS; a
    // 32-byte hash under an RSA signature may be SHA-256.
    QVector<Crypto::Digest> methods;
    // A named hash algorithm is the only one tried. Without a name the candidates are tried in
    // turn, and one match is enough.
    if (!value.dataHashAlgorithm.isEmpty())
        methods << Crypto::digestByName(value.dataHashAlgorithm);
    else
        methods << Crypto::Digest::Sm3 << Crypto::Digest::Sha256 << Crypto::Digest::Sha1;
    // The raw bytes of the file are hashed, not the parsed tree, so a change in white space alone
    // breaks the match. An unknown digest name never matches.
    check->dataHashValid = std::any_of(methods.cbegin(), methods.cend(), [&](Crypto::Digest m) {
        return m != Crypto::Digest::Unknown && Crypto::digest(m, xmlBytes) == value.dataHash;
    });
    QString signatureError;
    // Independent of the hash test above: this one covers the signed bytes, that one ties them to
    // Signature.xml. Both must hold. If both fail, the signature's error is the one reported.
    check->signatureValid
        = Crypto::verify(value.signerCertificate, value.signedBytes, value.signature,
                         value.signatureAlgorithm, value.dataHashAlgorithm, &signatureError);
    if (!check->signatureValid)
        check->reason = signatureError;
    else if (!check->dataHashValid)
        check->reason = QStringLiteral("Signature.xml is not the one that was signed");

    // The maker's certificate and signature are described for the report. Their outcome goes into
    // makerSignatureValid and does not change what this method returns.
    if (value.hasSeal) {
        check->hasSeal = true;
        SealDescription &seal = check->seal;
        seal.name = value.sealName;
        seal.id = value.sealId;
        seal.vendor = value.sealVendor;
        seal.validStart = value.sealValidStart;
        seal.validEnd = value.sealValidEnd;
        seal.maker = Crypto::certificateInfo(value.sealMakerCertificate, nullptr);
        seal.makerSignatureValid
            = Crypto::verify(value.sealMakerCertificate, value.sealSignedBytes, value.sealSignature,
                             value.sealSignatureAlgorithm, QString(), nullptr);
    }

    // Needs the signing time and both ends of the validity period; if one is absent the flag stays
    // false. Signing exactly at notBefore or notAfter counts as within the period.
    const QDateTime at = value.signingTime;
    if (at.isValid() && check->signer.notBefore.isValid() && check->signer.notAfter.isValid())
        check->signerExpiredAtSigning = at < check->signer.notBefore || at > check->signer.notAfter;
    // Three outcomes: a loaded store decides, a store that failed to load gives Untrusted with the
    // load error as detail, and with neither the trust stays Unknown. Trust is kept apart from
    // status, so an untrusted signer can still have a Valid signature.
    if (trust) {
        check->trust = trust->check(value.signerCertificate, at, &check->trustDetail);
    } else if (!trustError.isEmpty()) {
        check->trust = SignatureTrust::Untrusted;
        check->trustDetail = trustError;
    }
    return true;
}

// Runs from the cheapest obstacle to the final verdict, and each early return carries the fields
// filled so far. The index matters beyond the lookup: it tells whether other signatures are listed
// after this one.
SignatureCheck Verifier::check(int index)
{
    const SignatureEntry &entry = d.signatures.at(index);
    SignatureCheck check;
    check.path = entry.path;
    check.id = entry.id;
    check.type = entry.type;
    // A signature may have several stamps, even on one page, so each page is taken once and the
    // list is sorted afterwards.
    for (const Seal &seal : d.seals) {
        if (seal.signaturePath == entry.path && !check.pages.contains(seal.pageIndex))
            check.pages.append(seal.pageIndex);
    }
    std::sort(check.pages.begin(), check.pages.end());

    // One buffer serves both the parser and the hash in checkValue, so the references followed
    // below come from the very bytes that were hashed.
    QByteArray xmlBytes;
    QString why;
    if (!d.package->read(entry.path, &xmlBytes, &why))
        return unsupported(check, QStringLiteral("its Signature.xml cannot be read: %1").arg(why));
    const XmlTree xml = parseXml(xmlBytes, d.limits, &why);
    if (!xml)
        return unsupported(check, QStringLiteral("its Signature.xml is damaged: %1").arg(why));
    const XmlNode *signedInfo = xml->child(QLatin1String("SignedInfo"));
    const QString valueRef = xml->childText(QLatin1String("SignedValue")).trimmed();
    if (!signedInfo || valueRef.isEmpty())
        return unsupported(check, QStringLiteral("its Signature.xml names no signed value"));
    if (const XmlNode *provider = signedInfo->child(QLatin1String("Provider")))
        check.provider = provider->attribute(QLatin1String("ProviderName"));
    check.signatureDateTime = signedInfo->childText(QLatin1String("SignatureDateTime")).trimmed();

    const XmlNode *references = signedInfo->child(QLatin1String("References"));
    // SM3 stands in when the attribute or the whole References element is absent.
    const QString method = references
        ? references->attribute(QLatin1String("CheckMethod"), QStringLiteral("SM3"))
        : QStringLiteral("SM3");
    const Crypto::Digest digest = Crypto::digestByName(method);
    // A known method is reported under its canonical name, an unknown one as the file spells it,
    // so the reason below can quote it.
    check.checkMethod = digest == Crypto::Digest::Unknown ? method : Crypto::digestName(digest);
    check.weakDigest = digest == Crypto::Digest::Sha1;
    if (digest == Crypto::Digest::Unknown)
        return unsupported(check,
                           QStringLiteral("its check method %1 is not supported").arg(method));

    const QString valuePath = climbsOutOfPackage(entry.path, valueRef)
        ? Package::normalize(valueRef)
        : d.package->findPart(entry.path, valueRef);
    // Checked before any protected file is read, so a value that cannot be evaluated costs no
    // hashing of parts.
    if (!checkValue(&check, xmlBytes, valuePath))
        return unsupported(check, check.reason);

    if (references) {
        for (const XmlNode &reference : references->children) {
            if (reference.name != QLatin1String("Reference"))
                continue;
            if (cancelled(cancel)) {
                check.status = SignatureStatus::Unsupported;
                check.reason = QStringLiteral("cancelled");
                return check;
            }
            // Tested before adding, so a limit of 2 accepts two references and stops at the third.
            // Stopping gives Invalid whatever the signature's own result, since the files beyond
            // the limit were not compared.
            if (check.files.size() == d.limits.maxSignatureReferences) {
                check.status = SignatureStatus::Invalid;
                check.reason = QStringLiteral("it names more than %1 protected files")
                                   .arg(d.limits.maxSignatureReferences);
                return check;
            }
            const QString ref = reference.attribute(QLatin1String("FileRef"));
            ProtectedFile file;
            // A missing or empty CheckValue decodes to nothing. It cannot match, because an empty
            // actual digest is sorted out as Missing before the two are compared.
            const QByteArray expected = QByteArray::fromBase64(
                reference.childText(QLatin1String("CheckValue")).trimmed().toLatin1());
            // Recorded as Missing under its own spelling and never looked up, so it counts as a
            // change below.
            if (climbsOutOfPackage(entry.path, ref)) {
                file.path = ref.trimmed();
                file.state = ProtectedFile::Missing;
            } else {
                file.path = d.package->findPart(entry.path, ref);
                const QByteArray actual = digests.digest(file.path, digest);
                file.state = actual.isEmpty() ? ProtectedFile::Missing
                    : actual == expected      ? ProtectedFile::Unchanged
                                              : ProtectedFile::Changed;
            }
            check.files.append(file);
        }
    }

    // Comes after the references so that the file list is filled even for a failed signature. The
    // reason was already set by checkValue.
    if (!check.signatureValid || !check.dataHashValid) {
        check.status = SignatureStatus::Invalid;
        return check;
    }
    if (check.files.isEmpty()) {
        check.status = SignatureStatus::Invalid;
        check.reason = QStringLiteral("it protects no files");
        return check;
    }
    const QStringList changed = check.changedFiles();
    if (changed.isEmpty()) {
        check.status = SignatureStatus::Valid;
        check.reason = QStringLiteral("not changed since it was signed");
        return check;
    }
    // Adding a signature rewrites the signature list; a signature listed after this one
    // accounts for that change, and nothing else may differ.
    const bool laterSignature = index + 1 < d.signatures.size();
    // The list may be spelled differently in the reference, so the path is normalized and compared
    // without regard to case.
    const bool onlyTheList = std::all_of(changed.cbegin(), changed.cend(), [&](const QString &p) {
        return Package::normalize(p).compare(d.signatureListPath, Qt::CaseInsensitive) == 0;
    });
    // Needed because changedFiles() also returns missing parts: a signature list that is gone
    // would otherwise pass as one that was merely rewritten. For the last listed signature even a
    // changed list leads to Modified.
    const bool noneMissing
        = std::none_of(check.files.cbegin(), check.files.cend(),
                       [](const ProtectedFile &f) { return f.state == ProtectedFile::Missing; });
    if (laterSignature && onlyTheList && noneMissing) {
        check.status = SignatureStatus::ValidLaterSignatures;
        check.reason = QStringLiteral("only signatures were added after it was signed");
        return check;
    }
    // Names at most five paths: seven changed files give five names and "and 2 more".
    check.status = SignatureStatus::Modified;
    check.reason
        = QStringLiteral("changed after signing: %1")
              .arg(changed.mid(0, 5).join(QStringLiteral(", "))
                   + (changed.size() > 5 ? QStringLiteral(" and %1 more").arg(changed.size() - 5)
                                         : QString()));
    return check;
}

} // namespace

QStringList SignatureCheck::changedFiles() const
{
    // Keeps the order of the references and drops repeats, so a part named twice is counted once
    // in the reason.
    QStringList paths;
    for (const ProtectedFile &file : files) {
        if (file.state != ProtectedFile::Unchanged && !paths.contains(file.path))
            paths << file.path;
    }
    return paths;
}

QVector<SignatureCheck> verifySignatures(const Document &document, const VerifyOptions &options)
{
    const DocumentData &d = document.data();
    QVector<SignatureCheck> checks;
    if (d.signatures.isEmpty())
        return checks;
    // Declared before the verifier, which keeps only a plain pointer to it, so the store is
    // destroyed last.
    std::unique_ptr<Crypto::TrustStore> trust;
    Verifier verifier { d, nullptr, QString(), options.cancel, PartDigests(*d.package) };
    if (!options.trustedCertificates.isEmpty()) {
        trust = Crypto::TrustStore::load(options.trustedCertificates, &verifier.trustError);
        verifier.trust = trust.get();
    }
    // Taken once, so all signatures are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < d.signatures.size() && !cancelled(options.cancel); ++i) {
        SignatureCheck check = verifier.check(i);
        // check() may have returned halfway with the reason "cancelled", so the current result is
        // dropped and only earlier ones are returned.
        if (cancelled(options.cancel))
            break;
        // Certificates outlive few documents: what counts is their validity when signing.
        if (check.signerExpiredAtSigning)
            check.reason += QStringLiteral("; the signer's certificate was not valid when it "
                                           "signed");
        else if (check.signer.notAfter.isValid() && check.signer.notAfter < now
                 && check.status != SignatureStatus::Unsupported)
            check.reason += QStringLiteral("; the signer's certificate has expired since, which "
                                           "is normal for a document signed before");
        checks.append(check);
    }
    return checks;
}

QString statusName(SignatureStatus status)
{
    // Without a default label, compilers that check enum switches can point out a status added
    // later. Unsupported and any value outside the enum share the final return.
    switch (status) {
    case SignatureStatus::Valid:
        return QStringLiteral("valid");
    case SignatureStatus::ValidLaterSignatures:
        return QStringLiteral("valid-later-signatures");
    case SignatureStatus::Modified:
        return QStringLiteral("modified");
    case SignatureStatus::Invalid:
        return QStringLiteral("invalid");
    case SignatureStatus::Unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}

QString trustName(SignatureTrust trust)
{
    switch (trust) {
    case SignatureTrust::Trusted:
        return QStringLiteral("trusted");
    case SignatureTrust::Untrusted:
        return QStringLiteral("untrusted");
    case SignatureTrust::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

SignatureStatus overallStatus(const QVector<SignatureCheck> &checks)
{
    // Worst first: a document is as trustworthy as its weakest signature.
    static const SignatureStatus order[]
        = { SignatureStatus::Invalid, SignatureStatus::Modified, SignatureStatus::Unsupported,
            SignatureStatus::ValidLaterSignatures };
    // The outer loop runs over severities, not signatures, so the position of a signature does not
    // matter: Valid, Unsupported, Modified gives Modified.
    for (SignatureStatus status : order) {
        for (const SignatureCheck &check : checks) {
            if (check.status == status)
                return status;
        }
    }
    // Reached when every check is Valid, and also for an empty list, so a caller must look at the
    // list itself to tell an unsigned document or a cancelled run apart.
    return SignatureStatus::Valid;
}

} // namespace Ofd
