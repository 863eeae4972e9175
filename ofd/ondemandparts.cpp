/*
 * Reads and parses a part afresh from the document's package on each call, keeping nothing;
 * listedPart() gets Document.xml through readPart() and turns the reference it finds there into a
 * package path.
 */
#include "ondemandparts.h"

#include "documentdata.h"

namespace Ofd {

XmlTree readPart(const DocumentData &document, const QString &path, QString *error)
{
    QByteArray bytes;
    QString why;
    if (!document.package->read(path, &bytes, &why)) {
        *error = why;
        return nullptr;
    }
    XmlTree tree = parseXml(bytes, document.limits, &why);
    if (!tree)
        *error = QStringLiteral("%1: %2").arg(Package::normalize(path), why);
    return tree;
}

QString listedPart(const DocumentData &document, QLatin1String element, QString *error)
{
    const XmlTree root = readPart(document, document.documentPath, error);
    if (!root)
        return QString();
    const QString reference = root->childText(element);
    // The path may have no entry behind it; readPart() then reports that.
    return reference.isEmpty() ? QString()
                               : document.package->findPart(document.documentPath, reference);
}

} // namespace Ofd
