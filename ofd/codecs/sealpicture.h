#pragma once

#include <QByteArray>
#include <QString>

namespace Ofd {

// The picture of an electronic seal as stored in a signature's signed value.
struct SealPicture
{
    QByteArray data;
    QString type; // "ofd", "png", "jpg", "gif" or "bmp"
    bool isNull() const { return data.isEmpty(); }
};

// Finds the seal picture inside a signature's signed value (a DER structure).
SealPicture extractSealPicture(const QByteArray &signedValue, QString *error);

} // namespace Ofd
