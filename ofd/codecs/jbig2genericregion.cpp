#include "jbig2genericregion.h"

#include "mmrdecoder.h"
#include "mqdecoder.h"

#include <QVector>

namespace Ofd {

namespace {

// Each template's context takes fixed neighbours from up to three rows and adaptive pixels.
// Bits, lowest first: the current row's pixels left of x (nearest first); then the row above,
// from its rightmost neighbour leftwards; then the row two above, likewise; adaptive pixels sit
// at fixed bit positions among them.
struct Template
{
    int currentBits; // pixels x-1 .. x-currentBits of the current row, at bit 0 upwards
    int aboveReach; // the rightmost neighbour in the row above is x + aboveReach
    int aboveBits;
    int aboveShift;
    int twoAboveReach;
    int twoAboveBits; // 0: the template does not use that row
    int twoAboveShift;
    int adaptiveBits[4];
    int adaptiveCount;
};

constexpr Template Templates[4] = {
    { 4, 2, 5, 5, 1, 3, 12, { 4, 10, 11, 15 }, 4 },
    { 3, 2, 5, 4, 2, 4, 9, { 3 }, 1 },
    { 2, 1, 4, 3, 1, 3, 7, { 2 }, 1 },
    { 4, 1, 5, 5, 0, 0, 0, { 4 }, 1 },
};

// Keeps a window of one row's pixels around x as bits, the rightmost at bit 0.
class RowWindow
{
public:
    RowWindow(const Jbig2Bitmap &bitmap, int y, int reach, int bits)
        : m_row(y >= 0 && bits > 0 ? bitmap.row(y) : nullptr)
        , m_width(bitmap.width())
        , m_reach(reach)
        , m_mask((1u << bits) - 1)
    {
        for (int x = reach - bits + 1; x < reach; ++x)
            m_bits = (m_bits << 1) | pixel(x);
    }
    // Moves the window to pixel x and returns its bits.
    quint32 at(int x)
    {
        m_bits = ((m_bits << 1) | pixel(x + m_reach)) & m_mask;
        return m_bits;
    }

private:
    quint32 pixel(int x) const { return m_row && x >= 0 && x < m_width ? m_row[x] : 0; }

    const quint8 *m_row;
    int m_width;
    int m_reach;
    quint32 m_mask;
    quint32 m_bits = 0;
};

// The context that codes whether a row repeats the one above it.
constexpr int TypicalPredictionContext[4] = { 0x9b25, 0x0795, 0x00e5, 0x0195 };
constexpr int ContextBits[4] = { 16, 13, 10, 10 };

} // namespace

Jbig2Bitmap decodeGenericRegion(const Jbig2GenericRegionParameters &p, const quint8 *data, int size,
                                QString *error)
{
    if (p.mmr)
        return decodeMmr(p.width, p.height, data, size, error);
    if (p.gbTemplate < 0 || p.gbTemplate > 3) {
        if (error)
            *error = QStringLiteral("unknown generic region template %1").arg(p.gbTemplate);
        return {};
    }
    Jbig2Bitmap bitmap(p.width, p.height);
    MqDecoder decoder(data, size);
    QVector<MqDecoder::Context> contexts(1 << ContextBits[p.gbTemplate]);
    bool repeatRow = false;
    for (int y = 0; y < p.height; ++y) {
        if (p.typicalPrediction) {
            repeatRow ^= decoder.decode(contexts[TypicalPredictionContext[p.gbTemplate]]) != 0;
            if (repeatRow) {
                if (y > 0)
                    std::copy_n(bitmap.row(y - 1), p.width, bitmap.row(y));
                continue;
            }
        }
        const Template &t = Templates[p.gbTemplate];
        RowWindow above(bitmap, y - 1, t.aboveReach, t.aboveBits);
        RowWindow twoAbove(bitmap, y - 2, t.twoAboveReach, t.twoAboveBits);
        quint8 *row = bitmap.row(y);
        const quint32 currentMask = (1u << t.currentBits) - 1;
        quint32 current = 0;
        for (int x = 0; x < p.width; ++x) {
            quint32 cx = (current & currentMask) | above.at(x) << t.aboveShift
                | twoAbove.at(x) << t.twoAboveShift;
            for (int i = 0; i < t.adaptiveCount; ++i)
                cx |= quint32(bitmap.pixel(x + p.atX[i], y + p.atY[i])) << t.adaptiveBits[i];
            const quint8 value = quint8(decoder.decode(contexts[int(cx)]));
            row[x] = value;
            current = (current << 1) | value;
        }
    }
    return bitmap;
}

} // namespace Ofd
