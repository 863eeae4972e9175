#pragma once

#include <QVector>

namespace Ofd {

// The adaptive binary arithmetic decoder of JBIG2 (the MQ coder). Reading past the end of the
// data feeds 0xFF bytes, as a marker would, so damaged data still ends.
class MqDecoder
{
public:
    struct Context
    {
        quint8 state = 0;
        quint8 mps = 0;
    };

    MqDecoder(const quint8 *data, int size);

    int decode(Context &context);
    // Bytes consumed so far, past the end when the data ran out.
    int position() const { return m_position; }

private:
    quint8 byteAt(int position) const { return position < m_size ? m_data[position] : 0xff; }
    void byteIn();
    void renormalise();

    const quint8 *m_data;
    int m_size;
    int m_position = 0;
    quint32 m_c = 0;
    quint32 m_a = 0;
    int m_ct = 0;
};

} // namespace Ofd
