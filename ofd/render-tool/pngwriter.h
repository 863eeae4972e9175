#pragma once

#include <QImage>

class QIODevice;

namespace RenderTool {

// How libpng writes a page: which row filters it may choose from (PNG_FILTER_* flags) and the
// zlib level and strategy. Every choice writes a lossless PNG any reader decodes.
struct PngSettings
{
    int filters = 0;
    int level = 0;
    int strategy = 0;
};

// Chosen by measurement on the real samples' first pages (bench_render_batch prints the table):
// the Up filter alone at zlib level 1 makes files as small as libpng's choice among every filter
// per row at the same level, with about a third of its instructions; no filter is a little
// faster still but a tenth larger, and higher levels cost more than they save.
PngSettings pageSettings();

// Writes a page as 8-bit RGB with its resolution, false when the device fails. The page is
// opaque: an alpha channel is left out, not blended.
bool writePng(const QImage &image, QIODevice *device, const PngSettings &settings = pageSettings());

} // namespace RenderTool
