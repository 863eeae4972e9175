#pragma once

#include "documentdata.h"

namespace Ofd {

// Reads a package into a DocumentData: the parts every page needs at open, the annotations
// (annotations.cpp) and the signatures (seals.cpp). Extras that fail to load are left out.
struct Loader
{
    DocumentData &d;
    QString error; // why load() failed
    const CancelFlag *cancel = nullptr;
    int xmlElements = 0; // in every part parsed so far, against Limits::maxDocumentXmlNodes
    // Content parts by entry, parsed once however many pages or templates name them.
    QHash<QString, ContentPart> contentParts {};

    bool load();

    XmlTree readXml(const QString &path);
    // A part of the document as the document names it, or the same name in any letter case.
    QString findPart(const QString &basePath, const QString &reference) const;
    bool loadContentPart(const QString &path, ContentPart *part);
    // False, with error set, once the parts together have passed maxDocumentXmlNodes.
    bool withinDocumentBound();
    static QRectF areaBox(const XmlNode *area);
    void loadOutline(const XmlNode &node, QVector<OutlineItem> *items, int depth, int *count);
    void loadAnnotations(const QString &docPath, const XmlNode &docRoot);
    void loadSignatures(const QString &ofdPath, const XmlNode &docBody);
};

} // namespace Ofd
