#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Ofd {

// What the header of a JPEG says about its colours, read with libjpeg.
struct JpegHeader
{
    bool valid = false;
    int components = 0;
    bool adobe = false; // an Adobe APP14 marker: CMYK stored inverted, as Adobe writes it
    QByteArray iccProfile; // its APP2 chunks joined; empty when absent or incomplete
};

JpegHeader readJpegHeader(const QByteArray &bytes);

// A JPEG of four components (CMYK, or YCCK) as RGB32, through its own profile or the default
// CMYK one (colormanagement.h), decoded at 1/reduction of its size (1, 2, 4 or 8). Refused
// beyond maxPixels. A file cut short gives what it holds; damage later on leaves the rows after
// it white.
QImage decodeCmykJpeg(const QByteArray &bytes, int reduction, qint64 maxPixels, QString *error);

} // namespace Ofd
