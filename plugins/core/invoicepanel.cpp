/*
 * Shows the data of an invoice as a table of fields and a table of items, under a banner that
 * tells how far the document's signatures vouch for them. showData fills both tables and remembers
 * for each field row where the page has it, so that choosing a row can emit placeRequested.
 * setTrust changes the banner independently of the data. Copying everything works from the stored
 * data, while copying a selection reads the table cells.
 */
#include "invoicepanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString WarningStyle = QStringLiteral(
    "background: #f8d7d7; color: #7a1010; border: 1px solid #c04040; padding: 6px;");
const QString CautionStyle = QStringLiteral(
    "background: #fff4ce; color: #5c4400; border: 1px solid #d8b040; padding: 6px;");
const QString NeutralStyle = QStringLiteral("color: palette(mid); padding: 6px;");
// The same red as the background of WarningStyle, so conflicting rows match the notice above them.
const QColor ConflictBackground(0xf8, 0xd7, 0xd7);

// One line of the copied table: tabs and line breaks in what the document wrote would start new
// cells or rows, and a value that looks like a formula must stay text.
QString TableCell(const QString &text)
{
    QString cell = text;
    cell.replace(QLatin1Char('\t'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Comes last, so it judges the cell as it will be pasted, with tabs and line breaks already
    // turned into spaces.
    return Ofd::spreadsheetCell(cell);
}

// Cells are cleaned before joining, so the only tabs left are separators: the cells "a<tab>b" and
// "c" give "a b", a tab, "c" and a line break.
QString TableLine(const QStringList &cells)
{
    QStringList cleaned;
    for (const QString &cell : cells)
        cleaned.append(TableCell(cell));
    return cleaned.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

QTableWidget *ReadOnlyTable(const QString &name, int columns)
{
    auto *table = new QTableWidget(0, columns);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setWordWrap(true);
    // Makes the context menu out of the table's own actions, which is how the Copy action added in
    // the constructor gets there.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    return table;
}

// The tooltip repeats the text, so a value cut off by a narrow column can still be read in full.
QTableWidgetItem *Cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

} // namespace

InvoicePanel::InvoicePanel(QWidget *parent)
    : QWidget(parent)
    , m_warning(new QLabel)
    , m_source(new QLabel)
    , m_conflicts(new QLabel)
    , m_fields(ReadOnlyTable(QStringLiteral("invoiceFields"), 2))
    , m_itemsTitle(new QLabel(tr("Items")))
    , m_items(ReadOnlyTable(QStringLiteral("invoiceItems"), 0))
{
    setObjectName(QStringLiteral("invoicePanel"));
    m_warning->setObjectName(QStringLiteral("invoiceTrust"));
    m_source->setObjectName(QStringLiteral("invoiceSource"));
    m_conflicts->setObjectName(QStringLiteral("invoiceConflicts"));
    for (QLabel *label : { m_warning, m_source, m_conflicts }) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_conflicts->setStyleSheet(WarningStyle);
    // The notice is built with markup in showData, which must therefore escape whatever comes from
    // the document.
    m_conflicts->setTextFormat(Qt::RichText);
    m_conflicts->hide();

    m_fields->setHorizontalHeaderLabels({ tr("Field"), tr("Value") });
    m_fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fields->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_fields->horizontalHeader()->setStretchLastSection(true);
    m_items->horizontalHeader()->setStretchLastSection(true);
    // Long values wrap to the width the user gives the panel.
    connect(m_fields->horizontalHeader(), &QHeaderView::sectionResized, m_fields,
            &QTableWidget::resizeRowsToContents);

    for (QTableWidget *table : { m_fields, m_items }) {
        auto *copy = new QAction(tr("Copy"), table);
        copy->setShortcut(QKeySequence::Copy);
        // Both tables use the same shortcut. Limiting it to the table with the focus keeps the two
        // from being ambiguous and makes Copy act on the right one.
        copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(copy, &QAction::triggered, this, [this, table] { copySelectedValues(table); });
        table->addAction(copy);
    }
    // A click, or Return on a field, shows where the page has it.
    connect(m_fields, &QTableWidget::cellClicked, this, [this](int row) { fieldChosen(row); });
    connect(m_fields, &QTableWidget::cellActivated, this, [this](int row) { fieldChosen(row); });

    auto *copyAll = new QPushButton(tr("Copy all as table"));
    copyAll->setObjectName(QStringLiteral("copyInvoiceTable"));
    copyAll->setToolTip(tr("Copies the fields and the items as tab-separated lines, which paste "
                           "into a spreadsheet."));
    connect(copyAll, &QPushButton::clicked, this, &InvoicePanel::copyAllAsTable);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(copyAll);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_warning);
    layout->addWidget(m_source);
    layout->addWidget(m_conflicts);
    layout->addWidget(m_fields, 3);
    layout->addWidget(m_itemsTitle);
    layout->addWidget(m_items, 1);
    layout->addLayout(buttons);
    // Brings the banner in line with the initial m_trust, so it is right before anyone calls
    // setTrust.
    showTrust();
}

// Gives the translated label for a field or column name. A name not in the table is returned as it
// stands, so unknown data still show up under their own name.
QString InvoicePanel::label(const QString &name)
{
    static const QHash<QString, const char *> labels {
        { QStringLiteral("InvoiceCode"), QT_TR_NOOP("Invoice code") },
        { QStringLiteral("InvoiceNo"), QT_TR_NOOP("Invoice number") },
        { QStringLiteral("IssueDate"), QT_TR_NOOP("Issue date") },
        { QStringLiteral("BuyerName"), QT_TR_NOOP("Buyer") },
        { QStringLiteral("BuyerTaxID"), QT_TR_NOOP("Buyer's tax ID") },
        { QStringLiteral("SellerName"), QT_TR_NOOP("Seller") },
        { QStringLiteral("SellerTaxID"), QT_TR_NOOP("Seller's tax ID") },
        { QStringLiteral("TaxExclusiveTotalAmount"), QT_TR_NOOP("Total before tax") },
        { QStringLiteral("TaxTotalAmount"), QT_TR_NOOP("Total tax") },
        { QStringLiteral("TaxInclusiveTotalAmount"), QT_TR_NOOP("Total with tax") },
        { QStringLiteral("Note"), QT_TR_NOOP("Note") },
        { QStringLiteral("InvoiceCheckCode"), QT_TR_NOOP("Check code") },
        { QStringLiteral("MachineNo"), QT_TR_NOOP("Machine number") },
        { QStringLiteral("InvoiceClerk"), QT_TR_NOOP("Issued by") },
        { QStringLiteral("Payee"), QT_TR_NOOP("Payee") },
        { QStringLiteral("Checker"), QT_TR_NOOP("Checked by") },
        { QStringLiteral("Item"), QT_TR_NOOP("Item") },
        { QStringLiteral("Specification"), QT_TR_NOOP("Specification") },
        { QStringLiteral("MeasurementDimension"), QT_TR_NOOP("Unit") },
        { QStringLiteral("Quantity"), QT_TR_NOOP("Quantity") },
        { QStringLiteral("Price"), QT_TR_NOOP("Unit price") },
        { QStringLiteral("Amount"), QT_TR_NOOP("Amount") },
        { QStringLiteral("TaxScheme"), QT_TR_NOOP("Tax rate") },
        { QStringLiteral("TaxAmount"), QT_TR_NOOP("Tax") },
    };
    // A missing key yields a null pointer, which the next line takes as "no label".
    const char *text = labels.value(name);
    return text ? tr(text) : name;
}

// Reduces the checks to one verdict: every signature must be valid, where validity with later
// signatures counts too. Valid plus ValidLaterSignatures gives Verified; add one check with
// another status and the whole is NotVerified. An empty list also gives NotVerified, never
// Unsigned, so a caller has to tell an unsigned document apart itself.
InvoicePanel::Trust InvoicePanel::trustOf(const QVector<Ofd::SignatureCheck> &checks)
{
    if (checks.isEmpty())
        return Trust::NotVerified;
    for (const Ofd::SignatureCheck &check : checks) {
        if (check.status != Ofd::SignatureStatus::Valid
            && check.status != Ofd::SignatureStatus::ValidLaterSignatures)
            return Trust::NotVerified;
    }
    return Trust::Verified;
}

void InvoicePanel::setTrust(Trust trust)
{
    m_trust = trust;
    showTrust();
}

void InvoicePanel::showTrust()
{
    switch (m_trust) {
    case Trust::Verified:
        m_warning->hide();
        // Returns early, because the show() after the switch would bring the banner back.
        return;
    case Trust::Checking:
        m_warning->setText(tr("Checking the document's signatures …"));
        m_warning->setStyleSheet(NeutralStyle);
        break;
    case Trust::Unsigned:
        m_warning->setText(tr("This document is not signed: nothing shows that these data are "
                              "the issuer's."));
        m_warning->setStyleSheet(CautionStyle);
        break;
    case Trust::NotVerified:
        m_warning->setText(tr("Warning: these data come from a document whose signature does not "
                              "verify. They may have been changed after signing."));
        m_warning->setStyleSheet(WarningStyle);
        break;
    }
    m_warning->show();
}

// Leaves out fields without text. The table and the copied text both take their rows from here, so
// they list the same fields in the same order.
QVector<Ofd::InvoiceField> InvoicePanel::shownFields() const
{
    QVector<Ofd::InvoiceField> fields;
    for (const Ofd::InvoiceField &field : m_data.fields) {
        if (!field.text.isEmpty())
            fields.append(field);
    }
    return fields;
}

// Replaces everything shown with new data. The tags serve only to find where a field stands on the
// page; the values come from data.
void InvoicePanel::showData(const Ofd::InvoiceData &data, const QVector<Ofd::CustomTag> &tags)
{
    // Must come before shownFields() and tableText() are used, since both read m_data and not the
    // argument.
    m_data = data;
    QString source;
    if (data.source == Ofd::InvoiceData::Source::Attachment)
        source = tr("From the invoice's attached record.");
    else if (data.source == Ofd::InvoiceData::Source::CustomTags)
        source = tr("From the tagged page objects.");
    if (!data.error.isEmpty())
        source += QLatin1Char(' ') + tr("Some of it could not be read: %1").arg(data.error);
    m_source->setText(source);

    QStringList conflicting;
    QStringList conflictLines;
    for (const Ofd::InvoiceConflict &conflict : data.conflicts) {
        conflicting.append(conflict.field);
        // The values are escaped because the label renders rich text. Passing all three to one
        // arg() call fills the places in a single pass, so a "%2" inside a value is not taken for
        // a placeholder.
        conflictLines.append(tr("<b>%1</b>: the record says “%2”, the page shows “%3”.")
                                 .arg(label(conflict.field).toHtmlEscaped(),
                                      conflict.recordValue.toHtmlEscaped(),
                                      conflict.pageValue.toHtmlEscaped()));
    }
    m_conflicts->setText(tr("The attached record and the page disagree:") + QStringLiteral("<br>")
                         + conflictLines.join(QStringLiteral("<br>")));
    m_conflicts->setVisible(!conflictLines.isEmpty());

    const QVector<Ofd::InvoiceField> fields = shownFields();
    m_fields->setRowCount(fields.size());
    // m_places runs parallel to the rows of m_fields: exactly one entry is appended per row, even
    // for a field without a place, or fieldChosen would jump to another field's spot.
    m_places.clear();
    for (int row = 0; row < fields.size(); ++row) {
        const Ofd::InvoiceField &field = fields[row];
        // setItem deletes the item it replaces, so the background and tooltip of earlier data do
        // not linger.
        m_fields->setItem(row, 0, Cell(label(field.name)));
        m_fields->setItem(row, ValueColumn, Cell(field.text));
        if (conflicting.contains(field.name)) {
            for (int column = 0; column < 2; ++column)
                m_fields->item(row, column)->setBackground(ConflictBackground);
        }
        // Page -1 means the field has no place. The first tag with the field's name, a page and a
        // non-empty box wins; later ones of that name are ignored.
        QPair<int, QRectF> place(-1, QRectF());
        for (const Ofd::CustomTag &tag : tags) {
            if (tag.name == field.name && tag.pageIndex >= 0 && !tag.boxMm.isEmpty()) {
                place = { tag.pageIndex, tag.boxMm };
                break;
            }
        }
        // Only rows that lead somewhere get the hint; the others keep the plain tooltip from
        // Cell().
        if (place.first >= 0)
            m_fields->item(row, ValueColumn)
                ->setToolTip(tr("%1\nClick to see it on the page.").arg(field.text));
        m_places.append(place);
    }
    m_fields->resizeRowsToContents();

    // The columns are the union of the names in all items, in order of first appearance. Items
    // with Item, Amount and then Item, Quantity give the columns Item, Amount, Quantity.
    // tableText() uses the same list, so the copy has the columns of the table.
    m_itemColumns.clear();
    for (const Ofd::InvoiceItem &item : data.items) {
        for (const auto &value : item.values) {
            if (!m_itemColumns.contains(value.first))
                m_itemColumns.append(value.first);
        }
    }
    QStringList headers;
    for (const QString &name : qAsConst(m_itemColumns))
        headers.append(label(name));
    m_items->setColumnCount(m_itemColumns.size());
    m_items->setHorizontalHeaderLabels(headers);
    m_items->setRowCount(data.items.size());
    for (int row = 0; row < data.items.size(); ++row) {
        for (int column = 0; column < m_itemColumns.size(); ++column)
            m_items->setItem(row, column, Cell(data.items[row].value(m_itemColumns[column])));
    }
    m_itemsTitle->setVisible(!data.items.isEmpty());
    m_items->setVisible(!data.items.isEmpty());
}

// Builds one line per field with label and value, then, if there are items, an empty line, a line
// of column labels and one line per item. Each line goes through TableLine, so no value can break
// the grid.
QString InvoicePanel::tableText() const
{
    QString text;
    for (const Ofd::InvoiceField &field : shownFields())
        text += TableLine({ label(field.name), field.text });
    if (m_data.items.isEmpty())
        return text;
    QStringList headers;
    for (const QString &name : m_itemColumns)
        headers.append(label(name));
    text += QLatin1Char('\n') + TableLine(headers);
    for (const Ofd::InvoiceItem &item : m_data.items) {
        QStringList cells;
        for (const QString &name : m_itemColumns)
            cells.append(item.value(name));
        text += TableLine(cells);
    }
    return text;
}

void InvoicePanel::copyAllAsTable()
{
    QApplication::clipboard()->setText(tableText());
}

// Copies the selected rows of one table: just the value for a field, all columns for an item.
// Nothing selected and no current row leaves the clipboard as it was.
void InvoicePanel::copySelectedValues(QTableWidget *table)
{
    QList<int> rows;
    // Selecting a row yields an index per cell, so a field row appears twice here; each row is
    // kept once.
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    // With nothing selected, the row the keyboard is on is copied instead.
    if (rows.isEmpty() && table->currentRow() >= 0)
        rows.append(table->currentRow());
    // The selection comes in no dependable order; sorting gives the lines the order seen in the
    // table. Rows 4 and 1 are copied as 1, 4.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : qAsConst(rows)) {
        if (table == m_fields) {
            // showData puts an item into every row of m_fields, so it is used without the null
            // check made for the items table.
            lines.append(table->item(row, ValueColumn)->text());
            continue;
        }
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells.append(table->item(row, column) ? table->item(row, column)->text() : QString());
        lines.append(cells.join(QLatin1Char('\t')));
    }
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// Emits the page index and the box in millimetres stored for the row. Rows outside m_places, and
// fields whose stored page is -1, do nothing.
void InvoicePanel::fieldChosen(int row)
{
    if (row < 0 || row >= m_places.size() || m_places[row].first < 0)
        return;
    emit placeRequested(m_places[row].first, m_places[row].second);
}
