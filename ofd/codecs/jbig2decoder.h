#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Ofd {

// Decodes a JBIG2 file (with its file header) or an embedded stream into a one-bit image
// (black = 1). Returns a null image and sets *error when the data cannot be decoded.
QImage decodeJbig2(const QByteArray &data, QString *error);

} // namespace Ofd
