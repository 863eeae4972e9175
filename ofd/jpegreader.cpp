/*
 * Reads what a JPEG's header says about its colours and decodes four-component JPEGs to RGB
 * through libjpeg. Both entry points set up a Decoding and hand it to run, which stops after the
 * header and colour profile unless decode is set. Otherwise it goes on to read one CMYK row at a
 * time and convert it into the image. A libjpeg error jumps back to the start of run, and what was
 * gathered by then stays in the Decoding for the caller to use.
 */
#include "jpegreader.h"

#include "colormanagement.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace Ofd {

namespace {

struct ErrorManager
{
    // Must stay the first member: libjpeg hands back a pointer to it, which onError casts to the
    // whole ErrorManager.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    info->err->format_message(info, errors->message);
    // libjpeg requires that error_exit never returns, so control goes back to the setjmp in run,
    // which must still be active.
    std::longjmp(errors->jump, 1);
}

// libjpeg would print its warnings, a file cut short among them, on stderr.
void onMessage(j_common_ptr, int) { }
void onOutput(j_common_ptr) { }

// One pass of libjpeg over a file. Everything that lives across setjmp is here, outside the
// function that calls it, so a jump skips no destructor and loses no change.
struct Decoding
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    // Only a reference, so the caller's bytes must outlive the Decoding.
    const QByteArray &bytes;
    bool decode = false;
    int reduction = 1;
    qint64 maxPixels = 0;

    JpegHeader header;
    std::unique_ptr<CmykConverter> converter;
    QImage image;
    QByteArray row;
    int rowsDone = 0;
    QString error;

    explicit Decoding(const QByteArray &data)
        : bytes(data)
    {
        // Zeroed so that the destructor's jpeg_destroy_decompress finds no memory manager to
        // release if creation never got that far.
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = onError;
        errors.manager.emit_message = onMessage;
        errors.manager.output_message = onOutput;
        errors.message[0] = 0;
    }
    ~Decoding() { jpeg_destroy_decompress(&info); }
    Q_DISABLE_COPY(Decoding)
};

bool run(Decoding *d)
{
    // Zero on the first pass; 1 when onError jumps here from any libjpeg call below.
    if (setjmp(d->errors.jump)) {
        d->error = QString::fromLocal8Bit(d->errors.message);
        return false;
    }
    jpeg_create_decompress(&d->info);
    jpeg_mem_src(&d->info, reinterpret_cast<const unsigned char *>(d->bytes.constData()),
                 static_cast<unsigned long>(d->bytes.size()));
    // ICC profiles travel in APP2 markers, which libjpeg discards unless told before reading the
    // header to keep them.
    jpeg_save_markers(&d->info, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&d->info, TRUE);
    d->header.valid = true;
    d->header.components = d->info.num_components;
    d->header.adobe = d->info.saw_Adobe_marker;
    JOCTET *icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&d->info, &icc, &iccSize) && icc) {
        d->header.iccProfile = QByteArray(reinterpret_cast<const char *>(icc), int(iccSize));
        std::free(icc);
    }
    if (!d->decode)
        return true;

    if (d->info.num_components != 4) {
        d->error = QStringLiteral("not a JPEG of four colour components");
        return false;
    }
    // Measured at full size, before the reduction: 8000 x 8000 counts as 64 million pixels even
    // when decoded at an eighth.
    if (qint64(d->info.image_width) * d->info.image_height > d->maxPixels) {
        d->error = QStringLiteral("an image of %1 x %2 pixels, more than the limit")
                       .arg(d->info.image_width)
                       .arg(d->info.image_height);
        return false;
    }
    // libjpeg turns YCCK into CMYK itself.
    d->info.out_color_space = JCS_CMYK;
    d->info.scale_num = 1;
    d->info.scale_denom = static_cast<unsigned int>(d->reduction);
    d->converter.reset(new CmykConverter(d->header.iccProfile, d->header.adobe));
    jpeg_start_decompress(&d->info);
    // Known only after jpeg_start_decompress, which applies the scale and rounds up: 1001 pixels
    // at a half give 501.
    const int width = int(d->info.output_width);
    const int height = int(d->info.output_height);
    d->image = QImage(width, height, QImage::Format_RGB32);
    d->row.resize(width * 4);
    if (d->image.isNull() || d->row.size() != width * 4) {
        d->image = QImage();
        d->error = QStringLiteral("not enough memory");
        return false;
    }
    // Rows never reached because of an error stay white instead of holding uninitialised memory.
    d->image.fill(Qt::white);
    JSAMPROW rowPointer = reinterpret_cast<JSAMPROW>(d->row.data());
    while (d->info.output_scanline < d->info.output_height) {
        if (jpeg_read_scanlines(&d->info, &rowPointer, 1) != 1)
            break;
        d->converter->convertRow(reinterpret_cast<const uchar *>(d->row.constData()),
                                 reinterpret_cast<QRgb *>(d->image.scanLine(d->rowsDone)), width);
        ++d->rowsDone;
    }
    jpeg_finish_decompress(&d->info);
    return true;
}

} // namespace

JpegHeader readJpegHeader(const QByteArray &bytes)
{
    Decoding decoding(bytes);
    run(&decoding);
    return decoding.header;
}

QImage decodeCmykJpeg(const QByteArray &bytes, int reduction, qint64 maxPixels, QString *error)
{
    Decoding decoding(bytes);
    decoding.decode = true;
    // Any other value means full size, so 3 decodes like 1.
    decoding.reduction = reduction == 2 || reduction == 4 || reduction == 8 ? reduction : 1;
    decoding.maxPixels = maxPixels;
    const bool done = run(&decoding);
    // Damage after some rows leaves those rows, as a file cut short does.
    if (!done && decoding.rowsDone == 0) {
        *error = QStringLiteral("the image cannot be decoded: %1").arg(decoding.error);
        return QImage();
    }
    return decoding.image;
}

} // namespace Ofd
