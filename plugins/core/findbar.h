#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
QT_END_NAMESPACE

// The find field under the pages: Enter finds the next occurrence, Shift+Enter the previous
// one, Escape closes it. While a search runs it says so, and the field stays usable.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);

    QString text() const;
    void activate();
    void setStatus(const QString &status);
    void setSearching(bool searching);
    bool isSearching() const { return m_searching; }

signals:
    void findNext();
    void findPrevious();
    void closed();
    // The text was changed: a search for the old one is of no use any more.
    void edited();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *m_field;
    QLabel *m_status;
    bool m_searching = false;
};
