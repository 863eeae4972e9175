#pragma once

#include <QByteArray>
#include <QVector>

namespace OfdTest {

// A bitmap as rows of 0 and 1.
using Bits = QVector<QVector<int>>;

struct GenericRegionCoding
{
    int gbTemplate = 0;
    bool typicalPrediction = false;
    int atX[4] = { 3, -3, 2, -2 };
    int atY[4] = { -1, -1, -2, -2 };
};

// Codes a bitmap as a generic region with the MQ arithmetic coder, written the plain way (one
// context computed from the template's pixels per decision), to check the decoder against.
QByteArray encodeGenericRegion(const Bits &bitmap, const GenericRegionCoding &coding);

} // namespace OfdTest
