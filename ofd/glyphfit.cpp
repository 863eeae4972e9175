#include "glyphfit.h"

#include <QRawFont>
#include <QVector>
#include <QtEndian>
#include <mutex>

namespace Ofd {

namespace {

// Bounds-checked big-endian reads: a table cut short reads as zeros and ends the walk.
class TableReader
{
public:
    explicit TableReader(const QByteArray &table)
        : m_table(table)
    {
    }
    bool has(qint64 offset, qint64 size) const
    {
        return offset >= 0 && size >= 0 && offset + size <= m_table.size();
    }
    quint16 u16(qint64 offset) const
    {
        return has(offset, 2)
            ? qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(m_table.constData() + offset))
            : 0;
    }
    quint32 u32(qint64 offset) const { return (quint32(u16(offset)) << 16) | u16(offset + 2); }

private:
    const QByteArray &m_table;
};

// The glyphs a coverage table lists, in coverage order.
QVector<quint32> coverage(const TableReader &t, qint64 at)
{
    QVector<quint32> glyphs;
    const int format = t.u16(at);
    const int count = t.u16(at + 2);
    if (format == 1) {
        for (int i = 0; i < count && t.has(at + 4 + 2 * i, 2); ++i)
            glyphs.append(t.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        for (int i = 0; i < count && t.has(at + 4 + 6 * i, 6); ++i) {
            const quint32 first = t.u16(at + 4 + 6 * i), last = t.u16(at + 6 + 6 * i);
            // A glyph number has 16 bits, so no coverage lists more than 65536 glyphs.
            for (quint32 g = first; g <= last && glyphs.size() < 65536; ++g)
                glyphs.append(g);
        }
    }
    return glyphs;
}

void readSingleSubstitution(const TableReader &t, qint64 at, QHash<quint32, quint32> *out)
{
    const int format = t.u16(at);
    const QVector<quint32> glyphs = coverage(t, at + t.u16(at + 2));
    if (format == 1) {
        const quint16 delta = t.u16(at + 4);
        for (quint32 g : glyphs)
            out->insert(g, quint16(g + delta));
    } else if (format == 2) {
        const int count = t.u16(at + 4);
        for (int i = 0; i < glyphs.size() && i < count && t.has(at + 6 + 2 * i, 2); ++i)
            out->insert(glyphs[i], t.u16(at + 6 + 2 * i));
    }
}

} // namespace

QHash<quint32, quint32> singleSubstitutions(const QByteArray &gsub, const char (&feature)[5])
{
    QHash<quint32, quint32> result;
    const TableReader t(gsub);
    if (!t.has(0, 10) || t.u16(0) != 1)
        return result;
    const qint64 features = t.u16(6), lookups = t.u16(8);
    // Every script and language system lists the feature again, mostly with the same lookups.
    QVector<int> lookupIndexes;
    const int featureCount = t.u16(features);
    for (int i = 0; i < featureCount && t.has(features + 2 + 6 * i, 6); ++i) {
        const qint64 record = features + 2 + 6 * i;
        if (gsub.mid(int(record), 4) != QByteArray(feature, 4))
            continue;
        const qint64 at = features + t.u16(record + 4);
        const int count = t.u16(at + 2);
        for (int k = 0; k < count && t.has(at + 4 + 2 * k, 2); ++k) {
            const int index = t.u16(at + 4 + 2 * k);
            if (!lookupIndexes.contains(index))
                lookupIndexes.append(index);
        }
    }
    const int lookupCount = t.u16(lookups);
    for (int index : qAsConst(lookupIndexes)) {
        if (index >= lookupCount)
            continue;
        const qint64 lookup = lookups + t.u16(lookups + 2 + 2 * index);
        const int type = t.u16(lookup);
        const int subtables = t.u16(lookup + 4);
        for (int s = 0; s < subtables && t.has(lookup + 6 + 2 * s, 2); ++s) {
            qint64 at = lookup + t.u16(lookup + 6 + 2 * s);
            int subtableType = type;
            // Large fonts reach their subtables through extension records with 32-bit offsets.
            if (type == 7 && t.u16(at) == 1) {
                subtableType = t.u16(at + 2);
                at += t.u32(at + 4);
            }
            if (subtableType == 1)
                readSingleSubstitution(t, at, &result);
        }
    }
    return result;
}

QHash<quint32, quint32> halfWidthForms(const QRawFont &font)
{
    static std::mutex mutex;
    static QHash<QString, QHash<quint32, quint32>> forms;
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName() + QLatin1Char('/')
        + QString::number(int(font.weight()));
    std::lock_guard<std::mutex> locker(mutex);
    auto it = forms.constFind(key);
    if (it == forms.constEnd())
        it = forms.insert(key, singleSubstitutions(font.fontTable("GSUB"), "hwid"));
    return *it;
}

GlyphFit fitGlyph(qreal advance, qreal inkLeft, qreal inkRight, qreal cell, qreal room,
                  qreal fontSize)
{
    // Ink this far past its cell still leaves the neighbour's side bearing between them.
    const qreal tolerance = 0.03 * fontSize;
    // A glyph narrowed to fit fills this much of its cell, and never less than MinScale of
    // its width: a cell tighter than that is the document's choice to overlap.
    const qreal InkShare = 0.92;
    const qreal MinScale = 0.5;
    GlyphFit fit;
    if (advance > cell) {
        if (inkLeft >= -tolerance && inkRight <= cell + tolerance)
            return fit;
        const qreal ink = inkRight - inkLeft;
        if (ink > 0) {
            const qreal scale = InkShare * cell / ink;
            // Narrowing by a few percent shows less than the little ink it keeps out.
            fit.xScale = scale > 0.97 ? 1 : qMax(scale, MinScale);
        }
        fit.shift = cell / 2 - fit.xScale * (inkLeft + inkRight) / 2;
    } else if (advance < room) {
        // The advance box centred, as a monospaced face draws "i" or "-" in a wider cell; the
        // ink keeps its place in the box, so "(" still leans toward what it encloses.
        fit.shift = (room - advance) / 2;
    }
    return fit;
}

} // namespace Ofd
