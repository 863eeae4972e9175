/*
 * Turns PNG bytes held in memory into a QImage through libpng. decodePng() gives libpng a Reader,
 * from which readBytes() serves the data and in which onError() leaves the message before jumping
 * back to the setjmp block. That block frees everything and decides from the count of finished
 * rows whether a whole, a partial or no picture is returned. The transformations must be chosen
 * between png_read_info() and png_read_update_info(), since they fix the row layout that the
 * QImage format has to match.
 */
#include "pngdecoder.h"

#include <png.h>

#include <QVector>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

struct Reader
{
    const QByteArray *bytes = nullptr;
    qint64 at = 0;
    QString message;
};

void readBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
    // The position never passes the size, so the difference is not negative and the cast to an
    // unsigned type is sound.
    if (count > png_size_t(reader->bytes->size() - reader->at))
        png_error(png, "the file ends early");
    std::memcpy(out, reader->bytes->constData() + reader->at, count);
    reader->at += qint64(count);
}

void onError(png_structp png, png_const_charp message)
{
    auto *reader = static_cast<Reader *>(png_get_error_ptr(png));
    reader->message = QString::fromLatin1(message);
    // libpng requires that an error handler does not return; this lands in the setjmp block of
    // decodePng().
    png_longjmp(png, 1);
}

// Warnings (unknown chunks, bad gamma) leave a usable picture: nothing to say.
void onWarning(png_structp, png_const_charp) { }

void setTrueColour(png_structp png)
{
    // Expanding turns palettes into RGB, small grey depths into 8 bits and tRNS into alpha. With
    // 16-bit samples cut to 8 and grey widened to RGB, pixels end up as four bytes once alpha is
    // added.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_packing(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    // The filler applies only to pixels without an alpha channel; existing alpha is kept.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
#else
    png_set_swap_alpha(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_BEFORE);
#endif
}

} // namespace

bool isPng(const QByteArray &bytes)
{
    return bytes.size() >= 8
        && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) == 0;
}

QImage decodePng(const QByteArray &bytes, qint64 maxPixels, QString *error)
{
    Reader reader;
    reader.bytes = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
    if (!png) {
        *error = QStringLiteral("the PNG reader cannot start");
        return QImage();
    }
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp and changed after it: volatile, or undefined after a longjmp.
    QImage *volatile image = nullptr;
    volatile int rowsRead = 0;
    std::vector<png_bytep> *volatile rows = nullptr;
    volatile png_uint_32 rowsWanted = 0;
    if (setjmp(png_jmpbuf(png))) {
        QImage result;
        if (image && png_uint_32(rowsRead) == rowsWanted) {
            // Damage after the last row (a trailing chunk) takes nothing from the picture.
            result = *image;
        } else if (image && rowsRead > 0) {
            result = *image;
            *error = QStringLiteral("the PNG image is damaged after %1 rows: %2")
                         .arg(rowsRead)
                         .arg(reader.message);
        } else {
            *error = QStringLiteral("the PNG image cannot be decoded: %1").arg(reader.message);
        }
        // Either pointer may still be null here, which delete accepts.
        delete image;
        delete rows;
        png_destroy_read_struct(&png, &info, nullptr);
        return result;
    }
    png_set_read_fn(png, &reader, readBytes);
    // Lifts libpng's own limit on width and height, leaving maxPixels to decide. Two 31-bit sides
    // multiply to less than 63 bits, so the product below cannot overflow.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (qint64(width) * qint64(height) > maxPixels) {
        *error = QStringLiteral("an image of %1 x %2 pixels, more than the limit")
                     .arg(width)
                     .arg(height);
        // No libpng error has occurred, so the setjmp block is not entered and the structures are
        // freed here.
        png_destroy_read_struct(&png, &info, nullptr);
        return QImage();
    }
    rowsWanted = height;
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool hasAlpha
        = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_get_PLTE(png, info, &palette, &paletteSize);
    // Palette images stay indexed (two colours, as codes and scanned text have, are then drawn
    // bilevel, without smoothing); the table has an entry for every value a pixel can hold.
    const bool indexed = !hasAlpha
        && (colorType == PNG_COLOR_TYPE_PALETTE
            || (colorType == PNG_COLOR_TYPE_GRAY && depth == 1));
    if (indexed) {
        // Packing gives one byte to each pixel without scaling its value, so the byte is the index
        // into the colour table.
        png_set_packing(png);
        image = new QImage(int(width), int(height), QImage::Format_Indexed8);
        if (image->isNull())
            png_error(png, "not enough memory for the image");
        // A depth of 2 gives four entries; with only three in the file's palette, index 3 stays
        // black rather than falling outside the table.
        QVector<QRgb> colors(1 << depth, qRgb(0, 0, 0));
        if (colorType == PNG_COLOR_TYPE_GRAY)
            colors[1] = qRgb(255, 255, 255);
        for (int i = 0; palette && i < qMin(paletteSize, colors.size()); ++i)
            colors[i] = qRgb(palette[i].red, palette[i].green, palette[i].blue);
        image->setColorTable(colors);
        // Rows that are never reached keep the last index, which is white for one-bit grey.
        image->fill(colors.size() - 1);
    } else {
        // Everything else to 8-bit BGRA in memory order, which is QImage's ARGB32 on
        // little-endian machines; big-endian ones take ARGB as it comes.
        setTrueColour(png);
        image = new QImage(int(width), int(height),
                           hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image->isNull())
            png_error(png, "not enough memory for the image");
        image->fill(hasAlpha ? Qt::transparent : Qt::white);
    }
    // Gives 7 for an interlaced file and 1 otherwise. Later passes add pixels to the same rows, so
    // the row buffers must keep their contents between passes.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rows = new std::vector<png_bytep>(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = image->scanLine(int(y));
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, (*rows)[y], nullptr);
            // A row is complete only in the last pass. Damage in an earlier pass leaves the count
            // at 0, and no partial picture is returned.
            if (pass == passes - 1)
                rowsRead = int(y) + 1;
        }
    }
    // Reads the chunks after the pixels. An error here still jumps back, but with all rows counted
    // the picture is returned without an error text.
    png_read_end(png, nullptr);
    QImage result = *image;
    delete image;
    delete rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
