#pragma once

#include "document.h"
#include "images.h"
#include "package.h"
#include "resources.h"
#include "xmlnode.h"

#include <QHash>
#include <QImage>
#include <mutex>

namespace Ofd {

struct TemplateUse
{
    quint32 templateId = 0;
    enum Order { Background, Body, Foreground } order = Background;
};

// One drawable part: a page or a template page, with its own resources.
struct ContentPart
{
    XmlTree tree; // the Page element
    ResourceTable resources;
    QString error;
};

struct Annotation
{
    QString type; // Link, Path, Highlight, Stamp, Watermark, ...
    QRectF boundary;
    const XmlNode *appearance = nullptr; // into tree
    XmlTree tree;
};

struct Seal
{
    int pageIndex = -1;
    QRectF boundary;
    QRectF clip; // in the boundary's own coordinates; empty for none
    QString signaturePath;
    QString signedValuePath;
};

// A signature as the document's signature list names it.
struct SignatureEntry
{
    QString id;
    QString type;
    QString path; // of its Signature.xml
};

struct PageData
{
    quint32 id = 0;
    QString path;
    ContentPart content;
    QRectF physicalBox;
    QVector<TemplateUse> templates;
    QVector<Annotation> annotations;
};

struct DocumentData
{
    QString name;
    QString documentPath; // Document.xml, for the parts read on demand
    Limits limits;
    std::unique_ptr<Package> package;
    int sealDepth = 0;
    DocumentInfo info;
    QVector<OutlineItem> outline;
    QRectF defaultBox;
    ResourceTable documentResources; // PublicRes and DocumentRes together
    QVector<PageData> pages;
    QHash<quint32, int> pageIndexById;
    QHash<quint32, ContentPart> templates;
    QVector<Seal> seals;
    bool hasSignatures = false;
    QString signatureListPath;
    QVector<SignatureEntry> signatures;
    int xmlElements = 0; // parsed at open

    // What the seal documents opened so far took of the document's bounds (under cacheMutex):
    // seals draw on the document's bounds, not on fresh ones each.
    mutable qint64 sealBytes = 0;
    mutable qint64 sealXmlElements = 0;

    // Read lazily on first use, then shared: decoded images, font files, seal pictures.
    mutable std::mutex cacheMutex; // a pthread mutex, which ThreadSanitizer follows
    mutable ImageCache images; // by path, and reduction of a JPEG
    mutable QHash<QString, QSize> jpegSizes;
    mutable QHash<QString, QByteArray> fontFiles;
    struct SealPicture
    {
        QImage image;
        std::shared_ptr<const Document> document;
        bool loaded = false;
    };
    // By the signed value's path: stamps that name the same one share one decoded picture (a
    // seal document is opened once, however many stamps show it).
    mutable QHash<QString, SealPicture> sealPictures;

    ResourceScope scope(const ContentPart &part) const
    {
        return ResourceScope { &part.resources, &documentResources };
    }
};

} // namespace Ofd
