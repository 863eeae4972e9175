#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Ofd {
namespace Der {

enum Identifier : quint8 {
    Integer = 0x02,
    OctetString = 0x04,
    Utf8String = 0x0c,
    PrintableString = 0x13,
    Ia5String = 0x16,
    Sequence = 0x30,
};

// One element of a DER buffer: where its content lies, never a copy of it.
struct Element
{
    quint8 identifier = 0; // first identifier octet: class, constructed bit and short tag number
    quint32 tagNumber = 0;
    int offset = 0; // of the identifier octet
    int contentOffset = 0;
    int contentLength = 0;

    bool isConstructed() const { return identifier & 0x20; }
    int end() const { return contentOffset + contentLength; }
    QByteArray content(const QByteArray &data) const
    {
        return data.mid(contentOffset, contentLength);
    }
};

// Reads the element that starts at `offset` and must end at or before `limit`. Only definite
// lengths are accepted, as DER requires.
bool readElement(const QByteArray &data, int offset, int limit, Element *element, QString *error);

// Reads the elements of a constructed element's content, which must fill it exactly.
bool readChildren(const QByteArray &data, const Element &parent, QVector<Element> *children,
                  QString *error);

// Reads the content of an INTEGER that fits in 64 bits.
bool readInteger(const QByteArray &data, const Element &element, qint64 *value);

} // namespace Der
} // namespace Ofd
