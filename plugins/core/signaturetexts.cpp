/*
 * Turns the results of signature checks into translated words, tones and colours, holding no state
 * between calls. A status maps to a tone, and the tone picks a name and a pair of colours, so that
 * severity is decided in one place. The summary builds on the smaller helpers: it takes the
 * overall status, words it with signer names and times or with the changed files, then lets an
 * untrusted signer lower the tone. Files are matched against the document's page list, so a reader
 * sees page numbers instead of package paths where possible.
 */
#include "signaturetexts.h"

#include "ofd/documentdata.h"
#include "ofd/package.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Changed files the bar names before it only counts the rest.
const int NamedFiles = 3;

// The page whose content the file is, or -1. Zip entry names are matched as the package
// reader finds them, whatever their case.
int pageOf(const QString &path, const Ofd::Document &document)
{
    // Both sides go through the same normalization before they are compared, so two spellings of
    // one path still meet. The index returned counts from 0, and callers add 1 for display.
    const QString normalized = Ofd::Package::normalize(path);
    const QVector<Ofd::PageData> &pages = document.data().pages;
    for (int i = 0; i < pages.size(); ++i) {
        if (Ofd::Package::normalize(pages[i].path).compare(normalized, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// Looks at the status alone, which suits the overall status of several signatures. The overload
// for a single check adds trust on top, and the summary does that itself.
SignatureTexts::Tone SignatureTexts::tone(Ofd::SignatureStatus status)
{
    // No default label: a compiler that warns about unhandled enumerators can then point here when
    // a status is added. Until it gets a case, a new status falls through to Unknown.
    switch (status) {
    case Ofd::SignatureStatus::Valid:
        return Good;
    case Ofd::SignatureStatus::ValidLaterSignatures:
        return Caution;
    case Ofd::SignatureStatus::Modified:
    case Ofd::SignatureStatus::Invalid:
        return Bad;
    case Ofd::SignatureStatus::Unsupported:
        break;
    }
    return Unknown;
}

SignatureTexts::Tone SignatureTexts::tone(const Ofd::SignatureCheck &check)
{
    // A signature that holds, by a signer the user's trusted certificates do not know, is not
    // the all-clear.
    const Tone byStatus = tone(check.status);
    // Only Good is lowered, so a changed document stays Bad whoever signed it. An Unknown trust
    // leaves the tone alone, because with no trusted certificates set there is nothing to hold
    // against the signer.
    if (byStatus == Good && check.trust == Ofd::SignatureTrust::Untrusted)
        return Caution;
    return byStatus;
}

// These names are fixed identifiers, not put through tr() as the visible texts are, so they stay
// the same in every language.
QString SignatureTexts::toneName(Tone tone)
{
    switch (tone) {
    case Checking:
        return QStringLiteral("checking");
    case Good:
        return QStringLiteral("good");
    case Caution:
        return QStringLiteral("caution");
    case Bad:
        return QStringLiteral("bad");
    case Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Pairs with foreground(): both switches group the tones alike, with Checking and Unknown sharing
// a neutral grey. A new tone needs a colour in each, or it shows as that grey.
QColor SignatureTexts::background(Tone tone)
{
    switch (tone) {
    case Good:
        return QColor(0xd9, 0xf2, 0xd9);
    case Caution:
        return QColor(0xfc, 0xeb, 0xbf);
    case Bad:
        return QColor(0xf8, 0xd4, 0xd4);
    case Checking:
    case Unknown:
        break;
    }
    return QColor(0xe6, 0xe6, 0xe6);
}

QColor SignatureTexts::foreground(Tone tone)
{
    switch (tone) {
    case Good:
        return QColor(0x1e, 0x6b, 0x1e);
    case Caution:
        return QColor(0x80, 0x55, 0x00);
    case Bad:
        return QColor(0xa0, 0x20, 0x20);
    case Checking:
    case Unknown:
        break;
    }
    return QColor(0x44, 0x44, 0x44);
}

QString SignatureTexts::status(Ofd::SignatureStatus status)
{
    switch (status) {
    case Ofd::SignatureStatus::Valid:
        return tr("Signature valid");
    case Ofd::SignatureStatus::ValidLaterSignatures:
        return tr("Signature valid; only signatures were added after it");
    case Ofd::SignatureStatus::Modified:
        return tr("Changed after signing");
    case Ofd::SignatureStatus::Invalid:
        return tr("Signature not valid");
    case Ofd::SignatureStatus::Unsupported:
        break;
    }
    return tr("This signature cannot be checked");
}

QString SignatureTexts::checking()
{
    return tr("Checking signatures…");
}

QString SignatureTexts::trust(Ofd::SignatureTrust trust)
{
    switch (trust) {
    case Ofd::SignatureTrust::Trusted:
        return tr("The signer is among the trusted certificates");
    case Ofd::SignatureTrust::Untrusted:
        return tr("The signer is not among the trusted certificates");
    case Ofd::SignatureTrust::Unknown:
        break;
    }
    return tr("Not checked: no trusted certificates are set");
}

QString SignatureTexts::fileState(Ofd::ProtectedFile::State state)
{
    switch (state) {
    case Ofd::ProtectedFile::Unchanged:
        return tr("unchanged");
    case Ofd::ProtectedFile::Changed:
        return tr("changed");
    case Ofd::ProtectedFile::Missing:
        break;
    }
    return tr("missing");
}

QString SignatureTexts::type(const QString &type)
{
    // The comparison is exact, case included. A type that is not recognised is shown as it was
    // given, so the user still sees what the signature claims.
    if (type == QLatin1String("Seal"))
        return tr("Electronic seal");
    if (type == QLatin1String("Sign"))
        return tr("Signature without a seal");
    return type;
}

QString SignatureTexts::signerName(const Ofd::SignatureCheck &check)
{
    for (const QString &name :
         { check.signer.commonName, check.signer.organization, check.seal.name }) {
        // A name made only of blanks counts as missing and the next candidate is tried, so the
        // sentences built around the name never show a gap.
        if (!name.trimmed().isEmpty())
            return name.trimmed();
    }
    return tr("an unknown signer");
}

QDateTime SignatureTexts::signingTime(const Ofd::SignatureCheck &check)
{
    if (check.signingTime.isValid())
        return check.signingTime;
    const QString written = check.signatureDateTime.trimmed();
    // The written time is tried in three forms, and each later form is parsed only if the ones
    // before it failed.
    QDateTime time = QDateTime::fromString(written, Qt::ISODate);
    // Signing software also writes the time as ASN.1 does, or with a space.
    if (!time.isValid()) {
        time = QDateTime::fromString(written, QStringLiteral("yyyyMMddHHmmss'Z'"));
        // The quoted Z in the format is matched as a plain letter and sets no time zone, so the
        // parsed digits would count as local time. Setting the spec keeps the digits and marks
        // them as UTC: 20240305081500Z means 08:15 UTC, which dateTime() shows as 16:15 in a UTC+8
        // zone.
        time.setTimeSpec(Qt::UTC);
    }
    if (!time.isValid())
        time = QDateTime::fromString(written, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time.isValid() ? time : QDateTime();
}

QString SignatureTexts::dateTime(const QDateTime &time)
{
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                          : QString();
}

QString SignatureTexts::fileName(const QString &path, const Ofd::Document &document)
{
    const int page = pageOf(path, document);
    return page >= 0 ? tr("page %1").arg(page + 1) : path;
}

SignatureTexts::Summary SignatureTexts::summary(const QVector<Ofd::SignatureCheck> &checks,
                                                const Ofd::Document &document)
{
    Summary summary;
    // One status stands for the whole list and chooses the wording below. The reason quoted is
    // that of the first check with this very status; if none has it, first stays null and the
    // reason is empty.
    const Ofd::SignatureStatus overall = Ofd::overallStatus(checks);
    summary.tone = tone(overall);
    const Ofd::SignatureCheck *first = nullptr;
    for (const Ofd::SignatureCheck &check : checks) {
        if (check.status == overall) {
            first = &check;
            break;
        }
    }
    const QString reason = first ? first->reason.trimmed() : QString();

    switch (overall) {
    case Ofd::SignatureStatus::Valid:
    case Ofd::SignatureStatus::ValidLaterSignatures: {
        QStringList signers;
        for (const Ofd::SignatureCheck &check : checks) {
            const QDateTime time = signingTime(check);
            const QString signer = time.isValid()
                ? tr("%1 on %2")
                      .arg(signerName(check),
                           QLocale().toString(time.toLocalTime().date(), QLocale::ShortFormat))
                : signerName(check);
            // Duplicates are judged by the finished text, so two signatures by one signer on the
            // same day are named once, while those on different days each appear.
            if (!signers.contains(signer))
                signers.append(signer);
        }
        const QString who = signers.join(tr("; "));
        summary.text = overall == Ofd::SignatureStatus::Valid
            ? tr("Signed by %1; not changed since.").arg(who)
            : tr("Signed by %1; only further signatures were added since.").arg(who);
        break;
    }
    case Ofd::SignatureStatus::Modified: {
        // Pages first, in their order, then the other files as the signatures list them.
        QVector<QPair<int, QString>> changed;
        for (const Ofd::SignatureCheck &check : checks) {
            if (check.status != Ofd::SignatureStatus::Modified)
                continue;
            for (const QString &path : check.changedFiles()) {
                const int page = pageOf(path, document);
                // The page index is the sort key, and files that are no page get the largest int
                // so that they come last. The pair also serves to drop duplicates, as when two
                // signatures both report the same page.
                const QPair<int, QString> file(page < 0 ? std::numeric_limits<int>::max() : page,
                                               fileName(path, document));
                if (!changed.contains(file))
                    changed.append(file);
            }
        }
        // Must be stable: the other files all share one key, and only a stable sort keeps them in
        // the order they were listed.
        std::stable_sort(changed.begin(), changed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList files;
        for (const auto &file : qAsConst(changed))
            files.append(file.second);
        // A signature can be Modified without naming a changed file; the reason then takes the
        // place of the list.
        if (files.isEmpty()) {
            summary.text = reason.isEmpty() ? tr("Changed after signing.")
                                            : tr("Changed after signing: %1").arg(reason);
            break;
        }
        QString named = files.mid(0, NamedFiles).join(tr(", "));
        // With five files, three are named and the text ends in "and 2 more"; with exactly three,
        // nothing is added.
        if (files.size() > NamedFiles)
            named = tr("%1 and %2 more").arg(named).arg(files.size() - NamedFiles);
        summary.text = tr("Changed after signing: %1.").arg(named);
        break;
    }
    case Ofd::SignatureStatus::Invalid:
        summary.text = reason.isEmpty() ? tr("The signature is not valid.")
                                        : tr("The signature is not valid: %1").arg(reason);
        break;
    case Ofd::SignatureStatus::Unsupported:
        summary.text = reason.isEmpty() ? tr("This signature cannot be checked.")
                                        : tr("This signature cannot be checked: %1").arg(reason);
        break;
    }

    // Runs for every overall status, as a single untrusted signer among several is enough. The
    // break keeps the sentence from being added twice.
    for (const Ofd::SignatureCheck &check : checks) {
        if (check.trust == Ofd::SignatureTrust::Untrusted) {
            summary.text
                += QLatin1Char(' ') + tr("The signer is not among the trusted certificates.");
            // Only Good drops to Caution, the same rule as in tone() for a single check, so the
            // warning cannot soften a Bad result.
            if (summary.tone == Good)
                summary.tone = Caution;
            break;
        }
    }
    return summary;
}
