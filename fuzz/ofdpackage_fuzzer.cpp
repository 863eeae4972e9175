// Arbitrary bytes as an OFD package: opened with the engine's bounds, every page (at most a
// few) rendered at a small resolution and its text collected, its attachments read and its
// invoice data (attached record, custom tags) collected. Any crash, leak, overflow or
// hang is a finding; errors in the result are expected.

#include "ofd/attachments.h"
#include "ofd/document.h"
#include "ofd/invoicedata.h"
#include "ofd/render.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QGuiApplication *application = nullptr;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    application = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Tighter bounds than a viewer's keep each input fast; the checks are the same code.
    Ofd::Limits limits;
    limits.maxEntryBytes = 16 << 20;
    limits.maxTotalBytes = 64 << 20;
    limits.maxImagePixels = 4 << 20;
    limits.maxObjectsPerPage = 20000;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString error;
    const auto document = Ofd::Document::openData(bytes, QStringLiteral("input"), &error, limits);
    if (!document)
        return 0;
    for (int page = 0; page < document->pageCount() && page < 3; ++page) {
        (void)Ofd::renderPage(*document, page, 12, &error);
        (void)Ofd::pageText(*document, page);
    }
    for (const Ofd::Attachment &attachment : Ofd::attachments(*document)) {
        QByteArray content;
        (void)Ofd::readAttachment(*document, attachment, &content, &error);
        (void)Ofd::safeFileName(attachment);
    }
    (void)Ofd::invoiceData(*document);
    return 0;
}
