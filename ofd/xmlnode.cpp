/*
 * Turns the bytes of one XML part into a tree of XmlNode values and answers lookups on it.
 * parseXml reads token by token and keeps a stack of open elements, whose top receives the text
 * and children that come next. A limit, a cancel or malformed input sets the error text and
 * returns null, so a caller gets a whole tree or none. The lookups scan in document order and
 * return the first match.
 */
#include "xmlnode.h"

#include "ofdlimits.h"

#include <QXmlStreamReader>

namespace Ofd {

// The fallback stands in only for an absent attribute; one that is present but empty gives the
// empty string.
QString XmlNode::attribute(QLatin1String key, const QString &fallback) const
{
    for (const auto &a : attributes) {
        if (a.first == key)
            return a.second;
    }
    return fallback;
}

bool XmlNode::hasAttribute(QLatin1String key) const
{
    for (const auto &a : attributes) {
        if (a.first == key)
            return true;
    }
    return false;
}

// The pointer leads into this node's own children, so it is good only while the tree is alive.
const XmlNode *XmlNode::child(QLatin1String childName) const
{
    for (const XmlNode &c : children) {
        if (c.name == childName)
            return &c;
    }
    return nullptr;
}

// A missing child and an empty one both give an empty string; child() tells them apart.
QString XmlNode::childText(QLatin1String childName) const
{
    const XmlNode *c = child(childName);
    return c ? c->text.trimmed() : QString();
}

QString documentXmlNodesError(const Limits &limits)
{
    return QStringLiteral("more than %1 XML elements in the document's parts together")
        .arg(limits.maxDocumentXmlNodes);
}

XmlTree parseXml(const QByteArray &data, const Limits &limits, QString *error,
                 int *documentElements, const CancelFlag *cancel)
{
    QXmlStreamReader reader(data);
    auto root = std::make_shared<XmlNode>();
    // These pointers stay good although vectors of children grow: a vector grows only while its
    // owner is on top, when the earlier children are already closed and popped.
    std::vector<XmlNode *> stack;
    int count = 0;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            *error = QStringLiteral("a document type declaration, which is not accepted");
            return nullptr;
        case QXmlStreamReader::EntityReference:
            *error = QStringLiteral("an undeclared entity &%1;").arg(reader.name());
            return nullptr;
        case QXmlStreamReader::StartElement: {
            if (count % 4096 == 0 && cancelled(cancel)) {
                *error = QStringLiteral("cancelled");
                return nullptr;
            }
            if (++count > limits.maxXmlNodes) {
                *error = QStringLiteral("more than %1 XML elements").arg(limits.maxXmlNodes);
                return nullptr;
            }
            // The count lives in the caller's variable, so it carries on from part to part.
            if (documentElements && ++*documentElements > limits.maxDocumentXmlNodes) {
                *error = documentXmlNodesError(limits);
                return nullptr;
            }
            // The stack holds the open ancestors: with a limit of 3, an element inside three
            // others finds a size of 3 and is refused.
            if (int(stack.size()) >= limits.maxXmlDepth) {
                *error = QStringLiteral("XML nested deeper than %1 levels").arg(limits.maxXmlDepth);
                return nullptr;
            }
            XmlNode *node;
            if (stack.empty()) {
                if (haveRoot) {
                    *error = QStringLiteral("more than one XML root element");
                    return nullptr;
                }
                haveRoot = true;
                node = root.get();
            } else {
                stack.back()->children.emplace_back();
                node = &stack.back()->children.back();
            }
            node->name = reader.name().toString();
            const QXmlStreamAttributes attrs = reader.attributes();
            node->attributes.reserve(attrs.size());
            for (const QXmlStreamAttribute &a : attrs)
                node->attributes.append({ a.name().toString(), a.value().toString() });
            stack.push_back(node);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Only text of leaf elements matters in this format (TextCode, AbbreviatedData).
            if (!stack.empty() && stack.back()->children.empty()) {
                // Text can arrive in several pieces, so it is appended. Text before an element's
                // first child is kept too, as there are no children yet.
                QString &text = stack.back()->text;
                if (text.size() + qint64(reader.text().size()) > limits.maxElementText) {
                    *error = QStringLiteral("an element's text is longer than %1 characters")
                                 .arg(limits.maxElementText);
                    return nullptr;
                }
                text += reader.text();
            }
            break;
        default:
            break;
        }
    }
    // The loop also ends at an error, so without this check a part cut off halfway would pass as a
    // tree.
    if (reader.hasError()) {
        *error = QStringLiteral("malformed XML at line %1: %2")
                     .arg(reader.lineNumber())
                     .arg(reader.errorString());
        return nullptr;
    }
    if (!haveRoot) {
        *error = QStringLiteral("no XML root element");
        return nullptr;
    }
    return root;
}

} // namespace Ofd
