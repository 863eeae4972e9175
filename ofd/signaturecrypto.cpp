/*
 * Tells whether a signature fits the key of a certificate, and whether that certificate chains to
 * one the user supplied. The two answers are independent: verify looks at no trust store, and
 * TrustStore::check at no signature, so a caller needs both. Algorithm and digest names are first
 * mapped to a small set of known schemes, and anything outside it is refused. OpenSSL queues its
 * errors per thread, so functions here empty the queue before they return, lest a later call
 * report a stale reason.
 */
#include "signaturecrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextCodec>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace Ofd {
namespace Crypto {

namespace {

// SM2 signatures in these documents use the default distinguishing ID of GM/T 0009.
const char Sm2DefaultId[] = "1234567812345678";
// Counts the characters without the terminating zero; sizeof would give 17 and so a different ID.
constexpr int Sm2DefaultIdLength = 16;

const char Sm3Oid[] = "1.2.156.10197.1.401";
const char Sm2WithSm3Oid[] = "1.2.156.10197.1.501";
const char Sm2SignOid[] = "1.2.156.10197.1.301.1";
const char Sm2KeyOid[] = "1.2.156.10197.1.301";
const char RsaOid[] = "1.2.840.113549.1.1.1";
const char RsaSha1Oid[] = "1.2.840.113549.1.1.5";
const char RsaSha256Oid[] = "1.2.840.113549.1.1.11";

// Lets a unique_ptr release a certificate, so the early returns below need no cleanup of their
// own.
struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Null when the bytes do not parse. d2i_X509 moves the pointer it is given, hence the local one.
X509Ptr readCertificate(const QByteArray &der)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    X509Ptr certificate(d2i_X509(nullptr, &bytes, der.size()));
    ERR_clear_error();
    return certificate;
}

// Gives the earliest queued error and drops the rest. It has to run before the queue is cleared;
// in fail(lastError()) it does, as the argument is evaluated first.
QString lastError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QStringLiteral("OpenSSL gave no reason");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// An entry's text. Some issuers put UTF-8 in single-byte string types (IA5String, T61String);
// where those bytes are valid UTF-8 they are read as such rather than as Latin-1.
QString entryText(const X509_NAME_ENTRY *entry)
{
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(entry);
    const int type = ASN1_STRING_type(value);
    if (type == V_ASN1_IA5STRING || type == V_ASN1_T61STRING || type == V_ASN1_PRINTABLESTRING) {
        const QByteArray bytes(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
                               ASN1_STRING_length(value));
        // A Latin-1 ü, the single byte FC, before an ASCII letter is not valid UTF-8: invalidChars
        // is then not 0 and the whole text is read as Latin-1.
        QTextCodec::ConverterState state;
        const QString utf8
            = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        return state.invalidChars == 0 ? utf8 : QString::fromLatin1(bytes);
    }
    unsigned char *utf8 = nullptr;
    // Other string types are converted by OpenSSL, which allocates the buffer; it has to go back
    // through OPENSSL_free.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

// Takes the first entry of that kind, as -1 starts the search at the beginning; empty when the
// name has none.
QString nameEntry(const X509_NAME *name, int nid)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    return index < 0 ? QString() : entryText(X509_NAME_get_entry(name, index));
}

// The name on one line, most specific part first, as RFC 2253 orders it.
QString oneLine(const X509_NAME *name)
{
    QStringList parts;
    // Entries are stored from the general to the specific, so the loop runs backwards: C=CN,
    // O=Org, CN=Seal gives "CN=Seal,O=Org,C=CN".
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        const char *shortName = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
        // Types OpenSSL has no name for are written as dotted numbers, so no entry is lost.
        char oid[80] = {};
        if (!shortName)
            OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
        parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(shortName ? shortName : oid),
                                             entryText(entry));
    }
    return parts.join(QLatin1Char(','));
}

QDateTime timeOf(const ASN1_TIME *time)
{
    struct tm parts = {};
    // The null test matters: ASN1_TIME_to_tm fills in the current time for a null pointer, which
    // would pass for a real date.
    if (!time || !ASN1_TIME_to_tm(time, &parts))
        return {};
    // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2. The time is
    // in UTC.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// Gives every SM2 certificate the default ID, which OpenSSL needs to check what it signed.
void setDefaultId(X509 *certificate)
{
    ASN1_OCTET_STRING *id = ASN1_OCTET_STRING_new();
    if (!id)
        return;
    ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char *>(Sm2DefaultId),
                          Sm2DefaultIdLength);
    // The certificate takes ownership of id here, so it must not be freed in this function.
    X509_set0_distinguishing_id(certificate, id);
}

// Null for Unknown, which digest() tests for. verify does not get that far with it, since schemeOf
// accepts no scheme without a digest.
const EVP_MD *messageDigest(Digest digest)
{
    switch (digest) {
    case Digest::Sm3:
        return EVP_sm3();
    case Digest::Sha256:
        return EVP_sha256();
    case Digest::Sha1:
        return EVP_sha1();
    case Digest::Unknown:
        break;
    }
    return nullptr;
}

// A 64-byte r‖s as the DER SEQUENCE { r, s } OpenSSL verifies.
QByteArray derSignature(const QByteArray &raw)
{
    ECDSA_SIG *sig = ECDSA_SIG_new();
    if (!sig)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    // The caller must pass 64 bytes, as nothing here checks the size. Each half is a big-endian
    // number.
    BIGNUM *r = BN_bin2bn(bytes, 32, nullptr);
    BIGNUM *s = BN_bin2bn(bytes + 32, 32, nullptr);
    QByteArray der;
    // On success sig owns r and s and frees them with itself. Otherwise they are still ours, and
    // BN_free accepts a null one.
    if (r && s && ECDSA_SIG_set0(sig, r, s)) {
        unsigned char *out = nullptr;
        // With out null, OpenSSL allocates the buffer. The length varies, since a number with its
        // top bit set gets a leading zero byte.
        const int length = i2d_ECDSA_SIG(sig, &out);
        if (length > 0)
            der = QByteArray(reinterpret_cast<const char *>(out), length);
        OPENSSL_free(out);
    } else {
        BN_free(r);
        BN_free(s);
    }
    ECDSA_SIG_free(sig);
    return der;
}

enum class Scheme { Unknown, Sm2, Rsa };

// The three SM2 identifiers imply SM3 and ignore the hint, and two of the RSA ones carry their
// digest. The plain RSA identifier names none, so the hint decides, and without a usable hint the
// scheme stays Unknown.
Scheme schemeOf(const QString &algorithm, const QString &digestHint, Digest *digest)
{
    if (algorithm == QLatin1String(Sm2WithSm3Oid) || algorithm == QLatin1String(Sm2SignOid)
        || algorithm == QLatin1String(Sm2KeyOid)) {
        *digest = Digest::Sm3;
        return Scheme::Sm2;
    }
    if (algorithm == QLatin1String(RsaSha1Oid)) {
        *digest = Digest::Sha1;
        return Scheme::Rsa;
    }
    if (algorithm == QLatin1String(RsaSha256Oid)) {
        *digest = Digest::Sha256;
        return Scheme::Rsa;
    }
    if (algorithm == QLatin1String(RsaOid)) {
        *digest = digestByName(digestHint);
        return *digest == Digest::Unknown ? Scheme::Unknown : Scheme::Rsa;
    }
    return Scheme::Unknown;
}

} // namespace

Digest digestByName(const QString &nameOrOid)
{
    // "sha-256" becomes "SHA256", while dotted identifiers pass unchanged. For SM3 the added dot
    // matters: 1.2.156.10197.1.401.1 matches, 1.2.156.10197.1.4011 does not.
    const QString name = nameOrOid.trimmed().toUpper().remove(QLatin1Char('-'));
    // Files write SM3 as its OID, its name, or an OID with an arc added.
    if (name == QLatin1String("SM3") || name == QLatin1String(Sm3Oid)
        || name.startsWith(QLatin1String(Sm3Oid) + QLatin1Char('.')))
        return Digest::Sm3;
    if (name == QLatin1String("SHA256") || name == QLatin1String("2.16.840.1.101.3.4.2.1"))
        return Digest::Sha256;
    if (name == QLatin1String("SHA1") || name == QLatin1String("1.3.14.3.2.26"))
        return Digest::Sha1;
    return Digest::Unknown;
}

QString digestName(Digest digest)
{
    switch (digest) {
    case Digest::Sm3:
        return QStringLiteral("SM3");
    case Digest::Sha256:
        return QStringLiteral("SHA-256");
    case Digest::Sha1:
        return QStringLiteral("SHA-1");
    case Digest::Unknown:
        break;
    }
    return {};
}

// Empty for an unknown digest or a failure. A real result has 20 or 32 bytes, even for empty data,
// so emptiness is a clear sign.
QByteArray digest(Digest digest, const QByteArray &data)
{
    const EVP_MD *md = messageDigest(digest);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || !EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr)) {
        ERR_clear_error();
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// Fields the certificate lacks stay empty and are not an error. The names, serial number and times
// are borrowed from the certificate, so they are not freed here.
CertificateInfo certificateInfo(const QByteArray &der, QString *error)
{
    CertificateInfo info;
    const X509Ptr certificate = readCertificate(der);
    if (!certificate) {
        if (error)
            *error = QStringLiteral("the signer's certificate cannot be read");
        return info;
    }
    const X509_NAME *subject = X509_get_subject_name(certificate.get());
    info.commonName = nameEntry(subject, NID_commonName);
    info.organization = nameEntry(subject, NID_organizationName);
    info.subject = oneLine(subject);
    info.issuer = oneLine(X509_get_issuer_name(certificate.get()));
    // Serial numbers can be longer than 64 bits, so they go through a BIGNUM. Both it and the hex
    // text are allocated for us.
    if (BIGNUM *serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr)) {
        if (char *hex = BN_bn2hex(serial)) {
            info.serial = QString::fromLatin1(hex);
            OPENSSL_free(hex);
        }
        BN_free(serial);
    }
    info.notBefore = timeOf(X509_get0_notBefore(certificate.get()));
    info.notAfter = timeOf(X509_get0_notAfter(certificate.get()));
    ERR_clear_error();
    return info;
}

// Asks the same schemeOf as verify, so the two cannot disagree; plain RSA needs a usable hint here
// too.
bool knowsAlgorithm(const QString &algorithm, const QString &digestHint)
{
    Digest digest = Digest::Unknown;
    return schemeOf(algorithm, digestHint, &digest) != Scheme::Unknown;
}

bool verify(const QByteArray &certificate, const QByteArray &data, const QByteArray &signature,
            const QString &algorithm, const QString &digestHint, QString *error)
{
    // Each failure leaves through here, so the reason is set and OpenSSL's queue emptied together.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        ERR_clear_error();
        return false;
    };
    Digest digest = Digest::Unknown;
    const Scheme scheme = schemeOf(algorithm, digestHint, &digest);
    if (scheme == Scheme::Unknown)
        return fail(QStringLiteral("the signature algorithm %1 is not supported").arg(algorithm));
    const X509Ptr x509 = readCertificate(certificate);
    if (!x509)
        return fail(QStringLiteral("the signer's certificate cannot be read"));
    // Borrowed from x509, so it must not be freed and is valid as long as x509 lives.
    EVP_PKEY *key = X509_get0_pubkey(x509.get());
    if (!key)
        return fail(QStringLiteral("the certificate's public key cannot be read"));
    QByteArray value = signature;
    if (scheme == Scheme::Sm2) {
        // The algorithm comes from the caller and the key from the certificate, so they may not
        // match. This gives a clear reason before OpenSSL is asked.
        if (!EVP_PKEY_is_a(key, "SM2"))
            return fail(QStringLiteral("the certificate's key is not an SM2 key"));
        // Size tells the two forms apart: in DER, two 32-byte numbers take at least 70 bytes with
        // their 6 bytes of headers.
        if (value.size() == 64)
            value = derSignature(value);
    } else if (!EVP_PKEY_is_a(key, "RSA")) {
        return fail(QStringLiteral("the certificate's key is not an RSA key"));
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context)
        return fail(lastError());
    // SM2 takes its distinguishing ID on a key context of our own, lent to the digest context
    // and taken back before either is freed.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> keyContext(nullptr,
                                                                           EVP_PKEY_CTX_free);
    if (scheme == Scheme::Sm2) {
        // The ID is hashed together with the public key ahead of the data, so it must be in place
        // before EVP_DigestVerifyInit; with another ID a good signature would not verify.
        keyContext.reset(EVP_PKEY_CTX_new(key, nullptr));
        if (!keyContext
            || EVP_PKEY_CTX_set1_id(keyContext.get(), Sm2DefaultId, Sm2DefaultIdLength) <= 0)
            return fail(lastError());
        EVP_MD_CTX_set_pkey_ctx(context.get(), keyContext.get());
    }
    // Declared after both contexts, so it runs before either is destroyed, on early returns too.
    // For RSA there is no key context and it does nothing.
    const auto lentBack = qScopeGuard([&] {
        if (keyContext)
            EVP_MD_CTX_set_pkey_ctx(context.get(), nullptr);
    });
    if (EVP_DigestVerifyInit(context.get(), nullptr, messageDigest(digest), nullptr, key) <= 0)
        return fail(lastError());
    // Hashes data itself, so the caller passes the signed bytes and not their digest.
    const int result = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char *>(value.constData()),
        size_t(value.size()), reinterpret_cast<const unsigned char *>(data.constData()),
        size_t(data.size()));
    // 0 means a mismatch and a negative value another error, so a test for nonzero would accept
    // some failures.
    if (result != 1)
        return fail(QStringLiteral("the signature value does not verify with the signer's "
                                   "certificate"));
    ERR_clear_error();
    return true;
}

// Keeps X509_STORE out of the header. The store is null if OpenSSL could not allocate it, which
// load checks.
struct TrustStore::Data
{
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store { X509_STORE_new(),
                                                                    X509_STORE_free };
};

TrustStore::TrustStore()
    : d(new Data)
{
}

// Defined here because unique_ptr needs the complete Data to delete it.
TrustStore::~TrustStore() = default;

// A folder is read in name order without its subfolders, and only for the three extensions; a
// single file may have any name. Files that cannot be read are passed over as long as one
// certificate is loaded in all.
std::unique_ptr<TrustStore> TrustStore::load(const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        ERR_clear_error();
        return std::unique_ptr<TrustStore>();
    };
    QStringList files;
    const QFileInfo info(path);
    if (info.isDir()) {
        for (const QFileInfo &entry : QDir(path).entryInfoList(
                 { QStringLiteral("*.pem"), QStringLiteral("*.crt"), QStringLiteral("*.cer") },
                 QDir::Files | QDir::Readable, QDir::Name))
            files << entry.filePath();
    } else {
        files << path;
    }
    std::unique_ptr<TrustStore> trust(new TrustStore);
    if (!trust->d->store)
        return fail(lastError());
    int count = 0;
    for (const QString &file : qAsConst(files)) {
        // 16 << 20 is 16 MiB, or 16777216 bytes.
        QFile in(file);
        // Certificate files are small; a bound keeps a wrong path from reading a disk image.
        if (!in.open(QIODevice::ReadOnly) || in.size() > (16 << 20))
            continue;
        const QByteArray pem = in.readAll();
        // The BIO reads from pem's own memory without copying it, so pem has to outlive it.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()),
                                                      BIO_free);
        // One file may hold several certificates. Reaching the end also leaves an error in the
        // queue, which is why it is cleared after the loop.
        while (X509 *certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            setDefaultId(certificate);
            // The store takes its own reference, so ours is released below whether or not the
            // certificate was added.
            if (X509_STORE_add_cert(trust->d->store.get(), certificate))
                ++count;
            X509_free(certificate);
        }
        ERR_clear_error();
    }
    if (count == 0)
        return fail(QStringLiteral("no certificate could be read from %1").arg(path));
    return trust;
}

// Any failure on the way counts as Untrusted, with the reason in detail when the caller asks for
// it.
SignatureTrust TrustStore::check(const QByteArray &certificate, const QDateTime &time,
                                 QString *detail) const
{
    const X509Ptr x509 = readCertificate(certificate);
    if (!x509) {
        if (detail)
            *detail = QStringLiteral("the signer's certificate cannot be read");
        return SignatureTrust::Untrusted;
    }
    setDefaultId(x509.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            X509_STORE_CTX_free);
    // The context borrows the store and x509, and x509 is declared first so that it outlives it.
    // No further certificates are passed, so an issuer has to be in the store to be found.
    if (!context || !X509_STORE_CTX_init(context.get(), d->store.get(), x509.get(), nullptr)) {
        if (detail)
            *detail = lastError();
        return SignatureTrust::Untrusted;
    }
    // The user's certificates are anchors wherever they stand in the chain: naming the CA
    // that issued the signer is enough.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
    // Without a valid time OpenSSL checks against the current one, and a certificate that has
    // expired since signing would fail.
    if (time.isValid())
        X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()),
                                   time_t(time.toSecsSinceEpoch()));
    // Compared with 1 because errors may also come back as negative values.
    const bool trusted = X509_verify_cert(context.get()) == 1;
    if (!trusted && detail)
        *detail = QString::fromLatin1(
            X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
    ERR_clear_error();
    return trusted ? SignatureTrust::Trusted : SignatureTrust::Untrusted;
}

} // namespace Crypto
} // namespace Ofd
