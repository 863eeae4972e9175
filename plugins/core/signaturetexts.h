#pragma once

#include "ofd/signatures.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>

namespace Ofd {
class Document;
}

// How the viewer words and colours what signature verification found, the same in the bar
// above the pages, the Signatures tab and the properties.
class SignatureTexts
{
    Q_DECLARE_TR_FUNCTIONS(SignatureTexts)
public:
    // Good: every signature holds; Caution: it holds, with a reservation; Bad: the document is
    // not what was signed; Unknown: nothing could be said; Checking: not known yet.
    enum Tone { Checking, Good, Caution, Bad, Unknown };

    struct Summary
    {
        Tone tone = Unknown;
        QString text;
    };

    // One line for the bar above the pages; checks is not empty.
    static Summary summary(const QVector<Ofd::SignatureCheck> &checks,
                           const Ofd::Document &document);
    static Tone tone(const Ofd::SignatureCheck &check);
    static Tone tone(Ofd::SignatureStatus status);
    static QString toneName(Tone tone); // "checking", "good", "caution", "bad", "unknown"
    static QColor background(Tone tone);
    static QColor foreground(Tone tone);

    static QString status(Ofd::SignatureStatus status);
    static QString checking();
    static QString trust(Ofd::SignatureTrust trust);
    static QString fileState(Ofd::ProtectedFile::State state);
    static QString type(const QString &type);
    // The signer's common name, else the organisation, else the seal's name.
    static QString signerName(const Ofd::SignatureCheck &check);
    // The time inside the signed value, else the one Signature.xml writes; null when neither
    // can be read.
    static QDateTime signingTime(const Ofd::SignatureCheck &check);
    static QString dateTime(const QDateTime &time);
    // "page 2" for the content of a page, else the path itself.
    static QString fileName(const QString &path, const Ofd::Document &document);
};
