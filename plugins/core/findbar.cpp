/*
 * Lays out a search field with its buttons and status text, and turns keys and clicks into
 * signals. It does no searching itself: whoever receives the signals reads text(), runs the search
 * and reports back through setSearching and setStatus, which write to the same label.
 */
#include "findbar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit)
    , m_status(new QLabel)
{
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find in document"));
    m_field->setClearButtonEnabled(true);
    m_status->setObjectName(QStringLiteral("findStatus"));

    auto *previous = new QToolButton;
    previous->setText(tr("Previous"));
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("Find the previous occurrence (Shift+F3)"));
    auto *next = new QToolButton;
    next->setText(tr("Next"));
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("Find the next occurrence (F3)"));
    auto *close = new QToolButton;
    close->setText(tr("Close"));
    close->setAutoRaise(true);
    close->setToolTip(tr("Close the find bar (Esc)"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(new QLabel(tr("Find:")));
    layout->addWidget(m_field, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_status);
    layout->addStretch();
    layout->addWidget(close);

    // returnPressed carries no modifiers, so the keyboard state is asked for to tell Shift+Enter
    // from Enter.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)
            emit findPrevious();
        else
            emit findNext();
    });
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // The old status speaks of the previous text, so it goes before edited() is emitted; a
        // receiver may then set a new one.
        setStatus(QString());
        emit edited();
    });
    connect(previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
}

QString FindBar::text() const
{
    return m_field->text();
}

void FindBar::activate()
{
    show();
    // Focus and selection together let the user type over the previous text at once, also when the
    // bar was already open.
    m_field->setFocus();
    m_field->selectAll();
}

void FindBar::setStatus(const QString &status)
{
    m_status->setText(status);
}

void FindBar::setSearching(bool searching)
{
    // Without this, a repeated setSearching(false) would wipe a result already shown. A real
    // change does overwrite the label, so a result must be set after setSearching(false), not
    // before.
    if (searching == m_searching)
        return;
    m_searching = searching;
    setStatus(searching ? tr("Searching …") : QString());
    if (searching)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    // The line edit leaves Escape unhandled, so it arrives here from the field too; it ends like
    // the Close button, hidden first and then closed().
    if (event->key() == Qt::Key_Escape) {
        hide();
        emit closed();
        return;
    }
    QWidget::keyPressEvent(event);
}
