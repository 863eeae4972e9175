#include "embeddedfont.h"

namespace Ofd {
QRawFont loadEmbeddedFont(const QByteArray &fontFile, qreal pixelSize, QString *error)
{
    QRawFont font(fontFile, pixelSize);
    if (!font.isValid() && error)
        *error = QStringLiteral("the font file cannot be loaded");
    return font;
}
} // namespace Ofd
