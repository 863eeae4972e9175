/*
 * Lists the signature checks as a tree with one top-level entry per signature and its details
 * beneath. The entry carries the signature's path under PathRole, and that path links the tree to
 * the outside: selectSignature() finds an entry by it, and a click or activation anywhere below an
 * entry emits it. showChecking() and showResult() each clear the tree and build it anew, so item
 * pointers do not outlive either call.
 */
#include "signaturepanel.h"

#include "signaturetexts.h"

#include <QHeaderView>
#include <QPainter>

namespace {

// Draws a dot in the tone's text colour. The pixmap starts with undefined contents, so it is made
// transparent first; the one-pixel margin leaves room for the smoothed edge.
QIcon ToneIcon(SignatureTexts::Tone tone)
{
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SignatureTexts::foreground(tone));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(dot);
}

// Adds a label and value under the parent, which owns the new item. Rows do not wrap, so the
// tooltip repeats the value in case the column cuts it off.
QTreeWidgetItem *AddLine(QTreeWidgetItem *parent, const QString &label, const QString &value)
{
    auto *item = new QTreeWidgetItem(parent, { label, value });
    item->setToolTip(1, value);
    return item;
}

void MarkTone(QTreeWidgetItem *item, SignatureTexts::Tone tone)
{
    item->setForeground(1, SignatureTexts::foreground(tone));
}

} // namespace

SignaturePanel::SignaturePanel(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("signatures"));
    setColumnCount(2);
    header()->hide();
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setWordWrap(false);
    // Lets the view measure one row for all of them, which holds because wrapping is off.
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemClicked, this, [this] {
        const QString path = selectedSignature();
        if (!path.isEmpty())
            emit signaturePicked(path);
    });
    // Activation covers the keyboard, for instance Enter on the current line, which sends no
    // click.
    connect(this, &QTreeWidget::itemActivated, this, [this] {
        const QString path = selectedSignature();
        if (!path.isEmpty())
            emit signaturePicked(path);
    });
    showChecking();
}

// The line carries no path, so clicking it emits nothing.
void SignaturePanel::showChecking()
{
    clear();
    auto *item = new QTreeWidgetItem(this, { SignatureTexts::checking() });
    item->setFirstColumnSpanned(true);
    item->setIcon(0, ToneIcon(SignatureTexts::Checking));
}

// Rebuilds the tree from the checks, in the order given. An empty list gives a single line without
// a path, so that one cannot be picked either.
void SignaturePanel::showResult(const QVector<Ofd::SignatureCheck> &checks,
                                const Ofd::Document &document)
{
    clear();
    if (checks.isEmpty()) {
        auto *item = new QTreeWidgetItem(this, { tr("No signature in the list could be read.") });
        item->setFirstColumnSpanned(true);
        item->setIcon(0, ToneIcon(SignatureTexts::Unknown));
        return;
    }
    const QString none = tr("(not given)");
    auto orNone = [&none](const QString &text) { return text.trimmed().isEmpty() ? none : text; };
    // Only a period with both ends missing counts as not given; with one end known, both go
    // through dateTime().
    auto validity = [&none](const QDateTime &from, const QDateTime &to) {
        if (!from.isValid() && !to.isValid())
            return none;
        return tr("%1 to %2").arg(SignatureTexts::dateTime(from), SignatureTexts::dateTime(to));
    };

    for (const Ofd::SignatureCheck &check : checks) {
        // The heading takes the tone of the whole check, while the status line below takes that of
        // the status alone, so the two can differ.
        const SignatureTexts::Tone tone = SignatureTexts::tone(check);
        auto *entry = new QTreeWidgetItem(
            this, { SignatureTexts::signerName(check), SignatureTexts::status(check.status) });
        // Only this top-level item holds the path; selectedSignature() climbs up to it from the
        // detail lines.
        entry->setData(0, PathRole, check.path);
        entry->setIcon(0, ToneIcon(tone));
        entry->setToolTip(0, check.path);
        entry->setToolTip(1, check.reason);
        MarkTone(entry, tone);

        MarkTone(AddLine(entry, tr("Status"), SignatureTexts::status(check.status)),
                 SignatureTexts::tone(check.status));
        if (!check.reason.trimmed().isEmpty())
            AddLine(entry, tr("Reason"), check.reason.trimmed());
        QString trust = SignatureTexts::trust(check.trust);
        if (check.trust == Ofd::SignatureTrust::Untrusted && !check.trustDetail.isEmpty())
            trust = tr("%1: %2").arg(trust, check.trustDetail);
        // A trust value other than these two leaves the line in the normal text colour.
        QTreeWidgetItem *trustLine = AddLine(entry, tr("Trust"), trust);
        if (check.trust == Ofd::SignatureTrust::Untrusted)
            MarkTone(trustLine, SignatureTexts::Caution);
        else if (check.trust == Ofd::SignatureTrust::Trusted)
            MarkTone(trustLine, SignatureTexts::Good);
        AddLine(entry, tr("Type"), SignatureTexts::type(check.type));
        // When no valid time comes out of the check, the signature's own text for it is shown as
        // written.
        const QDateTime signedAt = SignatureTexts::signingTime(check);
        AddLine(entry, tr("Signed at"),
                signedAt.isValid() ? SignatureTexts::dateTime(signedAt)
                                   : orNone(check.signatureDateTime));
        AddLine(entry, tr("Provider"), orNone(check.provider));

        // The line is added without a value: its details go beneath it, and a missing certificate
        // fills the value in instead.
        auto *signer = AddLine(entry, tr("Signer certificate"), QString());
        if (check.signer.isNull()) {
            signer->setText(1, none);
        } else {
            AddLine(signer, tr("Name"), orNone(check.signer.commonName));
            AddLine(signer, tr("Organisation"), orNone(check.signer.organization));
            AddLine(signer, tr("Subject"), orNone(check.signer.subject));
            AddLine(signer, tr("Issuer"), orNone(check.signer.issuer));
            AddLine(signer, tr("Serial number"), orNone(check.signer.serial));
            AddLine(signer, tr("Valid"), validity(check.signer.notBefore, check.signer.notAfter));
            if (check.signerExpiredAtSigning)
                MarkTone(AddLine(signer, tr("Note"),
                                 tr("The certificate was not valid at the signing time")),
                         SignatureTexts::Caution);
        }

        if (check.hasSeal) {
            const Ofd::SealDescription &seal = check.seal;
            auto *sealItem = AddLine(entry, tr("Seal"), orNone(seal.name));
            AddLine(sealItem, tr("Name"), orNone(seal.name));
            AddLine(sealItem, tr("Seal ID"), orNone(seal.id));
            if (!seal.vendor.trimmed().isEmpty())
                AddLine(sealItem, tr("Vendor"), seal.vendor.trimmed());
            AddLine(sealItem, tr("Valid"), validity(seal.validStart, seal.validEnd));
            // The maker's organisation stands in when its certificate has no common name.
            const QString maker
                = seal.maker.commonName.isEmpty() ? seal.maker.organization : seal.maker.commonName;
            AddLine(sealItem, tr("Made by"), orNone(maker));
            MarkTone(AddLine(sealItem, tr("Maker's signature"),
                             seal.makerSignatureValid ? tr("verifies") : tr("does not verify")),
                     seal.makerSignatureValid ? SignatureTexts::Good : SignatureTexts::Bad);
        }

        AddLine(entry, tr("Format"), orNone(check.format));
        QTreeWidgetItem *digest = AddLine(entry, tr("Digest method"),
                                          check.weakDigest ? tr("%1 (weak)").arg(check.checkMethod)
                                                           : orNone(check.checkMethod));
        if (check.weakDigest) {
            MarkTone(digest, SignatureTexts::Caution);
            digest->setToolTip(1,
                               tr("SHA-1 no longer keeps a forger from making other content "
                                  "with the same digest"));
        }
        // Page indexes count from 0 and are shown from 1, so pages 0 and 2 read as 1 and 3.
        if (!check.pages.isEmpty()) {
            QStringList pages;
            for (int page : check.pages)
                pages.append(QString::number(page + 1));
            AddLine(entry, tr("Stamped on pages"), pages.join(tr(", ")));
        }

        auto *files = AddLine(entry, tr("Protected files"), QString::number(check.files.size()));
        // The state first: the labels' column stays narrow, and paths can be long.
        for (const Ofd::ProtectedFile &file : check.files) {
            auto *line = AddLine(files, SignatureTexts::fileState(file.state), file.path);
            // The tooltip adds the file's name when fileName() gives something other than the path
            // itself.
            const QString name = SignatureTexts::fileName(file.path, document);
            if (name != file.path)
                line->setToolTip(1, tr("%1 (%2)").arg(file.path, name));
            // The state is in column 0 here, so MarkTone(), which colours column 1, does not fit.
            // Each state but Unchanged is shown as bad.
            line->setForeground(
                0,
                SignatureTexts::foreground(file.state == Ofd::ProtectedFile::Unchanged
                                               ? SignatureTexts::Good
                                               : SignatureTexts::Bad));
        }
        entry->setExpanded(true);
        // Certificate details open by themselves only for a lone signature; with several they
        // would push the later entries out of view.
        signer->setExpanded(checks.size() == 1);
        // A short list is read at a glance; a long one only where something changed.
        files->setExpanded(check.files.size() <= 12 || !check.changedFiles().isEmpty());
    }
}

// Makes the signature's entry current and scrolls it to the top; returns false, with the selection
// unchanged, when no entry has the path. Being neither a click nor an activation, this does not
// emit signaturePicked(), so a caller that reacts to that signal is not called back.
bool SignaturePanel::selectSignature(const QString &path)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *entry = topLevelItem(i);
        if (entry->data(0, PathRole).toString() == path) {
            entry->setExpanded(true);
            setCurrentItem(entry);
            scrollToItem(entry, QAbstractItemView::PositionAtTop);
            return true;
        }
    }
    return false;
}

// Climbs from the current line to its top-level entry, so a nested line such as a certificate's
// serial number yields the path of its signature. The result is empty when nothing is current or
// the entry is a plain message.
QString SignaturePanel::selectedSignature() const
{
    QTreeWidgetItem *item = currentItem();
    while (item && item->parent())
        item = item->parent();
    return item ? item->data(0, PathRole).toString() : QString();
}
