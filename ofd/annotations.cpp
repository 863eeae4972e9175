/*
 * Gathers the annotations a document lists into records on its pages, then paints each page's
 * records. Loading goes from the list to a file per page entry to the annotations inside, and must
 * come before drawing, which reads only the stored records. Each record keeps its tree beside a
 * pointer into it.
 */
#include "geometry.h"
#include "loader.h"
#include "renderer.h"

#include <QSet>

namespace Ofd {

void Loader::loadAnnotations(const QString &docPath, const XmlNode &docRoot)
{
    const QString listRef = docRoot.childText(QLatin1String("Annotations"));
    if (listRef.isEmpty())
        return;
    const QString listPath = findPart(docPath, listRef);
    XmlTree list = readXml(listPath);
    error.clear(); // annotations are extras: a damaged list leaves the pages as they are
    if (!list)
        return;
    // A file named again for the same page adds nothing; each file is read once.
    QHash<QString, XmlTree> files;
    QSet<QPair<int, QString>> shown;
    for (const XmlNode &page : list->children) {
        if (page.name != QLatin1String("Page"))
            continue;
        // An ID that matches no page gives -1, and the entry is skipped below.
        const int index = d.pageIndexById.value(refId(page.attribute(QLatin1String("PageID"))), -1);
        const QString loc = page.childText(QLatin1String("FileLoc"));
        if (index < 0 || loc.isEmpty())
            continue;
        const QString path = findPart(listPath, loc);
        const QString entry = d.package->entryName(path).toLower();
        // The key pairs page and lower-cased entry, so one file can still serve two pages.
        if (shown.contains({ index, entry }))
            continue;
        shown.insert({ index, entry });
        auto known = files.find(entry);
        if (known == files.end()) {
            known = files.insert(entry, readXml(path));
            // A failed read is cached as a null tree too, so the file is not tried again for
            // another page.
            error.clear();
        }
        const XmlTree annots = *known;
        if (!annots)
            continue;
        for (const XmlNode &annot : annots->children) {
            if (annot.name != QLatin1String("Annot"))
                continue;
            if (annot.attribute(QLatin1String("Visible")) == QLatin1String("false"))
                continue;
            const XmlNode *appearance = annot.child(QLatin1String("Appearance"));
            if (!appearance)
                continue;
            Annotation a;
            a.type = annot.attribute(QLatin1String("Type"));
            a.boundary = parseBox(appearance->attribute(QLatin1String("Boundary")));
            a.appearance = appearance;
            a.tree = annots;
            d.pages[index].annotations.append(a);
        }
    }
}

void Renderer::drawAnnotations(const PageData &page, const QTransform &base)
{
    for (const Annotation &annotation : page.annotations) {
        if (!annotation.appearance)
            continue;
        // The translation applies before base: with a boundary at (10, 20), the appearance's
        // origin lands where base maps (10, 20).
        const QTransform t = annotation.boundary.isValid()
            ? QTransform::fromTranslate(annotation.boundary.x(), annotation.boundary.y()) * base
            : base;
        // A fresh DrawState keeps one annotation's settings out of the next.
        drawObjects(*annotation.appearance, t, DrawState(), 0);
    }
}

} // namespace Ofd
