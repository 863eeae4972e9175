#pragma once

#include <QByteArray>

namespace Ofd {

// A one-bit image, one byte per pixel (0 white, 1 black), so decoders index it directly.
class Jbig2Bitmap
{
public:
    Jbig2Bitmap() = default;
    Jbig2Bitmap(int width, int height, quint8 value = 0)
        : m_width(width)
        , m_height(height)
        , m_pixels(qsizetype(width) * height, char(value))
    {
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isNull() const { return m_pixels.isEmpty(); }

    // Pixels outside the bitmap read as 0, as the context templates require.
    int pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return 0;
        return m_pixels.at(qsizetype(y) * m_width + x);
    }
    quint8 *row(int y)
    {
        return reinterpret_cast<quint8 *>(m_pixels.data()) + qsizetype(y) * m_width;
    }
    const quint8 *row(int y) const
    {
        return reinterpret_cast<const quint8 *>(m_pixels.constData()) + qsizetype(y) * m_width;
    }

private:
    int m_width = 0;
    int m_height = 0;
    QByteArray m_pixels;
};

} // namespace Ofd
