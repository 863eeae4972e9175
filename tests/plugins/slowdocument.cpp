/*
 * Builds a small document that is costly to draw, because nesting multiplies its content. Each of
 * 190 page objects refers to unit 51, which refers 100 times to unit 50, which holds 100 words:
 * 190 × 100 × 100 texts. The ID ranges must not overlap.
 */
#include "slowdocument.h"

#include "ofdbuilder.h"

#include <QPointF>
#include <QString>

namespace SlowTest {

QByteArray slowDocument()
{
    QByteArray words;
    for (int i = 0; i < 100; ++i)
        words += OfdTest::textObject(100 + i, QStringLiteral("w%1").arg(i),
                                     QPointF(i % 10, 1 + i / 10), 1);
    QByteArray composites;
    for (int i = 0; i < 100; ++i)
        composites += "<ofd:CompositeObject ID=\"" + QByteArray::number(300 + i)
            + "\" Boundary=\"0 0 10 10\" ResourceID=\"50\"/>";
    const QByteArray resources = "<ofd:CompositeGraphicUnits>"
                                 "<ofd:CompositeGraphicUnit ID=\"50\" Width=\"10\" Height=\"10\">"
                                 "<ofd:Content>"
        + words
        + "</ofd:Content></ofd:CompositeGraphicUnit>"
          "<ofd:CompositeGraphicUnit ID=\"51\" Width=\"10\" Height=\"10\"><ofd:Content>"
        + composites + "</ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>";
    QByteArray page;
    // Objects fill a grid of 9 columns and 4 rows: 13 lands at "40 10", and 36 starts over at "0
    // 0".
    for (int i = 0; i < 190; ++i)
        page += "<ofd:CompositeObject ID=\"" + QByteArray::number(500 + i) + "\" Boundary=\""
            + QByteArray::number(i % 9 * 10) + " " + QByteArray::number(i / 9 % 4 * 10)
            + " 10 10\" ResourceID=\"51\"/>";
    return OfdTest::onePageDocument(page, resources);
}

} // namespace SlowTest
