#pragma once

#include "cancel.h"

#include <QtGlobal>

class QPainter;

namespace Ofd {

class Document;

// Writes a page's text over it as text a PDF reader can select, search and copy, in the
// document's own code points, and that shows nothing: its font has a glyph without ink for
// every character of the Basic Multilingual Plane, one glyph per character, so the PDF's
// character map gives back exactly the characters drawn (a font's own map may name a radical
// or a compatibility form for an ideograph). Call after paintPage, with the same painter state;
// the visible glyphs must then be drawn as outlines, or the text would be there twice.
void paintTextLayer(QPainter *painter, const Document &document, int pageIndex, qreal scale,
                    const CancelFlag *cancel = nullptr);

} // namespace Ofd
