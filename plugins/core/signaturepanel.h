#pragma once

#include "ofd/signatures.h"

#include <QTreeWidget>

namespace Ofd {
class Document;
}

// The Signatures tab of the side panel: every signature of the document with what its check
// found (its state, signer, seal, digest and the files it protects), one entry each.
class SignaturePanel : public QTreeWidget
{
    Q_OBJECT
public:
    // Each entry's signature path, in the top-level items' data.
    static constexpr int PathRole = Qt::UserRole;

    explicit SignaturePanel(QWidget *parent = nullptr);

    void showChecking();
    void showResult(const QVector<Ofd::SignatureCheck> &checks, const Ofd::Document &document);

    // Selects the signature's entry and brings it into view; false when there is none.
    bool selectSignature(const QString &path);
    // The path of the signature whose entry (or a line of it) is selected, or empty.
    QString selectedSignature() const;

signals:
    // The user picked a signature's entry: a stamp of it may be shown.
    void signaturePicked(const QString &path);
};
