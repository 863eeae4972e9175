/*
 * Turns an opened document into a PNG of one page or a PDF of all its pages. convert() picks the
 * format and writes to a device that it asks the caller for through open(), and only after the
 * checks that can refuse the document early. A caller can therefore create or truncate its output
 * inside open(). convertToFile() does this with a plain file, while the batch code passes a
 * temporary one.
 */
#include "convert.h"

#include "exitstatus.h"
#include "pngwriter.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace RenderTool {

namespace {

Outcome cannotWrite(const QString &output)
{
    return { ExitUsage, QStringLiteral("%1: cannot be written").arg(output) };
}

Outcome damaged(const QString &input, const QString &error)
{
    return { ExitDamaged, QStringLiteral("%1: %2").arg(input, error) };
}

Outcome toPng(const Ofd::Document &document, const QString &input, const Conversion &conversion,
              const QString &output, const std::function<QIODevice *()> &open)
{
    // Pages count from 1 here and from 0 in renderPage(), hence the subtraction below.
    if (conversion.page > document.pageCount())
        return { ExitDamaged,
                 QStringLiteral("%1: there is no page %2, the document has %3")
                     .arg(input)
                     .arg(conversion.page)
                     .arg(document.pageCount()) };
    QString error;
    // The whole page is rendered before open() is called, so a page that fails touches no output.
    QImage image = Ofd::renderPage(document, conversion.page - 1, conversion.dpi, &error);
    if (!error.isEmpty())
        return damaged(input, error);
    // Stored in the file, so a viewer or printer shows the page at its size.
    const int dotsPerMeter = qRound(conversion.dpi / 0.0254);
    // PNG stores dots per metre as whole numbers: 96 dpi is 96 / 0.0254 = 3779.5, kept as 3780.
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QIODevice *device = open();
    if (!device)
        return cannotWrite(output);
    if (!writePng(image, device))
        return cannotWrite(output);
    return {};
}

Outcome toPdf(const Ofd::Document &document, const QString &input, const QString &output,
              const std::function<QIODevice *()> &open)
{
    // Checked before anything is written: a page Qt cannot size would come out as A4.
    for (int p = 0; p < document.pageCount(); ++p) {
        const QSizeF size = document.pageSizeMm(p);
        if (!Ofd::fitsPdfPage(size))
            return { ExitDamaged,
                     QStringLiteral("%1: page %2 is %3 x %4 mm, which no PDF page can be (1.06 to "
                                    "5080 mm a side)")
                         .arg(input)
                         .arg(p + 1)
                         .arg(size.width(), 0, 'g', 4)
                         .arg(size.height(), 0, 'g', 4) };
    }
    QIODevice *device = open();
    if (!device)
        return cannotWrite(output);
    QPdfWriter writer(device);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("ofd-render"));
    writer.setTitle(document.info().title);
    // Without margins the painter's origin is the corner of the page.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Set before begin(), which starts the first page at the size then in force.
    writer.setPageSize(QPageSize(document.pageSizeMm(0), QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return cannotWrite(output);
    // Device pixels per millimetre: 300 / 25.4 is about 11.81, so a width of 210 mm takes about
    // 2480 pixels.
    const qreal scale = writer.resolution() / 25.4;
    for (int p = 0; p < document.pageCount(); ++p) {
        if (p > 0) {
            // The size applies to the page that newPage() starts, so it has to come first.
            writer.setPageSize(QPageSize(document.pageSizeMm(p), QPageSize::Millimeter));
            writer.newPage();
        }
        QString error;
        if (!Ofd::paintPage(&painter, document, p, scale, &error)) {
            painter.end();
            return damaged(input, error);
        }
    }
    // The closing parts of the PDF are written here, so the caller may flush the device only after
    // this.
    if (!painter.end())
        return cannotWrite(output);
    return {};
}

} // namespace

Outcome convert(const Ofd::Document &document, const QString &input, const Conversion &conversion,
                const QString &output, const std::function<QIODevice *()> &open)
{
    return conversion.pdf ? toPdf(document, input, output, open)
                          : toPng(document, input, conversion, output, open);
}

Outcome convertToFile(const Ofd::Document &document, const QString &input,
                      const Conversion &conversion, const QString &output)
{
    QFile file(output);
    Outcome outcome = convert(document, input, conversion, output, [&file]() -> QIODevice * {
        // Truncation waits until convert() asks for the device, so a document refused before then
        // leaves an existing file as it was.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) ? &file : nullptr;
    });
    // QFile buffers its writes, so a full disk may show only now. The changed outcome then leads
    // into the clean-up below.
    if (!outcome.failed() && !file.flush())
        outcome = cannotWrite(output);
    // A file that is not open was never created or truncated by this call, so it is not removed.
    if (outcome.failed() && file.isOpen()) {
        file.close();
        file.remove();
    }
    return outcome;
}

} // namespace RenderTool
