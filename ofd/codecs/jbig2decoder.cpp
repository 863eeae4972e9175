#include "jbig2decoder.h"

namespace Ofd {
QImage decodeJbig2(const QByteArray &, QString *error)
{
    if (error)
        *error = QStringLiteral("JBIG2 decoding is not available yet");
    return {};
}
} // namespace Ofd
