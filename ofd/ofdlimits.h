#pragma once

#include <QtGlobal>

namespace Ofd {

// Bounds on everything a document controls. A file that needs more is refused with an error
// naming the bound, so a hostile package costs at most these amounts of memory and work.
struct Limits
{
    qint64 maxPackageBytes = 512ll << 20; // the .ofd file itself
    qint64 maxEntryBytes = 128ll << 20; // one uncompressed zip entry
    qint64 maxTotalBytes = 1024ll << 20; // all entries read from one package, each once
    qint64 ratioCheckFrom = 1ll << 20; // small entries may compress as well as they like
    int maxCompressionRatio = 1000; // uncompressed / compressed, beyond ratioCheckFrom
    int maxZipEntries = 100000;
    int maxXmlDepth = 128;
    int maxXmlNodes = 2000000; // elements in one XML part
    int maxDocumentXmlNodes = 8000000; // elements of all parts parsed at open, together
    int maxElementText = 32 << 20; // characters of one element's text (a path's data)
    int maxPages = 100000;
    qint64 maxImagePixels = 64ll << 20; // one decoded image
    qint64 imageCacheBytes = 256ll << 20; // decoded images kept for reuse; others are decoded again
    qint64 maxRenderPixels = 256ll << 20; // one rendered page
    int maxPathCommands = 1000000; // one AbbreviatedData
    int maxGlyphs = 200000; // one text object
    int maxObjectsPerPage = 2000000; // drawn objects, templates and composites included
    // Drawing work for one page, in units of about one device pixel painted or one path point
    // stroked: maxPageWork plus pageWorkPerPixel for every pixel of the page at the render's
    // resolution. Anything drawn many times (a composite, a pattern cell, an image, a seal)
    // costs every time. A page that needs more ends with a page error; what came before stays.
    qint64 maxPageWork = 4000ll << 20;
    int pageWorkPerPixel = 256;
    int maxNesting = 32; // composite objects, patterns, draw-param chains
    int maxSealDepth = 2; // a seal that is itself a document, holding a seal
    int maxOutlineItems = 100000;
    qint64 maxSignedValueBytes = 16ll << 20; // one signature's value: certificates and a seal
    int maxSignatureReferences = 100000; // files one signature protects
};

const Limits &defaultLimits();

} // namespace Ofd
