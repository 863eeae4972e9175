#pragma once

#include <QByteArray>
#include <QHash>

class QRawFont;

namespace Ofd {

// An installed font drawn for one a document names but does not embed has its own widths,
// while the document spaces characters for the font it names: CJK fonts such as SimSun give
// every Latin letter and digit half an em, where a CJK substitute's proportional "M" is nearly
// a full em. These fit the substitute's glyphs to the room the document gives them.

// The single substitutions of an OpenType GSUB feature (such as "hwid", the half-width forms
// of a CJK face's proportional Latin): glyph to glyph, empty when the table has none.
QHash<quint32, quint32> singleSubstitutions(const QByteArray &gsub, const char (&feature)[5]);

// The half-width forms of an installed face, read once per face for the whole process.
QHash<quint32, quint32> halfWidthForms(const QRawFont &font);

// Where a glyph goes in its cell: scaled by xScale along x about its origin, then moved right
// by shift (in the document's units).
struct GlyphFit
{
    qreal xScale = 1;
    qreal shift = 0;
};

// Fits a glyph of this advance, with ink from inkLeft to inkRight of its origin, to a cell of
// the document: one too wide for its cell is moved, or narrowed, to keep its ink inside it;
// one narrower than room (the width the named font's glyph would have, at most the cell) is
// centred in it. Sizes in the document's units; fontSize sets the tolerance.
GlyphFit fitGlyph(qreal advance, qreal inkLeft, qreal inkRight, qreal cell, qreal room,
                  qreal fontSize);

} // namespace Ofd
