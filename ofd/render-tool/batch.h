#pragma once

#include "convert.h"

#include <QStringList>

namespace RenderTool {

// `ofd-render --out-dir DIR IN.ofd...`: converts every input into DIR (made when missing),
// several at once on every core. "-" among the inputs reads more of them from standard input,
// one a line. Each output is the input's name with .png or .pdf for its last suffix, and -2,
// -3... added to a name an earlier input took or that names an input, so two inputs never share
// an output and no input is overwritten. Prints one line for each input that fails and returns
// the exit status: 0 when all converted, ExitUsage when DIR or an output cannot be written, else
// ExitDamaged when a document could not be converted.
int convertBatch(const QStringList &inputs, const QString &outDir, const Conversion &conversion);

} // namespace RenderTool
