#pragma once

#include <QByteArray>
#include <QString>

namespace Ofd {

// Wraps a bare CFF font into an OpenType ('OTTO') font with the tables a font engine needs.
// Its cmap maps no characters: text in such a font is drawn by glyph index.
QByteArray wrapCffInOpenType(const QByteArray &cff, QString *error);

// The checksum of an sfnt table: the sum of its big-endian 32-bit words, zero-padded.
quint32 sfntChecksum(const QByteArray &table);

} // namespace Ofd
