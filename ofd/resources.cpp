/*
 * Loads XML resource tables into maps from id to resource, which the renderer searches for fonts,
 * media, colour spaces, draw parameters and composites. load() adds one file to a table and
 * merge() lays one table over another; in both, an id seen again replaces the earlier entry. Draw
 * parameters and composites stay pointers into the parsed XML, so a table also holds the trees
 * they point into. Id 0 stands for no resource throughout.
 */
#include "resources.h"

#include "ofdlimits.h"
#include "package.h"

namespace Ofd {

// Spaces around the number are allowed. Empty text, words, negative numbers and values beyond 32
// bits give 0, which callers treat as no reference.
quint32 refId(const QString &value)
{
    bool ok = false;
    const quint32 id = value.trimmed().toUInt(&ok);
    return ok ? id : 0;
}

static bool isTrue(const QString &value)
{
    // The word is accepted in any case, or the digit 1; an absent attribute counts as false.
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || value == QLatin1String("1");
}

// A file that cannot be read or parsed returns false before the table is touched, so earlier
// entries survive. The error pointer must not be null.
bool ResourceTable::load(const Package &package, const QString &resPath, const Limits &limits,
                         QString *error, int *documentElements, const CancelFlag *cancel)
{
    QByteArray data;
    if (!package.read(resPath, &data, error))
        return false;
    QString xmlError;
    XmlTree tree = parseXml(data, limits, &xmlError, documentElements, cancel);
    if (!tree) {
        *error = QStringLiteral("%1: %2").arg(Package::normalize(resPath), xmlError);
        return false;
    }
    // Keeps the tree alive: drawParams and compositeUnits store addresses of nodes inside it.
    trees.push_back(tree);
    // Files named in the table sit under BaseLoc, itself relative to the table's folder.
    const QString baseLoc = tree->attribute(QLatin1String("BaseLoc"));
    // Paths resolve against the folder of a file, so a dummy file name is added to BaseLoc. With
    // the table Doc/Res.xml and BaseLoc Res this gives Doc/Res/x, and a.png becomes Doc/Res/a.png.
    const QString baseFile
        = baseLoc.isEmpty() ? resPath : Package::resolve(resPath, baseLoc) + QLatin1String("/x");
    const auto filePath = [&](const QString &ref) -> QString {
        // No reference gives an empty path, by which drawImage() knows there is nothing to load.
        if (ref.trimmed().isEmpty())
            return QString();
        QString path = Package::resolve(baseFile, ref);
        if (package.contains(path))
            return path;
        // Producers disagree on what the reference is relative to; try the usual places.
        const QStringList candidates = { Package::resolve(resPath, ref), Package::normalize(ref),
                                         Package::resolve(resPath, QLatin1String("Res/") + ref) };
        for (const QString &candidate : candidates) {
            if (package.contains(candidate))
                return candidate;
        }
        // The last resort is the bare file name, whatever its folder. If that fails too, the first
        // guess is returned, so a missing file still has a path.
        const QString found
            = package.findByFileName(Package::normalize(ref).section(QLatin1Char('/'), -1));
        return found.isEmpty() ? path : found;
    };

    // Group names are not checked; an item is recognized by its own name alone.
    for (const XmlNode &group : tree->children) {
        for (const XmlNode &item : group.children) {
            const quint32 id = refId(item.attribute(QLatin1String("ID")));
            // Nothing could refer to an item without a valid id.
            if (!id)
                continue;
            if (item.name == QLatin1String("ColorSpace")) {
                ColorSpaceResource cs;
                const QString type = item.attribute(QLatin1String("Type")).toUpper();
                // Types other than GRAY and CMYK, or none, are taken as RGB.
                cs.kind = type == QLatin1String("GRAY") ? ColorSpaceResource::Gray
                    : type == QLatin1String("CMYK")     ? ColorSpaceResource::Cmyk
                                                        : ColorSpaceResource::Rgb;
                const int bits = item.attribute(QLatin1String("BitsPerComponent")).toInt();
                // A missing or unreadable depth reads as 0 and becomes 8, as does anything above
                // 16.
                cs.bitsPerComponent = (bits >= 1 && bits <= 16) ? bits : 8;
                if (const XmlNode *palette = item.child(QLatin1String("Palette"))) {
                    // The entries stay text in document order, because an index picks them by
                    // position.
                    for (const XmlNode &cv : palette->children)
                        cs.palette.append(cv.text.trimmed());
                }
                colorSpaces.insert(id, cs);
            } else if (item.name == QLatin1String("DrawParam")) {
                drawParams.insert(id, &item);
            } else if (item.name == QLatin1String("Font")) {
                FontResource font;
                font.fontName = item.attribute(QLatin1String("FontName"));
                font.familyName = item.attribute(QLatin1String("FamilyName"));
                font.bold = isTrue(item.attribute(QLatin1String("Bold")));
                font.italic = isTrue(item.attribute(QLatin1String("Italic")));
                font.serif = isTrue(item.attribute(QLatin1String("Serif")));
                font.fixedWidth = isTrue(item.attribute(QLatin1String("FixedWidth")));
                font.filePath = filePath(item.childText(QLatin1String("FontFile")));
                fonts.insert(id, font);
            } else if (item.name == QLatin1String("MultiMedia")) {
                MediaResource media;
                media.type = item.attribute(QLatin1String("Type"));
                media.format = item.attribute(QLatin1String("Format"));
                media.filePath = filePath(item.childText(QLatin1String("MediaFile")));
                this->media.insert(id, media);
            } else if (item.name == QLatin1String("CompositeGraphicUnit")) {
                compositeUnits.insert(id, &item);
            }
        }
    }
    return true;
}

// On a shared id the other table wins, so the order of merges decides which definition is used.
void ResourceTable::merge(const ResourceTable &other)
{
    for (auto it = other.colorSpaces.begin(); it != other.colorSpaces.end(); ++it)
        colorSpaces.insert(it.key(), it.value());
    for (auto it = other.drawParams.begin(); it != other.drawParams.end(); ++it)
        drawParams.insert(it.key(), it.value());
    for (auto it = other.fonts.begin(); it != other.fonts.end(); ++it)
        fonts.insert(it.key(), it.value());
    for (auto it = other.media.begin(); it != other.media.end(); ++it)
        media.insert(it.key(), it.value());
    for (auto it = other.compositeUnits.begin(); it != other.compositeUnits.end(); ++it)
        compositeUnits.insert(it.key(), it.value());
    // The node pointers copied above lead into these trees; without them they would dangle once
    // the other table is gone.
    trees.insert(trees.end(), other.trees.begin(), other.trees.end());
}

} // namespace Ofd
