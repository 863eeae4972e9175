#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>

namespace Ofd {

// Loads a font file embedded in a document (TrueType, OpenType, or a bare CFF font).
// Returns an invalid font and sets *error when Qt cannot use it.
QRawFont loadEmbeddedFont(const QByteArray &fontFile, qreal pixelSize, QString *error);

} // namespace Ofd
