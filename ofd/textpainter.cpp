#include "renderer.h"

#include "glyphfit.h"
#include "textlayout.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainterPath>
#include <algorithm>

namespace Ofd {

// The weight a TextObject asks for: 100 to 900 (a little more is allowed), 400 when absent.
static int textWeight(const XmlNode &object)
{
    const int weight = object.attribute(QLatin1String("Weight")).toInt();
    return weight > 0 ? qMin(weight, 1000) : 400;
}

// Weights from this one on take the bold face of a substitute family.
static constexpr int BoldFrom = 600;

namespace {

// What fitting needs to know of a substitute face.
struct SubstituteFace
{
    // A CJK face stands for a CJK font the document names (a Latin font has a Latin
    // substitute, with its metrics, for every Latin character).
    bool cjk = false;
    QHash<quint32, quint32> halfWidth;
};

// Moves, narrows or swaps the glyph of a substitute to suit the cell the document gives its
// character.
void fitToCell(const QRawFont &font, const SubstituteFace &face, const PlacedChar &c, qreal size,
               quint32 *glyph, QPointF *origin, qreal *xScale)
{
    const qreal natural = naturalAdvance(c.code, size);
    // No delta follows a TextCode's last character: its cell is the named font's width, which
    // for a Latin font is its substitute's own.
    const qreal cell = c.endsCode ? (face.cjk && c.xStep > 0 ? natural : 0) : c.xStep;
    if (cell <= 0)
        return;
    const qreal unit = size / font.pixelSize();
    const auto advanceOf = [&](quint32 g) {
        return font.advancesForGlyphIndexes(QVector<quint32> { g }, QRawFont::UseDesignMetrics)
                   .value(0)
                   .x()
            * unit;
    };
    qreal advance = advanceOf(*glyph);
    // The face's own half-width form, where it fits better, is drawn undistorted.
    const auto half = face.halfWidth.constFind(*glyph);
    if (half != face.halfWidth.constEnd()) {
        const qreal halfAdvance = advanceOf(*half);
        if (qAbs(halfAdvance - cell) <= qAbs(advance - cell)) {
            *glyph = *half;
            advance = halfAdvance;
        }
    }
    // A CJK font's glyph fills its natural width; the rest of a wider cell is spacing.
    const qreal room = face.cjk ? qMin(cell, qMax(advance, natural)) : qMin(cell, advance);
    if (advance <= cell && advance >= room)
        return;
    const QRectF ink = advance > cell ? font.boundingRect(*glyph) : QRectF();
    const GlyphFit fit = fitGlyph(advance, ink.left() * unit, ink.right() * unit, cell, room, size);
    *xScale = fit.xScale;
    origin->rx() += fit.shift;
}

} // namespace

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
    const quint32 fontId
        = m_fonts.faceFor(refId(object.attribute(QLatin1String("Font"))), m_scope, layout);
    const QRawFont embedded = m_fonts.embedded(fontId, m_scope);
    if (embedded.isValid())
        fonts.append(embedded);
    const int firstSubstitute = fonts.size();
    const bool bold = textWeight(object) >= BoldFrom;
    // Substitutes fit their cells where the text runs along x with upright glyphs of their
    // own width; embedded fonts are drawn as they are.
    const bool fitting = (!object.hasAttribute(QLatin1String("HScale"))
                          || object.attribute(QLatin1String("HScale")).toDouble() == 1)
        && object.attribute(QLatin1String("CharDirection")).toInt() == 0;
    QVector<SubstituteFace> faces;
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
            SubstituteFace face;
            face.cjk = substitute.supportsCharacter(0x4E00u);
            if (fitting)
                face.halfWidth = halfWidthForms(substitute);
            faces.append(face);
        }
        PlacedGlyph p { slot, glyph, c.origin };
        if (fitting)
            fitToCell(substitute, faces[slot - firstSubstitute], c, size, &p.glyph, &p.origin,
                      &p.xScale);
        placed.append(p);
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
        const QTransform t = QTransform::fromScale(scale * p.xScale, scale)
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
    // on its own (scaled, narrowed to its cell, turned, stroked or emboldened) costs its outline
    // again.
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
    // A PDF has the text in a layer of its own (textlayer.h): glyphs are drawn as outlines, or
    // a reader would find the text twice, some of it as a substitute font's look-alikes.
    const bool outlinesOnly
        = m_painter->paintEngine() && m_painter->paintEngine()->type() == QPaintEngine::Pdf;

    for (int f = 0; f < fonts.size(); ++f) {
        const auto key = qMakePair(fonts[f], int(em));
        auto sized = m_sizedFonts.constFind(key);
        if (sized == m_sizedFonts.constEnd()) {
            QRawFont font = fonts[f];
            font.setPixelSize(em);
            sized = m_sizedFonts.insert(key, font);
        }
        const QRawFont &font = *sized;
        if (std::none_of(placed.cbegin(), placed.cend(),
                         [f](const PlacedGlyph &p) { return p.font == f; }))
            continue;
        // A weight the face does not have is made up, as PDF viewers do for synthetic bold:
        // the outlines are also stroked in the fill colour, which keeps each glyph's origin
        // and centre. The pen grows by 0.04 em per 300 of weight beyond the face's own.
        const int missingWeight = weight > 400 ? weight - qMax(400, faceWeight(font)) : 0;
        const bool embolden = fill && missingWeight > 0;
        const bool perGlyph = hScale != 1 || charDirection != 0 || stroke || embolden;
        // Glyphs filled one by one as outlines (all of them, or only those narrowed to their
        // cells), the rest in one run.
        QVector<quint32> glyphs, single;
        QVector<QPointF> positions, singlePositions;
        QVector<qreal> singleScales;
        for (const PlacedGlyph &p : placed) {
            if (p.font != f)
                continue;
            if (perGlyph || p.xScale != 1) {
                single.append(p.glyph);
                singlePositions.append(p.origin * (em / size));
                singleScales.append(p.xScale);
            } else {
                glyphs.append(p.glyph);
                positions.append(p.origin * (em / size));
            }
        }
        if (fill && !glyphs.isEmpty() && outlinesOnly) {
            if (!spendWork(glyphs.size() * outlinedGlyph))
                return;
            // One path for the run: a PDF states it once rather than glyph by glyph.
            QPainterPath outlines;
            for (int i = 0; i < glyphs.size(); ++i)
                outlines.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
            m_painter->setTransform(emTransform);
            m_painter->fillPath(outlines, fillColor);
        } else if (fill && !glyphs.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            m_painter->setTransform(emTransform);
            m_painter->setPen(fillColor);
            m_painter->drawGlyphRun(QPointF(), run);
        }
        if (single.isEmpty() || !(fill || stroke))
            continue;
        if (!spendWork(single.size() * (stroke || embolden ? 2 : 1) * outlinedGlyph))
            return;
        for (int i = 0; i < single.size(); ++i) {
            QTransform t;
            t.scale(hScale * singleScales[i], 1);
            t.rotate(charDirection);
            t *= QTransform::fromTranslate(singlePositions[i].x(), singlePositions[i].y());
            m_painter->setTransform(t * emTransform);
            const QPainterPath path = font.pathForGlyph(single[i]);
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
