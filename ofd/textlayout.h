#pragma once

#include <QPointF>
#include <QVector>

namespace Ofd {

struct XmlNode;

// One character of a TextObject where the document puts it, in the object's own space.
struct PlacedChar
{
    uint code = 0; // the Unicode character of the TextCode
    QPointF origin; // its baseline origin
    QVector<quint32> glyphs; // glyph indices from CGTransform; empty when the text has none
    qreal advance = 0; // distance to the next character, for text boxes
    // How far right the next character is when the text runs along x here, else 0. For the
    // last character of a TextCode no delta follows, so this is only the layout's guess.
    qreal xStep = 0;
    bool endsCode = false;
};

struct TextLayout
{
    QVector<PlacedChar> chars;
    bool truncated = false; // more characters, or glyphs, than maxGlyphs
};

// The advance a character has when the document gives none: a CJK font's, whose ASCII
// characters are half an em wide and all others a full em.
qreal naturalAdvance(uint code, qreal fontSize);

// Expands "g N v" runs of DeltaX/DeltaY into one value per gap.
QVector<qreal> expandDeltas(const QString &deltas, int maxCount);

// Places every character of the TextCodes of a TextObject. Gaps the deltas do not give repeat
// the last delta, or take the font size (half of it for ASCII) when there is none.
TextLayout layoutText(const XmlNode &textObject, qreal fontSize, int maxGlyphs);

} // namespace Ofd
