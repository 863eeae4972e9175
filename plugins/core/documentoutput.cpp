/*
 * Draws pages of an open document through a QPainter onto a printer or a PDF writer, or renders
 * one page to an image and writes that as PNG. Nothing is kept between calls: input comes as
 * arguments, and trouble goes out through the error pointer, which may be null. Two helpers serve
 * all three: one keeps the first page error without stopping the work, the other turns a set
 * cancel flag into the error "cancelled". A true result can therefore come with an error text,
 * when output was made but a page had trouble, so a caller has to look at both.
 */
#include "documentoutput.h"

#include "ofd/document.h"
#include "ofd/render.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace DocumentOutput {

namespace {

QString Translate(const char *text)
{
    // The context has to match the one in the QT_TRANSLATE_NOOP marks; otherwise the lookup finds
    // nothing and the English text is shown.
    return QCoreApplication::translate("DocumentOutput", text);
}

// The first page error, kept; painting goes on, as a partly damaged page still prints.
void NotePageError(int page, const QString &pageError, QString *error)
{
    // Only an empty *error is filled, so the caller's string must be empty at the start. The page
    // is 0-based and shown from 1: page 0 reads "Page 1: …".
    if (!pageError.isEmpty() && error && error->isEmpty())
        *error = Translate(QT_TRANSLATE_NOOP("DocumentOutput", "Page %1: %2"))
                     .arg(page + 1)
                     .arg(pageError);
}

bool Cancelled(const Ofd::CancelFlag *cancel, QString *error)
{
    if (!Ofd::cancelled(cancel))
        return false;
    // Replaces a page error noted earlier: after a cancel only "cancelled" is reported.
    if (error)
        *error = Translate(QT_TRANSLATE_NOOP("DocumentOutput", "cancelled"));
    return true;
}

} // namespace

bool PrintPages(QPagedPaintDevice *device, const Ofd::Document &document, int first, int last,
                QString *error, const Ofd::CancelFlag *cancel, const Progress &progress)
{
    // Of 5 pages, a request for -1 to 9 becomes 0 to 4. A document without pages gives last = -1,
    // which the test below turns into an error before the device is begun.
    first = qMax(0, first);
    last = qMin(last, document.pageCount() - 1);
    QPainter painter;
    if (first > last || !painter.begin(device)) {
        if (error)
            *error = Translate(
                QT_TRANSLATE_NOOP("DocumentOutput", "The printer could not be started."));
        return false;
    }
    // At 600 dots per inch this is about 23.6. The horizontal resolution serves for both
    // directions.
    const qreal deviceUnitsPerMm = device->logicalDpiX() / 25.4;
    for (int page = first; page <= last; ++page) {
        if (Cancelled(cancel, error)) {
            // Taken back from the spooler where the printer allows it, not sent half done.
            if (auto *printer = dynamic_cast<QPrinter *>(device))
                printer->abort();
            painter.end();
            return false;
        }
        // begin() has already opened the first sheet; a new one here as well would leave it blank.
        if (page > first)
            device->newPage();
        const QSizeF sheet(device->width(), device->height());
        const QSizeF pageMm = document.pageSizeMm(page);
        // A page that lies the other way than the sheet is turned, not shrunk to fit across it.
        const bool turned = (pageMm.width() > pageMm.height()) != (sheet.width() > sheet.height())
            && !qFuzzyCompare(pageMm.width(), pageMm.height());
        // A 297 x 210 mm page on an upright sheet is placed as 210 x 297. A square page is left
        // unturned.
        const QSizeF placedMm = turned ? pageMm.transposed() : pageMm;
        // The device's own units per mm are the upper limit, so a small page keeps its real size.
        // A 420 x 594 mm page with 210 x 297 mm to draw on gets half of that.
        const qreal scale
            = qMin(deviceUnitsPerMm,
                   qMin(sheet.width() / placedMm.width(), sheet.height() / placedMm.height()));
        // Without save and restore, the offset and the turn of this page would carry over to the
        // next.
        painter.save();
        painter.translate((sheet.width() - placedMm.width() * scale) / 2,
                          (sheet.height() - placedMm.height() * scale) / 2);
        if (turned) {
            // After the turn the page's x runs up the sheet and its y to the right, so the origin
            // first moves to the bottom left corner of the placed area; left at the top, the page
            // would be drawn above it.
            painter.translate(0, placedMm.height() * scale);
            painter.rotate(-90);
        }
        QString pageError;
        Ofd::paintPage(&painter, document, page, scale, &pageError, cancel);
        NotePageError(page, pageError, error);
        painter.restore();
        if (progress)
            progress(page - first + 1, last - first + 1);
    }
    const bool ended = painter.end();
    // The flag may have been set while the last page was drawn, so it is looked at once more.
    return !Cancelled(cancel, error) && ended;
}

bool ExportPdf(const Ofd::Document &document, const QString &fileName, QString *error,
               const Ofd::CancelFlag *cancel)
{
    // Checked before anything is written: a page Qt cannot size would come out as A4.
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF size = document.pageSizeMm(page);
        // One page that does not fit refuses the whole export, before the writer below exists.
        if (!Ofd::fitsPdfPage(size)) {
            if (error)
                *error = Translate(QT_TRANSLATE_NOOP("DocumentOutput",
                                                     "Page %1 is %2 x %3 mm, which no PDF page "
                                                     "can be (1.06 to 5080 mm a side)."))
                             .arg(page + 1)
                             .arg(size.width(), 0, 'g', 4)
                             .arg(size.height(), 0, 'g', 4);
            return false;
        }
    }
    QPdfWriter writer(fileName);
    writer.setCreator(QStringLiteral("vadirurazeva"));
    writer.setTitle(document.info().title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // With no margins and each sheet the size of its page, this one scale suits all pages: nothing
    // is shrunk, centred or turned as in PrintPages().
    const qreal unitsPerMm = writer.resolution() / 25.4;
    QPainter painter;
    // A cancel only ends the loop; the half-written file is dealt with after it.
    for (int page = 0; page < document.pageCount() && !Ofd::cancelled(cancel); ++page) {
        // Each sheet takes its page's size; it must be set before the sheet begins.
        writer.setPageSize(QPageSize(document.pageSizeMm(page), QPageSize::Millimeter));
        if (page == 0) {
            if (!painter.begin(&writer)) {
                if (error)
                    *error = Translate(QT_TRANSLATE_NOOP("DocumentOutput", "%1 cannot be written."))
                                 .arg(fileName);
                return false;
            }
        } else {
            writer.newPage();
        }
        QString pageError;
        Ofd::paintPage(&painter, document, page, unitsPerMm, &pageError, cancel);
        NotePageError(page, pageError, error);
    }
    // A file is only there once the first sheet has begun: one that was there before stays.
    const bool begun = painter.isActive();
    const bool ended = begun && painter.end();
    if (Cancelled(cancel, error)) {
        if (begun)
            QFile::remove(fileName);
        return false;
    }
    // A document without pages also ends here, as the painter was never begun.
    if (!ended) {
        if (error)
            *error = Translate(QT_TRANSLATE_NOOP("DocumentOutput", "%1 cannot be written."))
                         .arg(fileName);
        return false;
    }
    return true;
}

bool ExportPagePng(const Ofd::Document &document, int page, qreal dpi, const QString &fileName,
                   QString *error, const Ofd::CancelFlag *cancel)
{
    QString pageError;
    QImage image = Ofd::renderPage(document, page, dpi, &pageError, cancel);
    if (Cancelled(cancel, error))
        return false;
    // No picture at all: the page error is the reason. A picture that came with a page error is
    // still written, and the error is noted at the end.
    if (image.isNull()) {
        if (error)
            *error = pageError;
        return false;
    }
    // PNG keeps its resolution in dots per metre: 150 dpi is 150 / 0.0254, rounded to 5906.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QImageWriter writer(fileName, "png");
    if (!writer.write(image)) {
        if (error)
            *error = Translate(QT_TRANSLATE_NOOP("DocumentOutput", "%1 cannot be written: %2"))
                         .arg(fileName, writer.errorString());
        return false;
    }
    NotePageError(page, pageError, error);
    return true;
}

} // namespace DocumentOutput
