#pragma once

#include "cancel.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace Ofd {

class Document;

// Text as the page shows it, for find and copy: one run per TextObject, boxes in mm from the
// page's top-left corner.
struct TextRun
{
    QString text;
    QRectF boxMm;
    QVector<QRectF> charBoxesMm; // one per character of text (UCS-4 characters)
};

// Paints a page with its templates, annotations and seals onto any painter (screen, printer,
// PDF): scale is device units per millimetre, the page's top-left corner lands on the
// painter's origin. Returns false with *error when the page cannot be drawn in full (its
// content is damaged, breaks a limit or cancel was set); whatever could be drawn is drawn.
bool paintPage(QPainter *painter, const Document &document, int pageIndex, qreal scale,
               QString *error = nullptr, const CancelFlag *cancel = nullptr);

// The page on a white ARGB32 image of the page's size at dpi. A null image with *error when
// the page does not exist or the image would be larger than Limits::maxRenderPixels; an image
// with *error set when the page is damaged.
QImage renderPage(const Document &document, int pageIndex, qreal dpi, QString *error = nullptr,
                  const CancelFlag *cancel = nullptr);

// Whether a page of this size can be a PDF page (1.06 to 5080 mm a side, 3 to 14 400 points):
// Qt gives a page it cannot size an A4 box instead.
bool fitsPdfPage(const QSizeF &sizeMm);

// The text read before cancel was set, when it was.
QVector<TextRun> pageText(const Document &document, int pageIndex,
                          const CancelFlag *cancel = nullptr);

} // namespace Ofd
