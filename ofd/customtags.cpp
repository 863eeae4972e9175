/*
 * Turns a document's custom tag files into one flat list of CustomTag. customTags finds the tag
 * list, parses each file it names, with a second try on repaired bytes, and hands the root to a
 * TagReader. The reader walks the elements, makes a tag of one that holds ObjectRef or ObjectData,
 * and looks each reference up in an index of placed text objects, built the first time a page is
 * asked for. A single reader serves all the files, so that index and the count of characters carry
 * over from one to the next.
 */
#include "customtags.h"

#include "document.h"
#include "documentdata.h"
#include "geometry.h"
#include "ondemandparts.h"
#include "resources.h"
#include "textlayout.h"

#include <QSet>

#include <algorithm>

namespace Ofd {

namespace {

// Some invoice writers put the tags in a prefix without a name ("<:eInvoice xmlns:=\"\">")
// and use the ofd prefix without declaring it, which no XML reader accepts. Without the empty
// prefix and with the declaration, the file says what its writer meant.
QByteArray repairedTagFile(QByteArray bytes)
{
    // "<:eInvoice xmlns:=\"\">" becomes "<eInvoice>". The end tags need their own replacement,
    // because "</:" does not contain "<:".
    bytes.replace(" xmlns:=\"\"", "");
    bytes.replace("</:", "</");
    bytes.replace("<:", "<");
    if (!bytes.contains("xmlns:ofd=")) {
        // The declaration belongs in the root's start tag, so a "<" that opens "<?xml" or "<!" is
        // passed over.
        int root = bytes.indexOf('<');
        while (root >= 0 && root + 1 < bytes.size()
               && (bytes[root + 1] == '?' || bytes[root + 1] == '!'))
            root = bytes.indexOf('<', root + 1);
        if (root >= 0) {
            // The name ends at white space, "/" or ">", so the insertion fits "<a>", "<a/>" and
            // "<a b=...>" alike.
            int end = root + 1;
            while (end < bytes.size() && !QByteArray(" \t\r\n/>").contains(bytes[end]))
                ++end;
            bytes.insert(end, " xmlns:ofd=\"http://www.ofdspec.org/2016\"");
        }
    }
    return bytes;
}

// A text object's characters where the page shows them.
struct PlacedText
{
    QString text;
    // The union of the character boxes in mm from the page's top-left corner; null when no
    // character was placed.
    QRectF box;
    QPointF start; // the first character's origin
};

class TagReader
{
public:
    explicit TagReader(const DocumentData &d)
        : m_d(d)
    {
    }

    // Only the file and type change between calls; tags are appended to what earlier files gave.
    void read(const XmlNode &root, const QString &file, const QString &typeId,
              QVector<CustomTag> *tags)
    {
        m_file = file;
        m_typeId = typeId;
        collect(root, QString(), 0, tags);
    }
    bool truncated() const { return m_truncated; }

private:
    void collect(const XmlNode &node, const QString &group, int depth, QVector<CustomTag> *tags)
    {
        // Deeper elements are dropped silently; they set neither an error nor truncated().
        if (depth > m_d.limits.maxXmlDepth)
            return;
        // Names are counted before the walk, so that the first of several already gets its number:
        // two GoodsInfo groups become "GoodsInfo[1]" and "GoodsInfo[2]", a lone Seller stays
        // "Seller".
        QHash<QString, int> counts, seen;
        for (const XmlNode &c : node.children)
            ++counts[c.name];
        for (const XmlNode &c : node.children) {
            const bool isTag
                = c.child(QLatin1String("ObjectRef")) || c.child(QLatin1String("ObjectData"));
            if (isTag) {
                // A tag is not searched for further tags inside it. An element with neither a
                // reference, data nor children yields nothing.
                tags->append(tag(c, group));
            } else if (!c.children.empty()) {
                QString name = c.name;
                if (counts.value(c.name) > 1)
                    name += QStringLiteral("[%1]").arg(++seen[c.name]);
                collect(c, group.isEmpty() ? name : group + QLatin1Char('/') + name, depth + 1,
                        tags);
            }
        }
    }

    // Text found on the page goes before ObjectData, which is used only if the referenced objects
    // give none.
    CustomTag tag(const XmlNode &node, const QString &group)
    {
        CustomTag t;
        t.name = node.name;
        t.group = group;
        t.typeId = m_typeId;
        t.file = m_file;
        QVector<PlacedText> pieces;
        QStringList values;
        for (const XmlNode &c : node.children) {
            if (c.name == QLatin1String("ObjectData")) {
                values.append(c.text.trimmed());
                continue;
            }
            if (c.name != QLatin1String("ObjectRef"))
                continue;
            const quint32 id = refId(c.text.trimmed());
            // Recorded before the lookup, so an id that is not found still shows up in the tag.
            t.objectIds.append(id);
            const int page
                = m_d.pageIndexById.value(refId(c.attribute(QLatin1String("PageRef"))), -1);
            const PlacedText *placed = find(page, id);
            if (!placed)
                continue;
            // The first object found fixes the tag's page. Objects on other pages keep their ids
            // in the list but add neither text nor box, since one box can't span pages.
            if (t.pageIndex < 0)
                t.pageIndex = page;
            if (page == t.pageIndex) {
                pieces.append(*placed);
                t.boxMm = t.boxMm.isNull() ? placed->box : t.boxMm.united(placed->box);
            }
        }
        QString text = inReadingOrder(pieces);
        if (text.isEmpty())
            text = values.join(QLatin1Char(' '));
        // The total never shrinks, so after the tag that crosses the limit each later one loses
        // its text too, while keeping its name, ids and box.
        m_characters += text.size();
        if (m_characters > m_d.limits.maxElementText) {
            m_truncated = true;
            text.clear();
        }
        t.text = text;
        return t;
    }

    // Lines from top to bottom, each from left to right: "¥" and "4197.17" drawn as two
    // objects read as one amount.
    static QString inReadingOrder(QVector<PlacedText> pieces)
    {
        // The sort is stable, so objects at the same height keep the order of their references.
        std::stable_sort(
            pieces.begin(), pieces.end(),
            [](const PlacedText &a, const PlacedText &b) { return a.start.y() < b.start.y(); });
        QStringList lines;
        QVector<PlacedText> line;
        auto flush = [&] {
            std::stable_sort(
                line.begin(), line.end(),
                [](const PlacedText &a, const PlacedText &b) { return a.start.x() < b.start.x(); });
            QString text;
            for (const PlacedText &p : line)
                text += p.text;
            if (!text.trimmed().isEmpty())
                lines.append(text.trimmed());
            line.clear();
        };
        for (const PlacedText &p : pieces) {
            // The distance is taken from the line's first object, not the previous one, so small
            // steps can't add up and merge lines. With heights 4 and 5 the threshold is 2: starts
            // at y 10 and 11.5 share a line, 12.5 opens a new one.
            if (!line.isEmpty()
                && p.start.y() - line.first().start.y()
                    > 0.5 * qMin(p.box.height(), line.first().box.height()))
                flush();
            line.append(p);
        }
        flush();
        // Wrapped Chinese runs on; only words of letters or digits are kept apart.
        QString text;
        for (const QString &l : lines) {
            // back() and front() need non-empty strings; flush appends no blank line. "Total" and
            // "Amount" give "Total Amount".
            if (!text.isEmpty() && isWordCharacter(text.back()) && isWordCharacter(l.front()))
                text += QLatin1Char(' ');
            text += l;
        }
        return text;
    }

    // Chinese characters and kana lie above 0x3000, so they count as letters to Qt but not here.
    static bool isWordCharacter(QChar c) { return c.unicode() < 0x3000 && c.isLetterOrNumber(); }

    // The result points into m_placed, and a later call may insert there, so use or copy it before
    // calling again.
    const PlacedText *find(int page, quint32 id)
    {
        if (page < 0 || id == 0)
            return nullptr;
        if (!m_indexed.contains(page)) {
            m_indexed.insert(page);
            const PageData &p = m_d.pages[page];
            // The page's own content goes first, because index() keeps the first object of an id:
            // a template's object can't replace it.
            if (p.content.tree)
                index(page, *p.content.tree, 0);
            // Objects a page's templates hold are shown on it too.
            for (const TemplateUse &use : p.templates) {
                const auto part = m_d.templates.constFind(use.templateId);
                if (part != m_d.templates.constEnd() && part->tree)
                    index(page, *part->tree, 0);
            }
        }
        const auto known = m_placed.constFind(qMakePair(page, id));
        return known == m_placed.constEnd() ? nullptr : &*known;
    }

    // Descends only through Content, Layer and PageBlock. A template is indexed anew for each page
    // that uses it, as the key holds the page and the origin differs.
    void index(int page, const XmlNode &node, int depth)
    {
        if (depth > m_d.limits.maxNesting + 4)
            return;
        for (const XmlNode &c : node.children) {
            if (c.name == QLatin1String("TextObject")) {
                const auto key = qMakePair(page, refId(c.attribute(QLatin1String("ID"))));
                if (!m_placed.contains(key))
                    m_placed.insert(key, place(c, m_d.pages[page].physicalBox.topLeft()));
            } else if (c.name == QLatin1String("Content") || c.name == QLatin1String("Layer")
                       || c.name == QLatin1String("PageBlock")) {
                index(page, c, depth + 1);
            }
        }
    }

    PlacedText place(const XmlNode &object, const QPointF &pageOrigin) const
    {
        PlacedText placed;
        const qreal size = object.attribute(QLatin1String("Size")).toDouble();
        // Written as a negated range so that NaN is refused as well; the object then has no text
        // and a null box.
        if (!(size > 0 && size < 1e4))
            return placed;
        const TextLayout layout = layoutText(object, size, m_d.limits.maxGlyphs);
        const QVector<qreal> box = parseNumbers(object.attribute(QLatin1String("Boundary")), 2);
        // The CTM applies first, then the shift to the Boundary's corner, less the page's origin:
        // a corner at x 30 on a page starting at 10 lands at 20. Missing numbers count as 0.
        const QTransform toPage = parseCtm(object.attribute(QLatin1String("CTM")))
            * QTransform::fromTranslate(box.value(0) - pageOrigin.x(),
                                        box.value(1) - pageOrigin.y());
        for (const PlacedChar &c : layout.chars) {
            placed.text += QString::fromUcs4(&c.code, 1);
            // The box is estimated from the font size, not the glyph. At size 4 it reaches 3.52
            // above the baseline and 0.48 below, and is at least 1 wide, so a character without
            // advance still has an area.
            const QRectF local(c.origin.x(), c.origin.y() - size * 0.88,
                               qMax(c.advance, size * 0.25), size);
            const QRectF charBox = toPage.mapRect(local);
            placed.box = placed.box.isNull() ? charBox : placed.box.united(charBox);
        }
        if (!layout.chars.isEmpty())
            placed.start = toPage.map(layout.chars.first().origin);
        return placed;
    }

    // Borrowed: the document data must outlive the reader.
    const DocumentData &m_d;
    QString m_file;
    QString m_typeId;
    // Pages already indexed, including those that gave no text, so none is walked twice.
    QSet<int> m_indexed;
    QHash<QPair<int, quint32>, PlacedText> m_placed;
    qint64 m_characters = 0;
    bool m_truncated = false;
};

} // namespace

QVector<CustomTag> customTags(const Document &document, QString *error)
{
    QVector<CustomTag> tags;
    QStringList problems;
    QString why;
    const DocumentData &d = document.data();
    const QString listPath = listedPart(d, QLatin1String("CustomTags"), &why);
    const XmlTree list = listPath.isEmpty() ? nullptr : readPart(d, listPath, &why);
    if (!why.isEmpty())
        problems.append(why);
    TagReader reader(d);
    // Without a list the loop runs over an empty vector, and the function still reports what went
    // wrong.
    for (const XmlNode &entry : list ? list->children : std::vector<XmlNode>()) {
        if (entry.name != QLatin1String("CustomTag"))
            continue;
        const QString path
            = d.package->findPart(listPath, entry.childText(QLatin1String("FileLoc")));
        QByteArray bytes;
        why.clear();
        XmlTree tree;
        if (d.package->read(path, &bytes, &why)) {
            tree = parseXml(bytes, d.limits, &why);
            // The repair is tried only after the plain parse fails, so a well-formed file is read
            // unchanged. The second error is discarded, and why keeps the one about the file as
            // written.
            if (!tree) {
                QString ignored;
                tree = parseXml(repairedTagFile(bytes), d.limits, &ignored);
            }
        }
        if (!tree) {
            problems.append(QStringLiteral("%1: %2").arg(path, why));
            continue;
        }
        reader.read(*tree, path, entry.attribute(QLatin1String("TypeID")), &tags);
    }
    if (reader.truncated())
        problems.append(QStringLiteral("the tagged text is longer than %1 characters together")
                            .arg(d.limits.maxElementText));
    // Set on success too, to an empty string; a non-empty one can come with a partly filled list.
    if (error)
        *error = problems.join(QStringLiteral("; "));
    return tags;
}

} // namespace Ofd
