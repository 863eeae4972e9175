#pragma once

#include "xmlnode.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

namespace Ofd {

class Package;
struct Limits;

struct ColorSpaceResource
{
    enum Kind { Gray, Rgb, Cmyk };
    Kind kind = Rgb;
    int bitsPerComponent = 8;
    QStringList palette;
};

struct FontResource
{
    QString fontName;
    QString familyName;
    QString filePath; // package path of an embedded font file, or empty
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool fixedWidth = false;
};

struct MediaResource
{
    QString type; // "Image", "Audio", "Video"
    QString format; // as declared, often empty
    QString filePath;
};

// The resources of one resource file (PublicRes, DocumentRes or a page's PageRes).
// Draw parameters and composite units point into trees the table keeps alive.
struct ResourceTable
{
    QHash<quint32, ColorSpaceResource> colorSpaces;
    QHash<quint32, const XmlNode *> drawParams;
    QHash<quint32, FontResource> fonts;
    QHash<quint32, MediaResource> media;
    QHash<quint32, const XmlNode *> compositeUnits;
    std::vector<XmlTree> trees;

    // Adds the resources of the part at resPath. Errors name the part; a missing file is one.
    // documentElements as for parseXml.
    bool load(const Package &package, const QString &resPath, const Limits &limits, QString *error,
              int *documentElements = nullptr, const CancelFlag *cancel = nullptr);
    void merge(const ResourceTable &other);
};

// Resource lookup for one page: its own table first, then the document's.
struct ResourceScope
{
    const ResourceTable *page = nullptr;
    const ResourceTable *document = nullptr;

    template<typename T> const T *find(QHash<quint32, T> ResourceTable::*member, quint32 id) const
    {
        for (const ResourceTable *table : { page, document }) {
            if (!table)
                continue;
            const auto &hash = table->*member;
            const auto it = hash.constFind(id);
            if (it != hash.constEnd())
                return &*it;
        }
        return nullptr;
    }
};

// Parses a reference attribute ("12"); 0 when absent or not a number.
quint32 refId(const QString &value);

} // namespace Ofd
