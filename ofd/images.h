#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <list>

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

// Decoded images kept within a budget of bytes; the least recently used go first. An image
// larger than the whole budget is not kept. Not thread-safe: its owner guards it.
class ImageCache
{
public:
    bool find(const QString &key, QImage *image);
    void insert(const QString &key, const QImage &image, qint64 budget);
    // Drops the least recently used until size more bytes fit the budget.
    void makeRoom(qint64 size, qint64 budget);
    qint64 bytes() const { return m_bytes; }
    int count() const { return m_index.size(); }

private:
    using Entry = std::pair<QString, QImage>;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
};

// The decoded image of a multimedia file of the document, kept in the document's cache while
// it fits Limits::imageCacheBytes and decoded again when needed after it was dropped.
// One decoded copy per JPEG reduction, so a thumbnail does not keep a poster's pixels.
// pay is asked for the pixels a file will decode to before it is decoded (after, for a format
// whose header does not say so cheaply); when it refuses, the image is not decoded (or not
// returned) and a null image comes back. An image in the cache costs nothing.
using DecodePayment = std::function<bool(qreal pixels)>;
QImage documentImage(const DocumentData &document, const QString &path, const QString &format,
                     const QSize &wanted = QSize(), const DecodePayment &pay = DecodePayment());

// image (the decoded file at imagePath) with the mask file's light parts keeping it and its
// dark parts taking it away; image itself when the mask cannot be read. Made once and kept in
// the document's cache like a decoded image.
QImage maskedDocumentImage(const DocumentData &document, const QImage &image,
                           const QString &imagePath, const QString &maskPath,
                           const QString &maskFormat, const DecodePayment &pay = DecodePayment());

} // namespace Ofd
