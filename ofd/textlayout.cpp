#include "textlayout.h"

#include "geometry.h"
#include "xmlnode.h"

#include <algorithm>

namespace Ofd {

qreal naturalAdvance(uint code, qreal fontSize)
{
    return code < 0x80 ? fontSize / 2 : fontSize;
}

QVector<qreal> expandDeltas(const QString &deltas, int maxCount)
{
    // Read a token at a time: a list far longer than the text it spaces is never split whole.
    QVector<qreal> out;
    const QStringView text(deltas);
    int at = 0;
    const auto next = [&]() {
        while (at < text.size() && text.at(at) == QLatin1Char(' '))
            ++at;
        const int start = at;
        while (at < text.size() && text.at(at) != QLatin1Char(' '))
            ++at;
        return text.mid(start, at - start);
    };
    while (out.size() < maxCount) {
        const QStringView token = next();
        if (token.isEmpty())
            break;
        bool ok = false;
        if (token == QLatin1String("g")) {
            const int count = next().toInt();
            const qreal value = next().toDouble(&ok);
            if (!ok)
                break;
            for (int k = 0; k < count && out.size() < maxCount; ++k)
                out.append(value);
        } else {
            const qreal value = token.toDouble(&ok);
            if (!ok)
                break;
            out.append(value);
        }
    }
    return out;
}

namespace {

struct GlyphMap
{
    int codePosition = 0;
    int codeCount = 1;
    QVector<quint32> glyphs;
};

} // namespace

TextLayout layoutText(const XmlNode &textObject, qreal fontSize, int maxGlyphs)
{
    TextLayout layout;
    QVector<GlyphMap> maps;
    // The bound holds for the whole object: many CGTransforms may not add up beyond it.
    int glyphRoom = maxGlyphs;
    for (const XmlNode &c : textObject.children) {
        if (c.name != QLatin1String("CGTransform"))
            continue;
        GlyphMap map;
        map.codePosition = c.attribute(QLatin1String("CodePosition")).toInt();
        map.codeCount
            = qMax(1, c.attribute(QLatin1String("CodeCount"), QStringLiteral("1")).toInt());
        // One number past the room, to know that the bound was crossed.
        for (qreal g : parseNumbers(c.childText(QLatin1String("Glyphs")), glyphRoom + 1)) {
            if (map.glyphs.size() >= glyphRoom) {
                layout.truncated = true;
                break;
            }
            if (g >= 0 && g < 65536)
                map.glyphs.append(quint32(g));
        }
        // A map without glyphs still takes room: millions of them are no cheaper.
        glyphRoom -= qMax(1, map.glyphs.size());
        if (glyphRoom < 0) {
            layout.truncated = true;
            break;
        }
        maps.append(map);
    }
    // Looked up by position for every character: in order, so each lookup is a search.
    std::stable_sort(maps.begin(), maps.end(), [](const GlyphMap &a, const GlyphMap &b) {
        return a.codePosition < b.codePosition;
    });
    const auto mapFor = [&](int index) -> const GlyphMap * {
        auto after = std::upper_bound(
            maps.cbegin(), maps.cend(), index,
            [](int position, const GlyphMap &map) { return position < map.codePosition; });
        // The nearest map that starts at or before index; of several at one position, the
        // first the object lists.
        if (after == maps.cbegin())
            return nullptr;
        const int start = (after - 1)->codePosition;
        auto first
            = std::lower_bound(maps.cbegin(), after, start, [](const GlyphMap &map, int position) {
                  return map.codePosition < position;
              });
        return index < qint64(first->codePosition) + first->codeCount ? &*first : nullptr;
    };

    const int readDirection = textObject.attribute(QLatin1String("ReadDirection")).toInt();
    QPointF pen;
    int index = 0; // characters over all TextCodes, which CGTransform counts in
    for (const XmlNode &code : textObject.children) {
        if (code.name != QLatin1String("TextCode"))
            continue;
        // A TextCode without X or Y goes on from where the previous one ended.
        bool okX = false, okY = false;
        const qreal x = code.attribute(QLatin1String("X")).toDouble(&okX);
        const qreal y = code.attribute(QLatin1String("Y")).toDouble(&okY);
        if (okX)
            pen.setX(x);
        if (okY)
            pen.setY(y);
        // Only as many characters as there is room for are read out of the text.
        const int room = maxGlyphs - layout.chars.size();
        QVector<uint> codes;
        for (int at = 0; at < code.text.size(); ++at) {
            if (codes.size() == room) {
                layout.truncated = true;
                break;
            }
            const QChar c = code.text.at(at);
            if (c.isHighSurrogate() && at + 1 < code.text.size()
                && code.text.at(at + 1).isLowSurrogate()) {
                codes.append(QChar::surrogateToUcs4(c, code.text.at(at + 1)));
                ++at;
            } else {
                // A lone surrogate is no character; shown as the replacement mark.
                codes.append(c.isSurrogate() ? uint(QChar::ReplacementCharacter)
                                             : uint(c.unicode()));
            }
        }
        const int count = codes.size();
        const QVector<qreal> dx = expandDeltas(code.attribute(QLatin1String("DeltaX")), count);
        const QVector<qreal> dy = expandDeltas(code.attribute(QLatin1String("DeltaY")), count);
        for (int i = 0; i < count; ++i, ++index) {
            PlacedChar placed;
            placed.code = codes[i];
            placed.origin = pen;
            if (const GlyphMap *map = mapFor(index)) {
                const int offset = index - map->codePosition;
                if (map->codeCount == map->glyphs.size())
                    placed.glyphs.append(map->glyphs[offset]);
                else if (offset == 0)
                    placed.glyphs = map->glyphs;
            }
            qreal stepX = 0, stepY = 0;
            const bool haveDx = i < dx.size(), haveDy = i < dy.size();
            const qreal natural = naturalAdvance(placed.code, fontSize);
            if (haveDx)
                stepX = dx[i];
            if (haveDy)
                stepY = dy[i];
            if (!haveDx && !haveDy) {
                if (!dx.isEmpty())
                    stepX = dx.last();
                else if (!dy.isEmpty())
                    stepY = dy.last();
                else if (readDirection == 90)
                    stepY = natural;
                else if (readDirection == 180)
                    stepX = -natural;
                else if (readDirection == 270)
                    stepY = -natural;
                else
                    stepX = natural;
            }
            placed.advance = (stepX != 0 || stepY != 0) ? qMax(qAbs(stepX), qAbs(stepY)) : natural;
            if (i == count - 1)
                placed.advance = qMin(placed.advance, natural);
            if (stepY == 0 && stepX > 0)
                placed.xStep = stepX;
            placed.endsCode = i == count - 1;
            layout.chars.append(placed);
            pen += QPointF(stepX, stepY);
        }
    }
    return layout;
}

} // namespace Ofd
