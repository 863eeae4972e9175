/*
 * Builds a form of the document's metadata, page count, first page size and signature count, and
 * sizes the window so that titles and paths stay readable. For a signed document the constructor
 * adds a state line that says the check is running. showSignatures() later replaces that text with
 * the verdict and colours it; without the line it does nothing.
 */
#include "propertiesdialog.h"

#include "signaturetexts.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Room beside the title for the buttons of a window's title bar.
const int TitleBarButtons = 160;

// Makes a value label that can be selected for copying and wraps when long. The object name lets a
// single value be found among the dialog's children.
QLabel *Value(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

PropertiesDialog::PropertiesDialog(const Ofd::Document &document, const QString &path,
                                   QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Document Properties"));
    // Closing deletes the dialog, so whoever keeps a pointer to it for showSignatures() needs one
    // that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    const Ofd::DocumentInfo info = document.info();
    const QString none = tr("(not given)");
    // Text of blanks alone counts as not given; other text is shown untrimmed.
    auto orNone = [&none](const QString &text) { return text.trimmed().isEmpty() ? none : text; };

    auto *form = new QFormLayout;
    const QString shownPath = QDir::toNativeSeparators(path);
    form->addRow(tr("File:"), Value(shownPath, QStringLiteral("file")));
    form->addRow(tr("Title:"), Value(orNone(info.title), QStringLiteral("title")));
    form->addRow(tr("Author:"), Value(orNone(info.author), QStringLiteral("author")));
    form->addRow(tr("Subject:"), Value(orNone(info.subject), QStringLiteral("subject")));
    form->addRow(tr("Created:"), Value(orNone(info.creationDate), QStringLiteral("created")));
    form->addRow(tr("Modified:"), Value(orNone(info.modificationDate), QStringLiteral("modified")));
    form->addRow(tr("Application:"), Value(orNone(info.creator), QStringLiteral("creator")));
    form->addRow(tr("Producer:"), Value(orNone(info.producer), QStringLiteral("producer")));
    form->addRow(tr("Pages:"),
                 Value(QString::number(document.pageCount()), QStringLiteral("pages")));
    // The size is that of the first page only; later pages may differ.
    const QSizeF size = document.pageSizeMm(0);
    form->addRow(tr("Page size:"),
                 Value(tr("%1 × %2 mm")
                           .arg(QLocale().toString(size.width(), 'f', 1),
                                QLocale().toString(size.height(), 'f', 1)),
                       QStringLiteral("pageSize")));
    form->addRow(tr("Signatures:"),
                 Value(document.hasSignatures() ? QString::number(document.data().signatures.size())
                                                : tr("No"),
                       QStringLiteral("signatures")));
    // Without signatures the pointer stays null, which is how showSignatures() knows there is no
    // line to fill.
    if (document.hasSignatures()) {
        m_signatureState = Value(SignatureTexts::checking(), QStringLiteral("signatureState"));
        form->addRow(tr("Signature state:"), m_signatureState);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Wide enough for the whole title and the path on one line, which the wrapping labels
    // would otherwise squeeze into a narrow column; a very long path wraps within most of the
    // screen.
    int labels = 0;
    // The widest label sets the width of the form's first column, which the path's width has to be
    // added to.
    for (int row = 0; row < form->rowCount(); ++row) {
        if (QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole))
            labels = qMax(labels, label->sizeHint().width());
    }
    // The spacing can be -1 when the layout has no single value for it, hence the lower bound of
    // 0. With labels of 90, spacing 6, margins of 9 on both sides, a path of 400 and a character
    // of 7, the width comes to 521.
    const QMargins margins = layout->contentsMargins();
    const int pathWidth = labels + qMax(0, form->horizontalSpacing()) + margins.left()
        + margins.right() + fontMetrics().horizontalAdvance(shownPath)
        + fontMetrics().averageCharWidth();
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + TitleBarButtons;
    int width = qMax(qMax(pathWidth, titleWidth), sizeHint().width());
    // On a screen with 1920 usable pixels the dialog asks for at most 1536.
    if (const QScreen *screen = this->screen())
        width = qMin(width, screen->availableGeometry().width() * 4 / 5);
    setMinimumWidth(width);
}

// Shows the overall status of the checks. The first untrusted signer adds its trust text after the
// status and turns a good tone into a cautious one; a tone that is already worse stays as it is.
// One such signer is enough, so the loop stops there and the text is added once.
void PropertiesDialog::showSignatures(const QVector<Ofd::SignatureCheck> &checks)
{
    if (!m_signatureState)
        return;
    if (checks.isEmpty()) {
        m_signatureState->setText(tr("No signature in the list could be read."));
        return;
    }
    const Ofd::SignatureStatus overall = Ofd::overallStatus(checks);
    QString state = SignatureTexts::status(overall);
    SignatureTexts::Tone tone = SignatureTexts::tone(overall);
    for (const Ofd::SignatureCheck &check : checks) {
        if (check.trust == Ofd::SignatureTrust::Untrusted) {
            state = tr("%1; %2").arg(state, SignatureTexts::trust(check.trust));
            if (tone == SignatureTexts::Good)
                tone = SignatureTexts::Caution;
            break;
        }
    }
    m_signatureState->setText(state);
    // A label draws its text in the WindowText role, so changing that one colour leaves the rest
    // of the palette alone.
    QPalette colours = m_signatureState->palette();
    colours.setColor(QPalette::WindowText, SignatureTexts::foreground(tone));
    m_signatureState->setPalette(colours);
}
