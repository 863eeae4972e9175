#include "renderer.h"

#include "textlayout.h"

#include <QGlyphRun>
#include <QPainterPath>

namespace Ofd {

// The weight a TextObject asks for: 100 to 900 (a little more is allowed), 400 when absent.
static int textWeight(const XmlNode &object)
{
    const int weight = object.attribute(QLatin1String("Weight")).toInt();
    return weight > 0 ? qMin(weight, 1000) : 400;
}

// Weights from this one on take the bold face of a substitute family.
static constexpr int BoldFrom = 600;

bool Renderer::hasOutline(quint32 fontId, const QRawFont &font, quint32 glyph)
{
    if (glyph == 0)
        return false;
    const quint64 key = (quint64(fontId) << 32) | glyph;
    auto it = m_outlines.constFind(key);
    if (it == m_outlines.constEnd()) {
        const QByteArray maxp = font.fontTable("maxp");
        const bool inRange = maxp.size() < 6 || glyph < maxp.mid(4, 2).toHex().toUInt(nullptr, 16);
        it = m_outlines.insert(key, inRange && !font.pathForGlyph(glyph).isEmpty());
    }
    return *it;
}

QVector<Renderer::PlacedGlyph> Renderer::placeGlyphs(const XmlNode &object, qreal size,
                                                     const TextLayout &layout,
                                                     QVector<QRawFont> *fontsOut)
{
    QVector<QRawFont> &fonts = *fontsOut;
    const quint32 fontId = refId(object.attribute(QLatin1String("Font")));
    const QRawFont embedded = m_fonts.embedded(fontId, m_scope);
    if (embedded.isValid())
        fonts.append(embedded);
    const int firstSubstitute = fonts.size();
    const bool bold = textWeight(object) >= BoldFrom;
    QVector<PlacedGlyph> placed;
    placed.reserve(layout.chars.size());
    for (const PlacedChar &c : layout.chars) {
        if (embedded.isValid()) {
            // Subset fonts keep cmap entries and glyph numbers whose outlines were dropped;
            // such a character falls back to a substitute like one the font lacks.
            QVector<quint32> glyphs = c.glyphs;
            if (glyphs.isEmpty())
                glyphs = embedded.glyphIndexesForString(QString::fromUcs4(&c.code, 1));
            bool drawable = !glyphs.isEmpty();
            for (quint32 g : glyphs)
                drawable = drawable && hasOutline(fontId, embedded, g);
            if (drawable) {
                // Several glyphs for one code (ligature clusters) follow each other.
                qreal x = 0;
                for (quint32 g : glyphs) {
                    placed.append({ 0, g, c.origin + QPointF(x, 0) });
                    x += embedded.advancesForGlyphIndexes(QVector<quint32> { g }).value(0).x()
                        * size / embedded.pixelSize();
                }
                continue;
            }
        }
        if (QChar::isSpace(c.code))
            continue;
        quint32 glyph = 0;
        const QRawFont substitute = m_fonts.substitute(fontId, m_scope, c.code, &glyph, bold);
        if (!substitute.isValid())
            continue;
        int slot = fonts.indexOf(substitute, firstSubstitute);
        if (slot < 0) {
            slot = fonts.size();
            fonts.append(substitute);
        }
        placed.append({ slot, glyph, c.origin });
    }

    return placed;
}

QPainterPath Renderer::textPath(const XmlNode &object)
{
    QPainterPath path;
    const qreal size = object.attribute(QLatin1String("Size")).toDouble();
    if (!(size > 0 && size < 1e4))
        return path;
    const TextLayout layout = layoutText(object, size, m_document.limits.maxGlyphs);
    if (!spendWork(layout.chars.size() * WorkPerOutlinedGlyph))
        return path;
    QVector<QRawFont> fonts;
    const qreal scale = size / FontCache::EmPixels;
    for (const PlacedGlyph &p : placeGlyphs(object, size, layout, &fonts)) {
        QRawFont font = fonts[p.font];
        font.setPixelSize(FontCache::EmPixels);
        const QTransform t = QTransform::fromScale(scale, scale)
            * QTransform::fromTranslate(p.origin.x(), p.origin.y());
        path.addPath(t.map(font.pathForGlyph(p.glyph)));
    }
    return path;
}

void Renderer::drawText(const XmlNode &object, const QTransform &transform, const DrawState &state)
{
    const qreal size = object.attribute(QLatin1String("Size")).toDouble();
    if (!(size > 0 && size < 1e4))
        return;
    const TextLayout layout = layoutText(object, size, m_document.limits.maxGlyphs);
    if (layout.truncated)
        fail(QStringLiteral("a text object of more than %1 characters or glyphs")
                 .arg(m_document.limits.maxGlyphs));
    if (layout.chars.isEmpty())
        return;

    // Each glyph is looked up, outlined and filled (a glyph can cover the page); one drawn
    // on its own (scaled, turned, stroked or emboldened) costs its outline again.
    const qreal glyphPixels = size * deviceScale(transform);
    const qreal glyphArea = qMin(glyphPixels * glyphPixels, areaWork(m_deviceBox));
    const qreal outlinedGlyph = WorkPerOutlinedGlyph + WorkPerOutlinedPixel * glyphArea;
    if (!spendWork(layout.chars.size()
                   * (glyphPixels > LargestCachedGlyph ? outlinedGlyph : WorkPerGlyph + glyphArea)))
        return;
    QVector<QRawFont> fonts;
    const QVector<PlacedGlyph> placed = placeGlyphs(object, size, layout, &fonts);

    const bool fill = object.attribute(QLatin1String("Fill")) != QLatin1String("false");
    const bool stroke = object.attribute(QLatin1String("Stroke")) == QLatin1String("true");
    const qreal hScale = object.hasAttribute(QLatin1String("HScale"))
        ? qBound<qreal>(0.01, object.attribute(QLatin1String("HScale")).toDouble(), 100)
        : 1;
    const int charDirection = object.attribute(QLatin1String("CharDirection")).toInt();
    const int weight = textWeight(object);
    // Font engines handle sizes of a pixel or less badly; glyphs are made at a fixed size
    // and the painter scales them to the document's.
    const qreal em = FontCache::EmPixels;
    const QTransform emTransform = QTransform::fromScale(size / em, size / em) * transform;
    const QColor fillColor = color(state.fillColor, Qt::black);

    for (int f = 0; f < fonts.size(); ++f) {
        const auto key = qMakePair(fonts[f], int(em));
        auto sized = m_sizedFonts.constFind(key);
        if (sized == m_sizedFonts.constEnd()) {
            QRawFont font = fonts[f];
            font.setPixelSize(em);
            sized = m_sizedFonts.insert(key, font);
        }
        const QRawFont &font = *sized;
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
        for (const PlacedGlyph &p : placed) {
            if (p.font != f)
                continue;
            glyphs.append(p.glyph);
            positions.append(p.origin * (em / size));
        }
        if (glyphs.isEmpty())
            continue;
        // A weight the face does not have is made up, as PDF viewers do for synthetic bold:
        // the outlines are also stroked in the fill colour, which keeps each glyph's origin
        // and centre. The pen grows by 0.04 em per 300 of weight beyond the face's own.
        const int missingWeight = weight > 400 ? weight - qMax(400, faceWeight(font)) : 0;
        const bool embolden = fill && missingWeight > 0;
        const bool perGlyph = hScale != 1 || charDirection != 0 || stroke || embolden;
        if (!perGlyph) {
            if (!fill)
                continue;
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            m_painter->setTransform(emTransform);
            m_painter->setPen(fillColor);
            m_painter->drawGlyphRun(QPointF(), run);
            continue;
        }
        if (!spendWork(glyphs.size() * (stroke || embolden ? 2 : 1) * outlinedGlyph))
            return;
        for (int i = 0; i < glyphs.size(); ++i) {
            QTransform t;
            t.scale(hScale, 1);
            t.rotate(charDirection);
            t *= QTransform::fromTranslate(positions[i].x(), positions[i].y());
            m_painter->setTransform(t * emTransform);
            const QPainterPath path = font.pathForGlyph(glyphs[i]);
            if (fill)
                m_painter->fillPath(path, fillColor);
            if (embolden)
                m_painter->strokePath(path,
                                      QPen(fillColor, em * 0.04 * missingWeight / 300,
                                           Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (stroke)
                m_painter->strokePath(path, pen(state, path));
        }
    }
}

void Renderer::collectText(const XmlNode &object, const QTransform &transform)
{
    const qreal size = object.attribute(QLatin1String("Size")).toDouble();
    if (!(size > 0 && size < 1e4))
        return;
    const TextLayout layout = layoutText(object, size, m_document.limits.maxGlyphs);
    if (layout.chars.isEmpty() || !spendWork(layout.chars.size() * WorkPerGlyph))
        return;
    TextRun run;
    const QTransform toPage = transform * m_pageBase;
    for (const PlacedChar &c : layout.chars) {
        run.text += QString::fromUcs4(&c.code, 1);
        const QRectF local(c.origin.x(), c.origin.y() - size * 0.88, qMax(c.advance, size * 0.25),
                           size);
        const QRectF box = toPage.mapRect(local);
        run.charBoxesMm.append(box);
        run.boxMm = run.boxMm.isNull() ? box : run.boxMm.united(box);
    }
    m_text->append(run);
}

} // namespace Ofd
