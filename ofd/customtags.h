#pragma once

#include <QRectF>
#include <QString>
#include <QVector>

namespace Ofd {

class Document;

// One element of a document's custom tag files that names page content: the data it stands
// for is the text of the objects it references, or the value it holds itself.
struct CustomTag
{
    QString name; // the element's local name: "InvoiceNo"
    // Its enclosing elements below the tag file's root, a repeated one with its number from 1:
    // "Seller", "GoodsInfos/GoodsInfo[2]"; empty at the top.
    QString group;
    QString text; // the objects' text in reading order; lines of words joined by a space
    int pageIndex = -1; // of its first object found; -1 for a value held in the tag file
    QRectF boxMm; // the objects' characters, in mm from the page's top-left corner
    QVector<quint32> objectIds; // as referenced, found or not
    QString typeId; // of the tag file, as the tag list writes it
    QString file; // the tag file's entry in the package
};

// Every tag of the document's custom tag files, in their order; *error names the files that
// could not be read (the others are still read). Empty when the document lists none.
QVector<CustomTag> customTags(const Document &document, QString *error = nullptr);

} // namespace Ofd
