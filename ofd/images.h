#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace Ofd {

struct DocumentData;
struct Limits;

// Decodes image bytes: whatever Qt reads (PNG, JPEG with CMYK, BMP, GIF, TIFF), and JBIG2.
// Images larger than Limits::maxImagePixels are refused; a truncated file gives what it holds.
// A JPEG larger than twice `wanted` (device pixels) in both directions is decoded at a
// half, quarter or eighth of its size, which libjpeg does far faster, but never below wanted.
QImage decodeImage(const QByteArray &bytes, const QString &format, const Limits &limits,
                   QString *error, const QSize &wanted = QSize(), QSize *jpegSize = nullptr);

// The reduction (1, 2, 4 or 8) at which a JPEG of size still covers wanted.
int jpegReduction(const QSize &size, const QSize &wanted);

// The decoded image of a multimedia file of the document, decoded once and then shared.
// One decoded copy per JPEG reduction, so a thumbnail does not keep a poster's pixels.
QImage documentImage(const DocumentData &document, const QString &path, const QString &format,
                     const QSize &wanted = QSize());

} // namespace Ofd
