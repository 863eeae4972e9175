#pragma once

#include <QSpinBox>

// The tool bar's page box. A number past the last page goes to the last page, and says so,
// where a plain spin box would silently drop the digit that made it too large (99 of 11 pages
// would be page 9).
class PageNumberBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit PageNumberBox(QWidget *parent = nullptr);

signals:
    // The number typed was past the last page; the box took the last page instead.
    void pastTheLastPage(qlonglong typed) const;

protected:
    QValidator::State validate(QString &input, int &position) const override;
    void fixup(QString &input) const override;

private:
    // The number in the text as typed, without the suffix; 0 when there is none.
    qlonglong typedNumber(const QString &input) const;
};
