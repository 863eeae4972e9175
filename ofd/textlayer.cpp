#include "textlayer.h"

#include "render.h"

#include "codecs/sfntwriter.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QtEndian>

#include <mutex>

namespace Ofd {

namespace {

constexpr int UnitsPerEm = 1000;
constexpr quint32 FirstCharacter = 0x20;
// Glyph 0 is .notdef; character c from FirstCharacter on is glyph c - FirstCharacter + 1.
constexpr int GlyphCount = 0xffff - FirstCharacter + 2;

void put16(QByteArray *out, quint32 value)
{
    char bytes[2];
    qToBigEndian(quint16(value), bytes);
    out->append(bytes, 2);
}

void put32(QByteArray *out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out->append(bytes, 4);
}

QByteArray headTable()
{
    QByteArray t;
    put32(&t, 0x00010000); // version
    put32(&t, 0x00010000); // font revision
    put32(&t, 0); // checksum adjustment, left at zero: no reader here checks it
    put32(&t, 0x5f0f3cf5);
    put16(&t, 0); // flags
    put16(&t, UnitsPerEm);
    put32(&t, 0);
    put32(&t, 0); // created
    put32(&t, 0);
    put32(&t, 0); // modified
    put16(&t, 0);
    put16(&t, quint16(-200)); // xMin, yMin
    put16(&t, UnitsPerEm);
    put16(&t, 800); // xMax, yMax
    put16(&t, 0); // mac style
    put16(&t, 8); // smallest readable size
    put16(&t, 2); // direction hint
    put16(&t, 0); // short loca offsets
    put16(&t, 0); // glyph data format
    return t;
}

QByteArray hheaTable()
{
    QByteArray t;
    put32(&t, 0x00010000);
    put16(&t, 800); // ascender
    put16(&t, quint16(-200)); // descender
    put16(&t, 0); // line gap
    put16(&t, UnitsPerEm); // advance width max
    put16(&t, 0);
    put16(&t, 0);
    put16(&t, UnitsPerEm); // min left, min right side bearing, x max extent
    put16(&t, 1);
    put16(&t, 0);
    put16(&t, 0); // caret slope rise, run, offset
    for (int i = 0; i < 4; ++i)
        put16(&t, 0);
    put16(&t, 0); // metric data format
    put16(&t, 1); // one long metric: every glyph is an em wide
    return t;
}

QByteArray maxpTable()
{
    QByteArray t;
    put32(&t, 0x00010000);
    put16(&t, GlyphCount);
    for (int i = 0; i < 13; ++i)
        put16(&t, i == 4 ? 1 : 0); // maxZones 1, the rest zero
    return t;
}

// Format 4: the BMP but the surrogates, each character to its own glyph by a delta.
QByteArray cmapTable()
{
    struct Segment
    {
        quint32 start, end;
        qint32 delta;
    };
    const qint32 delta = 1 - qint32(FirstCharacter);
    const Segment segments[]
        = { { FirstCharacter, 0xd7ff, delta }, { 0xe000, 0xfffe, delta }, { 0xffff, 0xffff, 1 } };
    const int count = 3;
    QByteArray sub;
    put16(&sub, 4);
    put16(&sub, 0); // length, set below
    put16(&sub, 0); // language
    put16(&sub, count * 2);
    put16(&sub, 4); // search range: 2 * 2^floor(log2(3))
    put16(&sub, 1);
    put16(&sub, count * 2 - 4);
    for (const Segment &s : segments)
        put16(&sub, s.end);
    put16(&sub, 0);
    for (const Segment &s : segments)
        put16(&sub, s.start);
    for (const Segment &s : segments)
        put16(&sub, quint16(s.delta));
    for (int i = 0; i < count; ++i)
        put16(&sub, 0);
    qToBigEndian(quint16(sub.size()), sub.data() + 2);

    QByteArray t;
    put16(&t, 0);
    put16(&t, 2);
    put16(&t, 0);
    put16(&t, 3);
    put32(&t, 20); // Unicode BMP
    put16(&t, 3);
    put16(&t, 1);
    put32(&t, 20); // Windows Unicode BMP, the same subtable
    return t + sub;
}

QByteArray nameTable(const QString &family)
{
    const QString names[] = { family, QStringLiteral("Regular"), family, family };
    const int ids[] = { 1, 2, 4, 6 };
    QByteArray strings;
    QByteArray records;
    for (int i = 0; i < 4; ++i) {
        QByteArray utf16;
        for (QChar c : names[i])
            put16(&utf16, c.unicode());
        put16(&records, 3);
        put16(&records, 1);
        put16(&records, 0x409);
        put16(&records, ids[i]);
        put16(&records, utf16.size());
        put16(&records, strings.size());
        strings += utf16;
    }
    QByteArray t;
    put16(&t, 0);
    put16(&t, 4);
    put16(&t, 6 + records.size());
    return t + records + strings;
}

QByteArray os2Table()
{
    QByteArray t;
    put16(&t, 3); // version
    put16(&t, UnitsPerEm / 2); // average width
    put16(&t, 400);
    put16(&t, 5); // weight, width class
    put16(&t, 0); // embedding: installable, so PDF writers embed it
    for (int i = 0; i < 10; ++i)
        put16(&t, 0); // sub- and superscript, strikeout
    put16(&t, 0); // family class
    t.append(10, '\0'); // panose
    for (int i = 0; i < 4; ++i)
        put32(&t, 0xffffffff); // every Unicode range
    t.append("OFDT", 4);
    put16(&t, 0x40); // regular
    put16(&t, FirstCharacter);
    put16(&t, 0xffff);
    put16(&t, 800);
    put16(&t, quint16(-200));
    put16(&t, 0); // typographic ascender, descender, line gap
    put16(&t, 800);
    put16(&t, 200); // Windows ascent, descent
    put32(&t, 0x003e0001);
    put32(&t, 0); // code page ranges: Latin 1, Chinese and others
    put16(&t, 500);
    put16(&t, 700); // x height, cap height
    put16(&t, 0);
    put16(&t, 0x20);
    put16(&t, 0); // default char, break char, max context
    return t;
}

QByteArray postTable()
{
    QByteArray t;
    put32(&t, 0x00030000); // no glyph names
    put32(&t, 0);
    put16(&t, quint16(-100));
    put16(&t, 50);
    for (int i = 0; i < 5; ++i)
        put32(&t, 0);
    return t;
}

QByteArray hmtxTable()
{
    QByteArray t;
    put16(&t, UnitsPerEm);
    put16(&t, 0);
    // The other glyphs take the last advance and need only their side bearings.
    for (int i = 1; i < GlyphCount; ++i)
        put16(&t, 0);
    return t;
}

QByteArray sfnt(const QString &family)
{
    struct Table
    {
        const char *tag;
        QByteArray data;
    };
    // Every glyph is empty: all loca offsets are zero and glyf holds nothing but padding.
    QByteArray loca;
    for (int i = 0; i <= GlyphCount; ++i)
        put16(&loca, 0);
    const Table tables[]
        = { { "OS/2", os2Table() },  { "cmap", cmapTable() }, { "glyf", QByteArray(4, '\0') },
            { "head", headTable() }, { "hhea", hheaTable() }, { "hmtx", hmtxTable() },
            { "loca", loca },        { "maxp", maxpTable() }, { "name", nameTable(family) },
            { "post", postTable() } };
    const int count = int(sizeof tables / sizeof tables[0]);
    QByteArray out;
    put32(&out, 0x00010000);
    put16(&out, count);
    put16(&out, 128);
    put16(&out, 3);
    put16(&out, count * 16 - 128);
    int offset = 12 + count * 16;
    QByteArray body;
    for (const Table &table : tables) {
        out.append(table.tag, 4);
        put32(&out, sfntChecksum(table.data));
        put32(&out, offset + body.size());
        put32(&out, table.data.size());
        body += table.data;
        body.append((4 - table.data.size() % 4) % 4, '\0');
    }
    return out + body;
}

// The layer's font, made and registered once per process.
QRawFont layerFont()
{
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] {
        const QString name = QStringLiteral("OFD Text Layer");
        const int id = QFontDatabase::addApplicationFontFromData(sfnt(name));
        if (id >= 0)
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    });
    if (family.isEmpty())
        return {};
    QFont font(family);
    font.setPixelSize(100);
    font.setStyleStrategy(QFont::NoFontMerging);
    return QRawFont::fromFont(font);
}

} // namespace

void paintTextLayer(QPainter *painter, const Document &document, int pageIndex, qreal scale,
                    const CancelFlag *cancel)
{
    const QVector<TextRun> runs = pageText(document, pageIndex, cancel);
    if (cancelled(cancel))
        return;
    if (runs.isEmpty())
        return;
    QRawFont font = layerFont();
    if (!font.isValid())
        return;
    painter->save();
    painter->setPen(Qt::black);
    for (const TextRun &run : runs) {
        const QVector<uint> codes = run.text.toUcs4();
        if (codes.size() != run.charBoxesMm.size() || codes.isEmpty())
            continue;
        // Characters of one run share a size; each stands where the page shows it.
        const qreal height = run.charBoxesMm.first().height();
        if (!(height > 0))
            continue;
        const qreal pixelSize = height * scale;
        font.setPixelSize(pixelSize);
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
        for (int i = 0; i < codes.size(); ++i) {
            const uint code = codes[i];
            if (code < FirstCharacter || code > 0xffff || (code >= 0xd800 && code < 0xe000))
                continue;
            const QRectF box = run.charBoxesMm[i];
            glyphs.append(code - FirstCharacter + 1);
            positions.append(QPointF(box.left(), box.top() + box.height() * 0.88) * scale);
        }
        if (glyphs.isEmpty())
            continue;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(font);
        glyphRun.setGlyphIndexes(glyphs);
        glyphRun.setPositions(positions);
        painter->drawGlyphRun(QPointF(), glyphRun);
    }
    painter->restore();
}

} // namespace Ofd
