/*
 * Builds codec test inputs from the inside out as byte strings. In the DER half, inner elements
 * are complete before der() measures them for the outer one, so no length needs patching later.
 * The JBIG2 half draws a QR-like bitmap, codes it with encodeGenericRegion() and wraps the result
 * in numbered segments behind a file header. The noise in the bitmap starts from a fixed seed, so
 * the JBIG2 bytes are the same on every run.
 */
#include "builtcodecinputs.h"

#include "genericregionencoder.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <utility>

namespace OfdTest {

QByteArray der(quint8 identifier, const QByteArray &content)
{
    QByteArray out(1, char(identifier));
    const int length = content.size();
    // A length below 128 takes one octet. A longer one gets a count octet with the top bit set,
    // then the length in big-endian octets: 300 is written as 82 01 2c.
    if (length < 0x80) {
        out.append(char(length));
    } else {
        QByteArray octets;
        for (int rest = length; rest; rest >>= 8)
            octets.prepend(char(rest & 0xff));
        out.append(char(0x80 | octets.size()));
        out.append(octets);
    }
    return out + content;
}

// The value must lie in -128 to 127, since one two's complement octet is written and higher bits
// are dropped.
QByteArray integer(int value)
{
    return der(0x02, QByteArray(1, char(value)));
}

QByteArray encodedImage(const char *format, const QColor &colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pictureInfo(const QByteArray &type, const QByteArray &data)
{
    return der(0x30, der(0x16, type) + der(0x04, data) + integer(40) + integer(40));
}

// The outline of a seal with its header, identifier, properties and picture, then the
// signer's certificate and signature as opaque bytes.
QByteArray sesSignature(const QByteArray &picture)
{
    const QByteArray header = der(0x30, der(0x16, "ES") + integer(4) + der(0x16, "maker"));
    const QByteArray property = der(0x30, integer(3) + der(0x0c, "seal") + integer(1));
    const QByteArray seal = der(0x30, header + der(0x16, "id-1") + property + picture);
    const QByteArray sealInfo = der(0x30, seal + der(0x04, "cert") + der(0x03, "\0sig"));
    const QByteArray toSign = der(0x30, integer(4) + sealInfo + der(0x16, "/Doc_0/Sign.xml"));
    return der(0x30, toSign + der(0x04, "cert") + der(0x03, QByteArray("\0sig", 4)));
}

// A CMS SignedData whose encapsulated content is the DER of a seal.
QByteArray cmsSignedData(const QByteArray &sealDer)
{
    const QByteArray oid = der(0x06, "\x2a\x81\x1c\xcf\x55\x06\x01\x04\x02\x02");
    const QByteArray content = der(0x30, oid + der(0xa0, der(0x04, sealDer)));
    const QByteArray signedData = der(0x30, integer(1) + der(0x31, QByteArray()) + content);
    return der(0x30, oid + der(0xa0, signedData));
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray segment(quint32 number, int type, const QByteArray &data, quint32 length)
{
    // Header fields in file order: number, flags with the type in the low six bits, no referred-to
    // segments, page 1, data length. The length is written as given, without comparing it to the
    // data, so a caller can announce a different one.
    return be32(number) + char(type) + QByteArray(1, '\0') + char(1) + be32(length) + data;
}

QByteArray segment(quint32 number, int type, const QByteArray &data)
{
    return segment(number, type, data, quint32(data.size()));
}

namespace {

// A QR code of 25 x 25 modules of 4 pixels: three finder patterns in their corners, each with
// its white separator, and noise elsewhere, about half black.
Bits qrBitmap()
{
    Bits modules(25, QVector<int>(25, 0));
    quint32 seed = 20200723;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 25; ++x) {
            seed = seed * 1103515245 + 12345;
            // Bit 16 is taken because the lowest bits of such a generator repeat after very few
            // steps.
            modules[y][x] = (seed >> 16) & 1;
        }
    }
    for (const auto &[left, top] : { std::pair(0, 0), std::pair(17, 0), std::pair(0, 17) }) {
        for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < 8; ++i) {
                // The pattern's 7 x 7 modules sit at the corner, the separator on its inner sides.
                const int px = left == 0 ? i : 7 - i;
                // Mirroring makes px and py count from the outer corner: with left = 17, i = 7
                // gives px 0, and i = 0 gives px 7, the separator.
                const int py = top == 0 ? j : 7 - j;
                const bool inPattern = px < 7 && py < 7;
                const bool ring = px == 0 || px == 6 || py == 0 || py == 6;
                const bool centre = px >= 2 && px <= 4 && py >= 2 && py <= 4;
                modules[top + j][left + i] = inPattern && (ring || centre);
            }
        }
    }
    Bits bitmap(100, QVector<int>(100, 0));
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x)
            bitmap[y][x] = modules[y / 4][x / 4];
    }
    return bitmap;
}

} // namespace

QByteArray builtJbig2File()
{
    const QByteArray size = be32(100) + be32(100);
    const QByteArray pageInfo = size + QByteArray(11, '\0');
    // These defaults must agree with the zero coding flags written below: template 0, no typical
    // prediction.
    const GenericRegionCoding coding;
    QByteArray atBytes;
    for (int i = 0; i < 4; ++i)
        atBytes += char(coding.atX[i]) + QByteArray(1, char(coding.atY[i]));
    // The coded data follows 17 octets of size, position and combination flags, one of coding
    // flags and eight of adaptive pixels, here 03 ff fd ff 02 fe fe fe.
    const QByteArray region = size + be32(0) + be32(0) + char(0) + char(0) + atBytes
        + encodeGenericRegion(qrBitmap(), coding);
    return QByteArray("\x97JB2\r\n\x1a\n\x01", 9) + be32(1) + segment(0, 48, pageInfo)
        + segment(1, 38, region) + segment(2, 49, QByteArray()) + segment(3, 51, QByteArray());
}

} // namespace OfdTest
