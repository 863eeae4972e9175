#pragma once

#include <QByteArray>
#include <QString>

// Builds the logging handle from the optional INI file configFile, falling back to the
// library's default logger "READER". Null only when both attempts fail.
void *CreateLogger(const QString &logDir, const QString &logFileName, const QString &configFile);

// Whether Qt's INI reader could turn some value of a file of this content into data through
// QDataStream ("@Variant(...)", "@DateTime(...)"), which a damaged value makes allocate without
// bound. It may refuse a harmless file, never pass one of those.
bool MayHoldSerializedValue(const QByteArray &content);
