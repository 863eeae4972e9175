/*
 * Shows the state of a document's signatures as one coloured line with an icon. It starts in the
 * checking state, without the details button, and showResult() brings in the summary and the
 * button. Both states go through setTone(), which keeps the stored tone, the colours and the icon
 * in step.
 */
#include "signaturebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

SignatureBar::SignatureBar(QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel)
    , m_text(new QLabel)
    , m_details(new QPushButton(tr("Details")))
{
    setObjectName(QStringLiteral("signatureBar"));
    setFrameShape(QFrame::NoFrame);
    // A child widget does not paint its own Window colour by default; without this the tone's
    // background would not show.
    setAutoFillBackground(true);
    m_icon->setObjectName(QStringLiteral("signatureBarIcon"));
    m_text->setObjectName(QStringLiteral("signatureBarText"));
    m_text->setWordWrap(true);
    // Keeps text that looks like markup from being rendered as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setObjectName(QStringLiteral("signatureDetails"));
    m_details->setToolTip(tr("Show every signature in the side panel"));
    connect(m_details, &QPushButton::clicked, this, &SignatureBar::detailsRequested);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_icon);
    // The stretch gives the text the spare width and leaves the button at the far end.
    layout->addWidget(m_text, 1);
    layout->addWidget(m_details);
    showChecking();
}

QString SignatureBar::text() const
{
    return m_text->text();
}

// Hides the button as well, since there are no results to show yet; showResult() brings it back.
void SignatureBar::showChecking()
{
    m_text->setText(SignatureTexts::checking());
    m_details->hide();
    setTone(SignatureTexts::Checking);
}

void SignatureBar::showResult(const QVector<Ofd::SignatureCheck> &checks,
                              const Ofd::Document &document)
{
    const SignatureTexts::Summary summary = SignatureTexts::summary(checks, document);
    m_text->setText(summary.text);
    m_details->show();
    setTone(summary.tone);
}

void SignatureBar::setTone(SignatureTexts::Tone tone)
{
    m_tone = tone;
    // Exposes the tone by name as a dynamic property, readable without knowing the enum.
    setProperty("tone", SignatureTexts::toneName(tone));
    // The palette rather than a style sheet: the button keeps the platform's look.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, SignatureTexts::background(tone));
    colours.setColor(QPalette::WindowText, SignatureTexts::foreground(tone));
    setPalette(colours);

    // The information icon is the one the checking state keeps; the other tones replace it below.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (tone) {
    case SignatureTexts::Good:
        icon = QStyle::SP_DialogApplyButton;
        break;
    case SignatureTexts::Caution:
        icon = QStyle::SP_MessageBoxWarning;
        break;
    case SignatureTexts::Bad:
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case SignatureTexts::Unknown:
        icon = QStyle::SP_MessageBoxQuestion;
        break;
    case SignatureTexts::Checking:
        break;
    }
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
}
