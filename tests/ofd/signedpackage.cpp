/*
 * Signs an OFD package held as a map of parts, and makes the SM2 keys and certificates for it.
 * addSignature enters a signature in the package's list, records digests of the protected parts in
 * a Signature.xml, and stores a SignedValue.dat that signs the digest of that XML. The value is an
 * electronic seal structure or a CMS SignedData, chosen by options.layout and assembled from
 * nested DER pieces, innermost first. Digests are taken at the moment of signing, so protected
 * parts must already have their final contents.
 */
#include "signedpackage.h"

#include "builtcodecinputs.h"
#include "ofdbuilder.h"

#include <QBuffer>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace OfdTest {

namespace {

// SM2 mixes the signer's ID into the digest, so a verifier has to use the same one. The array also
// holds a terminating zero, which is why setId passes the length 16 explicitly.
const char DefaultId[] = "1234567812345678";

// The first content byte of a BIT STRING counts the unused bits at its end, which is zero for
// whole bytes.
QByteArray bits(const QByteArray &bytes)
{
    return der(0x03, QByteArray(1, '\0') + bytes);
}

// Takes the identifier's content bytes without tag and length. The length argument has to match
// the literal, as nothing here checks it.
QByteArray oid(const char *encoded, int length)
{
    return der(0x06, QByteArray(encoded, length));
}

const QByteArray &sm2WithSm3()
{
    static const QByteArray value = oid("\x2a\x81\x1c\xcf\x55\x01\x83\x75", 8);
    return value;
}

// The Z in the format is a quoted literal, so the conversion to UTC has to come first; a local
// time would otherwise be labelled as UTC. Midnight on 1 January 2020 UTC gives "20200101000000Z".
QByteArray generalizedTime(const QDateTime &time)
{
    return der(0x18, time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss'Z'")).toLatin1());
}

// Has to run before the digest is initialised with this context, since SM2 hashes the ID ahead of
// the data.
void setId(EVP_PKEY_CTX *context)
{
    EVP_PKEY_CTX_set1_id(context, DefaultId, 16);
}

// Signs with SM2 and SM3 under the default ID, as the documents' signers do.
QByteArray sm2Sign(EVP_PKEY *key, const QByteArray &data)
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_PKEY_CTX *keyContext = EVP_PKEY_CTX_new(key, nullptr);
    setId(keyContext);
    EVP_MD_CTX_set_pkey_ctx(context, keyContext);
    QByteArray signature;
    size_t length = 0;
    // The first EVP_DigestSign call has no output buffer and only reports the maximum size. The
    // second one signs and sets the real length, which can be shorter because DER integers vary in
    // size, so the array is resized again.
    if (EVP_DigestSignInit(context, nullptr, EVP_sm3(), nullptr, key) > 0
        && EVP_DigestSign(context, nullptr, &length,
                          reinterpret_cast<const unsigned char *>(data.constData()),
                          size_t(data.size()))
            > 0) {
        signature.resize(int(length));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(data.constData()),
                           size_t(data.size()))
            > 0)
            signature.resize(int(length));
        else
            signature.clear();
    }
    // The digest context only borrows keyContext, so it is detached before keyContext is freed and
    // each of the two is freed once.
    EVP_MD_CTX_set_pkey_ctx(context, nullptr);
    EVP_PKEY_CTX_free(keyContext);
    EVP_MD_CTX_free(context);
    return signature;
}

// DER SEQUENCE { r, s } as 64 bytes r‖s.
QByteArray rawSignature(const QByteArray &derSignature)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(derSignature.constData());
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &bytes, derSignature.size());
    // Input that does not parse leaves these 64 zero bytes as the result.
    QByteArray raw(64, '\0');
    if (sig) {
        // Padding to 32 bytes keeps both halves in place: an r of 31 bytes gets a leading zero, so
        // s still starts at byte 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char *>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char *>(raw.data()) + 32, 32);
        ECDSA_SIG_free(sig);
    }
    return raw;
}

// An empty value adds no entry, so a certificate made without an organization has no O field.
// Entries are appended in call order.
void addName(X509_NAME *name, const char *field, const QString &value)
{
    if (value.isEmpty())
        return;
    const QByteArray utf8 = value.toUtf8();
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(utf8.constData()), -1, -1,
                               0);
}

// Finds the key that matches apart from letter case, the first in key order if there are several.
// Without a match it returns the path itself, which the caller's operator[] then creates as an
// empty part.
QString entryCase(const QMap<QString, QByteArray> &parts, const QString &path)
{
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        if (it.key().compare(path, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return path;
}

} // namespace

// Owns the key pair and its certificate. Copies of a TestKey share one Data, and the last copy to
// go frees both.
struct TestKey::Data
{
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    ~Data()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

// A default-constructed key holds no Data. issuedBy reads that as having no issuer, while the
// certificate and signing methods dereference d and need a key made by selfSigned or issuedBy.
TestKey::TestKey() = default;
TestKey::~TestKey() = default;
TestKey::TestKey(const TestKey &other) = default;
TestKey &TestKey::operator=(const TestKey &other) = default;

TestKey TestKey::selfSigned(const QString &commonName, const QString &organization)
{
    return issuedBy(TestKey(), commonName, organization);
}

// Makes a new key pair and a certificate for it, signed with the issuer's key, or with the new key
// itself when issuer is empty.
TestKey TestKey::issuedBy(const TestKey &issuer, const QString &commonName,
                          const QString &organization, const QDateTime &notBefore,
                          const QDateTime &notAfter)
{
    TestKey made;
    made.d = std::make_shared<Data>();
    made.d->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    X509 *certificate = X509_new();
    made.d->certificate = certificate;
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    // Static, so certificates made in one process get different serial numbers, from 1001 up.
    // cmsValue identifies a signer by issuer and serial, which would be ambiguous if one issuer
    // repeated a number.
    static int serial = 1000;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    const QDateTime from
        = notBefore.isValid() ? notBefore : QDateTime(QDate(2020, 1, 1), QTime(), Qt::UTC);
    const QDateTime to
        = notAfter.isValid() ? notAfter : QDateTime(QDate(2040, 1, 1), QTime(), Qt::UTC);
    ASN1_TIME_set(X509_getm_notBefore(certificate), time_t(from.toSecsSinceEpoch()));
    ASN1_TIME_set(X509_getm_notAfter(certificate), time_t(to.toSecsSinceEpoch()));
    X509_set_pubkey(certificate, made.d->key);
    X509_NAME *name = X509_get_subject_name(certificate);
    addName(name, "C", QStringLiteral("CN"));
    addName(name, "O", organization);
    addName(name, "CN", commonName);
    const bool isRoot = !issuer.d;
    // A root copies its own subject as issuer, so the subject must be filled in before this line.
    X509_set_issuer_name(certificate, isRoot ? name : X509_get_subject_name(issuer.d->certificate));
    // Only a self-signed certificate is marked as a CA; one made with an issuer gets no basic
    // constraints extension.
    if (isRoot) {
        X509_EXTENSION *ca
            = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(certificate, ca, -1);
        X509_EXTENSION_free(ca);
    }
    EVP_PKEY *signingKey = isRoot ? made.d->key : issuer.d->key;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_PKEY_CTX *keyContext = EVP_PKEY_CTX_new(signingKey, nullptr);
    // The certificate's signature uses the same SM2 ID as document signatures, so the context is
    // prepared as in sm2Sign.
    setId(keyContext);
    EVP_MD_CTX_set_pkey_ctx(context, keyContext);
    EVP_DigestSignInit(context, nullptr, EVP_sm3(), nullptr, signingKey);
    // Comes after every field and extension is set, because the signature covers all of them.
    X509_sign_ctx(certificate, context);
    EVP_MD_CTX_set_pkey_ctx(context, nullptr);
    EVP_PKEY_CTX_free(keyContext);
    EVP_MD_CTX_free(context);
    return made;
}

QByteArray TestKey::certificateDer() const
{
    unsigned char *out = nullptr;
    const int length = i2d_X509(d->certificate, &out);
    // i2d_X509 allocates the buffer, and a negative length reports failure. Clamping to zero
    // matters because QByteArray takes a negative size as a request to measure a zero-terminated
    // string.
    const QByteArray bytes(reinterpret_cast<const char *>(out), qMax(0, length));
    OPENSSL_free(out);
    return bytes;
}

QByteArray TestKey::certificatePem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, d->certificate);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own memory, so it is copied before the BIO is freed.
    const QByteArray pem(data, int(length));
    BIO_free(bio);
    return pem;
}

QByteArray TestKey::sign(const QByteArray &data) const
{
    return sm2Sign(d->key, data);
}

// The method name is matched without regard to case. "SHA-256" and "SHA-1" may stand inside a
// longer name, the forms without hyphen must match whole, and everything else, an empty name
// included, selects SM3. The digest is returned as base64, the form a CheckValue element holds.
QByteArray checkValue(const QByteArray &bytes, const QString &checkMethod)
{
    const QString method = checkMethod.toUpper();
    const EVP_MD *md
        = method.contains(QLatin1String("SHA-256")) || method == QLatin1String("SHA256")
        ? EVP_sha256()
        : method.contains(QLatin1String("SHA-1")) || method == QLatin1String("SHA1") ? EVP_sha1()
                                                                                     : EVP_sm3();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), int(length)).toBase64();
}

namespace {

// Undoes the base64 of checkValue, since the DER structures need the raw 32 bytes.
QByteArray sm3(const QByteArray &bytes)
{
    return QByteArray::fromBase64(checkValue(bytes, QStringLiteral("SM3")));
}

// Builds the seal that sesValue embeds, signed by its maker. Both versions sign the same info
// block; version 1 wraps the certificate, algorithm and signature in a SEQUENCE of their own,
// while version 4 puts them directly after info.
QByteArray sealDer(const TestKey &maker, const SignOptions &options, bool version1)
{
    const QByteArray header
        = der(0x30, der(0x16, "ES") + integer(version1 ? 1 : 4) + der(0x16, "test maker"));
    const QByteArray property
        = der(0x30,
              integer(1) + der(0x0c, options.sealName.toUtf8()) + integer(1)
                  + der(0x30, der(0x04, maker.certificateDer()))
                  + generalizedTime(QDateTime(QDate(2020, 1, 1), QTime(), Qt::UTC))
                  + generalizedTime(QDateTime(QDate(2020, 1, 1), QTime(), Qt::UTC))
                  + generalizedTime(QDateTime(QDate(2040, 1, 1), QTime(), Qt::UTC)));
    // The 4 by 4 pixel picture is declared as 40 by 40, the size addSignature gives the stamp's
    // Boundary.
    const QByteArray picture = der(
        0x30, der(0x16, "png") + der(0x04, blackPng(QSize(4, 4))) + integer(40) + integer(40));
    const QByteArray info = der(0x30, header + der(0x16, "test-seal-1") + property + picture);
    // The signature covers the whole encoded info, its tag and length included, so the same bytes
    // must go into the result unchanged.
    const QByteArray makerSignature = bits(maker.sign(info));
    if (version1)
        return der(
            0x30,
            info + der(0x30, der(0x04, maker.certificateDer()) + sm2WithSm3() + makerSignature));
    return der(0x30, info + der(0x04, maker.certificateDer()) + sm2WithSm3() + makerSignature);
}

// The signed block ties together the seal, the signing time, the digest of Signature.xml and that
// file's path from the package root. A change to the XML after this call therefore invalidates the
// value.
QByteArray sesValue(const TestKey &signer, const TestKey &maker, const SignOptions &options,
                    const QByteArray &signatureXml, const QString &signaturePath)
{
    const bool version1 = options.layout == SignedLayout::SesVersion1;
    const QByteArray seal = sealDer(maker, options, version1);
    const QByteArray property = der(0x16, ("/" + signaturePath).toLatin1());
    // Version 1 places the signer's certificate and algorithm inside the signed block and writes
    // the time as text in a BIT STRING. Version 4 uses a GeneralizedTime and leaves certificate
    // and algorithm outside the signed block.
    if (version1) {
        const QByteArray time = bits(options.signingTime.toUTC()
                                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                         .toLatin1());
        const QByteArray toSign = der(0x30,
                                      integer(1) + seal + time + bits(sm3(signatureXml)) + property
                                          + der(0x04, signer.certificateDer()) + sm2WithSm3());
        return der(0x30, toSign + bits(signer.sign(toSign)));
    }
    const QByteArray toSign = der(0x30,
                                  integer(4) + seal + generalizedTime(options.signingTime)
                                      + bits(sm3(signatureXml)) + property);
    QByteArray signature = signer.sign(toSign);
    // Only the outer signature changes to 64 raw bytes; the maker's signature inside the seal
    // stays in DER form.
    if (options.layout == SignedLayout::SesVersion4RawSignature)
        signature = rawSignature(signature);
    return der(0x30, toSign + der(0x04, signer.certificateDer()) + sm2WithSm3() + bits(signature));
}

QByteArray cmsValue(const TestKey &signer, const SignOptions &options,
                    const QByteArray &signatureXml)
{
    const QByteArray sm3Algorithm
        = der(0x30, oid("\x2a\x81\x1c\xcf\x55\x01\x83\x11", 8) + der(0x05, QByteArray()));
    const QByteArray dataType = oid("\x2a\x81\x1c\xcf\x55\x06\x01\x04\x02\x01", 10);
    // The signed attributes are the content type, the digest of Signature.xml and the signing
    // time. The time is a UTCTime with a two-digit year, so 2024 is written as 24.
    const QByteArray attributes
        = der(0x30, oid("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x03", 9) + der(0x31, dataType))
        + der(0x30,
              oid("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04", 9)
                  + der(0x31, der(0x04, sm3(signatureXml))))
        + der(0x30,
              oid("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 9)
                  + der(0x31,
                        der(0x17,
                            options.signingTime.toUTC()
                                .toString(QStringLiteral("yyMMddHHmmss'Z'"))
                                .toLatin1())));
    // CMS has the attributes signed under the SET tag 0x31 but stored under the context tag 0xa0,
    // as in signerInfo below. Signing the stored form would give a signature that does not verify.
    const QByteArray signature = signer.sign(der(0x31, attributes));
    const QByteArray certificate = signer.certificateDer();
    // The signer is named by its certificate's issuer and serial number.
    const auto *bytes = reinterpret_cast<const unsigned char *>(certificate.constData());
    X509 *x509 = d2i_X509(nullptr, &bytes, certificate.size());
    unsigned char *issuer = nullptr;
    unsigned char *serial = nullptr;
    const int issuerLength = i2d_X509_NAME(X509_get_issuer_name(x509), &issuer);
    const int serialLength = i2d_ASN1_INTEGER(X509_get_serialNumber(x509), &serial);
    const QByteArray signerId
        = der(0x30,
              QByteArray(reinterpret_cast<const char *>(issuer), issuerLength)
                  + QByteArray(reinterpret_cast<const char *>(serial), serialLength));
    OPENSSL_free(issuer);
    OPENSSL_free(serial);
    X509_free(x509);
    const QByteArray signerInfo = der(
        0x30,
        integer(1) + signerId + sm3Algorithm + der(0xa0, attributes)
            + der(0x30, oid("\x2a\x81\x1c\xcf\x55\x01\x82\x2d\x01", 9) + der(0x05, QByteArray()))
            + der(0x04, signature));
    // The content info holds just a type and no content, so the signature is detached: a verifier
    // has to digest Signature.xml itself and compare the result with the attribute.
    const QByteArray signedData = der(0x30,
                                      integer(1) + der(0x31, sm3Algorithm) + der(0x30, dataType)
                                          + der(0xa0, certificate) + der(0x31, signerInfo));
    return der(0x30, oid("\x2a\x81\x1c\xcf\x55\x06\x01\x04\x02\x02", 10) + der(0xa0, signedData));
}

} // namespace

// The order of steps matters: OFD.xml and the list are updated before digests are taken, so the
// digests include the new entry, and the signature's own two files are added last, so they are not
// among the parts protected by default. Another call changes the list again, so a signature meant
// to outlast one needs an options.protect without the list.
void addSignature(QMap<QString, QByteArray> *parts, const TestKey &signer, const TestKey &sealMaker,
                  const SignOptions &options)
{
    // Where the signature list lives, named from OFD.xml's DocBody when it is not yet.
    QByteArray &ofd = (*parts)[entryCase(*parts, QStringLiteral("OFD.xml"))];
    QString listPath = QStringLiteral("Doc_0/Signs/Signatures.xml");
    const QRegularExpression named(QStringLiteral("<ofd:Signatures>([^<]*)</ofd:Signatures>"));
    const QRegularExpressionMatch match = named.match(QString::fromUtf8(ofd));
    if (match.hasMatch()) {
        listPath = match.captured(1).trimmed();
        // Map keys have no leading slash, so "/Doc_0/Signs/Signatures.xml" must lose its own to be
        // found.
        if (listPath.startsWith(QLatin1Char('/')))
            listPath.remove(0, 1);
    } else {
        ofd.replace("</ofd:DocBody>",
                    "<ofd:Signatures>Doc_0/Signs/Signatures.xml"
                    "</ofd:Signatures></ofd:DocBody>");
    }
    QByteArray list = parts->value(listPath);
    if (list.isEmpty())
        list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ofd:Signatures xmlns:ofd=\"http://www.ofdspec.org/2016\"></ofd:Signatures>";
    // The trailing space keeps the root element, ofd:Signatures, out of the count. The first
    // signature thus gets folder Sign_0 and ID 1, the second Sign_1 and ID 2.
    const int number = list.count("<ofd:Signature ");
    const QString folder = QStringLiteral("Doc_0/Signs/Sign_%1/").arg(number);
    const QString signaturePath = folder + QStringLiteral("Signature.xml");
    const bool isSeal = options.layout != SignedLayout::CmsSignedData;
    // BaseLoc starts with a slash, so it resolves from the package root even when the list lives
    // outside Doc_0/Signs.
    list.replace("</ofd:Signatures>",
                 QStringLiteral("<ofd:Signature ID=\"%1\" Type=\"%2\" BaseLoc=\"/%3\"/>"
                                "</ofd:Signatures>")
                     .arg(number + 1)
                     .arg(isSeal ? QStringLiteral("Seal") : QStringLiteral("Sign"))
                     .arg(signaturePath)
                     .toUtf8());
    parts->insert(listPath, list);

    QStringList protect = options.protect;
    if (protect.isEmpty()) {
        for (auto it = parts->cbegin(); it != parts->cend(); ++it)
            protect << it.key();
    }
    QByteArray references;
    // Paths are map keys without a leading slash, and one that is not in the map is digested as
    // empty bytes. Both values go in through one arg call, so a path containing "%2" is not
    // substituted again.
    for (const QString &path : qAsConst(protect)) {
        references
            += QStringLiteral("<ofd:Reference FileRef=\"/%1\"><ofd:CheckValue>%2"
                              "</ofd:CheckValue></ofd:Reference>")
                   .arg(path,
                        QString::fromLatin1(checkValue(parts->value(path), options.checkMethod)))
                   .toUtf8();
    }
    QString stamp;
    // A negative page means no stamp.
    if (options.stampPage >= 0) {
        const QString document
            = QString::fromUtf8(parts->value(QStringLiteral("Doc_0/Document.xml")));
        auto pages
            = QRegularExpression(QStringLiteral("<ofd:Page ID=\"(\\d+)\"")).globalMatch(document);
        QString pageId;
        // Steps through the page elements in document order, so index 1 in a document from
        // pagesParts gives page ID 1010. An index past the end keeps the last page's ID.
        for (int i = 0; i <= options.stampPage && pages.hasNext(); ++i)
            pageId = pages.next().captured(1);
        stamp
            = QStringLiteral("<ofd:StampAnnot ID=\"s%1\" PageRef=\"%2\" Boundary=\"10 10 40 40\"/>")
                  .arg(number + 1)
                  .arg(pageId);
    }
    const QByteArray xml
        = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ofd:Signature xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:SignedInfo>"
           "<ofd:Provider ProviderName=\"test signer\" Version=\"1.0\" Company=\"tests\"/>"
           "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
           "<ofd:SignatureDateTime>"
           + options.signingTime.toUTC().toString(QStringLiteral("yyyyMMddHHmmss'Z'"))
           + "</ofd:SignatureDateTime><ofd:References CheckMethod=\"" + options.checkMethod + "\">")
              .toUtf8()
        + references + "</ofd:References>" + stamp.toUtf8() + "</ofd:SignedInfo><ofd:SignedValue>/"
        + folder.toUtf8() + "SignedValue.dat</ofd:SignedValue></ofd:Signature>";
    // The stored bytes and those digested for the signed value must be the same, so xml is not
    // touched after it is built.
    parts->insert(signaturePath, xml);
    parts->insert(folder + QStringLiteral("SignedValue.dat"),
                  isSeal ? sesValue(signer, sealMaker, options, xml, signaturePath)
                         : cmsValue(signer, options, xml));
}

// Reverses zipPackage, leaving out folder entries. An archive that does not open gives an empty
// map, an entry that does not open is skipped, and of two entries with the same name the later one
// stays.
QMap<QString, QByteArray> unzipPackage(const QByteArray &zip)
{
    QMap<QString, QByteArray> parts;
    // QBuffer needs an array it may modify, which the const argument is not.
    QByteArray copy = zip;
    QBuffer buffer(&copy);
    QuaZip archive(&buffer);
    if (!archive.open(QuaZip::mdUnzip))
        return parts;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        QuaZipFile file(&archive);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString name = archive.getCurrentFileName();
        if (!name.endsWith(QLatin1Char('/')))
            parts.insert(name, file.readAll());
    }
    return parts;
}

} // namespace OfdTest
