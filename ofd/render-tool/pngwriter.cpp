/*
 * Encodes a QImage as an RGB PNG through libpng and sends the bytes to a QIODevice. libpng calls
 * back for each piece of output, and a failed write leaves the encoder by a long jump to the
 * setjmp in writePng(), which frees libpng's structures and returns false. Data already written to
 * the device stays there, so the caller has to discard it.
 */
#include "pngwriter.h"

#include <QIODevice>

#include <csetjmp>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace RenderTool {

namespace {

// A short write counts as a failure. png_error() does not return: it ends in failQuietly(), which
// jumps back into writePng().
void writeToDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "write failed");
}

void flushNothing(png_structp) { }

// libpng would print its errors and warnings; the caller reports a failed write itself.
void failQuietly(png_structp png, png_const_charp)
{
    // libpng requires that its error handler never return, so the jump is part of the contract.
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) { }

} // namespace

PngSettings pageSettings()
{
    return PngSettings { PNG_FILTER_UP, 1, Z_DEFAULT_STRATEGY };
}

bool writePng(const QImage &image, QIODevice *device, const PngSettings &settings)
{
    if (image.isNull())
        return false;
    // Three bytes per pixel in red, green, blue order, which is what the 8-bit PNG_COLOR_TYPE_RGB
    // header below announces.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Row pointers are needed because QImage pads its lines: a row 3 pixels wide holds 9 bytes but
    // takes 12.
    std::vector<png_bytep> rows(size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(rgb.constScanLine(y));
    png_structp png
        = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Nothing below owns memory that a jump back here would skip: rows and rgb live above.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, device, writeToDevice, flushNothing);
    png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Both sides count in pixels per metre, so nothing is converted; 96 dpi is about 3780.
    if (rgb.dotsPerMeterX() > 0 && rgb.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(rgb.dotsPerMeterX()), png_uint_32(rgb.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, settings.strategy);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace RenderTool
