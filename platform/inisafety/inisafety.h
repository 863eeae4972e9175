#pragma once

#include <QByteArray>
#include <QString>

// Qt's INI reader turns a value that reads "@Variant(...)" or "@DateTime(...)" into data through
// QDataStream, which trusts the counts in it: a damaged value makes it allocate without bound
// and ends the process. These look at the file's text first. Both may refuse a harmless file,
// never pass one that Qt would deserialize.

// Whether some value of an INI file of this content could be deserialized when read.
bool MayHoldSerializedValue(const QByteArray &content);
// Whether reading `key` (as QSettings::value would) could deserialize some value: Qt decodes
// the values of the sections it parses for that key, not those of the others.
bool KeyReadMayDeserialize(const QByteArray &content, const QString &key);
