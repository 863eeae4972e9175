#include "sfntwriter.h"

#include "cffreader.h"

#include <QMap>
#include <QtEndian>

#include <algorithm>

namespace Ofd {

namespace {

class TableWriter
{
public:
    TableWriter &u8(int value)
    {
        m_bytes.append(char(value));
        return *this;
    }
    TableWriter &u16(int value)
    {
        char bytes[2];
        qToBigEndian(quint16(value), bytes);
        m_bytes.append(bytes, 2);
        return *this;
    }
    TableWriter &u32(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        m_bytes.append(bytes, 4);
        return *this;
    }
    TableWriter &zeros(int count)
    {
        m_bytes.append(count, '\0');
        return *this;
    }
    TableWriter &bytes(const QByteArray &data)
    {
        m_bytes.append(data);
        return *this;
    }
    QByteArray data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

quint32 tag(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16
        | quint32(quint8(name[2])) << 8 | quint8(name[3]);
}

int maxAdvance(const CffFontInfo &font)
{
    int result = 0;
    for (const quint16 width : font.advanceWidths)
        result = qMax<int>(result, width);
    return result;
}

QByteArray headTable(const CffFontInfo &font)
{
    return TableWriter()
        .u32(0x00010000) // version
        .u32(0x00010000) // font revision
        .u32(0) // checksum adjustment, set once the whole font is laid out
        .u32(0x5f0f3cf5)
        .u16(0x0003) // baseline and left side bearing at 0
        .u16(font.unitsPerEm)
        .zeros(16) // created and modified
        .u16(font.xMin)
        .u16(font.yMin)
        .u16(font.xMax)
        .u16(font.yMax)
        .u16(0) // mac style
        .u16(8) // lowest readable size
        .u16(2) // direction hint
        .u16(0) // index to location format (unused without glyf)
        .u16(0)
        .data();
}

int ascender(const CffFontInfo &font)
{
    return font.yMax > 0 ? font.yMax : font.unitsPerEm * 88 / 100;
}

int descender(const CffFontInfo &font)
{
    return font.yMin < 0 ? font.yMin : -font.unitsPerEm * 12 / 100;
}

QByteArray hheaTable(const CffFontInfo &font)
{
    return TableWriter()
        .u32(0x00010000)
        .u16(ascender(font))
        .u16(descender(font))
        .u16(0) // line gap
        .u16(maxAdvance(font))
        .u16(font.xMin) // min left side bearing
        .u16(qMin(0, maxAdvance(font) - font.xMax)) // min right side bearing
        .u16(font.xMax) // max extent
        .u16(1) // caret slope rise
        .u16(0) // caret slope run
        .u16(0) // caret offset
        .zeros(8)
        .u16(0) // metric data format
        .u16(font.glyphCount())
        .data();
}

QByteArray maxpTable(const CffFontInfo &font)
{
    return TableWriter().u32(0x00005000).u16(font.glyphCount()).data();
}

QByteArray hmtxTable(const CffFontInfo &font)
{
    TableWriter table;
    for (const quint16 width : font.advanceWidths)
        table.u16(width).u16(0);
    return table.data();
}

// One Windows Unicode subtable in format 4 with only the closing segment: no character maps
// to a glyph, which keeps the engine from guessing an encoding the font does not have.
QByteArray cmapTable()
{
    return TableWriter()
        .u16(0) // version
        .u16(1) // subtables
        .u16(3)
        .u16(1)
        .u32(12) // offset of the subtable
        .u16(4) // format
        .u16(24) // length
        .u16(0) // language
        .u16(2) // segment count * 2
        .u16(2) // search range
        .u16(0) // entry selector
        .u16(0) // range shift
        .u16(0xffff) // end code
        .u16(0) // reserved pad
        .u16(0xffff) // start code
        .u16(1) // delta
        .u16(0) // range offset
        .data();
}

QByteArray nameTable(const CffFontInfo &font)
{
    const QString postScriptName = font.name.isEmpty() ? QStringLiteral("Embedded") : font.name;
    // A subset's name starts with a tag of six capitals and a plus sign; the family is the rest.
    QString family = postScriptName;
    if (family.size() > 7 && family.at(6) == QLatin1Char('+')
        && std::all_of(family.cbegin(), family.cbegin() + 6,
                       [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }))
        family.remove(0, 7);
    const QList<QPair<int, QString>> records {
        { 1, family },         { 2, QStringLiteral("Regular") },
        { 3, postScriptName }, { 4, family },
        { 6, postScriptName },
    };
    TableWriter table;
    table.u16(0).u16(records.size()).u16(6 + 12 * records.size());
    QByteArray strings;
    for (const auto &record : records) {
        QByteArray utf16;
        for (const QChar c : record.second) {
            utf16.append(char(c.unicode() >> 8));
            utf16.append(char(c.unicode() & 0xff));
        }
        table.u16(3).u16(1).u16(0x409).u16(record.first).u16(utf16.size()).u16(strings.size());
        strings.append(utf16);
    }
    return table.bytes(strings).data();
}

QByteArray os2Table(const CffFontInfo &font)
{
    const int em = font.unitsPerEm;
    int average = 0;
    int counted = 0;
    for (const quint16 width : font.advanceWidths) {
        if (width) {
            average += width;
            ++counted;
        }
    }
    return TableWriter()
        .u16(4) // version
        .u16(counted ? average / counted : em / 2)
        .u16(400) // weight
        .u16(5) // width
        .u16(0) // embedding: installable
        .u16(em * 65 / 100) // subscript x size, y size, x offset, y offset
        .u16(em * 60 / 100)
        .u16(0)
        .u16(em * 7 / 100)
        .u16(em * 65 / 100) // superscript
        .u16(em * 60 / 100)
        .u16(0)
        .u16(em * 48 / 100)
        .u16(em * 5 / 100) // strikeout size and position
        .u16(em * 26 / 100)
        .u16(0) // family class
        .zeros(10) // PANOSE
        .zeros(16) // Unicode ranges
        .bytes("NONE") // vendor
        .u16(0x0040) // regular
        .u16(0) // first and last character
        .u16(0)
        .u16(ascender(font)) // typographic ascender, descender, line gap
        .u16(descender(font))
        .u16(0)
        .u16(ascender(font)) // Windows ascent and descent
        .u16(-descender(font))
        .zeros(8) // code page ranges
        .u16(em / 2) // x height
        .u16(em * 7 / 10) // cap height
        .u16(0) // default character
        .u16(32) // break character
        .u16(0) // max context
        .data();
}

QByteArray postTable()
{
    return TableWriter().u32(0x00030000).zeros(28).data();
}

} // namespace

quint32 sfntChecksum(const QByteArray &table)
{
    quint32 sum = 0;
    const int size = table.size();
    for (int i = 0; i < size; i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < size ? quint8(table.at(i + k)) : 0);
        sum += word;
    }
    return sum;
}

QByteArray wrapCffInOpenType(const QByteArray &cff, QString *error)
{
    CffFontInfo font;
    if (!readCffFont(cff, &font, error))
        return {};
    // Sorted by tag, as the table directory must be.
    const QMap<quint32, QByteArray> tables {
        { tag("CFF "), cff },
        { tag("OS/2"), os2Table(font) },
        { tag("cmap"), cmapTable() },
        { tag("head"), headTable(font) },
        { tag("hhea"), hheaTable(font) },
        { tag("hmtx"), hmtxTable(font) },
        { tag("maxp"), maxpTable(font) },
        { tag("name"), nameTable(font) },
        { tag("post"), postTable() },
    };
    const int count = tables.size();
    int power = 1;
    int log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    TableWriter directory;
    directory.bytes("OTTO").u16(count).u16(power * 16).u16(log2).u16(count * 16 - power * 16);
    QByteArray body;
    int offset = 12 + 16 * count;
    int headOffset = 0;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        if (it.key() == tag("head"))
            headOffset = offset;
        directory.u32(it.key()).u32(sfntChecksum(it.value())).u32(offset).u32(it.value().size());
        QByteArray padded = it.value();
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body.append(padded);
        offset += padded.size();
    }
    QByteArray result = directory.data() + body;
    qToBigEndian(quint32(0xb1b0afba - sfntChecksum(result)), result.data() + headOffset + 8);
    return result;
}

} // namespace Ofd
