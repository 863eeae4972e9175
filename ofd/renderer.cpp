/*
 * Walks a page's XML and turns it into QPainter calls, or into text runs when there is no painter.
 * drawPage() fixes the stacking order, drawPart() sorts the layers of one part, and drawObjects()
 * and drawObject() recurse through blocks and composites, handing down a transform and a
 * DrawState. The resource ids met on the way are looked up in m_scope, which has to be set for a
 * part before its objects are visited. Costs go to a RenderBudget that renderers can share, and
 * the first failure is kept in m_error.
 */
#include "renderer.h"

#include "colors.h"
#include "geometry.h"
#include "images.h"

#include <QtMath>

#include <cmath>

#include <algorithm>

namespace Ofd {

// The renderer owns neither the document, the painter, the text list nor the budget: they must
// outlive it. Renderers given the same budget count against the same limits.
Renderer::Renderer(const DocumentData &document, QPainter *painter, QVector<TextRun> *text,
                   RenderBudget *budget)
    : m_document(document)
    , m_painter(painter)
    , m_text(text)
    , m_fonts(document)
    , m_budget(budget)
{
}

void Renderer::fail(const QString &why)
{
    // The first failure is the one reported; later ones often just follow from it, as when a spent
    // budget stops one object after another.
    if (m_error.isEmpty())
        m_error = why;
}

// Charges objects before they are drawn. This is where a cancel is noticed, so it takes effect
// between objects, not in the middle of one.
bool Renderer::spend(int count)
{
    if (cancelled(m_budget->cancel)) {
        fail(QStringLiteral("cancelled"));
        return false;
    }
    // Each object costs a little however small it is: its attributes are read and its state
    // is set up.
    if (!spendWork(WorkPerObject * count))
        return false;
    // The count is kept even when it goes over, so later calls are refused too. With a limit of
    // 1000 the 1000th object still passes and the 1001st fails.
    m_budget->objects += count;
    if (m_budget->objects <= m_document.limits.maxObjectsPerPage)
        return true;
    fail(QStringLiteral("the page draws more than %1 objects")
             .arg(m_document.limits.maxObjectsPerPage));
    return false;
}

// Adds first and compares afterwards: with 900 of 1000 units used, a request for 200.5 brings the
// sum to 1101 and is refused, and from then on even one unit is. The limit must be set beforehand,
// since at its initial -1 the first test already refuses.
bool Renderer::spendWork(qreal units)
{
    if (m_budget->work > m_budget->workLimit)
        return false;
    // Whole units, and never so many that the sum could overflow.
    m_budget->work += qint64(qBound<qreal>(0, std::ceil(units), qreal(1ll << 50)));
    if (m_budget->work <= m_budget->workLimit)
        return true;
    fail(QStringLiteral("the page takes more work to draw than its limit of %1 units")
             .arg(m_budget->workLimit));
    return false;
}

qreal Renderer::areaWork(const QRectF &rect) const
{
    // Whatever lies off the page is free. On a page 800 by 1000 pixels, a rectangle 200 by 50 that
    // starts at x = -100 costs 100 * 50 = 5000; one wholly outside costs 0.
    const QRectF on = rect.normalized().intersected(m_deviceBox);
    return on.isValid() ? on.width() * on.height() : 0;
}

qreal Renderer::deviceScale(const QTransform &transform)
{
    // The root of the determinant is the mean scale of both axes, whatever the rotation: 2 across
    // and 8 down give 4. It serves for cost estimates, not for placing anything.
    const qreal det = std::abs(transform.determinant());
    return std::isfinite(det) ? std::sqrt(det) : 0;
}

// Results are keyed by the node's address, so the XML tree must stay in place as long as the
// renderer. The pointer returned leads into the hash, where a later insert may move entries;
// callers copy the path at once.
const QPainterPath *Renderer::parsedPath(const XmlNode &node, bool *truncated)
{
    *truncated = false;
    // An empty entry means there is nothing to draw, either for lack of data or because the path
    // was too long. It comes back as null with truncated still false.
    const auto known = m_paths.constFind(&node);
    if (known != m_paths.constEnd())
        return known->isEmpty() ? nullptr : &*known;
    const QString data = node.childText(QLatin1String("AbbreviatedData"));
    // Reading the data is work too, paid once.
    if (!spendWork(qreal(data.size()) * WorkPerPathCharacter))
        return nullptr;
    const QPainterPath path
        = parseAbbreviatedData(data, m_document.limits.maxPathCommands, truncated);
    // One too long is kept as nothing, so that it is not read again.
    const auto kept = m_paths.insert(&node, *truncated ? QPainterPath() : path);
    if (*truncated) {
        // Nothing of it is drawn: its first commands alone can cost the page's whole budget.
        fail(QStringLiteral("a path of more than %1 commands")
                 .arg(m_document.limits.maxPathCommands));
        return nullptr;
    }
    return kept->isEmpty() ? nullptr : &*kept;
}

// The index must be valid, as it is not checked here. Base maps page millimetres to the device,
// and the members derived from it are set before anything is drawn because the cost estimates
// depend on them.
void Renderer::drawPage(int pageIndex, const QTransform &base)
{
    const PageData &page = m_document.pages.at(pageIndex);
    if (!page.content.error.isEmpty()) {
        fail(page.content.error);
        return;
    }
    m_pageBase = base;
    m_deviceBox = base.mapRect(page.physicalBox);
    // Only the first page drawn on a budget sets the limit, so a seal drawn on its page's budget
    // cannot raise it. The allowance grows with the page's device pixels: 800 by 1000 adds 800,000
    // times pageWorkPerPixel. Text collection has no pixels and gets the base amount.
    if (m_budget->workLimit < 0) {
        const qreal pixels = m_painter ? m_deviceBox.width() * m_deviceBox.height() : 0;
        m_budget->workLimit = m_document.limits.maxPageWork
            + qint64(qMin<qreal>(pixels, 1ll << 40) * m_document.limits.pageWorkPerPixel);
    }
    // Templates without an order, or with Background, go under the page's own content.
    const auto templates = [&](TemplateUse::Order order) {
        // The list is walked once for each order, so templates of the same order keep their
        // sequence in the document.
        for (const TemplateUse &use : page.templates) {
            if (use.order != order)
                continue;
            const auto it = m_document.templates.constFind(use.templateId);
            // A template id the document does not have is passed over silently, while one that is
            // known but damaged reports its error. Either way the rest of the page is still drawn.
            if (it == m_document.templates.constEnd())
                continue;
            if (!it->error.isEmpty())
                fail(it->error);
            else
                drawPart(*it, base);
        }
    };
    templates(TemplateUse::Background);
    templates(TemplateUse::Body);
    drawPart(page.content, base);
    templates(TemplateUse::Foreground);
    // A foreground template may have left its own scope behind; annotations start again from the
    // page's.
    m_scope = m_document.scope(page.content);
    drawAnnotations(page, base);
    // Seals come last, on top of the annotations, and add nothing when text is collected.
    if (m_painter)
        drawSeals(pageIndex, base);
}

void Renderer::drawPart(const ContentPart &part, const QTransform &base)
{
    // Set before the layers are read, because draw parameters, colours, media and composites are
    // all found by id through this scope.
    m_scope = m_document.scope(part);
    const XmlNode *content = part.tree->child(QLatin1String("Content"));
    if (!content)
        return;
    // Pointers are sorted instead of the nodes, whose addresses must not change: they are the keys
    // of m_paths.
    QVector<const XmlNode *> layers;
    for (const XmlNode &layer : content->children) {
        if (layer.name == QLatin1String("Layer"))
            layers.append(&layer);
    }
    // A missing or unknown type ranks with the body, between background and foreground.
    const auto rank = [](const XmlNode *layer) {
        const QString type = layer->attribute(QLatin1String("Type"));
        return type == QLatin1String("Background") ? 0
            : type == QLatin1String("Foreground")  ? 2
                                                   : 1;
    };
    // The sort has to be stable, since layers of equal rank cover each other in document order:
    // body A, background, body B becomes background, A, B.
    std::stable_sort(layers.begin(), layers.end(),
                     [&](const XmlNode *a, const XmlNode *b) { return rank(a) < rank(b); });
    for (const XmlNode *layer : layers) {
        // Each layer starts from the defaults, so the draw parameter of one does not reach the
        // next.
        DrawState state;
        if (layer->hasAttribute(QLatin1String("DrawParam")))
            applyDrawParam(&state, refId(layer->attribute(QLatin1String("DrawParam"))), 0);
        drawObjects(*layer, base, state, 0);
    }
}

void Renderer::applyDrawParam(DrawState *state, quint32 id, int depth) const
{
    // Two parameters that name each other would recurse without end; the depth stops them. The
    // surplus levels are ignored without an error.
    if (depth > m_document.limits.maxNesting)
        return;
    const XmlNode *const *param = m_scope.find(&ResourceTable::drawParams, id);
    if (!param)
        return;
    const quint32 relative = refId((*param)->attribute(QLatin1String("Relative")));
    // The relative is applied first so that this parameter's own values override it. If the
    // relative sets width 1 and round joins and this one sets width 0.5, the result is 0.5 with
    // round joins.
    if (relative && relative != id)
        applyDrawParam(state, relative, depth + 1);
    applyAttributes(state, **param);
}

// Changes just what the node states and leaves the rest as inherited. It serves draw parameters
// and page objects alike, so attributes that are not part of the graphic state are passed over.
void Renderer::applyAttributes(DrawState *state, const XmlNode &node) const
{
    for (const auto &a : node.attributes) {
        const QString &key = a.first;
        const QString &value = a.second;
        if (key == QLatin1String("LineWidth")) {
            bool ok = false;
            const qreal width = value.toDouble(&ok);
            // A width that is no number, negative or huge keeps the inherited one. Joins and caps
            // differ: an unknown name there resets to miter or flat.
            if (ok && width >= 0 && width < 1e4)
                state->lineWidth = width;
        } else if (key == QLatin1String("Join")) {
            state->join = value == QLatin1String("Round") ? Qt::RoundJoin
                : value == QLatin1String("Bevel")         ? Qt::BevelJoin
                                                          : Qt::MiterJoin;
        } else if (key == QLatin1String("Cap")) {
            state->cap = value == QLatin1String("Round") ? Qt::RoundCap
                : value == QLatin1String("Square")       ? Qt::SquareCap
                                                         : Qt::FlatCap;
        } else if (key == QLatin1String("MiterLimit")) {
            // Text that is no number reads as 0 and so becomes 1, the lowest limit allowed here.
            state->miterLimit = qBound<qreal>(1, value.toDouble(), 100);
        } else if (key == QLatin1String("DashOffset")) {
            state->dashOffset = value.toDouble();
        } else if (key == QLatin1String("DashPattern")) {
            state->dashPattern = parseNumbers(value);
        }
    }
    // Colours are kept as pointers into the XML tree and are read when something is painted with
    // them, so the tree must outlive the state.
    for (const XmlNode &child : node.children) {
        if (child.name == QLatin1String("FillColor"))
            state->fillColor = &child;
        else if (child.name == QLatin1String("StrokeColor"))
            state->strokeColor = &child;
    }
}

QColor Renderer::color(const XmlNode *node, const QColor &fallback) const
{
    return node ? parseColor(*node, m_scope) : fallback;
}

QPen Renderer::pen(const DrawState &state, const QPainterPath &path) const
{
    // Strokes without a colour are black, whereas drawPath() leaves a fill without a colour out.
    QPen pen(color(state.strokeColor, Qt::black));
    pen.setWidthF(state.lineWidth);
    pen.setJoinStyle(state.join);
    pen.setCapStyle(state.cap);
    pen.setMiterLimit(state.miterLimit);
    // Dashes are divided by the line width below, so a line of width 0 stays solid.
    if (state.lineWidth > 0 && !state.dashPattern.isEmpty()) {
        // Qt measures dashes in pen widths; an odd list repeats, as it does in the document.
        QVector<qreal> dashes;
        // With width 0.5 and the pattern 3 1 2, the list goes round twice and becomes 6 2 4 6 2 4
        // pen widths, and the period is 12 in the path's own units.
        qreal period = 0;
        for (int round = 0; round < (state.dashPattern.size() % 2 ? 2 : 1); ++round) {
            for (qreal d : state.dashPattern) {
                // The minimum keeps a pattern of zeros from giving a period of 0, by which the
                // path's length is divided.
                dashes.append(qMax<qreal>(d, 0.001) / state.lineWidth);
                period += qMax<qreal>(d, 0.001);
            }
        }
        // Millions of dashes would take the stroker minutes; such a line is drawn solid.
        const bool fewDashes = path.length() / period < 100000;
        // The first limit counts the list after doubling: 33 numbers become 66 entries, and the
        // line is drawn solid.
        if (dashes.size() <= 64 && fewDashes) {
            pen.setDashPattern(dashes);
            pen.setDashOffset(state.dashOffset / state.lineWidth);
        }
    }
    return pen;
}

QPainter::CompositionMode Renderer::blendMode(const QString &name)
{
    static const QHash<QString, QPainter::CompositionMode> modes = {
        { QStringLiteral("Multiply"), QPainter::CompositionMode_Multiply },
        { QStringLiteral("Screen"), QPainter::CompositionMode_Screen },
        { QStringLiteral("Overlay"), QPainter::CompositionMode_Overlay },
        { QStringLiteral("Darken"), QPainter::CompositionMode_Darken },
        { QStringLiteral("Lighten"), QPainter::CompositionMode_Lighten },
        { QStringLiteral("ColorDodge"), QPainter::CompositionMode_ColorDodge },
        { QStringLiteral("ColorBurn"), QPainter::CompositionMode_ColorBurn },
        { QStringLiteral("HardLight"), QPainter::CompositionMode_HardLight },
        { QStringLiteral("SoftLight"), QPainter::CompositionMode_SoftLight },
        { QStringLiteral("Difference"), QPainter::CompositionMode_Difference },
        { QStringLiteral("Exclusion"), QPainter::CompositionMode_Exclusion },
    };
    // Missing and unknown names give normal painting, which drawObject() takes as a sign that the
    // painter's mode need not change.
    return modes.value(name, QPainter::CompositionMode_SourceOver);
}

void Renderer::drawObjects(const XmlNode &container, const QTransform &parent,
                           const DrawState &state, int depth)
{
    // Page blocks and composites each add a level. A composite whose content refers back to itself
    // ends here.
    if (depth > m_document.limits.maxNesting) {
        fail(QStringLiteral("objects nested deeper than %1 levels")
                 .arg(m_document.limits.maxNesting));
        return;
    }
    for (const XmlNode &object : container.children) {
        // Children are charged before their kind is known, including those drawObject() skips.
        // After a refusal the enclosing containers stop as well, because the budget stays
        // overspent.
        if (!spend())
            return;
        drawObject(object, parent, state, depth);
    }
}

// Settles an object's graphic state and transform, then opacity, blending and clips, and finally
// hands it to the method for its kind. The steps before the painter is touched are shared with
// text collection.
void Renderer::drawObject(const XmlNode &object, const QTransform &parent,
                          const DrawState &inherited, int depth)
{
    const QString &kind = object.name;
    const bool isPath = kind == QLatin1String("PathObject");
    const bool isText = kind == QLatin1String("TextObject");
    const bool isImage = kind == QLatin1String("ImageObject");
    const bool isComposite = kind == QLatin1String("CompositeObject");
    // A block only groups: its children get the parent's transform and state unchanged.
    if (kind == QLatin1String("PageBlock")) {
        drawObjects(object, parent, inherited, depth + 1);
        return;
    }
    if (!isPath && !isText && !isImage && !isComposite)
        return;
    // This comes before the test for a painter, so hidden text is not collected for find and copy
    // either.
    if (object.attribute(QLatin1String("Visible")) == QLatin1String("false"))
        return;
    // Without a painter only text matters, and composites because they may contain some.
    if (!m_painter && !isText && !isComposite)
        return;

    // A copy, so that what this object sets does not reach its siblings. Its own attributes go on
    // after the draw parameter and win over it.
    DrawState state = inherited;
    if (object.hasAttribute(QLatin1String("DrawParam")))
        applyDrawParam(&state, refId(object.attribute(QLatin1String("DrawParam"))), 0);
    applyAttributes(&state, object);

    const QVector<qreal> box = parseNumbers(object.attribute(QLatin1String("Boundary")));
    // Qt applies the left factor first: a point goes through the CTM, then the boundary's offset,
    // then the parent. With a CTM doubling sizes and a boundary at 10, 20, the point (1, 1)
    // becomes (2, 2), then (12, 22).
    const QTransform boxTransform
        = box.size() >= 2 ? QTransform::fromTranslate(box[0], box[1]) * parent : parent;
    const QTransform ctm = parseCtm(object.attribute(QLatin1String("CTM")));
    const QTransform transform = ctm * boxTransform;
    if (!transform.isInvertible())
        return;

    // Objects with nothing special skip the save and restore. Once a save is made, each way out
    // must restore, or the clip and opacity would leak into the objects that follow.
    bool saved = false;
    if (m_painter) {
        const XmlNode *clips = object.child(QLatin1String("Clips"));
        const int alpha = object.hasAttribute(QLatin1String("Alpha"))
            ? qBound(0, object.attribute(QLatin1String("Alpha")).toInt(), 255)
            : 255;
        if (alpha == 0)
            return;
        const QPainter::CompositionMode blend
            = blendMode(object.attribute(QLatin1String("BlendMode")));
        if (clips || alpha < 255 || blend != QPainter::CompositionMode_SourceOver) {
            m_painter->save();
            saved = true;
            // Multiplied by the opacity already set, so that alpha adds up through composites: 128
            // inside 128 gives about 0.5 * 0.5 = 0.25.
            m_painter->setOpacity(m_painter->opacity() * alpha / 255.0);
            m_painter->setCompositionMode(blend);
            if (clips && !applyClips(*clips, ctm, boxTransform)) {
                m_painter->restore();
                return;
            }
        }
    }
    if (isPath) {
        drawPath(object, transform, state, depth);
    } else if (isText) {
        if (m_painter)
            drawText(object, transform, state);
        else
            collectText(object, transform);
    } else if (isImage) {
        drawImage(object, transform);
    } else if (isComposite) {
        // The unit's objects are drawn in this object's space with its state as their starting
        // point. Its clip and opacity stay on the painter until the restore below, so they cover
        // the whole content.
        const XmlNode *const *unit = m_scope.find(
            &ResourceTable::compositeUnits, refId(object.attribute(QLatin1String("ResourceID"))));
        if (unit) {
            if (const XmlNode *content = (*unit)->child(QLatin1String("Content")))
                drawObjects(*content, transform, state, depth + 1);
        }
    }
    if (saved)
        m_painter->restore();
}

// Recognizes an axis-parallel rectangle given as one move and three lines, or four lines when it
// is closed explicitly. Curves and second subpaths fail the element test.
static bool uprightRectangle(const QPainterPath &path, QRectF *rect)
{
    const int n = path.elementCount();
    if (n < 4 || n > 5)
        return false;
    QVector<QPointF> points;
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (i == 0 ? !e.isMoveTo() : !e.isLineTo())
            return false;
        points.append(e);
    }
    if (n == 5 && points.last() != points.first())
        return false;
    points.resize(4);
    for (int i = 0; i < 4; ++i) {
        const QPointF a = points[i], b = points[(i + 1) % 4];
        // An edge must keep either its x or its y; a slanted one sends the clip down the slower
        // path route.
        if (!qFuzzyCompare(a.x(), b.x()) && !qFuzzyCompare(a.y(), b.y()))
            return false;
    }
    *rect = path.boundingRect();
    return true;
}

// Areas of one Clip are gathered into one region, and successive Clips intersect. False means the
// object must not be drawn. The caller has to save the painter first, since both its clip and its
// transform are changed here.
bool Renderer::applyClips(const XmlNode &clips, const QTransform &ctm,
                          const QTransform &boxTransform)
{
    // Areas are in the object's boundary space; with TransFlag they also take the object's CTM.
    const bool withCtm = clips.attribute(QLatin1String("TransFlag")) == QLatin1String("true");
    const QTransform space = withCtm ? ctm * boxTransform : boxTransform;
    for (const XmlNode &clip : clips.children) {
        if (clip.name != QLatin1String("Clip"))
            continue;
        QPainterPath region; // in device space
        region.setFillRule(Qt::WindingFill);
        bool any = false;
        for (const XmlNode &area : clip.children) {
            if (area.name != QLatin1String("Area"))
                continue;
            // Clip areas are objects too: a hundred thousand of them are no cheaper.
            if (!spend())
                return false;
            const QTransform areaCtm = parseCtm(area.attribute(QLatin1String("CTM")));
            for (const XmlNode &shape : area.children) {
                QPainterPath path;
                if (shape.name == QLatin1String("Text")) {
                    path = textPath(shape);
                } else if (shape.name == QLatin1String("Path")) {
                    bool truncated = false;
                    const QPainterPath *parsed = parsedPath(shape, &truncated);
                    // Without a usable clip path the object is left out instead of being drawn
                    // unclipped.
                    if (!parsed)
                        return false;
                    path = *parsed;
                } else {
                    continue;
                }
                if (shape.attribute(QLatin1String("Rule")) == QLatin1String("Even-Odd"))
                    path.setFillRule(Qt::OddEvenFill);
                const QVector<qreal> box = parseNumbers(shape.attribute(QLatin1String("Boundary")));
                QTransform t = parseCtm(shape.attribute(QLatin1String("CTM")));
                if (box.size() >= 2)
                    t *= QTransform::fromTranslate(box[0], box[1]);
                // From the inside out: the shape's CTM, its boundary offset, the area's CTM, then
                // the object's space, which ends in device pixels.
                region.addPath((t * areaCtm * space).map(path));
                any = true;
            }
        }
        if (!any)
            continue;
        // The region is already in device pixels, so the painter must not transform it again.
        m_painter->setTransform(QTransform());
        // Most clips are upright rectangles; as such they cost nothing, while a path clip
        // makes the raster engine build a mask of the whole page.
        QRectF rect;
        if (uprightRectangle(region, &rect)) {
            m_painter->setClipRect(rect, Qt::IntersectClip);
        } else {
            if (!spendWork(region.elementCount() * WorkPerFilledPoint
                           + areaWork(region.boundingRect())))
                return false;
            m_painter->setClipPath(region, Qt::IntersectClip);
        }
    }
    return true;
}

void Renderer::drawPath(const XmlNode &object, const QTransform &transform, const DrawState &state,
                        int depth)
{
    bool truncated = false;
    const QPainterPath *parsed = parsedPath(object, &truncated);
    if (!parsed || parsed->isEmpty())
        return;
    // The cached path is shared by each use of its node, while the fill rule belongs to this
    // drawing, hence the copy.
    QPainterPath path = *parsed;
    if (object.attribute(QLatin1String("Rule")) == QLatin1String("Even-Odd"))
        path.setFillRule(Qt::OddEvenFill);
    else
        path.setFillRule(Qt::WindingFill);
    const bool fill = object.attribute(QLatin1String("Fill")) == QLatin1String("true");
    // The defaults differ: an object with neither attribute is stroked but not filled.
    const bool stroke = object.attribute(QLatin1String("Stroke")) != QLatin1String("false");
    const qreal points = path.elementCount();
    const QRectF device = transform.mapRect(path.controlPointRect());
    // The rasterizer follows every edge down the rows it crosses.
    const qreal length = path.length();
    // For example, 100 mm of path at 4 pixels per millimetre is 400 pixels to follow, or 6400
    // units when filled.
    const qreal lengthPixels = length * deviceScale(transform);
    m_painter->setTransform(transform);
    // A path's fill colour defaults to none: producers write Fill="true" on outlines (the
    // crossed circle of invoices) that are meant to stay hollow.
    if (fill && state.fillColor) {
        if (!spendWork(points * WorkPerFilledPoint + lengthPixels * WorkPerEdgePixel
                       + areaWork(device)))
            return;
        fillWith(*state.fillColor, path, transform, depth);
    }
    // Stroked after the fill, so the line lies over the fill's edge. If the budget refuses the
    // stroke, the fill already painted stays.
    if (stroke) {
        const QPen strokePen = pen(state, path);
        // The stroker's work grows with the pen: every point, join and dash is widened to it,
        // every pixel of the line is covered, and a round join or cap is a disc of it (on the
        // page at most).
        const qreal penPixels = state.lineWidth * deviceScale(transform);
        const qreal pageArea = areaWork(m_deviceBox);
        const bool round = state.join == Qt::RoundJoin || state.cap == Qt::RoundCap;
        // A mitred pen of 2 pixels costs 512 + 8 = 520 a piece, and 524 with round joins. On a
        // page of 800,000 pixels the square of a 1000 pixel pen is capped at those 800,000.
        const qreal perPiece = WorkPerStrokedPoint + 4 * penPixels
            + (round || penPixels * penPixels > pageArea ? qMin(penPixels * penPixels, pageArea)
                                                         : 0);
        qreal dashes = 0;
        if (strokePen.style() == Qt::CustomDashLine) {
            // The pen holds its dashes in line widths, so they are turned back into path units. A
            // path of 120 with the period of 12 and six entries has 10 * 6 / 2 = 30 dashes.
            qreal period = 0;
            for (qreal d : strokePen.dashPattern())
                period += d * state.lineWidth;
            if (period > 0)
                dashes = length / period * strokePen.dashPattern().size() / 2;
        }
        // The line reaches half its width beyond the path, so the painted area is widened by that
        // on each side.
        const qreal half = penPixels / 2;
        if (!spendWork((points + dashes) * perPiece
                       + lengthPixels
                           * (WorkPerStrokedEdgePixel + qMin(penPixels, std::sqrt(pageArea)))
                       + areaWork(device.adjusted(-half, -half, half, half))))
            return;
        m_painter->strokePath(path, strokePen);
    }
}

// An image fills the unit square of its own space; position and size come from the transform
// alone.
void Renderer::drawImage(const XmlNode &object, const QTransform &transform)
{
    const MediaResource *media
        = m_scope.find(&ResourceTable::media, refId(object.attribute(QLatin1String("ResourceID"))));
    if (!media || media->filePath.isEmpty())
        return;
    // The device pixels the image covers, so a large photo need not be decoded in full.
    const QRectF device = transform.mapRect(QRectF(0, 0, 1, 1));
    // Rounded up and kept to at least 1, so an image thinner than a pixel still asks for one.
    const QSize wanted(qBound(1, int(std::ceil(device.width())), 1 << 20),
                       qBound(1, int(std::ceil(device.height())), 1 << 20));
    // Decoding and scaling cost what the image holds, every time it is drawn; an image the
    // cache no longer holds is decoded again.
    const DecodePayment pay
        = [this](qreal pixels) { return spendWork(pixels * WorkPerDecodedPixel); };
    QImage image = documentImage(m_document, media->filePath, media->format, wanted, pay);
    // Two costs add up here: reading the image's own pixels to scale them, and covering its area
    // on the page.
    if (image.isNull()
        || !spendWork(qreal(image.width()) * image.height() * WorkPerSourcePixel
                      + areaWork(device)))
        return;
    if (object.hasAttribute(QLatin1String("ImageMask"))) {
        const MediaResource *maskMedia = m_scope.find(
            &ResourceTable::media, refId(object.attribute(QLatin1String("ImageMask"))));
        if (maskMedia) {
            image = maskedDocumentImage(m_document, image, media->filePath, maskMedia->filePath,
                                        maskMedia->format, pay);
            // The masked image is a new source with a size of its own, so it is charged for
            // itself.
            if (!spendWork(qreal(image.width()) * image.height() * WorkPerSourcePixel))
                return;
        }
    }
    m_painter->setTransform(transform);
    // Bilevel images (codes, scans of text) stay sharp; pictures are smoothed.
    const bool smooth = image.depth() > 1;
    // The hint stays on the painter after this call, so it is set either way for each image.
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    m_painter->drawImage(QRectF(0, 0, 1, 1), image);
}

} // namespace Ofd
