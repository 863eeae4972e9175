#pragma once

#include "jbig2bitmap.h"

#include <QString>

namespace Ofd {

struct Jbig2GenericRegionParameters
{
    int width = 0;
    int height = 0;
    bool mmr = false;
    int gbTemplate = 0;
    bool typicalPrediction = false; // TPGDON
    qint8 atX[4] = { 3, -3, 2, -2 };
    qint8 atY[4] = { -1, -1, -2, -2 };
};

// Decodes the data of a generic region coded with the arithmetic coder.
Jbig2Bitmap decodeGenericRegion(const Jbig2GenericRegionParameters &parameters, const quint8 *data,
                                int size, QString *error);

} // namespace Ofd
