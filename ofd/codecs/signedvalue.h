#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Ofd {

// What a signature's signed value (SignedValue.dat) holds, found by walking its DER layout.
// Nothing here is verified: the byte ranges are handed to the cryptography as they are.
struct SignedValue
{
    enum Format { SesVersion4, SesVersion1, CmsSignedData };
    Format format = SesVersion4;

    QByteArray signedBytes; // what the signature covers, exactly as signed
    QByteArray signature; // DER SEQUENCE { r, s }, or 64 raw bytes r‖s
    QString signatureAlgorithm; // dotted OID
    QByteArray signerCertificate; // DER X.509
    QByteArray dataHash; // the digest of Signature.xml the signer signed
    QString dataHashAlgorithm; // dotted OID; empty where the layout implies SM3
    QDateTime signingTime; // UTC, null where the value holds none
    QString propertyInfo; // the Signature.xml path the signer named

    // The seal the signature was made with (SES layouts only).
    bool hasSeal = false;
    QString sealId;
    QString sealName;
    QString sealVendor;
    QDateTime sealValidStart;
    QDateTime sealValidEnd;
    QByteArray sealSignedBytes; // the seal information the maker signed
    QByteArray sealSignature;
    QString sealSignatureAlgorithm;
    QByteArray sealMakerCertificate;

    static QString formatName(Format format);
};

// Reads a signed value; false with *error naming what was not recognised or is damaged. The
// walk follows the fixed layouts, so depth and work are bounded by them and by the value's
// size.
bool readSignedValue(const QByteArray &value, SignedValue *result, QString *error);

namespace Der {
struct Element;
// The dotted form of an OBJECT IDENTIFIER's content ("1.2.156.10197.1.401").
QString objectIdentifier(const QByteArray &data, const Element &element);
} // namespace Der

} // namespace Ofd
