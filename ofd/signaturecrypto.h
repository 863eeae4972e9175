#pragma once

// The cryptographic steps of signature verification, all done by OpenSSL: digests,
// certificates, SM2 and RSA signatures, chain verification. Nothing of OpenSSL leaks out.

#include "signatures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace Ofd {
namespace Crypto {

enum class Digest { Unknown, Sm3, Sha256, Sha1 };

// A CheckMethod or digest algorithm as files write it: a name ("SM3", "SHA-256") or an OID.
Digest digestByName(const QString &nameOrOid);
QString digestName(Digest digest);
QByteArray digest(Digest digest, const QByteArray &data);

// Reads a DER certificate; a null info and *error when it is not one.
CertificateInfo certificateInfo(const QByteArray &der, QString *error);

// Verifies signature over data with the public key of the DER certificate. algorithm is the
// signature algorithm's OID (SM2 with SM3, RSA with SHA-1 or SHA-256); digestHint the digest
// algorithm where the algorithm does not name one (a CMS signer's). SM2 signatures may be DER
// or 64 raw bytes r‖s. False with *error saying why when it does not verify.
bool verify(const QByteArray &certificate, const QByteArray &data, const QByteArray &signature,
            const QString &algorithm, const QString &digestHint, QString *error);

// Whether an algorithm OID is one verify() knows.
bool knowsAlgorithm(const QString &algorithm, const QString &digestHint);

// Certificates the user trusts, from a PEM file or a folder of them.
class TrustStore
{
public:
    // Null and *error when nothing could be read from path.
    static std::unique_ptr<TrustStore> load(const QString &path, QString *error);
    ~TrustStore();
    Q_DISABLE_COPY(TrustStore)

    // Whether certificate chains to a trusted one, checked at time (the signing time: a
    // certificate that expired since is still good for what it signed then).
    SignatureTrust check(const QByteArray &certificate, const QDateTime &time,
                         QString *detail) const;

private:
    TrustStore();
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Crypto
} // namespace Ofd
