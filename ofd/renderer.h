#pragma once

#include "documentdata.h"
#include "fonts.h"
#include "render.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace Ofd {

struct TextLayout;

// Graphic state handed down from layers and draw parameters to the objects inside them.
struct DrawState
{
    qreal lineWidth = 0.353;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    Qt::PenCapStyle cap = Qt::FlatCap;
    qreal miterLimit = 4.234;
    qreal dashOffset = 0;
    QVector<qreal> dashPattern;
    const XmlNode *fillColor = nullptr;
    const XmlNode *strokeColor = nullptr;
};

// What drawing a page has cost so far, against Limits. A seal drawn as a document of its own
// draws on its page's budget.
struct RenderBudget
{
    qint64 objects = 0;
    qint64 work = 0;
    qint64 workLimit = -1; // set by the first page drawn on it
    const CancelFlag *cancel = nullptr;
};

// What drawing costs, in work units of about a nanosecond of a desktop's time (a pixel filled
// is less, a pixel decoded more), measured on files that do nothing else.
constexpr qreal WorkPerObject = 1024;
constexpr qreal WorkPerPathCharacter = 128; // reading AbbreviatedData
constexpr qreal WorkPerFilledPoint = 128;
constexpr qreal WorkPerStrokedPoint = 512; // the stroker widens and joins every point
constexpr qreal WorkPerEdgePixel = 16; // a path's length on the device, row by row
constexpr qreal WorkPerStrokedEdgePixel = 64; // both sides of a line, and its joins
constexpr qreal WorkPerGlyph = 256; // placed and drawn from Qt's glyph cache
constexpr qreal WorkPerOutlinedGlyph = 2048; // outlined and filled on its own
constexpr qreal WorkPerOutlinedPixel = 16; // of a glyph filled as a path
constexpr qreal LargestCachedGlyph = 64; // pixels; Qt fills larger glyphs as paths
constexpr qreal WorkPerDecodedPixel = 16;
constexpr qreal WorkPerSourcePixel = 2; // scaled onto the page

// Walks the content of one page and draws it, or collects its text when painter is null.
class Renderer
{
public:
    Renderer(const DocumentData &document, QPainter *painter, QVector<TextRun> *text,
             RenderBudget *budget);

    void drawPage(int pageIndex, const QTransform &base);
    QString error() const { return m_error; }

private:
    void drawPart(const ContentPart &part, const QTransform &base);
    void drawObjects(const XmlNode &container, const QTransform &parent, const DrawState &state,
                     int depth);
    void drawObject(const XmlNode &object, const QTransform &parent, const DrawState &state,
                    int depth);
    void drawPath(const XmlNode &object, const QTransform &transform, const DrawState &state,
                  int depth);
    void drawText(const XmlNode &object, const QTransform &transform, const DrawState &state);
    bool hasOutline(quint32 fontId, const QRawFont &font, quint32 glyph);
    struct PlacedGlyph
    {
        int font = -1; // index into the fonts placeGlyphs() gives
        quint32 glyph = 0;
        QPointF origin;
        qreal xScale = 1; // a substitute's glyph narrowed to the room the document gives it
    };
    // Each character's glyph: from the embedded font, else from an installed substitute.
    QVector<PlacedGlyph> placeGlyphs(const XmlNode &object, qreal size, const TextLayout &layout,
                                     QVector<QRawFont> *fonts);
    // The outlines of a text's glyphs in its own space, for clipping by text.
    QPainterPath textPath(const XmlNode &object);
    void collectText(const XmlNode &object, const QTransform &transform);
    void drawImage(const XmlNode &object, const QTransform &transform);
    void drawAnnotations(const PageData &page, const QTransform &base);
    void drawSeals(int pageIndex, const QTransform &base);
    bool applyClips(const XmlNode &clips, const QTransform &ctm, const QTransform &boxTransform);
    void applyDrawParam(DrawState *state, quint32 id, int depth) const;
    void applyAttributes(DrawState *state, const XmlNode &node) const;
    QPen pen(const DrawState &state, const QPainterPath &path) const;
    static QPainter::CompositionMode blendMode(const QString &name);
    // Fills path (in the painter's current space) with a colour, shading or pattern.
    void fillWith(const XmlNode &color, const QPainterPath &path, const QTransform &transform,
                  int depth);
    QColor color(const XmlNode *node, const QColor &fallback) const;
    // Counts objects against maxObjectsPerPage (and notices a cancel).
    bool spend(int count = 1);
    // Counts work against the page's work limit before it is done; false when it is spent.
    bool spendWork(qreal units);
    // The work of painting over rect (device space): the part of it on the page.
    qreal areaWork(const QRectF &rect) const;
    static qreal deviceScale(const QTransform &transform);
    const QPainterPath *parsedPath(const XmlNode &node, bool *truncated);
    void fail(const QString &why);

    const DocumentData &m_document;
    QPainter *m_painter;
    QVector<TextRun> *m_text;
    FontCache m_fonts;
    ResourceScope m_scope;
    QTransform m_pageBase; // page millimetres to the painter, for text boxes
    QRectF m_deviceBox; // the page on the painter's device
    // AbbreviatedData parsed once however often it is drawn (composites, patterns, clips).
    QHash<const XmlNode *, QPainterPath> m_paths;
    RenderBudget *m_budget;
    QString m_error;
    QHash<QPair<QRawFont, int>, QRawFont> m_sizedFonts;
    QHash<quint64, bool> m_outlines; // font id and glyph: has an outline to draw
};

} // namespace Ofd
