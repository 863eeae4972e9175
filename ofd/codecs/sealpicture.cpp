#include "sealpicture.h"

namespace Ofd {
SealPicture extractSealPicture(const QByteArray &, QString *error)
{
    if (error)
        *error = QStringLiteral("seal pictures are not read yet");
    return {};
}
} // namespace Ofd
