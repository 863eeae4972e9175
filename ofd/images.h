#pragma once

#include <QImage>
#include <QString>

namespace Ofd {

struct DocumentData;
struct Limits;

// Decodes image bytes: whatever Qt reads (PNG, JPEG with CMYK, BMP, GIF, TIFF), and JBIG2.
// Images larger than Limits::maxImagePixels are refused; a truncated file gives what it holds.
QImage decodeImage(const QByteArray &bytes, const QString &format, const Limits &limits,
                   QString *error);

// The decoded image of a multimedia file of the document, decoded once and then shared.
QImage documentImage(const DocumentData &document, const QString &path, const QString &format);

} // namespace Ofd
