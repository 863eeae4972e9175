/*
 * Opens a package and builds the data behind an immutable Document. Document::open reads the file
 * and passes its bytes to openData, which opens the package, runs Loader::load over it and wraps
 * the filled DocumentData. The loader goes from OFD.xml to the document part, then to templates
 * and pages, and last to outline, annotations and signatures. Its methods report failure by null
 * or false with the text in error, and the XML they parse is counted in xmlElements against one
 * bound for the whole document.
 */
#include "document.h"

#include "documentdata.h"
#include "geometry.h"
#include "loader.h"

#include <QFile>
#include <QFileInfo>

#include <new>

namespace Ofd {

// Null means error is set, whether by cancelling, reading or parsing. Elements parsed here are
// counted towards the document's total.
XmlTree Loader::readXml(const QString &path)
{
    QByteArray bytes;
    QString why;
    if (cancelled(cancel)) {
        error = QStringLiteral("cancelled");
        return nullptr;
    }
    if (!d.package->read(path, &bytes, &why)) {
        error = why;
        return nullptr;
    }
    XmlTree tree = parseXml(bytes, d.limits, &why, &xmlElements, cancel);
    if (!tree)
        error = QStringLiteral("%1: %2").arg(Package::normalize(path), why);
    return tree;
}

QString Loader::findPart(const QString &basePath, const QString &reference) const
{
    return d.package->findPart(basePath, reference);
}

// Returns whether the part has a tree. A damaged part is not fatal: its message stays in
// part->error.
bool Loader::loadContentPart(const QString &path, ContentPart *part)
{
    // Pages may all name one content part; its tree and resources are immutable, so shared.
    const QString entry = d.package->entryName(path);
    // The key is the package entry, so different spellings of a path that lead to one entry share
    // it. A path without an entry is never cached.
    const auto known = contentParts.constFind(entry);
    if (!entry.isEmpty() && known != contentParts.constEnd()) {
        *part = *known;
        return bool(part->tree);
    }
    part->tree = readXml(path);
    if (!part->tree) {
        // The message moves to the part and the loader's own is cleared, so the page can report it
        // while loading goes on. This also swallows "cancelled", which is why load() checks the
        // flag itself.
        part->error = error;
        error.clear();
    } else {
        for (const XmlNode &child : part->tree->children) {
            if (child.name == QLatin1String("PageRes")) {
                QString why;
                // A missing page resource file leaves its objects undrawn, not the page.
                part->resources.load(*d.package, findPart(path, child.text.trimmed()), d.limits,
                                     &why, &xmlElements, cancel);
            }
        }
    }
    // Failures are stored too, so further pages naming a damaged part get the same error without
    // another parse.
    if (!entry.isEmpty())
        contentParts.insert(entry, *part);
    return bool(part->tree);
}

// A total equal to the limit still passes.
bool Loader::withinDocumentBound()
{
    if (xmlElements <= d.limits.maxDocumentXmlNodes)
        return true;
    error = documentXmlNodesError(d.limits);
    return false;
}

// A missing area or an unusable box gives an invalid rectangle, which tells the caller to take its
// fallback.
QRectF Loader::areaBox(const XmlNode *area)
{
    if (!area)
        return QRectF();
    const QRectF box = parseBox(area->childText(QLatin1String("PhysicalBox")));
    return box.isValid() ? box : QRectF();
}

// count runs through the whole recursion, so the limit holds for the entire tree, not for each
// level. Levels below maxNesting are left out without an error.
void Loader::loadOutline(const XmlNode &node, QVector<OutlineItem> *items, int depth, int *count)
{
    if (depth > d.limits.maxNesting)
        return;
    for (const XmlNode &elem : node.children) {
        // The name is tested first, so other elements don't use up the count. Since a parent is
        // counted before its children, items are kept in document order until the limit is
        // reached.
        if (elem.name != QLatin1String("OutlineElem") || ++*count > d.limits.maxOutlineItems)
            continue;
        OutlineItem item;
        item.title = elem.attribute(QLatin1String("Title"));
        if (const XmlNode *actions = elem.child(QLatin1String("Actions"))) {
            for (const XmlNode &action : actions->children) {
                const XmlNode *go = action.child(QLatin1String("Goto"));
                const XmlNode *dest = go ? go->child(QLatin1String("Dest")) : nullptr;
                if (dest) {
                    // The first action with a destination decides, even if its page is unknown and
                    // the index becomes -1.
                    item.pageIndex = d.pageIndexById.value(
                        refId(dest->attribute(QLatin1String("PageID"))), -1);
                    break;
                }
            }
        }
        // The children are filled in before the append, because the list receives a copy of item.
        loadOutline(elem, &item.children, depth + 1, count);
        items->append(item);
    }
}

// The order matters: the default box must be known before the pages, and the pages before the
// outline, which looks up its targets in pageIndexById. Each return of false leaves a message in
// error.
bool Loader::load()
{
    const QString ofdPath = QStringLiteral("OFD.xml");
    if (!d.package->contains(ofdPath)) {
        error = QStringLiteral("not an OFD package (it has no OFD.xml)");
        return false;
    }
    XmlTree ofd = readXml(ofdPath);
    if (!ofd)
        return false;
    if (ofd->name != QLatin1String("OFD")) {
        error = QStringLiteral("OFD.xml: the root element is %1, not OFD").arg(ofd->name);
        return false;
    }
    const XmlNode *body = ofd->child(QLatin1String("DocBody"));
    if (!body) {
        error = QStringLiteral("OFD.xml has no DocBody");
        return false;
    }
    if (const XmlNode *info = body->child(QLatin1String("DocInfo"))) {
        DocumentInfo &i = d.info;
        i.docId = info->childText(QLatin1String("DocID"));
        i.title = info->childText(QLatin1String("Title"));
        i.author = info->childText(QLatin1String("Author"));
        i.subject = info->childText(QLatin1String("Subject"));
        i.creator = info->childText(QLatin1String("Creator"));
        // Trimming removes the joining space when either the creator or its version is missing.
        i.producer
            = (i.creator + QLatin1Char(' ') + info->childText(QLatin1String("CreatorVersion")))
                  .trimmed();
        i.creationDate = info->childText(QLatin1String("CreationDate"));
        i.modificationDate = info->childText(QLatin1String("ModDate"));
        if (const XmlNode *custom = info->child(QLatin1String("CustomDatas"))) {
            for (const XmlNode &c : custom->children)
                i.customData.append({ c.attribute(QLatin1String("Name")), c.text.trimmed() });
        }
    }
    const QString rootRef = body->childText(QLatin1String("DocRoot"));
    if (rootRef.isEmpty()) {
        error = QStringLiteral("OFD.xml names no DocRoot");
        return false;
    }
    const QString docPath = findPart(ofdPath, rootRef);
    XmlTree doc = readXml(docPath);
    if (!doc)
        return false;
    d.documentPath = docPath;
    const XmlNode *common = doc->child(QLatin1String("CommonData"));
    const XmlNode *pages = doc->child(QLatin1String("Pages"));
    if (!common || !pages) {
        error = QStringLiteral("%1 lacks CommonData or Pages").arg(docPath);
        return false;
    }
    d.defaultBox = areaBox(common->child(QLatin1String("PageArea")));
    // The last resort is A4 in mm. A page takes its own Area first, then this default.
    if (!d.defaultBox.isValid())
        d.defaultBox = QRectF(0, 0, 210, 297);
    for (const XmlNode &c : common->children) {
        if (c.name == QLatin1String("PublicRes") || c.name == QLatin1String("DocumentRes")) {
            QString why;
            // Resources missing from a damaged package leave their objects undrawn.
            d.documentResources.load(*d.package, findPart(docPath, c.text.trimmed()), d.limits,
                                     &why, &xmlElements, cancel);
        }
    }
    for (const XmlNode &c : common->children) {
        if (c.name != QLatin1String("TemplatePage"))
            continue;
        ContentPart part;
        // The result is ignored on purpose: a damaged template is stored with a null tree, so
        // users of templates must test the tree.
        loadContentPart(findPart(docPath, c.attribute(QLatin1String("BaseLoc"))), &part);
        d.templates.insert(refId(c.attribute(QLatin1String("ID"))), part);
    }
    for (const XmlNode &p : pages->children) {
        if (p.name != QLatin1String("Page"))
            continue;
        if (cancelled(cancel)) {
            error = QStringLiteral("cancelled");
            return false;
        }
        // Tested before the append, so exactly maxPages pages are allowed: with a limit of 2, the
        // third Page element fails.
        if (d.pages.size() >= d.limits.maxPages) {
            error = QStringLiteral("more than %1 pages").arg(d.limits.maxPages);
            return false;
        }
        PageData page;
        page.id = refId(p.attribute(QLatin1String("ID")));
        page.path = findPart(docPath, p.attribute(QLatin1String("BaseLoc")));
        // A page that can't be read is still appended below, with the default box and its error,
        // so the pages after it keep their numbers.
        if (loadContentPart(page.path, &page.content)) {
            page.physicalBox = areaBox(page.content.tree->child(QLatin1String("Area")));
            for (const XmlNode &t : page.content.tree->children) {
                if (t.name != QLatin1String("Template"))
                    continue;
                TemplateUse use;
                use.templateId = refId(t.attribute(QLatin1String("TemplateID")));
                const QString order = t.attribute(QLatin1String("ZOrder"));
                // A missing or unknown ZOrder counts as Background.
                use.order = order == QLatin1String("Foreground") ? TemplateUse::Foreground
                    : order == QLatin1String("Body")             ? TemplateUse::Body
                                                                 : TemplateUse::Background;
                page.templates.append(use);
            }
        }
        // Checked after each page, so a document past the bound stops here instead of parsing all
        // its remaining pages.
        if (!withinDocumentBound())
            return false;
        if (!page.physicalBox.isValid())
            page.physicalBox = d.defaultBox;
        // Must come before the append, while the size is still this page's index. If two pages
        // share an id, the later one takes it.
        d.pageIndexById.insert(page.id, d.pages.size());
        d.pages.append(page);
    }
    if (d.pages.isEmpty()) {
        error = QStringLiteral("the document has no pages");
        return false;
    }
    if (const XmlNode *outlines = doc->child(QLatin1String("Outlines"))) {
        int count = 0;
        loadOutline(*outlines, &d.outline, 0, &count);
    }
    loadAnnotations(docPath, *doc);
    loadSignatures(ofdPath, *body);
    // The cache serves only the loading; pages and templates hold their own copies of the parts.
    contentParts.clear();
    d.xmlElements = xmlElements;
    // Catches a cancel that came during the last page or the steps after the pages, which the
    // loop's check can't see.
    if (cancelled(cancel)) {
        error = QStringLiteral("cancelled");
        return false;
    }
    return withinDocumentBound();
}

Document::Document(std::unique_ptr<DocumentData> data)
    : m_data(std::move(data))
{
}

// Defined here because the unique_ptr needs the complete DocumentData to delete it, and the header
// only declares that type.
Document::~Document() = default;

// error must not be null, as each failure writes to it; on success it is left untouched.
std::shared_ptr<const Document> Document::open(const QString &path, QString *error,
                                               const Limits &limits, const CancelFlag *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return nullptr;
    }
    // Checked before readAll, so an oversized file is never brought into memory. The shift turns
    // bytes into MiB: 67108864 >> 20 is 64.
    if (file.size() > limits.maxPackageBytes) {
        *error = QStringLiteral("%1: the file is larger than %2 MiB")
                     .arg(path)
                     .arg(limits.maxPackageBytes >> 20);
        return nullptr;
    }
    return openData(file.readAll(), path, error, limits, cancel);
}

std::shared_ptr<const Document> Document::openData(const QByteArray &bytes, const QString &name,
                                                   QString *error, const Limits &limits,
                                                   const CancelFlag *cancel)
{
    // A file can ask for more memory than there is: that ends its opening, not the program.
    try {
        // Limits and package must be set before the loader runs, since it reads both through its
        // reference to the data. On any failure the unique_ptr frees what was built so far.
        auto data = std::make_unique<DocumentData>();
        data->name = name;
        data->limits = limits;
        QString why;
        data->package = Package::open(bytes, limits, &why);
        if (!data->package) {
            *error = QStringLiteral("%1: %2").arg(name, why);
            return nullptr;
        }
        Loader loader { *data, QString(), cancel };
        if (!loader.load()) {
            *error = QStringLiteral("%1: %2").arg(name, loader.error);
            return nullptr;
        }
        // The constructor is private, so std::make_shared could not call it.
        return std::shared_ptr<const Document>(new Document(std::move(data)));
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("%1: not enough memory to open it").arg(name);
        return nullptr;
    }
}

QString Document::name() const
{
    return m_data->name;
}

int Document::pageCount() const
{
    return m_data->pages.size();
}

QRectF Document::pageBoxMm(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= m_data->pages.size())
        return QRectF();
    return m_data->pages.at(pageIndex).physicalBox;
}

// An index out of range gives 0 by 0, the size of a null rectangle, not QSizeF's invalid -1 by -1.
QSizeF Document::pageSizeMm(int pageIndex) const
{
    return pageBoxMm(pageIndex).size();
}

const DocumentInfo &Document::info() const
{
    return m_data->info;
}

bool Document::hasSignatures() const
{
    return m_data->hasSignatures;
}

const QVector<OutlineItem> &Document::outline() const
{
    return m_data->outline;
}

QString Document::pageError(int pageIndex) const
{
    // The index counts from 0 and the message from 1: index 5 gives "there is no page 6".
    if (pageIndex < 0 || pageIndex >= m_data->pages.size())
        return QStringLiteral("there is no page %1").arg(pageIndex + 1);
    return m_data->pages.at(pageIndex).content.error;
}

} // namespace Ofd
