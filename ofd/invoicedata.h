#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ofd {

class Document;

struct InvoiceField
{
    QString name; // one of invoiceFieldNames()
    QString text; // as written, trimmed; empty when the invoice does not give it
    bool isAmount = false;
    bool hasNumber = false; // an amount whose text reads as a number
    double number = 0; // "¥4,197.17" gives 4197.17
};

// One line of goods or services, by the names the invoice uses ("Item", "Amount", ...), in
// its order, empty values left out.
struct InvoiceItem
{
    QVector<QPair<QString, QString>> values;
    QString value(const QString &name) const;
};

// A field the attached record and the page both give, differently.
struct InvoiceConflict
{
    QString field;
    QString recordValue;
    QString pageValue;
};

struct InvoiceData
{
    enum class Source {
        None, // neither an attached record nor tagged page objects
        Attachment, // the structured record the invoice attaches
        CustomTags, // the text of the page objects the custom tags name
    };
    Source source = Source::None;
    QString sourcePath; // the attachment's or tag list's entry in the package
    QVector<InvoiceField> fields; // every one of invoiceFieldNames(), in that order
    QVector<InvoiceItem> items;
    QVector<InvoiceConflict> conflicts;
    QString error; // what could not be read; whatever else could be is there

    const InvoiceField &field(const QString &name) const;
    QString text(const QString &name) const { return field(name).text; }
};

// The fields an invoice record has: the 11 every invoice gives, then those most do.
const QStringList &invoiceFieldNames();
bool isAmountField(const QString &name);

// text as a spreadsheet cell that shows it rather than runs it: text that starts the way a
// formula does ("=", "+", "-", "@", a tab or a carriage return), and is not a plain number such
// as "-12.00", gets a leading apostrophe.
QString spreadsheetCell(const QString &text);

// "attachment", "tags" or "none".
QString sourceName(InvoiceData::Source source);

// The document's invoice data: from its attached invoice record where it has one, else from
// its custom tags; compared with the tagged page objects where it has both. Reads the parts on
// demand within the document's Limits; safe from any thread.
InvoiceData invoiceData(const Document &document);

} // namespace Ofd
