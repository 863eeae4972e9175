#pragma once

#include "ofd/cancel.h"

#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QPagedPaintDevice;
QT_END_NAMESPACE

namespace Ofd {
class Document;
}

// A document sent somewhere else through the engine's painter: to a printer or a PDF file
// (vector, each page at its own size), or one page as a PNG picture. Each may run in a
// background job and stops when cancel is set: the error says "cancelled", and a file being
// written is removed rather than left half done.
namespace DocumentOutput {

// Pages done so far and in all; called on the printing thread after each page.
using Progress = std::function<void(int done, int total)>;

// Pages from first to last (0-based, inclusive), each centred on its sheet and shrunk to fit
// it when larger, turned a quarter when it lies the other way than the sheet (a landscape page
// on portrait paper, its top to the left); the device's resolution is used as it is.
bool PrintPages(QPagedPaintDevice *device, const Ofd::Document &document, int first, int last,
                QString *error, const Ofd::CancelFlag *cancel = nullptr,
                const Progress &progress = Progress());
bool ExportPdf(const Ofd::Document &document, const QString &fileName, QString *error,
               const Ofd::CancelFlag *cancel = nullptr);
bool ExportPagePng(const Ofd::Document &document, int page, qreal dpi, const QString &fileName,
                   QString *error, const Ofd::CancelFlag *cancel = nullptr);

} // namespace DocumentOutput
