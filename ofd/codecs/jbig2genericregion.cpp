#include "jbig2genericregion.h"

#include "mmrdecoder.h"
#include "mqdecoder.h"

#include <QVector>

namespace Ofd {

void Jbig2Bitmap::compose(const Jbig2Bitmap &other, qint64 x, qint64 y, int op)
{
    const qint64 left = qMax<qint64>(0, x);
    const qint64 top = qMax<qint64>(0, y);
    const qint64 right = qMin<qint64>(m_width, x + other.width());
    const qint64 bottom = qMin<qint64>(m_height, y + other.height());
    for (qint64 row = top; row < bottom; ++row) {
        quint8 *target = this->row(int(row));
        const quint8 *source = other.row(int(row - y));
        for (qint64 column = left; column < right; ++column) {
            const quint8 value = source[column - x];
            quint8 &pixel = target[column];
            switch (op) {
            case Or:
                pixel |= value;
                break;
            case And:
                pixel &= value;
                break;
            case Xor:
                pixel ^= value;
                break;
            case Xnor:
                pixel = quint8(1 - (pixel ^ value));
                break;
            default:
                pixel = value;
                break;
            }
        }
    }
}

namespace {

// The context of one pixel: the bits of its already decoded neighbours, in the order each
// template numbers them.
int context(const Jbig2Bitmap &bitmap, const Jbig2GenericRegionParameters &p, int x, int y)
{
    const auto at = [&](int i) { return bitmap.pixel(x + p.atX[i], y + p.atY[i]); };
    const auto px = [&](int dx, int dy) { return bitmap.pixel(x + dx, y + dy); };
    switch (p.gbTemplate) {
    case 0:
        return px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(-4, 0) << 3 | at(0) << 4
            | px(2, -1) << 5 | px(1, -1) << 6 | px(0, -1) << 7 | px(-1, -1) << 8 | px(-2, -1) << 9
            | at(1) << 10 | at(2) << 11 | px(1, -2) << 12 | px(0, -2) << 13 | px(-1, -2) << 14
            | at(3) << 15;
    case 1:
        return px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | at(0) << 3 | px(2, -1) << 4
            | px(1, -1) << 5 | px(0, -1) << 6 | px(-1, -1) << 7 | px(-2, -1) << 8 | px(2, -2) << 9
            | px(1, -2) << 10 | px(0, -2) << 11 | px(-1, -2) << 12;
    case 2:
        return px(-1, 0) | px(-2, 0) << 1 | at(0) << 2 | px(1, -1) << 3 | px(0, -1) << 4
            | px(-1, -1) << 5 | px(-2, -1) << 6 | px(1, -2) << 7 | px(0, -2) << 8 | px(-1, -2) << 9;
    default:
        return px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(-4, 0) << 3 | at(0) << 4
            | px(1, -1) << 5 | px(0, -1) << 6 | px(-1, -1) << 7 | px(-2, -1) << 8 | px(-3, -1) << 9;
    }
}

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
        quint8 *row = bitmap.row(y);
        for (int x = 0; x < p.width; ++x)
            row[x] = quint8(decoder.decode(contexts[context(bitmap, p, x, y)]));
    }
    return bitmap;
}

} // namespace Ofd
