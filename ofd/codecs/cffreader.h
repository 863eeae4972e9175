#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Ofd {

// What an sfnt wrapper needs to know about a bare CFF font.
struct CffFontInfo
{
    QString name;
    int unitsPerEm = 1000;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0; // bounding box in font units, y up
    QVector<quint16> advanceWidths; // one per glyph
    int glyphCount() const { return advanceWidths.size(); }
};

// Reads a bare CFF font (the "CFF " table of an OpenType font on its own). Advance widths come
// from the charstrings, as a CFF font stores them there.
bool readCffFont(const QByteArray &data, CffFontInfo *info, QString *error);

} // namespace Ofd
