/*
 * Fills a path with what a colour element describes: a gradient, a tiled pattern or a flat colour.
 * fillWith tries axial and radial shadings, then a pattern, then the mean of a Gouraud shading's
 * vertices, and ends with the plain colour when none of these can be used. stops and point turn
 * the shading's attributes into Qt's terms. A pattern's cell is drawn through drawObjects with a
 * greater depth, which bounds patterns inside patterns.
 */
#include "renderer.h"

#include "colors.h"
#include "geometry.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>

namespace Ofd {

namespace {

QGradientStops stops(const XmlNode &shading, const ResourceScope &scope)
{
    QGradientStops out;
    for (const XmlNode &segment : shading.children) {
        if (segment.name != QLatin1String("Segment"))
            continue;
        const XmlNode *c = segment.child(QLatin1String("Color"));
        if (!c)
            continue;
        bool ok = false;
        qreal position = segment.attribute(QLatin1String("Position")).toDouble(&ok);
        // Without a readable position the first stop goes to 0 and later ones to 1, so two bare
        // segments span the whole gradient. Others are clamped to the 0 to 1 that QGradient
        // accepts.
        if (!ok)
            position = out.isEmpty() ? 0 : 1;
        out.append({ qBound<qreal>(0, position, 1), parseColor(*c, scope) });
    }
    return out;
}

// Fewer than two numbers give the origin.
QPointF point(const QString &text)
{
    const QVector<qreal> n = parseNumbers(text);
    return n.size() >= 2 ? QPointF(n[0], n[1]) : QPointF();
}

} // namespace

void Renderer::fillWith(const XmlNode &color, const QPainterPath &path, const QTransform &transform,
                        int depth)
{
    const XmlNode *axial = color.child(QLatin1String("AxialShd"));
    const XmlNode *radial = color.child(QLatin1String("RadialShd"));
    const XmlNode *pattern = color.child(QLatin1String("Pattern"));
    if (axial || radial) {
        const XmlNode &shading = axial ? *axial : *radial;
        QGradientStops s = stops(shading, m_scope);
        // A shading without any coloured segment is painted flat.
        if (s.isEmpty()) {
            m_painter->fillPath(path, parseColor(color, m_scope));
            return;
        }
        QGradient gradient;
        if (axial) {
            gradient = QLinearGradient(point(shading.attribute(QLatin1String("StartPoint"))),
                                       point(shading.attribute(QLatin1String("EndPoint"))));
        } else {
            // Qt takes the outer circle first and the focal one second, so End comes before Start;
            // stop 0 lies on the start circle.
            gradient = QRadialGradient(point(shading.attribute(QLatin1String("EndPoint"))),
                                       shading.attribute(QLatin1String("EndRadius")).toDouble(),
                                       point(shading.attribute(QLatin1String("StartPoint"))),
                                       shading.attribute(QLatin1String("StartRadius")).toDouble());
        }
        gradient.setStops(s);
        gradient.setSpread(QGradient::PadSpread);
        m_painter->fillPath(path, QBrush(gradient));
        return;
    }
    // Nested too deeply, the pattern is skipped and the code below picks a flat colour.
    if (pattern && depth < m_document.limits.maxNesting) {
        const XmlNode *cell = pattern->child(QLatin1String("CellContent"));
        const qreal width = pattern->attribute(QLatin1String("Width")).toDouble();
        const qreal height = pattern->attribute(QLatin1String("Height")).toDouble();
        qreal stepX = pattern->attribute(QLatin1String("XStep")).toDouble();
        qreal stepY = pattern->attribute(QLatin1String("YStep")).toDouble();
        // The negated test also catches NaN; a missing, zero or negative step means tiles set edge
        // to edge.
        if (!(stepX > 0))
            stepX = width;
        if (!(stepY > 0))
            stepY = height;
        const QTransform patternCtm = parseCtm(pattern->attribute(QLatin1String("CTM")));
        if (cell && stepX > 0 && stepY > 0 && patternCtm.isInvertible()) {
            // Tiles drawn one by one inside the path, so they stay vectors on a PDF too.
            const QRectF area = patternCtm.inverted().mapRect(path.boundingRect());
            // The area is in the pattern's own coordinates, so whole steps can be counted. From 12
            // to 47 with a step of 10, i runs from 1 to 5.
            const qreal firstX = std::floor(area.left() / stepX),
                        lastX = std::ceil(area.right() / stepX);
            const qreal firstY = std::floor(area.top() / stepY),
                        lastY = std::ceil(area.bottom() / stepY);
            const qreal tiles = (lastX - firstX + 1) * (lastY - firstY + 1);
            // The count stays a qreal until it is known to be small, because converting a huge one
            // to int would overflow. If refused, the fill falls through to the flat colours.
            if (tiles <= 10000 && spend(int(tiles))) {
                m_painter->save();
                // Set before the tiles, since the clip goes through the painter's current
                // transform; intersecting keeps an outer clip in force.
                m_painter->setClipPath(path, Qt::IntersectClip);
                for (qreal j = firstY; j <= lastY; ++j) {
                    for (qreal i = firstX; i <= lastX; ++i) {
                        // Applied from left to right: the tile's shift in pattern space, the
                        // pattern's CTM, then the object's transform. Each tile starts from a
                        // default DrawState, not the caller's.
                        const QTransform tile = QTransform::fromTranslate(i * stepX, j * stepY)
                            * patternCtm * transform;
                        drawObjects(*cell, tile, DrawState(), depth + 1);
                    }
                }
                m_painter->restore();
                return;
            }
        }
    }
    const XmlNode *gouraud = color.child(QLatin1String("GouraudShd"));
    if (!gouraud)
        gouraud = color.child(QLatin1String("LaGouraudShd"));
    if (gouraud) {
        // The mean of the vertex colours: flat, but the right hue.
        qreal r = 0, g = 0, b = 0, a = 0;
        int n = 0;
        for (const XmlNode &point : gouraud->children) {
            if (const XmlNode *c = point.child(QLatin1String("Color"))) {
                const QColor q = parseColor(*c, m_scope);
                r += q.redF(), g += q.greenF(), b += q.blueF(), a += q.alphaF();
                ++n;
            }
        }
        // With no coloured vertex there is nothing to divide by, and the plain colour is used. One
        // red and one blue vertex give (0.5, 0, 0.5).
        if (n) {
            m_painter->fillPath(path, QColor::fromRgbF(r / n, g / n, b / n, a / n));
            return;
        }
    }
    m_painter->setTransform(transform);
    m_painter->fillPath(path, parseColor(color, m_scope));
}

} // namespace Ofd
