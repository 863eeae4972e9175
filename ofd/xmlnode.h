#pragma once

#include "cancel.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

namespace Ofd {

struct Limits;

// One element of an XML part, by local name, so both namespace URIs the format has used
// read the same. The tree is immutable once parsed and shared between threads.
struct XmlNode
{
    QString name;
    QVector<QPair<QString, QString>> attributes;
    QString text;
    std::vector<XmlNode> children;

    QString attribute(QLatin1String key, const QString &fallback = QString()) const;
    bool hasAttribute(QLatin1String key) const;
    const XmlNode *child(QLatin1String childName) const;
    QString childText(QLatin1String childName) const;
};

using XmlTree = std::shared_ptr<const XmlNode>;

// Parses an XML part within Limits (depth, element count); document type declarations are
// refused, so no entity can expand. With documentElements, the part's elements are added to it
// and the parse fails once it passes Limits::maxDocumentXmlNodes.
// With cancel set meanwhile, it stops within a few thousand elements with the error
// "cancelled".
XmlTree parseXml(const QByteArray &data, const Limits &limits, QString *error,
                 int *documentElements = nullptr, const CancelFlag *cancel = nullptr);

// The error parseXml gives when a document's parts together pass maxDocumentXmlNodes.
QString documentXmlNodesError(const Limits &limits);

} // namespace Ofd
