/*
 * Turns the results of a signature check into the JSON report of --verify and into a single yes or
 * no. verificationJson() builds one object per check, in the order given, from small helpers that
 * write a missing value as null, so every key is present in each signature's object. allValid()
 * judges the same list through its overall status.
 */
#include "verifyjson.h"

#include "ofd/signatures.h"

#include <QJsonArray>
#include <QJsonValue>

namespace RenderTool {

namespace {

// Converted to UTC before printing: 10:00 at +08:00 becomes "02:00:00Z" of the same day. An
// invalid time becomes null.
QJsonValue date(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

// An empty string is written as null, so a reader has one sign for "not given".
QJsonValue text(const QString &value)
{
    return value.isEmpty() ? QJsonValue() : QJsonValue(value);
}

// Null as a whole when there is no certificate; otherwise an object in which single fields may be
// null.
QJsonValue certificate(const Ofd::CertificateInfo &c)
{
    if (c.isNull())
        return QJsonValue();
    return QJsonObject { { QStringLiteral("commonName"), text(c.commonName) },
                         { QStringLiteral("organization"), text(c.organization) },
                         { QStringLiteral("subject"), text(c.subject) },
                         { QStringLiteral("issuer"), text(c.issuer) },
                         { QStringLiteral("serial"), text(c.serial) },
                         { QStringLiteral("notBefore"), date(c.notBefore) },
                         { QStringLiteral("notAfter"), date(c.notAfter) } };
}

// hasSeal decides, not the fields: without it the seal is null and makerSignatureValid is left out
// rather than shown as false.
QJsonValue seal(const Ofd::SignatureCheck &check)
{
    if (!check.hasSeal)
        return QJsonValue();
    const Ofd::SealDescription &s = check.seal;
    return QJsonObject { { QStringLiteral("name"), text(s.name) },
                         { QStringLiteral("id"), text(s.id) },
                         { QStringLiteral("vendor"), text(s.vendor) },
                         { QStringLiteral("validStart"), date(s.validStart) },
                         { QStringLiteral("validEnd"), date(s.validEnd) },
                         { QStringLiteral("makerSignatureValid"), s.makerSignatureValid },
                         { QStringLiteral("maker"), certificate(s.maker) } };
}

// The booleans are written as they are, beside the status and the reason. "protectedFiles" is a
// number while "changedFiles" is a list of names. QJsonObject sorts its keys, so the order here is
// not the printed one.
QJsonObject signature(const Ofd::SignatureCheck &check)
{
    // Pages count from 1, as --info counts them.
    QJsonArray pages;
    for (int index : check.pages)
        pages.append(index + 1);
    return QJsonObject {
        { QStringLiteral("signature"), check.path },
        { QStringLiteral("id"), text(check.id) },
        { QStringLiteral("type"), text(check.type) },
        { QStringLiteral("provider"), text(check.provider) },
        { QStringLiteral("format"), text(check.format) },
        { QStringLiteral("status"), Ofd::statusName(check.status) },
        { QStringLiteral("signatureValid"), check.signatureValid },
        { QStringLiteral("dataHashValid"), check.dataHashValid },
        { QStringLiteral("checkMethod"), text(check.checkMethod) },
        { QStringLiteral("weakDigest"), check.weakDigest },
        { QStringLiteral("protectedFiles"), check.files.size() },
        { QStringLiteral("changedFiles"), QJsonArray::fromStringList(check.changedFiles()) },
        { QStringLiteral("signer"), certificate(check.signer) },
        { QStringLiteral("signerExpiredAtSigning"), check.signerExpiredAtSigning },
        { QStringLiteral("signingTime"), date(check.signingTime) },
        { QStringLiteral("signatureDateTime"), text(check.signatureDateTime) },
        { QStringLiteral("seal"), seal(check) },
        { QStringLiteral("pages"), pages },
        { QStringLiteral("trust"), Ofd::trustName(check.trust) },
        { QStringLiteral("trustDetail"), text(check.trustDetail) },
        { QStringLiteral("reason"), text(check.reason) },
    };
}

} // namespace

QJsonObject verificationJson(const QString &file, const QVector<Ofd::SignatureCheck> &checks)
{
    QJsonArray signatures;
    for (const Ofd::SignatureCheck &check : checks)
        signatures.append(signature(check));
    return QJsonObject { { QStringLiteral("file"), file },
                         { QStringLiteral("signatures"), signatures } };
}

// An empty list returns true before overallStatus() is asked, so a document without signatures
// passes. A caller that needs a signature to exist must test for that itself.
bool allValid(const QVector<Ofd::SignatureCheck> &checks)
{
    if (checks.isEmpty())
        return true;
    // One status stands for the whole list, and only these two values pass; a status added later
    // would count as not valid until it is named here.
    const Ofd::SignatureStatus worst = Ofd::overallStatus(checks);
    return worst == Ofd::SignatureStatus::Valid
        || worst == Ofd::SignatureStatus::ValidLaterSignatures;
}

} // namespace RenderTool
