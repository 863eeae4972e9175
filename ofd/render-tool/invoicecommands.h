#pragma once

#include <QStringList>

// The converter's commands for what an invoice carries besides its pages: its data as JSON or
// CSV, and its attached files.
namespace RenderTool {

// Its lines of the synopsis, printed on bad usage.
extern const char InvoiceSynopsis[];

// Whether the arguments ask for --invoice-data or --attachments.
bool isInvoiceCommand(const QStringList &arguments);

// Runs that command; the converter's exit status.
int runInvoiceCommand(const QStringList &arguments);

} // namespace RenderTool
