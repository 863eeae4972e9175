#pragma once

#include "ofd/signatures.h"

#include <QDialog>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

namespace Ofd {
class Document;
}

// What the document says about itself and what the viewer knows of it. Not modal: the window
// behind it keeps taking documents.
class PropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    PropertiesDialog(const Ofd::Document &document, const QString &path, QWidget *parent = nullptr);

    // What the check of a signed document's signatures found; until it is given, they are
    // being checked.
    void showSignatures(const QVector<Ofd::SignatureCheck> &checks);

private:
    QLabel *m_signatureState = nullptr; // for a signed document only
};
