// Arbitrary bytes as one page and its resources: the fuzzer wraps them in a small OFD package
// of its own, so every input reaches the page renderer instead of stopping at the zip or at
// OFD.xml. The input is up to four parts, each ended by a line "%%":
//   1. the page's Content.xml;
//   2. PublicRes.xml;
//   3. DocumentRes.xml;
//   4. the file "media" beside them, the rest of the input (an image or a font file that a
//      MultiMedia or Font of the resources names as <MediaFile>media</MediaFile>).
// Parts left out or empty are not in the package. The page is rendered at a small resolution
// and its text collected. Any crash, leak, overflow or hang is a finding; page errors are
// expected.

#include "ofd/document.h"
#include "ofd/render.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QVector>

#include <array>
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

// A zip of stored entries, written directly: the package is made for every input, and the
// reader's own handling of compressed and broken archives is fuzz_ofdpackage's job.
class StoredZip
{
public:
    void add(const QByteArray &name, const QByteArray &data)
    {
        const quint32 crc = crc32(data);
        const quint32 offset = quint32(m_bytes.size());
        m_bytes += header(0x04034b50, false, name, data.size(), crc, 0);
        m_bytes += name;
        m_bytes += data;
        m_directory += header(0x02014b50, true, name, data.size(), crc, offset);
        m_directory += name;
        ++m_count;
    }

    QByteArray finish()
    {
        QByteArray out = m_bytes + m_directory;
        put32(&out, 0x06054b50);
        put16(&out, 0); // this disk
        put16(&out, 0); // the disk the directory starts on
        put16(&out, m_count);
        put16(&out, m_count);
        put32(&out, quint32(m_directory.size()));
        put32(&out, quint32(m_bytes.size()));
        put16(&out, 0); // comment length
        return out;
    }

private:
    static void put16(QByteArray *out, quint32 value)
    {
        out->append(char(value & 0xff));
        out->append(char((value >> 8) & 0xff));
    }

    static void put32(QByteArray *out, quint32 value)
    {
        put16(out, value & 0xffff);
        put16(out, value >> 16);
    }

    static quint32 crc32(const QByteArray &data)
    {
        static const std::array<quint32, 256> table = [] {
            std::array<quint32, 256> t {};
            for (quint32 n = 0; n < 256; ++n) {
                quint32 c = n;
                for (int k = 0; k < 8; ++k)
                    c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        quint32 crc = 0xffffffffu;
        for (const char byte : data)
            crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
        return crc ^ 0xffffffffu;
    }

    // A local header, or a central directory record when central is set.
    static QByteArray header(quint32 signature, bool central, const QByteArray &name, int size,
                             quint32 crc, quint32 offset)
    {
        QByteArray out;
        put32(&out, signature);
        if (central)
            put16(&out, 20); // made by
        put16(&out, 20); // needed to extract
        put16(&out, 0); // flags
        put16(&out, 0); // stored
        put16(&out, 0); // time
        put16(&out, 0x21); // date: 1980-01-01
        put32(&out, crc);
        put32(&out, quint32(size));
        put32(&out, quint32(size));
        put16(&out, quint32(name.size()));
        put16(&out, 0); // extra field
        if (central) {
            put16(&out, 0); // comment
            put16(&out, 0); // disk
            put16(&out, 0); // internal attributes
            put32(&out, 0); // external attributes
            put32(&out, offset);
        }
        return out;
    }

    QByteArray m_bytes;
    QByteArray m_directory;
    quint32 m_count = 0;
};

QVector<QByteArray> splitParts(const QByteArray &input)
{
    static const QByteArray separator("\n%%\n");
    QVector<QByteArray> parts;
    int from = 0;
    while (parts.size() < 3) {
        const int at = input.indexOf(separator, from);
        if (at < 0)
            break;
        parts.append(input.mid(from, at - from));
        from = at + separator.size();
    }
    parts.append(input.mid(from));
    parts.resize(4);
    return parts;
}

QByteArray package(const QVector<QByteArray> &parts)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The page's own part is also template 2, so a page that names it draws it twice: once as
    // a template, under its own content.
    QByteArray common = "<ofd:MaxUnitID>100000</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 "
                        "100 80</ofd:PhysicalBox></ofd:PageArea>";
    if (!parts[1].isEmpty())
        common += "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>";
    if (!parts[2].isEmpty())
        common += "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>";
    common += "<ofd:TemplatePage ID=\"2\" BaseLoc=\"Pages/Page_0/Content.xml\"/>";

    StoredZip zip;
    zip.add("OFD.xml",
            head + "<ofd:OFD " + ns
                + " DocType=\"OFD\" Version=\"1.1\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>p"
                  "</ofd:DocID></ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                  "</ofd:DocBody></ofd:OFD>");
    zip.add("Doc_0/Document.xml",
            head + "<ofd:Document " + ns + "><ofd:CommonData>" + common
                + "</ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" "
                  "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>");
    zip.add("Doc_0/Pages/Page_0/Content.xml", parts[0]);
    if (!parts[1].isEmpty())
        zip.add("Doc_0/PublicRes.xml", parts[1]);
    if (!parts[2].isEmpty())
        zip.add("Doc_0/DocumentRes.xml", parts[2]);
    if (!parts[3].isEmpty())
        zip.add("Doc_0/Res/media", parts[3]);
    return zip.finish();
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
    // Bounds far below a viewer's keep each input to milliseconds; every kind of object, fill,
    // clip and nesting stays reachable within them, and the checks are the same code.
    Ofd::Limits limits;
    limits.maxEntryBytes = 4 << 20;
    limits.maxTotalBytes = 16 << 20;
    limits.maxXmlNodes = 100000;
    limits.maxDocumentXmlNodes = 200000;
    limits.maxImagePixels = 1 << 20;
    limits.imageCacheBytes = 16 << 20;
    limits.maxRenderPixels = 4 << 20;
    limits.maxPathCommands = 20000;
    limits.maxGlyphs = 5000;
    limits.maxObjectsPerPage = 5000;
    limits.maxNesting = 12;
    // About a sixtieth of a viewer's drawing budget: every page of the samples, at this
    // resolution, needs less than a quarter of it.
    limits.maxPageWork = 64ll << 20;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     int(qMin<size_t>(size, 1 << 30)));
    QString error;
    const auto document = Ofd::Document::openData(package(splitParts(input)),
                                                  QStringLiteral("page"), &error, limits);
    if (!document)
        return 0;
    // 36 dpi: the default 100 x 80 mm page is 142 x 114 pixels.
    (void)Ofd::renderPage(*document, 0, 36, &error);
    (void)Ofd::pageText(*document, 0);
    return 0;
}
