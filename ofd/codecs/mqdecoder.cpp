/*
 * Decodes a run of binary decisions from MQ-coded bytes, each against an adaptive Context that the
 * caller keeps. The constructor primes the code register m_c and the interval m_a; decode() then
 * splits the interval by the context's estimate, picks a side and, when the interval has become
 * too small, moves the context on and renormalises. Renormalising shifts both registers and calls
 * byteIn() whenever m_ct, the bits left to shift, is zero. A decision depends on those before it,
 * so they must be read in coding order with the same contexts.
 */
#include "mqdecoder.h"

namespace Ofd {

namespace {

struct State
{
    quint16 qe;
    quint8 nextMps;
    quint8 nextLps;
    quint8 switchMps;
};

// Probability estimates and their transitions.
constexpr State States[47] = {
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

} // namespace

MqDecoder::MqDecoder(const quint8 *data, int size)
    : m_data(data)
    , m_size(qMax(0, size))
{
    m_c = quint32(byteAt(0)) << 16;
    byteIn();
    m_c <<= 7;
    // Leaves 1 when byteIn() set 8, and 0 when it set 7, in which case the next shift fetches a
    // byte first.
    m_ct -= 7;
    m_a = 0x8000;
}

void MqDecoder::byteIn()
{
    // Past the end both bytes read as 0xff, so m_position stops at m_size at the latest.
    if (byteAt(m_position) == 0xff) {
        if (byteAt(m_position + 1) > 0x8f) {
            // A marker (or the end of the data): feed ones without moving on.
            m_c += 0xff00;
            m_ct = 8;
        } else {
            // The byte after 0xff starts with a stuffed bit: it brings seven new bits and goes in
            // one place higher.
            ++m_position;
            m_c += quint32(byteAt(m_position)) << 9;
            m_ct = 7;
        }
    } else {
        ++m_position;
        m_c += quint32(byteAt(m_position)) << 8;
        m_ct = 8;
    }
}

void MqDecoder::renormalise()
{
    do {
        if (m_ct == 0)
            byteIn();
        m_a <<= 1;
        m_c <<= 1;
        --m_ct;
    } while (!(m_a & 0x8000));
}

int MqDecoder::decode(Context &context)
{
    const State &state = States[context.state];
    const quint32 qe = state.qe;
    int decision;
    // From state 0 with m_a at 0x8000, qe 0x5601 leaves 0x29ff, less than qe. A code value below
    // 0x5601 therefore gives the more probable symbol, m_a becomes 0x5601 and one shift brings it
    // to 0xac02.
    m_a -= qe;
    if ((m_c >> 16) < qe) {
        // The lower sub-interval: the less probable symbol, unless the two were exchanged
        // because the more probable one's interval had become the smaller.
        if (m_a < qe) {
            decision = context.mps;
            context.state = state.nextMps;
        } else {
            decision = 1 - context.mps;
            if (state.switchMps)
                context.mps = quint8(decision);
            context.state = state.nextLps;
        }
        m_a = qe;
    } else {
        m_c -= qe << 16;
        // The interval still has its top bit, so nothing is shifted and the context keeps its
        // state.
        if (m_a & 0x8000)
            return context.mps;
        if (m_a < qe) {
            decision = 1 - context.mps;
            if (state.switchMps)
                context.mps = quint8(decision);
            context.state = state.nextLps;
        } else {
            decision = context.mps;
            context.state = state.nextMps;
        }
    }
    renormalise();
    return decision;
}

} // namespace Ofd
