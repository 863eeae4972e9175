#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Ofd {

class Document;

// A file the document carries beside its pages, as its attachment list describes it.
struct Attachment
{
    QString id;
    QString name; // as written: it may hold anything, see safeFileName()
    QString format; // "xml", "pdf", ... as written
    QString creationDate; // as written
    QString declaredSize; // the list's Size, in kilobytes as written
    qint64 size = -1; // what its entry unpacks to; -1 when the package lacks it
    QString path; // its entry in the package, normalized
    bool visible = true;
};

// The attachments the document lists, in its order. An empty list with *error when the list
// cannot be read; an empty list and no error when the document has none.
QVector<Attachment> attachments(const Document &document, QString *error = nullptr);

// An attachment's bytes, read from the package within the document's Limits.
bool readAttachment(const Document &document, const Attachment &attachment, QByteArray *data,
                    QString *error);

// A file name to save the attachment as, safe in any folder: no folder separators, no parent
// or hidden names, no control characters, at most maxBytes of UTF-8; the format as extension
// when the name has none. Never empty.
QString safeFileName(const Attachment &attachment, int maxBytes = 200);

} // namespace Ofd
