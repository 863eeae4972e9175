#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace Ofd {
class Document;
}

namespace RenderTool {

// What to make of a document: one page as PNG, or every page as PDF.
struct Conversion
{
    bool pdf = false;
    int page = 1; // from 1; PNG only
    qreal dpi = 96; // PNG only
};

// How a conversion ended: 0, or an exit status with the line that says why (naming the input or
// the output, without the program's name).
struct Outcome
{
    int exitStatus = 0;
    QString message;
    bool failed() const { return exitStatus != 0; }
};

// Converts once the document is known to convert, into the device open() then gives; open()
// returns null when the output cannot be made, output names it in messages. After a failure the
// device may hold part of the output: the caller removes it.
Outcome convert(const Ofd::Document &document, const QString &input, const Conversion &conversion,
                const QString &output, const std::function<QIODevice *()> &open);

// Converts into the file at output, which is left absent when the conversion fails.
Outcome convertToFile(const Ofd::Document &document, const QString &input,
                      const Conversion &conversion, const QString &output);

} // namespace RenderTool
