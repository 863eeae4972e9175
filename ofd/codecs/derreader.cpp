/*
 * Splits a DER buffer into elements, recording only positions, so the same buffer must be passed
 * along with an element in later calls. readElement decodes one identifier and length within a
 * limit; readChildren repeats it across a parent's content, with the parent's end as that limit,
 * so nested elements cannot reach outside their container. Going deeper is up to the caller, one
 * level per call.
 */
#include "derreader.h"

namespace Ofd {
namespace Der {

namespace {
// No legitimate signature comes near these; they stop hostile input early.
constexpr int MaxChildren = 100000;
// Four octets of seven bits make 28, which fits the 32-bit tag number.
constexpr int MaxTagNumberOctets = 4;
constexpr int MaxLengthOctets = 4;
} // namespace

bool readElement(const QByteArray &data, int offset, int limit, Element *element, QString *error)
{
    // The reported byte is the start of the element, not the place where decoding stopped.
    const auto fail = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1 at byte %2").arg(what).arg(offset);
        return false;
    };
    // Once limit is known to lie within the buffer, the later reads need to check only against
    // limit.
    if (limit > data.size() || offset < 0 || offset >= limit)
        return fail(QStringLiteral("the DER data ends before an element"));
    const auto *bytes = reinterpret_cast<const quint8 *>(data.constData());
    qint64 position = offset;
    Element result;
    result.offset = offset;
    result.identifier = bytes[position++];
    result.tagNumber = result.identifier & 0x1f;
    // Five set bits mean the tag number follows in groups of seven bits, with the top bit set on
    // all but the last: 0x81 0x01 is 129.
    if (result.tagNumber == 0x1f) {
        result.tagNumber = 0;
        for (int i = 0;; ++i) {
            if (position >= limit || i == MaxTagNumberOctets)
                return fail(QStringLiteral("a DER tag number is cut off or too long"));
            const quint8 octet = bytes[position++];
            result.tagNumber = (result.tagNumber << 7) | (octet & 0x7f);
            if (!(octet & 0x80))
                break;
        }
    }
    if (position >= limit)
        return fail(QStringLiteral("a DER length is cut off"));
    qint64 length = bytes[position++];
    // Must come before the long form below, which would take this as zero length octets and an
    // empty element.
    if (length == 0x80)
        return fail(QStringLiteral("an indefinite DER length"));
    if (length & 0x80) {
        const int count = length & 0x7f;
        if (count > MaxLengthOctets)
            return fail(QStringLiteral("a DER length of more than four octets"));
        if (position + count > limit)
            return fail(QStringLiteral("a DER length is cut off"));
        // The low seven bits counted the octets that hold the real length: 0x82 0x01 0x2C is 300.
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | bytes[position++];
    }
    // Passing this test also means that both values fit the int fields below.
    if (length > limit - position)
        return fail(QStringLiteral("a DER element of %1 bytes runs past the end of its container")
                        .arg(length));
    result.contentOffset = int(position);
    result.contentLength = int(length);
    *element = result;
    return true;
}

bool readChildren(const QByteArray &data, const Element &parent, QVector<Element> *children,
                  QString *error)
{
    children->clear();
    int offset = parent.contentOffset;
    // Each element takes at least two octets, so the offset always advances. Empty content gives
    // an empty list and succeeds.
    while (offset < parent.end()) {
        if (children->size() == MaxChildren) {
            if (error)
                *error = QStringLiteral("a DER element has too many children at byte %1")
                             .arg(parent.offset);
            return false;
        }
        Element child;
        // On failure the list keeps the children read so far.
        if (!readElement(data, offset, parent.end(), &child, error))
            return false;
        children->append(child);
        offset = child.end();
    }
    return true;
}

bool readInteger(const QByteArray &data, const Element &element, qint64 *value)
{
    if (element.identifier != Integer || element.contentLength < 1 || element.contentLength > 8)
        return false;
    const auto *bytes = reinterpret_cast<const quint8 *>(data.constData()) + element.contentOffset;
    // Starting from all ones extends the sign of a negative number: 0xFF 0x38 becomes -200.
    quint64 result = (bytes[0] & 0x80) ? ~quint64(0) : 0;
    for (int i = 0; i < element.contentLength; ++i)
        result = (result << 8) | bytes[i];
    *value = qint64(result);
    return true;
}

} // namespace Der
} // namespace Ofd
