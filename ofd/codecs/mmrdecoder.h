#pragma once

#include "jbig2bitmap.h"

#include <QString>

namespace Ofd {

// Decodes two-dimensional fax coding (MMR, without end-of-line codes) into a bitmap of the
// given size, 1 for black. Returns a null bitmap and sets *error on damaged data.
Jbig2Bitmap decodeMmr(int width, int height, const quint8 *data, int size, QString *error);

} // namespace Ofd
