#pragma once

#include "ofd/cancel.h"

#include <QString>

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

// Pages from first to last (0-based, inclusive), each centred on its sheet and shrunk to fit
// it when larger; the device's resolution is used as it is.
bool PrintPages(QPagedPaintDevice *device, const Ofd::Document &document, int first, int last,
                QString *error, const Ofd::CancelFlag *cancel = nullptr);
bool ExportPdf(const Ofd::Document &document, const QString &fileName, QString *error,
               const Ofd::CancelFlag *cancel = nullptr);
bool ExportPagePng(const Ofd::Document &document, int page, qreal dpi, const QString &fileName,
                   QString *error, const Ofd::CancelFlag *cancel = nullptr);

} // namespace DocumentOutput
