#include "invoicedata.h"

#include "attachments.h"
#include "customtags.h"
#include "document.h"
#include "documentdata.h"
#include "xmlnode.h"

#include <cmath>
#include <functional>

namespace Ofd {

// Where each field comes from. The attached record (eInvoice, in the e-invoice namespace of
// 2019) and the tag files name fields alike, by local name, parties nested or not:
//
//   field                     record element                 tag element
//   InvoiceCode               InvoiceCode                    InvoiceCode
//   InvoiceNo                 InvoiceNo                      InvoiceNo
//   IssueDate                 IssueDate ("2020年07月23日")   IssueDate
//   BuyerName, BuyerTaxID     Buyer/BuyerName, BuyerTaxID    Buyer/... or at the top
//   SellerName, SellerTaxID   Seller/SellerName, SellerTaxID Seller/... or at the top
//   TaxExclusiveTotalAmount   TaxExclusiveTotalAmount        the same, "¥" and number apart
//   TaxTotalAmount            TaxTotalAmount                 the same
//   TaxInclusiveTotalAmount   TaxInclusiveTotalAmount        the same
//   Note, InvoiceCheckCode, MachineNo, InvoiceClerk, Payee, Checker: the same names
//   items                     GoodsInfos/GoodsInfo/*         GoodsInfos/GoodsInfo/*, or the
//                                                            item elements at the top (one line)
const QStringList &invoiceFieldNames()
{
    static const QStringList names {
        QStringLiteral("InvoiceCode"),    QStringLiteral("InvoiceNo"),
        QStringLiteral("IssueDate"),      QStringLiteral("BuyerName"),
        QStringLiteral("BuyerTaxID"),     QStringLiteral("SellerName"),
        QStringLiteral("SellerTaxID"),    QStringLiteral("TaxExclusiveTotalAmount"),
        QStringLiteral("TaxTotalAmount"), QStringLiteral("TaxInclusiveTotalAmount"),
        QStringLiteral("Note"),           QStringLiteral("InvoiceCheckCode"),
        QStringLiteral("MachineNo"),      QStringLiteral("InvoiceClerk"),
        QStringLiteral("Payee"),          QStringLiteral("Checker"),
    };
    return names;
}

bool isAmountField(const QString &name)
{
    return name.endsWith(QLatin1String("TotalAmount"));
}

QString spreadsheetCell(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.at(0);
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-')
        && first != QLatin1Char('@') && first != QLatin1Char('\t') && first != QLatin1Char('\r'))
        return text;
    bool number = false;
    text.toDouble(&number);
    return number ? text : QLatin1Char('\'') + text;
}

QString sourceName(InvoiceData::Source source)
{
    switch (source) {
    case InvoiceData::Source::Attachment:
        return QStringLiteral("attachment");
    case InvoiceData::Source::CustomTags:
        return QStringLiteral("tags");
    case InvoiceData::Source::None:
        break;
    }
    return QStringLiteral("none");
}

QString InvoiceItem::value(const QString &name) const
{
    for (const auto &v : values) {
        if (v.first == name)
            return v.second;
    }
    return QString();
}

const InvoiceField &InvoiceData::field(const QString &name) const
{
    for (const InvoiceField &f : fields) {
        if (f.name == name)
            return f;
    }
    static const InvoiceField none;
    return none;
}

namespace {

// The names of an item line's elements that some tag files put at the top, outside any
// GoodsInfo, when the invoice has one line.
bool isItemName(const QString &name)
{
    static const QStringList names { QStringLiteral("Item"),
                                     QStringLiteral("Specification"),
                                     QStringLiteral("MeasurementDimension"),
                                     QStringLiteral("Quantity"),
                                     QStringLiteral("Price"),
                                     QStringLiteral("Amount"),
                                     QStringLiteral("TaxScheme"),
                                     QStringLiteral("TaxAmount") };
    return names.contains(name);
}

// "¥4,197.17", "￥ 526.00", "-12.5": the number, with currency signs, group separators and
// spaces ignored; false for anything else.
bool parseAmount(const QString &written, double *number)
{
    QString digits;
    for (const QChar c : written) {
        if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-'))
            digits += c;
        else if (!(c.isSpace() || c == QChar(0x00a5) || c == QChar(0xffe5) || c == QLatin1Char(',')
                   || c == QChar(0xff0c)))
            return false;
    }
    bool ok = false;
    *number = digits.toDouble(&ok);
    return ok && std::isfinite(*number);
}

InvoiceField makeField(const QString &name, const QString &text)
{
    InvoiceField f;
    f.name = name;
    f.text = text.trimmed();
    f.isAmount = isAmountField(name);
    if (f.isAmount)
        f.hasNumber = parseAmount(f.text, &f.number);
    return f;
}

bool sameValue(const InvoiceField &record, const InvoiceField &page)
{
    if (record.hasNumber && page.hasNumber)
        return std::fabs(record.number - page.number) < 0.005;
    auto squeezed = [](const QString &s) {
        QString out;
        for (const QChar c : s) {
            if (!c.isSpace())
                out += c;
        }
        return out;
    };
    return squeezed(record.text) == squeezed(page.text);
}

// The first element of this name outside the item lines, depth first.
const XmlNode *findField(const XmlNode &node, const QString &name, int depth = 0)
{
    if (depth > 16)
        return nullptr;
    for (const XmlNode &c : node.children) {
        if (c.name == name)
            return &c;
    }
    for (const XmlNode &c : node.children) {
        if (c.name == QLatin1String("GoodsInfos"))
            continue;
        if (const XmlNode *found = findField(c, name, depth + 1))
            return found;
    }
    return nullptr;
}

void readItems(const XmlNode &node, QVector<InvoiceItem> *items, int depth = 0)
{
    if (depth > 16)
        return;
    for (const XmlNode &c : node.children) {
        if (c.name == QLatin1String("GoodsInfo")) {
            InvoiceItem item;
            for (const XmlNode &v : c.children) {
                if (v.children.empty() && !v.text.trimmed().isEmpty())
                    item.values.append({ v.name, v.text.trimmed() });
            }
            items->append(item);
        } else {
            readItems(c, items, depth + 1);
        }
    }
}

bool isInvoiceRecord(const XmlNode &root)
{
    return root.name == QLatin1String("eInvoice") || findField(root, QStringLiteral("InvoiceNo"));
}

// The first attachment in XML that holds an invoice record, parsed; null when none does.
XmlTree invoiceRecord(const Document &document, QString *path, QStringList *problems)
{
    QString why;
    const QVector<Attachment> list = attachments(document, &why);
    if (!why.isEmpty())
        problems->append(why);
    for (const Attachment &a : list) {
        const bool xml = a.format.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
            || a.path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
        if (!xml)
            continue;
        QByteArray bytes;
        if (!readAttachment(document, a, &bytes, &why)) {
            problems->append(why);
            continue;
        }
        XmlTree tree = parseXml(bytes, document.data().limits, &why);
        if (!tree) {
            problems->append(QStringLiteral("%1: %2").arg(a.path, why));
            continue;
        }
        if (isInvoiceRecord(*tree)) {
            *path = a.path;
            return tree;
        }
    }
    return nullptr;
}

struct TaggedInvoice
{
    QHash<QString, QString> fields;
    QVector<InvoiceItem> items;
    QString file; // the first tag file that names a field
    bool any = false;
};

TaggedInvoice taggedInvoice(const QVector<CustomTag> &tags)
{
    TaggedInvoice tagged;
    QStringList groups; // of item lines, in order
    QHash<QString, InvoiceItem> items;
    for (const CustomTag &t : tags) {
        const bool inItem = t.group.contains(QLatin1String("GoodsInfo"));
        if (inItem || isItemName(t.name)) {
            const QString key = inItem ? t.group : QString();
            if (!items.contains(key))
                groups.append(key);
            if (!t.text.isEmpty())
                items[key].values.append({ t.name, t.text });
            continue;
        }
        if (!invoiceFieldNames().contains(t.name))
            continue;
        if (!tagged.any)
            tagged.file = t.file;
        tagged.any = true;
        // A field tagged twice (a clerk on two objects) reads as its first non-empty text.
        if (tagged.fields.value(t.name).isEmpty())
            tagged.fields.insert(t.name, t.text);
    }
    for (const QString &g : groups)
        tagged.items.append(items.value(g));
    return tagged;
}

} // namespace

InvoiceData invoiceData(const Document &document)
{
    InvoiceData data;
    QStringList problems;
    XmlTree record = invoiceRecord(document, &data.sourcePath, &problems);
    QString why;
    const TaggedInvoice tagged = taggedInvoice(customTags(document, &why));
    if (!why.isEmpty())
        problems.append(why);
    for (const QString &name : invoiceFieldNames()) {
        const InvoiceField page = makeField(name, tagged.fields.value(name));
        if (!record) {
            data.fields.append(page);
            continue;
        }
        const XmlNode *node = findField(*record, name);
        const InvoiceField written = makeField(name, node ? node->text : QString());
        data.fields.append(written);
        if (!written.text.isEmpty() && !page.text.isEmpty() && !sameValue(written, page))
            data.conflicts.append({ name, written.text, page.text });
    }
    if (record) {
        data.source = InvoiceData::Source::Attachment;
        readItems(*record, &data.items);
    } else if (tagged.any) {
        data.source = InvoiceData::Source::CustomTags;
        data.sourcePath = tagged.file;
        data.items = tagged.items;
    }
    data.error = problems.join(QStringLiteral("; "));
    return data;
}

} // namespace Ofd
