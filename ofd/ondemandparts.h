#pragma once

#include "xmlnode.h"

#include <QLatin1String>
#include <QString>

namespace Ofd {

struct DocumentData;

// Parts a document lists but open() does not read (attachments, custom tags), read when asked
// from the document's package, within its Limits.

// The part at path parsed, or null with *error.
XmlTree readPart(const DocumentData &document, const QString &path, QString *error);

// The part Document.xml names in its child element (such as "Attachments"); empty when it
// names none, or with *error set when Document.xml cannot be read again.
QString listedPart(const DocumentData &document, QLatin1String element, QString *error);

} // namespace Ofd
