#pragma once

#include "ofd/customtags.h"
#include "ofd/invoicedata.h"
#include "ofd/signatures.h"

#include <QRectF>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QLabel;
class QTableWidget;
QT_END_NAMESPACE

// The Invoice tab of the side panel: the invoice's fields as written, ready to copy one by one
// or all at once as a table that pastes into a spreadsheet, its item lines, where the data comes
// from, where the record and the page disagree, and a warning while the document's signatures
// are not known to verify. A field drawn on the page leads to its place there.
class InvoicePanel : public QWidget
{
    Q_OBJECT
public:
    // Whether the data can be taken as the issuer's.
    enum class Trust { Unsigned, Checking, Verified, NotVerified };

    // The fields' value column.
    static constexpr int ValueColumn = 1;

    explicit InvoicePanel(QWidget *parent = nullptr);

    // tags give the fields' places on the pages, matched by name.
    void showData(const Ofd::InvoiceData &data, const QVector<Ofd::CustomTag> &tags);
    void setTrust(Trust trust);
    Trust trust() const { return m_trust; }
    // Verified only when there is at least one signature and every one is valid.
    static Trust trustOf(const QVector<Ofd::SignatureCheck> &checks);
    // A field's or an item value's name as a person reads it; unknown names as written.
    static QString label(const QString &name);

    // The fields as "label<TAB>value" lines, then a blank line and the items as rows under a
    // header: what "Copy all as table" puts on the clipboard.
    QString tableText() const;
    void copyAllAsTable();

signals:
    // A field drawn on the page was chosen: its box in millimetres from the page's top-left.
    void placeRequested(int page, const QRectF &boxMm);

private:
    void copySelectedValues(QTableWidget *table);
    void fieldChosen(int row);
    void showTrust();
    // The fields the table shows: those the invoice gives.
    QVector<Ofd::InvoiceField> shownFields() const;

    QLabel *m_warning;
    QLabel *m_source;
    QLabel *m_conflicts;
    QTableWidget *m_fields;
    QLabel *m_itemsTitle;
    QTableWidget *m_items;
    Trust m_trust = Trust::Checking;
    Ofd::InvoiceData m_data;
    QStringList m_itemColumns; // the engine's names, in the items table's order
    QVector<QPair<int, QRectF>> m_places; // each field row's page and box; page -1 for none
};
