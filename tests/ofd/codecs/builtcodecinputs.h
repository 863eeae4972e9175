#pragma once

// Inputs for the codecs made here rather than taken from a real document: DER structures of
// seals and signatures, and JBIG2 files, so that the decoders are tested on any clone.

#include <QByteArray>
#include <QColor>

namespace OfdTest {

// DER: an element of the given identifier octet around its content, and a small INTEGER.
QByteArray der(quint8 identifier, const QByteArray &content);
QByteArray integer(int value);

// An 8 x 6 picture of one colour in an image format Qt writes ("PNG", "JPEG").
QByteArray encodedImage(const char *format, const QColor &colour);

// The picture information of a seal: its declared type, its bytes, its size.
QByteArray pictureInfo(const QByteArray &type, const QByteArray &data);

// The outline of a seal with its header, identifier, properties and picture, then the
// signer's certificate and signature as opaque bytes.
QByteArray sesSignature(const QByteArray &picture);

// A CMS SignedData whose encapsulated content is the DER of a seal.
QByteArray cmsSignedData(const QByteArray &sealDer);

// JBIG2: a big-endian 32-bit number, and a segment (number, type, its data; the length
// written in its header, when it is not the data's).
QByteArray be32(quint32 value);
QByteArray segment(quint32 number, int type, const QByteArray &data, quint32 length);
QByteArray segment(quint32 number, int type, const QByteArray &data);

// A one-page JBIG2 file as encoders write it: a file header, then page information, one
// immediate lossless generic region (template 0) of a 100 x 100 QR-like code with its three
// finder patterns, end of page and end of file.
QByteArray builtJbig2File();

} // namespace OfdTest
