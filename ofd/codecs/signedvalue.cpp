/*
 * Reads an electronic signature's DER value into a SignedValue: the signed bytes, signature,
 * certificate, algorithms, data hash, signing time and, where present, the seal. It only takes the
 * structure apart; no signature is verified here. readSignedValue() looks at the first child to
 * choose between readCms() and readSes(), and the latter hands the embedded seal to readSeal() and
 * readSealInfo(). They share one Reader, which holds the input and the first failure reason.
 * Elements are positions in that input, so they can be moved between lists but need the same array
 * to be read.
 */
#include "signedvalue.h"

#include "derreader.h"

#include <QTimeZone>

#include <algorithm>

namespace Ofd {

namespace Der {

// Gives the dotted form of an OBJECT IDENTIFIER, or a null string when the element is of another
// type, empty, too long or cut off inside an arc.
QString objectIdentifier(const QByteArray &data, const Element &element)
{
    if (element.identifier != 0x06 || element.contentLength < 1 || element.contentLength > 64)
        return {};
    const auto *bytes = reinterpret_cast<const quint8 *>(data.constData()) + element.contentOffset;
    QStringList arcs;
    quint64 value = 0;
    int octets = 0;
    for (int i = 0; i < element.contentLength; ++i) {
        // Nine octets of seven bits make 63 bits, which fit the quint64; a longer arc is refused
        // before it could overflow.
        if (++octets > 9)
            return {};
        // Seven bits are added per octet, and the top bit says that more follow: 0x86 0x48 gives 6
        // * 128 + 72 = 840.
        value = (value << 7) | (bytes[i] & 0x7f);
        if (bytes[i] & 0x80)
            continue;
        if (arcs.isEmpty()) {
            // The first value packs two arcs as 40 * first + second. 42 gives 1 and 2; from 80 up
            // the first arc is 2, whose second arc may exceed 39.
            const quint64 first = value < 40 ? 0 : value < 80 ? 1 : 2;
            arcs << QString::number(first) << QString::number(value - first * 40);
        } else {
            arcs << QString::number(value);
        }
        value = 0;
        octets = 0;
    }
    // A nonzero count means that the last octet announced another one that is not there.
    return octets == 0 ? arcs.join(QLatin1Char('.')) : QString();
}

} // namespace Der

namespace {

// Whole identifier octets with the class and constructed bits included, so 0x31 is a constructed
// SET and a primitive context tag 0x80 does not equal ContextZero.
enum Tag : quint8 {
    Boolean = 0x01,
    BitString = 0x03,
    Oid = 0x06,
    UtcTime = 0x17,
    GeneralizedTime = 0x18,
    Set = 0x31,
    ContextZero = 0xa0,
};

const char SignedDataOid[] = "1.2.156.10197.6.1.4.2.2";
const char Pkcs7SignedDataOid[] = "1.2.840.113549.1.7.2";
const char MessageDigestOid[] = "1.2.840.113549.1.9.4";
const char SigningTimeOid[] = "1.2.840.113549.1.9.5";

// A failure with the reason it gives; thrown nowhere, returned up the walk.
struct Reader
{
    // A reference: the signed value must outlive the Reader.
    const QByteArray &data;
    QString error;

    // Keeps the first reason and returns false, so callers can return the call itself. A general
    // message given further up does not replace the precise one from below.
    bool fail(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }

    // Splits a constructed element into its direct children. The text in what names the element in
    // the error message.
    bool children(const Der::Element &parent, QVector<Der::Element> *out, const char *what)
    {
        if (!parent.isConstructed())
            return fail(QStringLiteral("%1 is not a constructed element").arg(QLatin1String(what)));
        QString why;
        if (!Der::readChildren(data, parent, out, &why))
            return fail(QStringLiteral("%1 is damaged: %2").arg(QLatin1String(what), why));
        return true;
    }

    // The complete encoding with tag and length, as needed for bytes that were signed; content()
    // gives the value alone.
    QByteArray tlv(const Der::Element &element) const
    {
        return data.mid(element.offset, element.end() - element.offset);
    }

    QByteArray content(const Der::Element &element) const { return element.content(data); }

    // A BIT STRING's bits as bytes; the unused-bits count must be zero for a signature or hash.
    bool bits(const Der::Element &element, QByteArray *out, const char *what)
    {
        // The first content octet counts the unused bits. Content 00 ab cd gives the two bytes ab
        // cd, and content with nothing after the count is refused.
        if (element.identifier != BitString || element.contentLength < 2
            || data.at(element.contentOffset) != 0)
            return fail(
                QStringLiteral("%1 is not a whole-byte BIT STRING").arg(QLatin1String(what)));
        *out = data.mid(element.contentOffset + 1, element.contentLength - 1);
        return true;
    }

    QString text(const Der::Element &element) const { return QString::fromUtf8(content(element)); }
};

bool isString(const Der::Element &element)
{
    return element.identifier == Der::Ia5String || element.identifier == Der::Utf8String
        || element.identifier == Der::PrintableString;
}

QDateTime utc(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

// "YYMMDDhhmm[ss]Z", "YYYYMMDDhhmmss[.fff]Z" and the ISO form some files put in a BIT STRING.
QDateTime parseTime(const QString &written, bool twoDigitYear)
{
    QString s = written.trimmed();
    // Only the ISO forms contain a hyphen. A time with an offset is converted, so
    // 2020-01-01T08:00:00+08:00 becomes midnight UTC.
    if (s.contains(QLatin1Char('-'))) {
        QDateTime parsed = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return parsed.isValid() ? parsed.toUTC() : QDateTime();
    }
    if (!s.endsWith(QLatin1Char('Z')))
        return {};
    s.chop(1);
    const int dot = s.indexOf(QLatin1Char('.'));
    int milliseconds = 0;
    if (dot >= 0) {
        // Digits only, to the millisecond: anything else makes the time unreadable.
        const QString fraction = (s.mid(dot + 1) + QStringLiteral("00")).left(3);
        bool ok = false;
        milliseconds = fraction.toInt(&ok);
        const bool digits = std::all_of(s.cbegin() + dot + 1, s.cend(),
                                        [](QChar c) { return c.isDigit() && c.unicode() < 128; });
        // A point with nothing after it is refused too, although the padding alone would have made
        // it zero.
        if (!ok || !digits || dot + 1 == s.size())
            return {};
        s.truncate(dot);
    }
    if (twoDigitYear && s.size() >= 10) {
        const int yy = s.leftRef(2).toInt();
        // The two-digit years 00 to 49 fall in this century: 49 becomes 2049 and 50 becomes 1950.
        s.prepend(yy < 50 ? QStringLiteral("20") : QStringLiteral("19"));
    }
    // Adds the seconds when they are left out. "2001020304" as a UTCTime has by now become
    // "202001020304", and ends as "20200102030400".
    if (s.size() == 12)
        s.append(QStringLiteral("00"));
    if (s.size() != 14)
        return {};
    const QDate date(s.midRef(0, 4).toInt(), s.midRef(4, 2).toInt(), s.midRef(6, 2).toInt());
    const QTime time(s.midRef(8, 2).toInt(), s.midRef(10, 2).toInt(), s.midRef(12, 2).toInt(),
                     qBound(0, milliseconds, 999));
    if (!date.isValid() || !time.isValid())
        return {};
    return utc(date, time);
}

// Chooses the reading by the element's type. An unreadable time gives an invalid QDateTime and
// records no error, so it does not fail the signature.
QDateTime timeOf(const Reader &reader, const Der::Element &element)
{
    if (element.identifier == GeneralizedTime)
        return parseTime(reader.text(element), false);
    if (element.identifier == UtcTime)
        return parseTime(reader.text(element), true);
    // Skips the unused-bits octet in front of the text. The year must have four digits here.
    if (element.identifier == BitString && element.contentLength > 1)
        return parseTime(QString::fromLatin1(
                             reader.data.mid(element.contentOffset + 1, element.contentLength - 1)),
                         false);
    if (isString(element))
        return parseTime(reader.text(element), false);
    return {};
}

// The seal information: header { "ES", version, vendor }, esID, property { type, name, …,
// createDate, validStart, validEnd }, picture, extensions.
bool readSealInfo(Reader &reader, const Der::Element &info, SignedValue *result)
{
    QVector<Der::Element> parts;
    if (!reader.children(info, &parts, "the seal information"))
        return false;
    // The size is tested first, since the entries after it are indexed directly.
    if (parts.size() < 3 || parts[0].identifier != Der::Sequence || !isString(parts[1])
        || parts[2].identifier != Der::Sequence)
        return reader.fail(QStringLiteral("the seal information is not laid out as a seal"));
    QVector<Der::Element> header;
    if (!reader.children(parts[0], &header, "the seal header"))
        return false;
    // The marker "ES" tells a seal from another sequence of similar shape.
    if (header.size() < 3 || !isString(header[0]) || reader.content(header[0]) != "ES")
        return reader.fail(QStringLiteral("the seal header does not start with \"ES\""));
    result->sealVendor = isString(header[2]) ? reader.text(header[2]) : QString();
    result->sealId = reader.text(parts[1]);
    QVector<Der::Element> property;
    if (!reader.children(parts[2], &property, "the seal property"))
        return false;
    QVector<QDateTime> times;
    for (const Der::Element &element : qAsConst(property)) {
        // The property's first UTF8String is the name; later ones do not replace it.
        if (element.identifier == Der::Utf8String && result->sealName.isEmpty())
            result->sealName = reader.text(element);
        else if (element.identifier == GeneralizedTime || element.identifier == UtcTime)
            times.append(timeOf(reader, element));
    }
    // createDate, validStart, validEnd: the last two are the validity.
    if (times.size() >= 2) {
        // Counted from the end, so the creation date may be absent: three times give the second
        // and third, two give both, and a single one sets no validity.
        result->sealValidStart = times.at(times.size() - 2);
        result->sealValidEnd = times.last();
    }
    // The seal maker signed the whole encoding of this element, so tag and length belong to it.
    result->sealSignedBytes = reader.tlv(info);
    return true;
}

// SESeal, either { info, cert, algorithm, signature } or { info, { cert, algorithm, signature } }.
bool readSeal(Reader &reader, const Der::Element &seal, SignedValue *result)
{
    QVector<Der::Element> parts;
    if (!reader.children(seal, &parts, "the seal"))
        return false;
    if (parts.size() == 2 && parts[1].identifier == Der::Sequence) {
        // Copied before resize() drops it from the list.
        const Der::Element signInfo = parts[1];
        parts.resize(1);
        QVector<Der::Element> signParts;
        if (!reader.children(signInfo, &signParts, "the seal's signature"))
            return false;
        // Now both layouts are the same flat list of information, certificate, algorithm and
        // signature, and the checks below serve for either.
        parts += signParts;
    }
    if (parts.size() < 4 || parts[0].identifier != Der::Sequence
        || parts[1].identifier != Der::OctetString || parts[2].identifier != Oid)
        return reader.fail(QStringLiteral("the seal is not laid out as a signed seal"));
    if (!readSealInfo(reader, parts[0], result))
        return false;
    result->sealMakerCertificate = reader.content(parts[1]);
    result->sealSignatureAlgorithm = Der::objectIdentifier(reader.data, parts[2]);
    // The result is not tested: a seal signature that cannot be read stays empty, and the seal's
    // description is kept.
    if (parts[3].identifier == BitString)
        reader.bits(parts[3], &result->sealSignature, "the seal's signature");
    else if (parts[3].identifier == Der::OctetString)
        result->sealSignature = reader.content(parts[3]);
    // Set only after the information was read. Fields filled before an earlier failure stay
    // filled, so this flag tells whether there is a seal to use.
    result->hasSeal = true;
    reader.error.clear(); // a seal whose own signature is unreadable only fails that check
    return true;
}

// Reads a seal signature in either layout. The caller has made sure that top has at least two
// elements and starts with a sequence.
bool readSes(Reader &reader, const QVector<Der::Element> &top, SignedValue *result)
{
    QVector<Der::Element> tbs;
    if (!reader.children(top[0], &tbs, "the signed structure"))
        return false;
    qint64 version = 0;
    // The version only has to be a readable integer; its value is not used to choose the layout.
    if (tbs.size() < 5 || !Der::readInteger(reader.data, tbs[0], &version)
        || tbs[1].identifier != Der::Sequence)
        return reader.fail(QStringLiteral("the signed structure is not laid out as a signature"));
    // One layout is { tbs, certificate, algorithm, signature }, the other { tbs, signature } with
    // certificate and algorithm inside tbs. An OCTET STRING right after tbs, with at least four
    // elements, marks the first.
    const bool certificateBeside = top.size() >= 4 && top[1].identifier == Der::OctetString;
    result->format = certificateBeside ? SignedValue::SesVersion4 : SignedValue::SesVersion1;
    // The signature covers the signed structure's full encoding, not only its content.
    result->signedBytes = reader.tlv(top[0]);
    // May come out invalid without failing the read, unlike the hash below, which is required.
    result->signingTime = timeOf(reader, tbs[2]);
    if (!reader.bits(tbs[3], &result->dataHash, "the signed hash"))
        return false;
    // Any other type leaves the property text unset.
    if (isString(tbs[4]))
        result->propertyInfo = reader.text(tbs[4]);
    if (certificateBeside) {
        if (top[2].identifier != Oid)
            return reader.fail(QStringLiteral("the signature algorithm is missing"));
        result->signerCertificate = reader.content(top[1]);
        result->signatureAlgorithm = Der::objectIdentifier(reader.data, top[2]);
        if (!reader.bits(top[3], &result->signature, "the signature"))
            return false;
    } else {
        // In this layout the certificate and the algorithm are the sixth and seventh elements of
        // tbs, so it must be longer than the five checked above.
        if (top.size() < 2 || tbs.size() < 7 || tbs[5].identifier != Der::OctetString
            || tbs[6].identifier != Oid)
            return reader.fail(
                QStringLiteral("the signed structure holds no certificate and algorithm"));
        result->signerCertificate = reader.content(tbs[5]);
        result->signatureAlgorithm = Der::objectIdentifier(reader.data, tbs[6]);
        if (!reader.bits(top[1], &result->signature, "the signature"))
            return false;
    }
    // The seal only adds a description and its maker's check; the signature stands without.
    if (!readSeal(reader, tbs[1], result)) {
        // Clears the seal's reason, which would otherwise be kept as the first one, although the
        // signature itself was read.
        reader.error.clear();
        result->hasSeal = false;
    }
    return true;
}

// One signed attribute: SEQUENCE { type OID, values SET }.
void readAttribute(Reader &reader, const Der::Element &attribute, SignedValue *result)
{
    // The tests run from left to right, so the size is known before parts is indexed and a
    // malformed attribute is skipped. A reason recorded by children() stays, and is the one
    // reported if the read fails later.
    QVector<Der::Element> parts;
    QVector<Der::Element> values;
    if (!reader.children(attribute, &parts, "a signed attribute") || parts.size() != 2
        || parts[0].identifier != Oid || parts[1].identifier != Set
        || !reader.children(parts[1], &values, "a signed attribute's values") || values.isEmpty())
        return;
    const QString type = Der::objectIdentifier(reader.data, parts[0]);
    // Only the first value counts. A digest of another type is ignored, which leaves dataHash
    // empty and makes readCms() fail at its end.
    if (type == QLatin1String(MessageDigestOid) && values[0].identifier == Der::OctetString)
        result->dataHash = reader.content(values[0]);
    else if (type == QLatin1String(SigningTimeOid))
        result->signingTime = timeOf(reader, values[0]);
}

// ContentInfo { type, [0] SignedData { version, digestAlgorithms, content, [0] certificates,
// [1] crls, signerInfos } } with one signer whose signed attributes hold messageDigest.
bool readCms(Reader &reader, const QVector<Der::Element> &top, SignedValue *result)
{
    result->format = SignedValue::CmsSignedData;
    QVector<Der::Element> wrapper;
    QVector<Der::Element> signedData;
    if (top.size() < 2 || top[1].identifier != ContextZero
        || !reader.children(top[1], &wrapper, "the signed data") || wrapper.size() != 1
        || !reader.children(wrapper[0], &signedData, "the signed data") || signedData.size() < 4)
        return reader.fail(QStringLiteral("the CMS signed data is not laid out as one"));
    // Taken from the end because the certificates and revocation lists before it are optional.
    // Without them there are four elements, the least accepted above.
    const Der::Element signerInfos = signedData.last();
    QVector<Der::Element> certificates;
    for (const Der::Element &element : qAsConst(signedData)) {
        if (element.identifier == ContextZero
            && !reader.children(element, &certificates, "the certificates"))
            return false;
    }
    QVector<Der::Element> signers;
    if (signerInfos.identifier != Set || !reader.children(signerInfos, &signers, "the signers"))
        return reader.fail(QStringLiteral("the CMS signed data has no signer information"));
    // The result has room for one signature, certificate and hash, so several signers are refused
    // rather than one being picked.
    if (signers.size() != 1)
        return reader.fail(
            QStringLiteral("the CMS signed data has %1 signers, not one").arg(signers.size()));
    QVector<Der::Element> signer;
    if (!reader.children(signers[0], &signer, "the signer information") || signer.size() < 5)
        return reader.fail(QStringLiteral("the signer information is incomplete"));
    // version, sid, digestAlgorithm, [0] signedAttrs, signatureAlgorithm, signature, ...
    QVector<Der::Element> digestAlgorithm;
    // An empty algorithm fails without a reason of its own; readSignedValue() then supplies its
    // general text.
    if (!reader.children(signer[2], &digestAlgorithm, "the digest algorithm")
        || digestAlgorithm.isEmpty())
        return false;
    result->dataHashAlgorithm = Der::objectIdentifier(reader.data, digestAlgorithm[0]);
    int next = 3;
    // The digest is taken from the signed attributes, so a signer without them cannot be used
    // here.
    if (signer[next].identifier != ContextZero)
        return reader.fail(QStringLiteral("the signer signed no attributes, so no digest of "
                                          "Signature.xml"));
    QVector<Der::Element> attributes;
    if (!reader.children(signer[next], &attributes, "the signed attributes"))
        return false;
    for (const Der::Element &attribute : qAsConst(attributes))
        readAttribute(reader, attribute, result);
    // What is signed is the attributes' DER with its [0] tag made a SET again.
    result->signedBytes = reader.tlv(signer[next]);
    // Only the tag byte changes, from 0xa0 to 0x31; the length and content stay as they are. CMS
    // computes the signature over this SET form, so the bytes as stored would not match it. The
    // input array is not altered.
    result->signedBytes[0] = char(Set);
    ++next;
    QVector<Der::Element> signatureAlgorithm;
    // The size is tested before the two elements are read. At this point next is 4, so at least
    // six elements are needed, one more than the earlier check asks for.
    if (next + 1 >= signer.size()
        || !reader.children(signer[next], &signatureAlgorithm, "the signature algorithm")
        || signatureAlgorithm.isEmpty() || signer[next + 1].identifier != Der::OctetString)
        return reader.fail(QStringLiteral("the signer information has no signature"));
    result->signatureAlgorithm = Der::objectIdentifier(reader.data, signatureAlgorithm[0]);
    result->signature = reader.content(signer[next + 1]);
    // The signer's certificate: the one whose issuer and serial the signer names, else the
    // first, which is how every file seen carries it.
    if (certificates.isEmpty())
        return reader.fail(QStringLiteral("the CMS signed data carries no certificate"));
    // The default, kept when the signer is identified in another way than by a sequence or when no
    // serial number matches.
    result->signerCertificate = reader.tlv(certificates.first());
    if (signer[1].identifier == Der::Sequence) {
        // The content is the issuer name followed by the serial number, so the serial's encoding
        // stands at its very end.
        const QByteArray sid = reader.content(signer[1]);
        for (const Der::Element &certificate : qAsConst(certificates)) {
            const QByteArray bytes = reader.tlv(certificate);
            QVector<Der::Element> parts;
            QVector<Der::Element> tbs;
            QString ignored;
            // Errors go to a local string instead of the Reader: a certificate that does not parse
            // is passed over and does not fail the signature.
            if (Der::readChildren(reader.data, certificate, &parts, &ignored) && !parts.isEmpty()
                && parts[0].isConstructed()
                && Der::readChildren(reader.data, parts[0], &tbs, &ignored)) {
                // The serial number, the only INTEGER among the fields, ends the identifier.
                for (const Der::Element &field : qAsConst(tbs)) {
                    // Compares the complete INTEGER encoding, tag and length included. The version
                    // does not get in the way, being wrapped in a context tag of its own.
                    if (field.identifier == Der::Integer && sid.endsWith(reader.tlv(field))) {
                        result->signerCertificate = bytes;
                        break;
                    }
                }
            }
        }
    }
    // Checked last because readAttribute() reports nothing when the digest is missing or has the
    // wrong type.
    if (result->dataHash.isEmpty())
        return reader.fail(QStringLiteral("the signed attributes hold no message digest"));
    return true;
}

} // namespace

// Without a default case, a compiler that warns about unhandled enum values points here when
// Format grows. A value outside the enum gives a null string.
QString SignedValue::formatName(Format format)
{
    switch (format) {
    case SesVersion4:
        return QStringLiteral("SES_Signature v4");
    case SesVersion1:
        return QStringLiteral("SES_Signature v1");
    case CmsSignedData:
        return QStringLiteral("CMS SignedData");
    }
    return {};
}

// Returns true only when a complete signature was read. After a failure the result may be partly
// filled, so the return value must be checked first; error may be null.
bool readSignedValue(const QByteArray &value, SignedValue *result, QString *error)
{
    *result = SignedValue();
    Reader reader { value, {} };
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (value.isEmpty())
        return fail(QStringLiteral("the signed value is empty"));
    Der::Element root;
    QString why;
    // The first byte is tested before parsing, so for data that is not a sequence why stays empty
    // and the message ends without a colon.
    if (quint8(value.at(0)) != Der::Sequence
        || !Der::readElement(value, 0, value.size(), &root, &why))
        return fail(QStringLiteral("the signed value is not a DER structure%1")
                        .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    QVector<Der::Element> top;
    if (!reader.children(root, &top, "the signed value"))
        return fail(reader.error);
    bool read = false;
    // CMS begins with a content type identifier, a seal signature with a sequence, so the first
    // child is enough to tell them apart.
    if (!top.isEmpty() && top[0].identifier == Oid) {
        const QString type = Der::objectIdentifier(value, top[0]);
        // Both identifiers lead to the same reader; another content type is refused by name, with
        // "?" for an identifier that cannot be decoded.
        if (type != QLatin1String(SignedDataOid) && type != QLatin1String(Pkcs7SignedDataOid))
            return fail(QStringLiteral("the signed value is content of type %1, not signed data")
                            .arg(type.isEmpty() ? QStringLiteral("?") : type));
        read = readCms(reader, top, result);
    } else if (top.size() >= 2 && top[0].identifier == Der::Sequence) {
        read = readSes(reader, top, result);
    } else {
        return fail(QStringLiteral("the signed value is neither a seal signature nor CMS "
                                   "signed data"));
    }
    // Some failures return without recording a reason, so a general one stands in for them.
    if (!read)
        return fail(reader.error.isEmpty() ? QStringLiteral("the signed value is damaged")
                                           : reader.error);
    return true;
}

} // namespace Ofd
