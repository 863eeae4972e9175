#pragma once

// Signs built documents the way real signing software does, with SM2 keys made in the test,
// so that signature verification is tested on any clone.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace OfdTest {

// An SM2 key pair and its certificate: self-signed, or issued by another TestKey.
class TestKey
{
public:
    static TestKey selfSigned(const QString &commonName, const QString &organization);
    static TestKey issuedBy(const TestKey &issuer, const QString &commonName,
                            const QString &organization, const QDateTime &notBefore = QDateTime(),
                            const QDateTime &notAfter = QDateTime());
    TestKey();
    ~TestKey();
    TestKey(const TestKey &other);
    TestKey &operator=(const TestKey &other);

    QByteArray certificateDer() const;
    QByteArray certificatePem() const;
    // SM2 with SM3 and the default distinguishing ID; a DER SEQUENCE { r, s }.
    QByteArray sign(const QByteArray &data) const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};

enum class SignedLayout {
    SesVersion4, // certificate beside the signed structure
    SesVersion4RawSignature, // the same, its signature as 64 bytes r‖s
    SesVersion1, // certificate inside the signed structure
    CmsSignedData, // a Type="Sign" signature without a seal
};

struct SignOptions
{
    SignedLayout layout = SignedLayout::SesVersion4;
    QString checkMethod = QStringLiteral("1.2.156.10197.1.401"); // SM3; "SHA-256", "SHA-1"
    // Parts to protect; empty for every part in the package when signing.
    QStringList protect;
    int stampPage = 0; // page index of the stamp; -1 for none
    QDateTime signingTime = QDateTime(QDate(2024, 5, 6), QTime(8, 30), Qt::UTC);
    QString sealName = QStringLiteral("Test seal");
};

// Adds a signature to a package's parts (as onePageParts gives them): Signature.xml with the
// digests of the protected parts, the signed value, and its entry in the signature list, which
// OFD.xml names (made when absent). Signatures added later see the earlier ones.
void addSignature(QMap<QString, QByteArray> *parts, const TestKey &signer, const TestKey &sealMaker,
                  const SignOptions &options = {});

// The base64 digest of bytes as a CheckValue of this method.
QByteArray checkValue(const QByteArray &bytes, const QString &checkMethod);

// The parts of a package in memory, by entry name.
QMap<QString, QByteArray> unzipPackage(const QByteArray &zip);

} // namespace OfdTest
