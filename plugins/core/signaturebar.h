#pragma once

#include "signaturetexts.h"

#include <QFrame>

QT_BEGIN_NAMESPACE
class QLabel;
class QPushButton;
QT_END_NAMESPACE

// The line above a signed document's pages that says whether it is what was signed: green,
// amber, red or grey, with a button to the Signatures tab.
class SignatureBar : public QFrame
{
    Q_OBJECT
public:
    explicit SignatureBar(QWidget *parent = nullptr);

    void showChecking();
    void showResult(const QVector<Ofd::SignatureCheck> &checks, const Ofd::Document &document);

    SignatureTexts::Tone tone() const { return m_tone; }
    QString text() const;

signals:
    void detailsRequested();

private:
    void setTone(SignatureTexts::Tone tone);

    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_details;
    SignatureTexts::Tone m_tone = SignatureTexts::Checking;
};
