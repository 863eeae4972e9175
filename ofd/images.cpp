#include "images.h"

#include "codecs/jbig2decoder.h"
#include "codecs/pngdecoder.h"
#include "codecs/tiffmessages.h"
#include "colormanagement.h"
#include "documentdata.h"
#include "jpegreader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <mutex>
#include <zlib.h>

namespace Ofd {

static bool looksLikeJbig2(const QByteArray &bytes, const QString &format)
{
    static const char magic[] = "\x97JB2\x0d\x0a\x1a\x0a";
    if (bytes.startsWith(QByteArray(magic, 8)))
        return true;
    const QString f = format.toUpper();
    return f == QLatin1String("GBIG2") || f == QLatin1String("JBIG2") || f == QLatin1String("JB2");
}

int jpegReduction(const QSize &size, const QSize &wanted)
{
    int factor = 1;
    if (!size.isValid() || !wanted.isValid())
        return factor;
    while (factor < 8 && size.width() / (factor * 2) >= wanted.width()
           && size.height() / (factor * 2) >= wanted.height())
        factor *= 2;
    return factor;
}

// The formats a document's images may have, as Qt's image readers name them.
static bool isDocumentImageFormat(const QByteArray &format)
{
    static const QByteArrayList formats { "png", "jpeg", "jpg", "bmp", "gif", "tiff", "tif" };
    return formats.contains(format);
}

// Converted once here, not by the painter at every draw (a large JPEG costs tens of ms).
// Two-colour palettes (codes, scanned text) become bilevel, which is drawn unsmoothed.
static QImage forDrawing(const QImage &image)
{
    if (image.format() == QImage::Format_Indexed8 && image.colorCount() <= 2)
        return image.convertToFormat(QImage::Format_Mono);
    if (image.depth() > 1)
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    return image;
}

static quint32 bigEndian32(const QByteArray &bytes, int at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
        | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
}

// zlib data inflated, or nothing when it is damaged or inflates beyond limit.
static QByteArray inflated(const QByteArray &data, int limit)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    QByteArray out;
    char chunk[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    bool complete = false;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const int produced = int(sizeof chunk - stream.avail_out);
        if (out.size() + produced > limit)
            break;
        out.append(chunk, produced);
        complete = status == Z_STREAM_END;
        // Anything else, Z_BUF_ERROR among them, means no more can come out.
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return complete ? out : QByteArray();
}

// The colour profile of a PNG (its iCCP chunk, which comes before the pixels); empty when
// it has none.
static QByteArray pngIccProfile(const QByteArray &bytes)
{
    // The largest profiles, of many-channel printers, are a few MiB.
    const int maxProfile = 16 << 20;
    for (int at = 8; at + 12 <= bytes.size();) {
        const quint32 length = bigEndian32(bytes, at);
        if (length > quint32(bytes.size() - at - 12))
            break;
        const QByteArray type = bytes.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "iCCP") {
            // A name of 1 to 79 bytes, its zero, compression method 0, then zlib data.
            const QByteArray data = bytes.mid(at + 8, int(length));
            const int nameEnd = data.indexOf('\0');
            if (nameEnd < 1 || nameEnd > 79 || nameEnd + 2 > data.size() || data[nameEnd + 1] != 0)
                return QByteArray();
            return inflated(data.mid(nameEnd + 2), maxProfile);
        }
        at += 12 + int(length);
    }
    return QByteArray();
}

QImage decodeImage(const QByteArray &bytes, const QString &format, const Limits &limits,
                   QString *error, const QSize &wanted, QSize *jpegSize)
{
    if (bytes.isEmpty()) {
        *error = QStringLiteral("the image file is empty");
        return QImage();
    }
    if (looksLikeJbig2(bytes, format)) {
        QImage image = decodeJbig2(bytes, error);
        if (!image.isNull() && qint64(image.width()) * image.height() > limits.maxImagePixels) {
            *error = QStringLiteral("a JBIG2 image larger than the pixel limit");
            return QImage();
        }
        return image;
    }
    if (isPng(bytes)) {
        QString why;
        QImage image = decodePng(bytes, limits.maxImagePixels, &why);
        // A damaged PNG gives its rows up to the damage, without a word, as other formats do.
        if (image.isNull()) {
            *error = why;
            return image;
        }
        return forDrawing(toSrgb(image, pngIccProfile(bytes)));
    }
    silenceTiffMessages();
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Whatever else Qt's plugins read (SVG, PPM, ICO, …) is code this file has no business
    // reaching.
    if (!isDocumentImageFormat(reader.format())) {
        *error = QStringLiteral("the image is in no format a document's images may have");
        return QImage();
    }
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > limits.maxImagePixels) {
        *error = QStringLiteral("an image of %1 x %2 pixels, more than the limit")
                     .arg(size.width())
                     .arg(size.height());
        return QImage();
    }
    QByteArray icc;
    if (size.isValid() && reader.format() == "jpeg") {
        if (jpegSize)
            *jpegSize = size;
        const int factor = jpegReduction(size, wanted);
        const JpegHeader header = readJpegHeader(bytes);
        // Qt turns CMYK into RGB without a profile, and an inverted CMYK at that; libjpeg
        // gives the ink itself.
        if (header.components == 4) {
            const QImage image = decodeCmykJpeg(bytes, factor, limits.maxImagePixels, error);
            return image.isNull() ? image : forDrawing(image);
        }
        icc = header.iccProfile;
        if (factor > 1)
            reader.setScaledSize(
                QSize((size.width() + factor - 1) / factor, (size.height() + factor - 1) / factor));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        *error = QStringLiteral("the image cannot be decoded: %1").arg(reader.errorString());
        return QImage();
    }
    if (qint64(image.width()) * image.height() > limits.maxImagePixels) {
        *error = QStringLiteral("an image larger than the pixel limit");
        return QImage();
    }
    // Other readers give the profiles they understand (TIFF's, for one) as the colour space.
    if (icc.isEmpty() && image.colorSpace().isValid())
        icc = image.colorSpace().iccProfile();
    return forDrawing(toSrgb(image, icc));
}

bool ImageCache::find(const QString &key, QImage *image)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return false;
    m_entries.splice(m_entries.begin(), m_entries, *it);
    *image = (*it)->second;
    return true;
}

void ImageCache::makeRoom(qint64 size, qint64 budget)
{
    // Something that will not be kept anyway takes nothing else out.
    if (size > budget)
        return;
    while (m_bytes + size > budget && !m_entries.empty()) {
        m_bytes -= m_entries.back().second.sizeInBytes();
        m_index.remove(m_entries.back().first);
        m_entries.pop_back();
    }
}

void ImageCache::insert(const QString &key, const QImage &image, qint64 budget)
{
    const qint64 size = image.sizeInBytes();
    if (size > budget || m_index.contains(key))
        return;
    makeRoom(size, budget);
    m_entries.emplace_front(key, image);
    m_index.insert(key, m_entries.begin());
    m_bytes += size;
}

// What decodeImage will allocate for bytes, from the header alone; 0 when it does not say.
static qint64 decodedBytes(const QByteArray &bytes, const QSize &wanted)
{
    if (isPng(bytes)) {
        // The sizes of the header chunk, which always comes first; read here, not by Qt's
        // reader, whose library would write about a damaged file to stderr.
        if (bytes.size() < 24)
            return 0;
        const auto be32 = [&](int at) {
            return qint64(quint8(bytes[at])) << 24 | quint8(bytes[at + 1]) << 16
                | quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]);
        };
        // Each side below 2^31, as the format says; in reals, which cannot overflow.
        const qreal pixels = qreal(qMin<qint64>(be32(16), 1ll << 31) + 1)
            * qreal(qMin<qint64>(be32(20), 1ll << 31) + 1);
        return qint64(qMin<qreal>(pixels * 4, qreal(1ll << 50)));
    }
    silenceTiffMessages();
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Nothing is decoded of a format a document's images may not have.
    if (!isDocumentImageFormat(reader.format()))
        return 0;
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    const int factor = reader.format() == "jpeg" ? jpegReduction(size, wanted) : 1;
    return qint64(size.width() / factor + 1) * (size.height() / factor + 1) * 4;
}

QImage documentImage(const DocumentData &document, const QString &path, const QString &format,
                     const QSize &wanted, const DecodePayment &pay)
{
    const auto key = [&](int factor) {
        return factor > 1 ? path + QStringLiteral("@1/%1").arg(factor) : path;
    };
    {
        std::unique_lock<std::mutex> locker(document.cacheMutex);
        const QSize size = document.jpegSizes.value(path);
        QImage image;
        if (document.images.find(key(jpegReduction(size, wanted)), &image))
            return image;
    }
    QByteArray bytes;
    QString error;
    QImage image;
    QSize jpegSize;
    bool paid = false;
    if (document.package->read(path, &bytes, &error, true)) {
        const qint64 expected = decodedBytes(bytes, wanted);
        if (expected > 0 && pay && !pay(expected / 4))
            return QImage();
        paid = expected > 0;
        {
            // Old pixels leave before new ones arrive, so the two are not held at once.
            std::unique_lock<std::mutex> locker(document.cacheMutex);
            document.images.makeRoom(expected, document.limits.imageCacheBytes);
        }
        image = decodeImage(bytes, format, document.limits, &error, wanted, &jpegSize);
    }
    if (!paid && !image.isNull() && pay && !pay(qreal(image.width()) * image.height()))
        image = QImage();
    std::unique_lock<std::mutex> locker(document.cacheMutex);
    if (jpegSize.isValid())
        document.jpegSizes.insert(path, jpegSize);
    // Failed decodes are kept too (they cost no pixels), so a broken file is read only once.
    document.images.insert(key(jpegReduction(jpegSize, wanted)), image,
                           document.limits.imageCacheBytes);
    return image;
}

QImage maskedDocumentImage(const DocumentData &document, const QImage &image,
                           const QString &imagePath, const QString &maskPath,
                           const QString &maskFormat, const DecodePayment &pay)
{
    const QString key = QStringLiteral("%1|mask %2|%3x%4")
                            .arg(imagePath, maskPath)
                            .arg(image.width())
                            .arg(image.height());
    {
        std::unique_lock<std::mutex> locker(document.cacheMutex);
        QImage known;
        if (document.images.find(key, &known))
            return known;
    }
    const QImage mask = documentImage(document, maskPath, maskFormat, image.size(), pay);
    if (mask.isNull() || (pay && !pay(qreal(image.width()) * image.height())))
        return image;
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    const QImage alpha = mask.scaled(masked.size()).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < masked.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
        const uchar *a = alpha.constScanLine(y);
        for (int x = 0; x < masked.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]),
                            qAlpha(line[x]) * a[x] / 255);
    }
    std::unique_lock<std::mutex> locker(document.cacheMutex);
    document.images.insert(key, masked, document.limits.imageCacheBytes);
    return masked;
}

} // namespace Ofd
