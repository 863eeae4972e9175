#include "geometry.h"
#include "loader.h"
#include "renderer.h"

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
    for (const XmlNode &page : list->children) {
        if (page.name != QLatin1String("Page"))
            continue;
        const int index = d.pageIndexById.value(refId(page.attribute(QLatin1String("PageID"))), -1);
        const QString loc = page.childText(QLatin1String("FileLoc"));
        if (index < 0 || loc.isEmpty())
            continue;
        XmlTree annots = readXml(findPart(listPath, loc));
        error.clear();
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
        const QTransform t = annotation.boundary.isValid()
            ? QTransform::fromTranslate(annotation.boundary.x(), annotation.boundary.y()) * base
            : base;
        drawObjects(*annotation.appearance, t, DrawState(), 0);
    }
}

} // namespace Ofd
