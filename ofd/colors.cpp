/*
 * Turns a colour element into a QColor: its text is split into numbers, which are scaled by the
 * bit depth of the colour space and read by that space's kind. An invalid QColor passed between
 * the steps means "nothing usable yet" and sends parseColor on to its next source: nested colours,
 * then black. The caller therefore gets a valid colour even from a damaged element.
 */
#include "colors.h"

#include "colormanagement.h"
#include "geometry.h"
#include "resources.h"
#include "xmlnode.h"

namespace Ofd {

namespace {

// A part that is not hexadecimal ends the list, keeping what came before: "#FF #00 #80" gives 255,
// 0, 128, but "#FF x #80" only 255.
QVector<qreal> components(const QString &value)
{
    // "#FF #00 #80" is the hexadecimal form.
    if (value.contains(QLatin1Char('#'))) {
        QVector<qreal> out;
        for (const QString &part : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int v = part.mid(part.startsWith(QLatin1Char('#')) ? 1 : 0).toInt(&ok, 16);
            if (!ok)
                break;
            out.append(v);
        }
        return out;
    }
    return parseNumbers(value);
}

// With 8 bits the maximum is 255, so 128 becomes about 0.502. Surplus components are ignored; too
// few give an invalid colour.
QColor fromComponents(const QVector<qreal> &c, const ColorSpaceResource &space)
{
    const qreal max = (1 << space.bitsPerComponent) - 1;
    const auto unit = [max](qreal v) { return qBound<qreal>(0, v / max, 1); };
    switch (space.kind) {
    case ColorSpaceResource::Gray:
        if (c.size() >= 1)
            return QColor::fromRgbF(unit(c[0]), unit(c[0]), unit(c[0]));
        break;
    case ColorSpaceResource::Cmyk:
        if (c.size() >= 4)
            return cmykColor(unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
        break;
    case ColorSpaceResource::Rgb:
        if (c.size() >= 3)
            return QColor::fromRgbF(unit(c[0]), unit(c[1]), unit(c[2]));
        if (c.size() == 1) // a grey written in an RGB space
            return QColor::fromRgbF(unit(c[0]), unit(c[0]), unit(c[0]));
        break;
    }
    return QColor();
}

} // namespace

QColor parseColor(const XmlNode &color, const ResourceScope &scope)
{
    // Stays at its defaults when the reference finds no colour space.
    ColorSpaceResource space;
    if (const ColorSpaceResource *found = scope.find(
            &ResourceTable::colorSpaces, refId(color.attribute(QLatin1String("ColorSpace")))))
        space = *found;
    QColor result;
    const QString value = color.attribute(QLatin1String("Value"));
    if (!value.isEmpty()) {
        result = fromComponents(components(value), space);
    } else if (color.hasAttribute(QLatin1String("Index"))) {
        const int index = color.attribute(QLatin1String("Index")).toInt();
        if (index >= 0 && index < space.palette.size())
            result = fromComponents(components(space.palette[index]), space);
    }
    if (!result.isValid()) {
        // Shadings and patterns: take a colour from inside so the area is not left black.
        for (const XmlNode &child : color.children) {
            for (const XmlNode &part : child.children) {
                const XmlNode *inner = part.name == QLatin1String("Color")
                    ? &part
                    : part.child(QLatin1String("Color"));
                if (inner) {
                    // The nested call falls back to black itself, so the first Color found ends
                    // the search.
                    result = parseColor(*inner, scope);
                    if (result.isValid())
                        break;
                }
            }
            if (result.isValid())
                break;
        }
    }
    if (!result.isValid())
        result = Qt::black;
    // Applied last, so it replaces an alpha taken from a nested colour.
    if (color.hasAttribute(QLatin1String("Alpha")))
        result.setAlpha(qBound(0, color.attribute(QLatin1String("Alpha")).toInt(), 255));
    return result;
}

} // namespace Ofd
