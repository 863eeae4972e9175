#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Pixels inside rect that a page's content makes: dark ink or a saturated colour, never white
// paper, the viewer's light placeholder, the grey around the pages or the window's light
// controls. A page shown as a placeholder has none.
inline int InkPixels(const QImage &image, const QRect &rect)
{
    int ink = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.value() < 110 || colour.hsvSaturation() > 110)
                ++ink;
        }
    }
    return ink;
}
