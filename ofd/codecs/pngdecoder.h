#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// PNG read with libpng directly, so that its messages come to the caller instead of stderr.
// A file damaged part-way gives the rows that came out before the damage (the rest white and
// transparent) with *error set; a null image when nothing could be read.
bool isPng(const QByteArray &bytes);
QImage decodePng(const QByteArray &bytes, qint64 maxPixels, QString *error);
