#include "images.h"

#include "codecs/jbig2decoder.h"
#include "documentdata.h"

#include <QBuffer>
#include <QImageReader>
#include <mutex>

namespace Ofd {

static bool looksLikeJbig2(const QByteArray &bytes, const QString &format)
{
    static const char magic[] = "\x97JB2\x0d\x0a\x1a\x0a";
    if (bytes.startsWith(QByteArray(magic, 8)))
        return true;
    const QString f = format.toUpper();
    return f == QLatin1String("GBIG2") || f == QLatin1String("JBIG2") || f == QLatin1String("JB2");
}

QImage decodeImage(const QByteArray &bytes, const QString &format, const Limits &limits,
                   QString *error)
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
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > limits.maxImagePixels) {
        *error = QStringLiteral("an image of %1 x %2 pixels, more than the limit")
                     .arg(size.width())
                     .arg(size.height());
        return QImage();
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
    return image;
}

QImage documentImage(const DocumentData &document, const QString &path, const QString &format)
{
    {
        std::unique_lock<std::mutex> locker(document.cacheMutex);
        const auto it = document.images.constFind(path);
        if (it != document.images.constEnd())
            return *it;
    }
    QByteArray bytes;
    QString error;
    QImage image;
    if (document.package->read(path, &bytes, &error, true))
        image = decodeImage(bytes, format, document.limits, &error);
    std::unique_lock<std::mutex> locker(document.cacheMutex);
    document.images.insert(path, image);
    return image;
}

} // namespace Ofd
