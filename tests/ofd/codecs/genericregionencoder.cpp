/*
 * Compresses a bitmap with an adaptive binary arithmetic coder, one decision at a time. For each
 * pixel, encodeGenericRegion() packs already coded neighbours into a context number, and MqEncoder
 * codes the pixel with the probability state kept for that number. The states adapt as coding goes
 * on, so a decoder must meet the same decisions and contexts in the same order. finish() comes
 * once, after the last decision, because it flushes the registers.
 */
#include "genericregionencoder.h"

#include <QPoint>

namespace OfdTest {

namespace {

// One step of probability adaptation: qe is the interval share of the less probable symbol, and
// the next indices say where the context moves after either symbol. switchMps swaps which bit
// counts as more probable.
struct State
{
    quint32 qe;
    int nextMps;
    int nextLps;
    bool switchMps;
};

const State States[47] = {
    { 0x5601, 1, 1, 1 },   { 0x3401, 2, 6, 0 },   { 0x1801, 3, 9, 0 },   { 0x0ac1, 4, 12, 0 },
    { 0x0521, 5, 29, 0 },  { 0x0221, 38, 33, 0 }, { 0x5601, 7, 6, 1 },   { 0x5401, 8, 14, 0 },
    { 0x4801, 9, 14, 0 },  { 0x3801, 10, 14, 0 }, { 0x3001, 11, 17, 0 }, { 0x2401, 12, 18, 0 },
    { 0x1c01, 13, 20, 0 }, { 0x1601, 29, 21, 0 }, { 0x5601, 15, 14, 1 }, { 0x5401, 16, 14, 0 },
    { 0x5101, 17, 15, 0 }, { 0x4801, 18, 16, 0 }, { 0x3801, 19, 17, 0 }, { 0x3401, 20, 18, 0 },
    { 0x3001, 21, 19, 0 }, { 0x2801, 22, 19, 0 }, { 0x2401, 23, 20, 0 }, { 0x2201, 24, 21, 0 },
    { 0x1c01, 25, 22, 0 }, { 0x1801, 26, 23, 0 }, { 0x1601, 27, 24, 0 }, { 0x1401, 28, 25, 0 },
    { 0x1201, 29, 26, 0 }, { 0x1101, 30, 27, 0 }, { 0x0ac1, 31, 28, 0 }, { 0x09c1, 32, 29, 0 },
    { 0x08a1, 33, 30, 0 }, { 0x0521, 34, 31, 0 }, { 0x0441, 35, 32, 0 }, { 0x02a1, 36, 33, 0 },
    { 0x0221, 37, 34, 0 }, { 0x0141, 38, 35, 0 }, { 0x0111, 39, 36, 0 }, { 0x0085, 40, 37, 0 },
    { 0x0049, 41, 38, 0 }, { 0x0025, 42, 39, 0 }, { 0x0015, 43, 40, 0 }, { 0x0009, 44, 41, 0 },
    { 0x0005, 45, 42, 0 }, { 0x0001, 45, 43, 0 }, { 0x5601, 46, 46, 0 },
};

class MqEncoder
{
public:
    struct Context
    {
        int state = 0;
        int mps = 0;
    };

    // The interval m_a is split in two, with the less probable part of size qe at the bottom. From
    // the start, m_a = 0x8000 and qe = 0x5601 leave 0x29ff. Bit 0 then takes the larger 0x5601 and
    // state 1, while bit 1 keeps 0x29ff, adds 0x5601 to m_c and flips mps.
    void encode(Context &cx, int bit)
    {
        const State &s = States[cx.state];
        m_a -= s.qe;
        if (bit == cx.mps) {
            // With the interval still at least 0x8000 no shift is due, and the context keeps its
            // state.
            if (m_a & 0x8000) {
                m_c += s.qe;
                return;
            }
            if (m_a < s.qe)
                m_a = s.qe;
            else
                m_c += s.qe;
            cx.state = s.nextMps;
        } else {
            if (m_a < s.qe)
                m_c += s.qe;
            else
                m_a = s.qe;
            if (s.switchMps)
                cx.mps = 1 - cx.mps;
            cx.state = s.nextLps;
        }
        // Both paths arrive with m_a below 0x8000, so at least one shift is needed to restore the
        // range.
        do {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_ct == 0)
                byteOut();
        } while (!(m_a & 0x8000));
    }

    QByteArray finish()
    {
        const quint32 top = m_c + m_a;
        // Fills the low bits with ones while keeping m_c below the top of the interval, so the
        // flushed value still decodes to the same symbols.
        m_c |= 0xffff;
        if (m_c >= top)
            m_c -= 0x8000;
        m_c <<= m_ct;
        byteOut();
        m_c <<= m_ct;
        byteOut();
        // The closing marker is ff ac; an ff already at the end serves as its first byte. With
        // nothing encoded the result is ff 7f ff ac.
        if (m_out.back() != char(0xff))
            m_out.append(char(0xff));
        m_out.append(char(0xac));
        return m_out.mid(1); // without the byte before the first
    }

private:
    void byteOut()
    {
        quint8 &last = reinterpret_cast<quint8 &>(m_out.data()[m_out.size() - 1]);
        if (last == 0xff) {
            // After an ff only seven bits follow, which leaves the top bit of the new byte free
            // for a carry.
            putByte(7);
        } else if (m_c < 0x8000000) {
            putByte(8);
        } else {
            ++last; // the carry
            if (last == 0xff) {
                // The carry is already added to the last byte; left in m_c, it would be counted
                // again in the stuffed byte.
                m_c &= 0x7ffffff;
                putByte(7);
            } else {
                putByte(8);
            }
        }
    }
    void putByte(int bits)
    {
        m_out.append(char(m_c >> (27 - bits)));
        m_c &= (1u << (27 - bits)) - 1;
        m_ct = bits;
    }

    // byteOut() looks at the previous byte, so a placeholder must exist before the first output.
    QByteArray m_out = QByteArray(1, '\0');
    quint32 m_a = 0x8000;
    quint32 m_c = 0;
    int m_ct = 12;
};

int pixel(const Bits &bitmap, int x, int y)
{
    if (y < 0 || y >= bitmap.size() || x < 0 || x >= bitmap[y].size())
        return 0;
    return bitmap[y][x];
}

// The pixels of each template, in the order of the context's bits from the lowest; a pixel
// (100 + i, 0) stands for adaptive pixel i.
const QVector<QVector<QPoint>> TemplatePixels = {
    { { -1, 0 },
      { -2, 0 },
      { -3, 0 },
      { -4, 0 },
      { 100, 0 },
      { 2, -1 },
      { 1, -1 },
      { 0, -1 },
      { -1, -1 },
      { -2, -1 },
      { 101, 0 },
      { 102, 0 },
      { 1, -2 },
      { 0, -2 },
      { -1, -2 },
      { 103, 0 } },
    { { -1, 0 },
      { -2, 0 },
      { -3, 0 },
      { 100, 0 },
      { 2, -1 },
      { 1, -1 },
      { 0, -1 },
      { -1, -1 },
      { -2, -1 },
      { 2, -2 },
      { 1, -2 },
      { 0, -2 },
      { -1, -2 } },
    { { -1, 0 },
      { -2, 0 },
      { 100, 0 },
      { 1, -1 },
      { 0, -1 },
      { -1, -1 },
      { -2, -1 },
      { 1, -2 },
      { 0, -2 },
      { -1, -2 } },
    { { -1, 0 },
      { -2, 0 },
      { -3, 0 },
      { -4, 0 },
      { 100, 0 },
      { 1, -1 },
      { 0, -1 },
      { -1, -1 },
      { -2, -1 },
      { -3, -1 } },
};

const int TypicalPredictionContext[4] = { 0x9b25, 0x0795, 0x00e5, 0x0195 };

} // namespace

QByteArray encodeGenericRegion(const Bits &bitmap, const GenericRegionCoding &coding)
{
    MqEncoder encoder;
    // Sized for the 16 pixels of template 0; the other templates use fewer bits and so only the
    // lower part.
    QVector<MqEncoder::Context> contexts(1 << 16);
    const QVector<QPoint> &pixels = TemplatePixels[coding.gbTemplate];
    bool repeating = false;
    for (int y = 0; y < bitmap.size(); ++y) {
        if (coding.typicalPrediction) {
            // The first row is compared with an imaginary white row above the bitmap.
            const bool same = y > 0 ? bitmap[y] == bitmap[y - 1] : !bitmap[0].contains(1);
            // What is coded is a change of the flag, not the flag: rows that are same, same,
            // different give 1, 0, 1.
            encoder.encode(contexts[TypicalPredictionContext[coding.gbTemplate]],
                           same != repeating);
            repeating = same;
            if (same)
                continue;
        }
        for (int x = 0; x < bitmap[y].size(); ++x) {
            int cx = 0;
            for (int bit = 0; bit < pixels.size(); ++bit) {
                const QPoint p = pixels[bit];
                const int value = p.x() >= 100
                    ? pixel(bitmap, x + coding.atX[p.x() - 100], y + coding.atY[p.x() - 100])
                    : pixel(bitmap, x + p.x(), y + p.y());
                // In template 0 a black left neighbour sets bit 0 and a black pixel straight above
                // sets bit 7, so these two alone give context 129.
                cx |= value << bit;
            }
            encoder.encode(contexts[cx], bitmap[y][x]);
        }
    }
    return encoder.finish();
}

} // namespace OfdTest
