/*
 * Reads the name, units per em, bounding box and per-glyph advance widths out of a bare CFF font,
 * without interpreting outlines. Control starts in readCffFont, which steps from the header over
 * two adjacent INDEXes to the top dictionary, then jumps to the charstrings and dictionaries by
 * the offsets stored there. Each charstring yields a width only in combination with the defaults
 * of its font dictionary, so those are gathered before the glyph loop. Ranges are checked against
 * the buffer when an INDEX is read, and the later steps index bytes directly on the strength of
 * that.
 */
#include "cffreader.h"

#include <QMap>
#include <cmath>

namespace Ofd {

namespace {

// The glyph count is a 16-bit field, so this is the largest value it can hold.
constexpr int MaxGlyphs = 65535;
// A glyph's font dictionary is kept in one byte, which can number 0 to 255.
constexpr int MaxFontDicts = 256;

// A big-endian reader over the font. read() does no bounds check of its own, so has() must have
// approved the bytes first. It keeps a reference to the buffer, which must outlive it.
class Cursor
{
public:
    Cursor(const QByteArray &data, qint64 offset)
        : m_data(data)
        , m_offset(offset)
    {
    }

    bool has(qint64 count) const
    {
        // A negative offset fails here, which is how the -1 that stands for a missing dictionary
        // entry gets rejected.
        return m_offset >= 0 && count >= 0 && m_offset + count <= m_data.size();
    }
    quint32 read(int size)
    {
        // The first byte ends up highest: 0x01 0x2C gives 300. At most four bytes fit.
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | quint8(m_data.at(int(m_offset++)));
        return value;
    }
    qint64 offset() const { return m_offset; }
    void skip(qint64 count) { m_offset += count; }

private:
    const QByteArray &m_data;
    qint64 m_offset;
};

// An INDEX: a counted list of byte ranges.
struct Index
{
    QVector<QPair<int, int>> items; // offset and length of each item within the font
    // Offset just past the INDEX, where a directly following one starts.
    qint64 end = 0;
};

// Fills the index with absolute, bounds-checked ranges. An INDEX holding more than maxCount items
// is refused, while an empty one succeeds, so callers that need an item must test for that
// themselves.
bool readIndex(const QByteArray &data, qint64 offset, Index *index, int maxCount)
{
    Cursor cursor(data, offset);
    if (!cursor.has(2))
        return false;
    const int count = int(cursor.read(2));
    index->items.clear();
    // An empty INDEX is only its two count bytes, with no offset size or offsets after them.
    if (count == 0) {
        index->end = cursor.offset();
        return true;
    }
    if (count > maxCount || !cursor.has(1))
        return false;
    const int offSize = int(cursor.read(1));
    if (offSize < 1 || offSize > 4 || !cursor.has(qint64(count + 1) * offSize))
        return false;
    // Stored offsets count from the byte before the item data, hence the -1. With the INDEX at 4,
    // two items and one-byte offsets, the offsets lie at 7 to 9 and base is 9, so offset 1 means
    // byte 10.
    const qint64 base = cursor.offset() + qint64(count + 1) * offSize - 1;
    // There is one offset more than there are items; each item runs from its own offset to the
    // next. The first must be 1.
    quint32 previous = cursor.read(offSize);
    if (previous != 1)
        return false;
    index->items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const quint32 next = cursor.read(offSize);
        // Falling offsets would give a negative length, and the second test keeps the item inside
        // the buffer. Equal offsets are allowed and make an empty item.
        if (next < previous || base + next > data.size())
            return false;
        index->items.append({ int(base + previous), int(next - previous) });
        previous = next;
    }
    index->end = base + previous;
    return true;
}

// A DICT as operator -> operands; two-byte operators are stored as 1200 + second byte.
using Dict = QMap<int, QVector<double>>;

// Operands come before their operator, so they pile up until an operator takes them all. A
// repeated operator replaces the earlier entry.
bool readDict(const QByteArray &data, int offset, int length, Dict *dict)
{
    if (offset < 0 || length < 0 || qint64(offset) + length > data.size())
        return false;
    const auto *bytes = reinterpret_cast<const quint8 *>(data.constData());
    QVector<double> operands;
    int i = offset;
    const int end = offset + length;
    while (i < end) {
        const int b0 = bytes[i++];
        if (b0 <= 21) {
            int op = b0;
            if (b0 == 12) {
                if (i >= end)
                    return false;
                // The offset of 1200 keeps two-byte operators apart from the one-byte ones, which
                // end at 21.
                op = 1200 + bytes[i++];
            }
            dict->insert(op, operands);
            operands.clear();
        } else if (b0 == 28 || b0 == 29) {
            const int size = b0 == 28 ? 2 : 4;
            if (i + size > end)
                return false;
            quint32 value = 0;
            for (int k = 0; k < size; ++k)
                value = (value << 8) | bytes[i++];
            // The narrowing cast restores the sign: the two bytes 0xFF 0xFE become -2.
            operands.append(b0 == 28 ? double(qint16(value)) : double(qint32(value)));
        } else if (b0 == 30) {
            // A real number is packed as decimal text, two characters to a byte, until nibble 0xf.
            // The bytes 0xA0 0x01 0xFF spell ".001".
            QByteArray text;
            bool done = false;
            while (!done && i < end && text.size() < 64) {
                const int byte = bytes[i++];
                for (const int nibble : { byte >> 4, byte & 0xf }) {
                    // The end mark may be the high nibble, in which case the low one is padding.
                    if (done)
                        break;
                    if (nibble <= 9)
                        text.append(char('0' + nibble));
                    else if (nibble == 0xa)
                        text.append('.');
                    else if (nibble == 0xb)
                        text.append('E');
                    else if (nibble == 0xc)
                        text.append("E-");
                    else if (nibble == 0xe)
                        text.append('-');
                    else if (nibble == 0xf)
                        done = true;
                }
            }
            operands.append(text.toDouble());
        } else if (b0 >= 32 && b0 <= 246) {
            operands.append(b0 - 139);
        } else if (b0 >= 247 && b0 <= 254) {
            if (i >= end)
                return false;
            const int b1 = bytes[i++];
            // Two-byte integers continue where the one-byte range of -107 to 107 stops: 248, 10
            // gives 256 + 10 + 108 = 374, and 252, 10 gives -374.
            operands.append(b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108);
        } else {
            return false;
        }
        if (operands.size() > 48)
            return false;
    }
    return true;
}

// The fallback covers both an absent operator and one with too few operands.
double dictNumber(const Dict &dict, int op, int position, double fallback)
{
    const QVector<double> operands = dict.value(op);
    return position < operands.size() ? operands.at(position) : fallback;
}

struct WidthDefaults
{
    // defaultWidth is the whole width of a glyph that states none; nominalWidth is the base to
    // which a stated width is added.
    double defaultWidth = 0;
    double nominalWidth = 0;
};

bool readWidthDefaults(const QByteArray &data, const Dict &fontDict, WidthDefaults *defaults)
{
    // The Private entry holds the size first and the offset second, so the two are swapped in the
    // readDict call below.
    const QVector<double> privateEntry = fontDict.value(18);
    if (privateEntry.size() < 2)
        return true; // no Private DICT: both widths default to 0
    Dict privateDict;
    if (!readDict(data, int(privateEntry[1]), int(privateEntry[0]), &privateDict))
        return false;
    defaults->defaultWidth = dictNumber(privateDict, 20, 0, 0);
    defaults->nominalWidth = dictNumber(privateDict, 21, 0, 0);
    return true;
}

// A charstring carries its glyph's width as an extra first operand before the first
// stack-clearing operator. Subroutine calls before that operator are not followed; such a
// glyph gets the default width.
double charstringWidth(const QByteArray &data, const QPair<int, int> &range,
                       const WidthDefaults &defaults)
{
    // The range comes from readIndex and lies within the buffer, so checking against its end is
    // enough.
    const auto *bytes = reinterpret_cast<const quint8 *>(data.constData());
    int i = range.first;
    const int end = range.first + range.second;
    QVector<double> stack;
    while (i < end && stack.size() < 48) {
        const int b0 = bytes[i++];
        if (b0 == 28) {
            if (i + 2 > end)
                break;
            stack.append(qint16((bytes[i] << 8) | bytes[i + 1]));
            i += 2;
        } else if (b0 == 255) {
            if (i + 4 > end)
                break;
            // A 16.16 fixed-point number: 0x00018000 is 98304, and dividing by 65536 gives 1.5.
            const qint32 fixed = qint32(quint32(bytes[i]) << 24 | quint32(bytes[i + 1]) << 16
                                        | quint32(bytes[i + 2]) << 8 | bytes[i + 3]);
            stack.append(fixed / 65536.0);
            i += 4;
        } else if (b0 >= 32 && b0 <= 246) {
            stack.append(b0 - 139);
        } else if (b0 >= 247 && b0 <= 254) {
            if (i >= end)
                break;
            const int b1 = bytes[i++];
            stack.append(b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108);
        } else {
            // The first operator settles the matter, as only the operand count tells whether a
            // width is present. With a nominal width of 500, the operands -20 100 0 before rmoveto
            // are one too many, so the width is 480.
            bool hasWidth = false;
            switch (b0) {
            case 1: // hstem
            case 3: // vstem
            case 18: // hstemhm
            case 23: // vstemhm
            case 19: // hintmask
            case 20: // cntrmask
                // Stem hints take their operands in pairs, so an odd count means a width in front.
                hasWidth = stack.size() % 2 == 1;
                break;
            case 21: // rmoveto
                hasWidth = stack.size() > 2;
                break;
            case 22: // hmoveto
            case 4: // vmoveto
                hasWidth = stack.size() > 1;
                break;
            case 14: // endchar
                // endchar takes no operands, or four when it composes an accented character; a
                // width makes that one or five.
                hasWidth = stack.size() == 1 || stack.size() == 5;
                break;
            default:
                return defaults.defaultWidth;
            }
            return hasWidth ? defaults.nominalWidth + stack.first() : defaults.defaultWidth;
        }
    }
    return defaults.defaultWidth;
}

// The font dictionary of each glyph of a CID-keyed font.
bool readFdSelect(const QByteArray &data, qint64 offset, int glyphCount, int fontDictCount,
                  QVector<quint8> *select)
{
    Cursor cursor(data, offset);
    if (!cursor.has(1))
        return false;
    const int format = int(cursor.read(1));
    // Glyphs that no range covers stay with font dictionary 0.
    select->fill(0, glyphCount);
    if (format == 0) {
        if (!cursor.has(glyphCount))
            return false;
        for (int glyph = 0; glyph < glyphCount; ++glyph)
            (*select)[glyph] = quint8(cursor.read(1));
    } else if (format == 3) {
        if (!cursor.has(2))
            return false;
        const int ranges = int(cursor.read(2));
        // Each range takes three bytes, its dictionary and the first glyph of the next range; the
        // two extra bytes are the first range's start.
        if (!cursor.has(qint64(ranges) * 3 + 2))
            return false;
        int first = int(cursor.read(2));
        for (int r = 0; r < ranges; ++r) {
            const int fd = int(cursor.read(1));
            const int next = int(cursor.read(2));
            // Ranges go up; overlapping ones would let a small table cost billions of steps.
            if (next <= first)
                return false;
            // The range excludes next: first 0 and next 10 cover glyphs 0 to 9. Ranges may reach
            // beyond the last glyph, so the loop stops there.
            for (int glyph = first; glyph < next && glyph < glyphCount; ++glyph)
                (*select)[glyph] = quint8(fd);
            first = next;
        }
    } else {
        return false;
    }
    // readCffFont indexes its font dictionaries with these values unchecked, so one out of range
    // must fail here.
    for (const quint8 fd : qAsConst(*select)) {
        if (fd >= fontDictCount)
            return false;
    }
    return true;
}

} // namespace

bool readCffFont(const QByteArray &data, CffFontInfo *info, QString *error)
{
    const auto fail = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("the CFF font is damaged: %1").arg(what);
        return false;
    };
    if (data.size() < 4 || data.at(0) != 1)
        return fail(QStringLiteral("no CFF header"));
    const int headerSize = quint8(data.at(2));
    Index names, topDicts;
    // The header gives its own size, and the name INDEX starts right after it. The limit of 1
    // refuses a set of several fonts.
    if (!readIndex(data, headerSize, &names, 1) || names.items.isEmpty())
        return fail(QStringLiteral("no font name"));
    if (!readIndex(data, names.end, &topDicts, 1) || topDicts.items.isEmpty())
        return fail(QStringLiteral("no top dictionary"));
    Dict top;
    if (!readDict(data, topDicts.items[0].first, topDicts.items[0].second, &top))
        return fail(QStringLiteral("unreadable top dictionary"));
    const QVector<double> charStringsEntry = top.value(17);
    Index charStrings;
    // This offset counts from the start of the font, so the INDEXes between the top dictionary and
    // the charstrings need not be read.
    if (charStringsEntry.isEmpty()
        || !readIndex(data, qint64(charStringsEntry[0]), &charStrings, MaxGlyphs)
        || charStrings.items.isEmpty())
        return fail(QStringLiteral("no charstrings"));
    const int glyphCount = charStrings.items.size();

    // A font that is not CID-keyed uses this single entry, which every zero in select points to.
    QVector<WidthDefaults> fontDicts(1);
    QVector<quint8> select(glyphCount, 0);
    if (top.contains(1200 + 30)) { // ROS: CID-keyed, each glyph picks a font dictionary
        Index fdArray;
        if (!top.contains(1200 + 36) || !top.contains(1200 + 37)
            || !readIndex(data, qint64(dictNumber(top, 1200 + 36, 0, -1)), &fdArray, MaxFontDicts)
            || fdArray.items.isEmpty())
            return fail(QStringLiteral("no font dictionaries in a CID-keyed font"));
        fontDicts.resize(fdArray.items.size());
        for (int fd = 0; fd < fdArray.items.size(); ++fd) {
            Dict fontDict;
            if (!readDict(data, fdArray.items[fd].first, fdArray.items[fd].second, &fontDict)
                || !readWidthDefaults(data, fontDict, &fontDicts[fd]))
                return fail(QStringLiteral("unreadable font dictionary"));
        }
        if (!readFdSelect(data, qint64(dictNumber(top, 1200 + 37, 0, -1)), glyphCount,
                          fontDicts.size(), &select))
            return fail(QStringLiteral("unreadable font dictionary selection"));
    } else if (!readWidthDefaults(data, top, &fontDicts[0])) {
        return fail(QStringLiteral("unreadable private dictionary"));
    }

    // Built apart from *info, so that a failed read leaves the caller's value as it was.
    CffFontInfo result;
    result.name = QString::fromLatin1(data.mid(names.items[0].first, names.items[0].second));
    // The first font matrix entry is the size of one unit in ems, so its inverse is the units per
    // em: 0.00048828125 gives 2048. A scale outside the accepted range leaves the default of 1000.
    const double scale = dictNumber(top, 1200 + 7, 0, 0.001);
    if (scale > 0.00001 && scale < 1)
        result.unitsPerEm = qBound(16, int(std::lround(1 / scale)), 16384);
    // Missing entries read as 0. Values are held to the signed 16-bit range, and the cast drops
    // fractions, so -10.7 becomes -10.
    const auto boxValue
        = [&](int i) { return int(qBound(-32768.0, dictNumber(top, 5, i, 0), 32767.0)); };
    result.xMin = boxValue(0);
    result.yMin = boxValue(1);
    result.xMax = boxValue(2);
    result.yMax = boxValue(3);
    result.advanceWidths.reserve(glyphCount);
    for (int glyph = 0; glyph < glyphCount; ++glyph) {
        const double width
            = charstringWidth(data, charStrings.items[glyph], fontDicts[select[glyph]]);
        // Rounded before narrowing to 16 bits; a negative width becomes 0 instead of wrapping to a
        // huge one.
        result.advanceWidths.append(quint16(qBound(0.0, std::round(width), 65535.0)));
    }
    *info = result;
    return true;
}

} // namespace Ofd
