/*
 * Draws a page onto a QPainter, renders it into an image, or collects its text, each by running a
 * Renderer over the document's data. renderPage() works out the pixel size, makes a white image
 * and lets paintPage() draw on it, while pageText() runs the Renderer without a painter. Each run
 * gets a RenderBudget of its own, which also carries the caller's cancel flag. Page indexes count
 * from 0, but messages name pages from 1.
 */
#include "render.h"
#include "textlayer.h"

#include "document.h"
#include "renderer.h"

#include <QPaintEngine>

#include <cmath>
#include <new>

namespace Ofd {

// The scale is in painter units per millimetre. False means that *error, if given, holds the
// reason; what was drawn up to then stays on the painter.
bool paintPage(QPainter *painter, const Document &document, int pageIndex, qreal scale,
               QString *error, const CancelFlag *cancel)
{
    const auto failWith = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (pageIndex < 0 || pageIndex >= document.pageCount())
        return failWith(QStringLiteral("there is no page %1").arg(pageIndex + 1));
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale))
        return failWith(QStringLiteral("the scale must be positive"));
    const QRectF box = document.pageBoxMm(pageIndex);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    // Qt applies the leftmost transform first: the box's corner moves to the origin, then
    // millimetres are scaled, then the painter's own transform follows. With the box at (10, 20)
    // and scale 2, the point (15, 30) lands on (10, 20) in the painter's coordinates.
    const QTransform base = QTransform::fromTranslate(-box.x(), -box.y())
        * QTransform::fromScale(scale, scale) * painter->worldTransform();
    // The clip is given in the painter's own coordinates, hence the scaled size, and it narrows a
    // clip the caller had set instead of replacing it.
    painter->setClipRect(QRectF(QPointF(), box.size() * scale), Qt::IntersectClip);
    RenderBudget budget;
    budget.cancel = cancel;
    Renderer renderer(document.data(), painter, nullptr, &budget);
    // A page can ask for more memory than there is: that ends the page, not the program.
    bool outOfMemory = false;
    try {
        // An inner save, so that the text layer starts from the state set up above and not from
        // whatever drawing the page left behind.
        painter->save();
        renderer.drawPage(pageIndex, base);
        painter->restore();
        // A PDF gets the page's text as text, over glyphs drawn as outlines.
        if (painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Pdf
            && !cancelled(cancel))
            paintTextLayer(painter, document, pageIndex, scale, cancel);
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    painter->restore();
    if (outOfMemory)
        return failWith(QStringLiteral("page %1: not enough memory to draw it").arg(pageIndex + 1));
    if (!renderer.error().isEmpty())
        return failWith(QStringLiteral("page %1: %2").arg(pageIndex + 1).arg(renderer.error()));
    return true;
}

// A null image means that nothing was drawn. A page that fails while being painted still returns
// its image with what was drawn, so a caller has to look at *error as well.
QImage renderPage(const Document &document, int pageIndex, qreal dpi, QString *error,
                  const CancelFlag *cancel)
{
    if (pageIndex < 0 || pageIndex >= document.pageCount()) {
        if (error)
            *error = QStringLiteral("there is no page %1").arg(pageIndex + 1);
        return QImage();
    }
    // An inch is 25.4 mm. At 96 dpi a page 210 mm wide is 793.7 pixels, rounded up below to 794.
    const qreal scale = dpi / 25.4;
    const QSizeF size = document.pageSizeMm(pageIndex) * scale;
    // Boxes such as 210.0001 mm are meant as 210 mm: no column of paper for a ten-thousandth.
    // Checked as real numbers, before they are taken as pixel counts they might not fit in.
    const qreal columns = std::ceil(size.width() - 0.01);
    const qreal rows = std::ceil(size.height() - 0.01);
    const qreal pixels = columns * rows;
    // The dpi is tested separately because a negative one makes both sides negative and their
    // product positive. The negated tests also catch NaN.
    if (!(dpi > 0) || !(pixels >= 1)) {
        if (error)
            *error = QStringLiteral("page %1 at %2 dpi is smaller than a pixel")
                         .arg(pageIndex + 1)
                         .arg(dpi);
        return QImage();
    }
    // Must come before the conversion to int below, which is undefined for values out of range; an
    // infinite size stops here too.
    if (!(pixels <= document.data().limits.maxRenderPixels)) {
        if (error)
            *error = QStringLiteral("page %1 at %2 dpi would be %3 x %4 pixels, beyond the limit "
                                    "of %5")
                         .arg(pageIndex + 1)
                         .arg(dpi)
                         .arg(columns, 0, 'g', 4)
                         .arg(rows, 0, 'g', 4)
                         .arg(document.data().limits.maxRenderPixels);
        return QImage();
    }
    const int width = int(columns);
    const int height = int(rows);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("page %1 at %2 dpi: not enough memory for %3 x %4 pixels")
                         .arg(pageIndex + 1)
                         .arg(dpi)
                         .arg(width)
                         .arg(height);
        return QImage();
    }
    // A new QImage holds undefined pixels, and the page is drawn over white paper.
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(&painter, document, pageIndex, scale, error, cancel);
    return image;
}

bool fitsPdfPage(const QSizeF &sizeMm)
{
    // From 3 to 14400 units of 1/72 inch, which is about 1.06 mm to 5080 mm, both ends included.
    const qreal least = 3 * 25.4 / 72, most = 14400 * 25.4 / 72;
    return sizeMm.width() >= least && sizeMm.height() >= least && sizeMm.width() <= most
        && sizeMm.height() <= most;
}

// With no painter, the Renderer only fills the list of runs. The transform has no scale, so
// positions are in millimetres from the page box's corner. There is no error output: a bad index
// gives an empty list, and a page that stops early gives the runs read so far.
QVector<TextRun> pageText(const Document &document, int pageIndex, const CancelFlag *cancel)
{
    QVector<TextRun> runs;
    if (pageIndex < 0 || pageIndex >= document.pageCount())
        return runs;
    const QRectF box = document.pageBoxMm(pageIndex);
    RenderBudget budget;
    budget.cancel = cancel;
    Renderer renderer(document.data(), nullptr, &runs, &budget);
    try {
        renderer.drawPage(pageIndex, QTransform::fromTranslate(-box.x(), -box.y()));
    } catch (const std::bad_alloc &) {
        // What was read before memory ran out.
    }
    return runs;
}

} // namespace Ofd
