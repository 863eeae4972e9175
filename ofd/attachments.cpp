/*
 * Lists a document's attachments, reads their bytes and makes file names to save them under.
 * Listing resolves each location against the list's own path and stores the resulting entry path,
 * which is all that reading uses, so a record belongs with the document that produced it. Naming
 * works on the record's texts alone and never opens the package.
 */
#include "attachments.h"

#include "document.h"
#include "documentdata.h"
#include "ondemandparts.h"

namespace Ofd {

QVector<Attachment> attachments(const Document &document, QString *error)
{
    QVector<Attachment> list;
    QString why;
    const DocumentData &d = document.data();
    const QString listPath = listedPart(d, QLatin1String("Attachments"), &why);
    const XmlTree root = listPath.isEmpty() ? nullptr : readPart(d, listPath, &why);
    // Written on every call, so a message left from an earlier one does not survive.
    if (error)
        *error = why;
    if (!root)
        return list;
    for (const XmlNode &node : root->children) {
        if (node.name != QLatin1String("Attachment"))
            continue;
        Attachment a;
        a.id = node.attribute(QLatin1String("ID"));
        a.name = node.attribute(QLatin1String("Name"));
        a.format = node.attribute(QLatin1String("Format")).trimmed();
        a.creationDate = node.attribute(QLatin1String("CreationDate")).trimmed();
        a.declaredSize = node.attribute(QLatin1String("Size")).trimmed();
        a.visible = node.attribute(QLatin1String("Visible")) != QLatin1String("false");
        const QString location = node.childText(QLatin1String("FileLoc"));
        // An attachment without a location stays in the list with an empty path and size -1;
        // readAttachment refuses it by that empty path.
        if (!location.isEmpty()) {
            a.path = d.package->findPart(listPath, location);
            a.size = d.package->entrySize(a.path);
        }
        list.append(a);
    }
    return list;
}

bool readAttachment(const Document &document, const Attachment &attachment, QByteArray *data,
                    QString *error)
{
    if (attachment.path.isEmpty()) {
        *error = QStringLiteral("attachment %1 names no file").arg(attachment.id);
        return false;
    }
    return document.data().package->read(attachment.path, data, error);
}

namespace {

bool isUnsafe(QChar c)
{
    // Separators of every system the file may travel to, and what shells and Windows refuse.
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    // Replacing surrogates turns a character beyond the 16-bit range into two underscores, and
    // lets fitUtf8 count each unit by itself.
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
        || c.isSurrogate() || c.category() == QChar::Separator_Line
        || c.category() == QChar::Separator_Paragraph || refused.contains(c);
}

// The longest prefix of text whose UTF-8 fits in maxBytes, never splitting a character.
QString fitUtf8(const QString &text, int maxBytes)
{
    QString out;
    int bytes = 0;
    for (const QChar c : text) {
        // Three bytes is the most a single non-surrogate unit needs; a surrogate pair would be
        // counted as six instead of four.
        const int size = c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        out += c;
    }
    return out;
}

QString trimmedName(QString name)
{
    // Leading dots make hidden files and "..", trailing ones vanish on Windows.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace()))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    return name;
}

} // namespace

QString safeFileName(const Attachment &attachment, int maxBytes)
{
    QString name;
    for (const QChar c : attachment.name)
        name += isUnsafe(c) ? QLatin1Char('_') : c;
    name = trimmedName(name);
    QString extension;
    for (const QChar c : attachment.format) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            extension += c.toLower();
    }
    extension = extension.left(10);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A short ending in the name wins over the format: "scan.PDF" with format "xml" keeps "PDF".
    // An ending of more than 10 characters counts as part of the name, and the format supplies the
    // extension.
    if (dot > 0 && name.size() - dot - 1 <= 10) {
        extension = name.mid(dot + 1);
        name.truncate(dot);
    }
    // Reached when the name was missing or only dots and spaces; ID "12" then gives
    // "attachment-12".
    if (name.isEmpty()) {
        QString id;
        for (const QChar c : attachment.id) {
            if (c.isDigit() && c.unicode() < 0x80)
                id += c;
        }
        name = QStringLiteral("attachment") + (id.isEmpty() ? QString() : QLatin1Char('-') + id);
    }
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // The suffix is paid for first: 200 bytes less ".pdf" leaves 196 for the name. Trimming again
    // removes a dot or space that the cut, or splitting off the extension, left at the end.
    name = trimmedName(fitUtf8(name, qMax(16, maxBytes - int(suffix.toUtf8().size()))));
    if (name.isEmpty())
        name = QStringLiteral("attachment");
    return name + suffix;
}

} // namespace Ofd
