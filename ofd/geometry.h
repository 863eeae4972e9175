#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <limits>

namespace Ofd {

// Numbers of an attribute such as "0 0 210 297"; commas count as spaces, the rest as garbage
// that ends the list. At most maxCount of them are read.
QVector<qreal> parseNumbers(const QString &text, int maxCount = std::numeric_limits<int>::max());
// "x y w h"; an invalid rectangle when the text is not four numbers with a positive size.
QRectF parseBox(const QString &text);
// "a b c d e f"; identity when absent or malformed.
QTransform parseCtm(const QString &text);

// The path of AbbreviatedData (M, S, L, Q, B, A, C). Stops at maxCommands, setting *truncated.
QPainterPath parseAbbreviatedData(const QString &data, int maxCommands, bool *truncated);

} // namespace Ofd
