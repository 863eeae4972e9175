#include "pagenumberbox.h"

PageNumberBox::PageNumberBox(QWidget *parent)
    : QSpinBox(parent)
{
}

qlonglong PageNumberBox::typedNumber(const QString &input) const
{
    QString text = input;
    if (!suffix().isEmpty() && text.endsWith(suffix()))
        text.chop(suffix().size());
    if (!prefix().isEmpty() && text.startsWith(prefix()))
        text.remove(0, prefix().size());
    text = text.trimmed();
    // Up to nine digits: any larger is no page number anyone means.
    if (text.isEmpty() || text.size() > 9)
        return 0;
    for (const QChar c : qAsConst(text)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return text.toLongLong();
}

QValidator::State PageNumberBox::validate(QString &input, int &position) const
{
    const QValidator::State state = QSpinBox::validate(input, position);
    if (state != QValidator::Invalid)
        return state;
    // Kept while typing, and made the last page when the number is taken.
    return typedNumber(input) > maximum() ? QValidator::Intermediate : QValidator::Invalid;
}

void PageNumberBox::fixup(QString &input) const
{
    const qlonglong typed = typedNumber(input);
    if (typed > maximum()) {
        input = prefix() + textFromValue(maximum()) + suffix();
        emit pastTheLastPage(typed);
        return;
    }
    QSpinBox::fixup(input);
}
