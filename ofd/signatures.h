#pragma once

#include "cancel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ofd {

class Document;

struct CertificateInfo
{
    QString commonName;
    QString organization;
    QString subject; // the whole distinguished name, one line
    QString issuer;
    QString serial; // upper-case hexadecimal
    QDateTime notBefore; // UTC
    QDateTime notAfter;
    bool isNull() const { return subject.isEmpty() && serial.isEmpty(); }
};

struct ProtectedFile
{
    enum State { Unchanged, Changed, Missing };
    QString path; // as the signature names it, normalized ("Doc_0/Pages/Page_0/Content.xml")
    State state = Missing;
};

// The electronic seal a Seal signature carries: the seal maker's structure.
struct SealDescription
{
    QString name;
    QString id;
    QString vendor;
    QDateTime validStart;
    QDateTime validEnd;
    CertificateInfo maker;
    bool makerSignatureValid = false; // the maker's signature over the seal verifies
};

enum class SignatureStatus {
    Valid, // nothing protected changed, and the signature verifies
    ValidLaterSignatures, // only signature lists changed, by signatures added after this one
    Modified, // the signature verifies but protected files changed or are missing
    Invalid, // the signature value or the signed hash of Signature.xml fails
    Unsupported, // a signature whose format is not known (reason says which)
};

enum class SignatureTrust {
    Unknown, // no trusted certificates were named
    Trusted, // the signer's certificate chains to one of them
    Untrusted,
};

struct SignatureCheck
{
    QString path; // of Signature.xml in the package ("Doc_0/Signs/Sign_0/Signature.xml")
    QString id;
    QString type; // "Seal" or "Sign"
    QString provider;
    QString signatureDateTime; // as Signature.xml writes it
    QDateTime signingTime; // inside the signed value, UTC; null where it holds none
    QString format; // "SES_Signature v4", "SES_Signature v1", "CMS SignedData" or empty
    QString checkMethod; // "SM3", "SHA-256", "SHA-1" or what the file wrote
    bool weakDigest = false; // SHA-1 protects the files
    QVector<ProtectedFile> files;
    bool dataHashValid = false;
    bool signatureValid = false;
    CertificateInfo signer;
    bool hasSeal = false;
    SealDescription seal;
    QVector<int> pages; // where its stamps stand, in page order
    SignatureStatus status = SignatureStatus::Unsupported;
    SignatureTrust trust = SignatureTrust::Unknown;
    QString trustDetail; // why untrusted, from the chain verification
    // The signer's certificate had expired, or was not yet valid, at the signing time.
    bool signerExpiredAtSigning = false;
    QString reason; // one line a person can read

    QStringList changedFiles() const; // changed and missing ones
};

struct VerifyOptions
{
    // A PEM file or a folder of them whose certificates are trusted; empty for none.
    QString trustedCertificates;
    // Set meanwhile, the check stops at the next file or signature; what was not checked is
    // left out of the result.
    const CancelFlag *cancel = nullptr;
};

// Checks every signature the document lists, in its order. Safe to call from any thread; it
// reads the package's stored bytes and never changes the document.
QVector<SignatureCheck> verifySignatures(const Document &document,
                                         const VerifyOptions &options = {});

// The machine-readable names: "valid", "valid-later-signatures", "modified", "invalid",
// "unsupported"; "unknown", "trusted", "untrusted".
QString statusName(SignatureStatus status);
QString trustName(SignatureTrust trust);

// The state of a document as a whole: the worst of its signatures' states.
SignatureStatus overallStatus(const QVector<SignatureCheck> &checks);

} // namespace Ofd
