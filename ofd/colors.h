#pragma once

#include <QColor>

namespace Ofd {

struct XmlNode;
struct ResourceScope;

// The colour of a FillColor/StrokeColor/Color element: Value or Index in its colour space
// (RGB, Gray, CMYK; any bit depth), with Alpha. A pattern or shading gives its main colour.
QColor parseColor(const XmlNode &color, const ResourceScope &scope);

} // namespace Ofd
