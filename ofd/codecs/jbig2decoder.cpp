/*
 * Turns the first page of a JBIG2 stream into a one-bit QImage. readSegments lists the segments
 * with their data positions, and decodeFirstPage hands those of the page to a PageBuilder, which
 * has to be started by page information before it takes regions. decodeGenericRegion yields
 * bitmaps of one byte per pixel, and these are combined into the page in stream order, because a
 * region's operator works on what earlier ones left. Failures travel as Jbig2Error up to
 * decodeJbig2, which turns them into a null image and a message.
 */
#include "jbig2decoder.h"

#include "jbig2bitmap.h"
#include "jbig2genericregion.h"

#include <QVector>
#include <QtEndian>

#include <new>

namespace Ofd {

namespace {

// Far beyond an A4 page at 600 dpi; keeps a hostile header from claiming gigabytes.
constexpr qint64 MaxPixels = 64 * 1024 * 1024;
// The least budget for a page's regions, so that a small page may still hold several overlapping
// ones.
constexpr qint64 MinRegionBudget = 16 * 1024 * 1024;
// Bounds both the segment list and the count of references in one header.
constexpr int MaxSegments = 65536;
// Marks a value not known in advance in three fields: a segment's data length, a page's height and
// a region's height.
constexpr quint32 UnknownLength = 0xffffffff;

enum SegmentType {
    ImmediateGenericRegion = 38,
    ImmediateLosslessGenericRegion = 39,
    PageInformation = 48,
    EndOfPage = 49,
    EndOfStripe = 50,
    EndOfFile = 51,
};

struct Segment
{
    quint32 number = 0;
    int type = 0;
    quint32 page = 0;
    qint64 dataOffset = 0;
    // May be UnknownLength as read from the header; readSegments resolves or refuses that before
    // the list is used.
    qint64 dataLength = 0;
};

class Jbig2Error
{
public:
    explicit Jbig2Error(QString text)
        : text(std::move(text))
    {
    }
    QString text;
};

// Reads big-endian numbers from a slice of the data. It keeps a bare pointer, so the array must
// outlive it. Both offset and end count from the start of the whole array, which lets offset()
// serve directly as a segment's position.
class ByteReader
{
public:
    ByteReader(const QByteArray &data, qint64 offset, qint64 end)
        : m_data(reinterpret_cast<const quint8 *>(data.constData()))
        , m_offset(offset)
        , m_end(end)
    {
    }

    quint32 read(int size, const char *what)
    {
        // Tested against the slice's end, not the array's, so a segment too short for its fields
        // fails instead of taking bytes from the next one.
        if (m_offset + size > m_end)
            throw Jbig2Error(QStringLiteral("the data ends inside %1").arg(QLatin1String(what)));
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | m_data[m_offset++];
        return value;
    }
    qint64 offset() const { return m_offset; }

private:
    const quint8 *m_data;
    qint64 m_offset;
    qint64 m_end;
};

// Leaves the reader just behind the header. References and retention bits are read merely to get
// past them, and dataOffset is left for the caller to set.
Segment readSegmentHeader(ByteReader &reader)
{
    Segment segment;
    segment.number = reader.read(4, "a segment header");
    const quint32 flags = reader.read(1, "a segment header");
    segment.type = flags & 0x3f;
    const quint32 countAndRetention = reader.read(1, "a segment header");
    // The top three bits hold a count of up to 4; 7 announces the long form, while 5 and 6 are
    // invalid.
    quint32 referredCount = countAndRetention >> 5;
    if (referredCount == 7) {
        // The long form: a 29-bit count, then one retention bit per segment and one for this.
        referredCount = ((countAndRetention & 0x1f) << 24 | reader.read(3, "a segment header"));
        if (referredCount > quint32(MaxSegments))
            throw Jbig2Error(QStringLiteral("a segment refers to %1 segments").arg(referredCount));
        // Rounds count + 1 bits up to whole bytes: 7 references take (7 + 8) / 8 = 1 byte, 8 take
        // 2.
        for (quint32 i = 0; i < (referredCount + 8) / 8; ++i)
            reader.read(1, "a segment header");
    } else if (referredCount > 4) {
        throw Jbig2Error(QStringLiteral("a segment header has an invalid count of referred-to "
                                        "segments"));
    }
    // References point to lower-numbered segments, so the segment's own number sets their size:
    // segment 256 uses 1 byte, 257 uses 2 and 65537 uses 4.
    const int referenceSize = segment.number <= 256 ? 1 : segment.number <= 65536 ? 2 : 4;
    for (quint32 i = 0; i < referredCount; ++i)
        reader.read(referenceSize, "a segment header");
    segment.page = reader.read(flags & 0x40 ? 4 : 1, "a segment header");
    segment.dataLength = reader.read(4, "a segment header");
    return segment;
}

// An immediate generic region of unknown length ends with a marker and its row count.
qint64 findGenericRegionEnd(const QByteArray &data, qint64 dataOffset)
{
    ByteReader reader(data, dataOffset, data.size());
    // Four 32-bit fields and the operator byte, 17 bytes in all, precede the flags that tell which
    // marker to look for.
    for (int i = 0; i < 17; ++i)
        reader.read(1, "a region segment");
    const bool mmr = reader.read(1, "a generic region") & 1;
    // The zero marker needs its explicit length, since a C string would end at its first byte.
    const QByteArray marker = mmr ? QByteArray("\x00\x00", 2) : QByteArray("\xff\xac");
    const int found = data.indexOf(marker, int(reader.offset()));
    if (found < 0 || found + 6 > data.size())
        throw Jbig2Error(QStringLiteral("a generic region of unknown length has no end marker"));
    // The length covers the marker and the four bytes of row count: with data at 100 and the
    // marker at 150 it is 56.
    return found + 6 - dataOffset;
}

// Returns the segments in file order, with offsets and lengths already checked against the size of
// the data. Empty data gives an empty list.
QVector<Segment> readSegments(const QByteArray &data)
{
    static const QByteArray fileId("\x97JB2\r\n\x1a\n");
    qint64 offset = 0;
    bool sequential = true; // an embedded stream has no file header and is always sequential
    if (data.startsWith(fileId)) {
        ByteReader header(data, fileId.size(), data.size());
        const quint32 flags = header.read(1, "the file header");
        sequential = flags & 1;
        // Bit 1 says that the page count is unknown, and then its four bytes are absent.
        if (!(flags & 2))
            header.read(4, "the file header"); // the number of pages
        offset = header.offset();
    }
    QVector<Segment> segments;
    ByteReader reader(data, offset, data.size());
    while (reader.offset() < data.size()) {
        if (segments.size() == MaxSegments)
            throw Jbig2Error(QStringLiteral("more than %1 segments").arg(MaxSegments));
        Segment segment = readSegmentHeader(reader);
        segment.dataOffset = reader.offset();
        if (sequential) {
            if (segment.dataLength == UnknownLength) {
                if (segment.type != ImmediateGenericRegion
                    && segment.type != ImmediateLosslessGenericRegion)
                    throw Jbig2Error(
                        QStringLiteral("a segment of type %1 has no length").arg(segment.type));
                segment.dataLength = findGenericRegionEnd(data, segment.dataOffset);
            }
            if (segment.dataLength > data.size() - segment.dataOffset)
                throw Jbig2Error(
                    QStringLiteral("segment %1 runs past the end of the data").arg(segment.number));
            reader = ByteReader(data, segment.dataOffset + segment.dataLength, data.size());
        }
        segments.append(segment);
        // In a random access file this also ends the run of headers; reading on would take the
        // first data part for a header.
        if (segment.type == EndOfFile)
            break;
    }
    if (!sequential) {
        // Random access: all headers come first, then the data parts in the same order.
        qint64 dataOffset = reader.offset();
        for (Segment &segment : segments) {
            // Each data part starts where the one before ends, so an unknown length is refused
            // here instead of searched for.
            if (segment.dataLength == UnknownLength
                || segment.dataLength > data.size() - dataOffset)
                throw Jbig2Error(
                    QStringLiteral("segment %1 runs past the end of the data").arg(segment.number));
            segment.dataOffset = dataOffset;
            dataOffset += segment.dataLength;
        }
    }
    return segments;
}

// Accepts up to MaxPixels: 8192 x 8192 is exactly the limit and 8193 x 8192 fails. Passing also
// means that both sides fit an int, which the later casts rely on. A side of zero passes.
void checkSize(qint64 width, qint64 height, const char *what)
{
    // Each side is read as 32 bits, so their product can pass 63: each side is checked first.
    if (width > MaxPixels || height > MaxPixels || width * height > MaxPixels)
        throw Jbig2Error(QStringLiteral("the %1 of %2 x %3 pixels is too large")
                             .arg(QLatin1String(what))
                             .arg(width)
                             .arg(height));
}

// Collects one page as its segments arrive. start() comes first, since it sets the width, default
// pixel and striping the other methods use. Rows of m_page beyond m_rows hold just the default
// pixel, so growTo can hand them out without clearing them.
class PageBuilder
{
public:
    void start(const QByteArray &data, const Segment &segment)
    {
        ByteReader reader(data, segment.dataOffset, segment.dataOffset + segment.dataLength);
        const qint64 width = reader.read(4, "the page information");
        const quint32 height = reader.read(4, "the page information");
        // Eight bytes do not fit the 32-bit result, which does not matter as it is dropped.
        reader.read(8, "the page information"); // resolution
        const quint32 flags = reader.read(1, "the page information");
        m_defaultPixel = quint8((flags >> 2) & 1);
        m_striped = height == UnknownLength;
        if (width == 0 || (height == 0 && !m_striped))
            throw Jbig2Error(QStringLiteral("the page is empty"));
        // A striped page's height is still unknown, so this tests the width alone; growTo tests
        // the height later.
        checkSize(width, m_striped ? 0 : height, "page");
        m_width = int(width);
        // A striped page keeps a null image, whose height is 0, until growTo first needs rows.
        if (!m_striped) {
            m_page = newPage(m_width, int(height));
            m_rows = int(height);
        }
        m_started = true;
    }

    bool isStarted() const { return m_started; }

    // Checks the size and the budget before decoding, because decoding is the costly step. The
    // order of the reads matters too: the coded data begins wherever the reader stops.
    void addGenericRegion(const QByteArray &data, const Segment &segment)
    {
        ByteReader reader(data, segment.dataOffset, segment.dataOffset + segment.dataLength);
        const qint64 width = reader.read(4, "a region segment");
        qint64 height = reader.read(4, "a region segment");
        const qint64 x = reader.read(4, "a region segment");
        const qint64 y = reader.read(4, "a region segment");
        const int op = int(reader.read(1, "a region segment") & 7);
        const quint32 flags = reader.read(1, "a generic region");
        Jbig2GenericRegionParameters parameters;
        // Bit 0 selects MMR, bits 1 and 2 the template and bit 3 typical prediction: 0x0a means
        // template 1 with prediction, arithmetic coded.
        parameters.mmr = flags & 1;
        parameters.gbTemplate = int((flags >> 1) & 3);
        parameters.typicalPrediction = flags & 8;
        if (flags & 0x10)
            throw Jbig2Error(QStringLiteral("extended generic region templates are not "
                                            "supported"));
        if (!parameters.mmr) {
            // Template 0 has four adaptive pixels and the others one, so 8 or 2 bytes are taken
            // here.
            const int atPixels = parameters.gbTemplate == 0 ? 4 : 1;
            for (int i = 0; i < atPixels; ++i) {
                // The offsets are signed: the byte 0xfd means -3.
                parameters.atX[i] = qint8(reader.read(1, "a generic region"));
                parameters.atY[i] = qint8(reader.read(1, "a generic region"));
                // An adaptive pixel must lie among those already decoded.
                if (parameters.atY[i] > 0 || (parameters.atY[i] == 0 && parameters.atX[i] >= 0))
                    throw Jbig2Error(QStringLiteral("an adaptive template pixel lies ahead of "
                                                    "the pixel it predicts"));
            }
        }
        qint64 end = segment.dataOffset + segment.dataLength;
        if (height == UnknownLength) {
            // The row count follows the end marker, in the last four bytes of the segment.
            height = qFromBigEndian<quint32>(data.constData() + end - 4);
            // Leaves out the two marker bytes and the row count, so the decoder gets the coded
            // data alone.
            end -= 6;
        }
        checkSize(width, height, "region");
        // Many large regions over one page would cost hours; real pages tile it about once.
        m_regionPixels += width * height;
        // A page of 1000 x 1000 would get 4,000,000 pixels and is raised to the minimum of
        // 16,777,216. The final height of a striped page is unknown, so MaxPixels stands in for
        // its area.
        const qint64 budget = qMax(4 * (m_striped ? MaxPixels : qint64(m_width) * m_page.height()),
                                   MinRegionBudget);
        if (m_regionPixels > budget)
            throw Jbig2Error(
                QStringLiteral("the regions add up to more than %1 pixels").arg(budget));
        if (width == 0 || height == 0)
            return;
        parameters.width = int(width);
        parameters.height = int(height);
        QString error;
        const Jbig2Bitmap region = decodeGenericRegion(
            parameters, reinterpret_cast<const quint8 *>(data.constData()) + reader.offset(),
            int(end - reader.offset()), &error);
        if (region.isNull())
            throw Jbig2Error(error);
        // The rows must exist before compose, which clips at m_rows. On a page of fixed height the
        // overhang is cut off instead.
        if (m_striped)
            growTo(y + height);
        compose(region, x, y, op);
    }

    void endStripe(const QByteArray &data, const Segment &segment)
    {
        ByteReader reader(data, segment.dataOffset, segment.dataOffset + segment.dataLength);
        // The row counts from the top of the page, so 99 means 100 rows. This also gives rows to a
        // stripe that no region covers.
        const qint64 lastRow = reader.read(4, "an end of stripe segment");
        if (m_striped)
            growTo(lastRow + 1);
    }

    QImage image() const
    {
        if (m_page.isNull() || m_rows == 0)
            throw Jbig2Error(QStringLiteral("the page has no rows"));
        // Cuts off the spare rows that doubling left.
        return m_rows == m_page.height() ? m_page : m_page.copy(0, 0, m_width, m_rows);
    }

private:
    // The page is kept as the one-bit image it becomes: an eighth of the memory of a bitmap
    // of bytes, and nothing to convert at the end.
    QImage newPage(int width, int height) const
    {
        QImage page(width, height, QImage::Format_Mono);
        // QImage reports a failed allocation by a null image, not by an exception.
        if (page.isNull())
            throw Jbig2Error(
                QStringLiteral("no memory for a page of %1 x %2 pixels").arg(width).arg(height));
        page.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
        page.fill(m_defaultPixel);
        return page;
    }

    // A striped page grows by its stripes; rows are added by doubling, so a page of many thin
    // stripes is not copied whole for each.
    void growTo(qint64 height)
    {
        if (height <= m_rows)
            return;
        checkSize(m_width, height, "page");
        if (height > m_page.height()) {
            // With 100 rows held, a request for 101 allocates 200 and a request for 250 allocates
            // 250. Doubling stops at the pixel limit; m_width is not 0, as start() refuses that.
            const qint64 capacity
                = qMax(height, qMin<qint64>(2 * qint64(m_page.height()), MaxPixels / m_width));
            QImage grown = newPage(m_width, int(capacity));
            for (int y = 0; y < m_rows; ++y)
                std::copy_n(m_page.constScanLine(y), m_page.bytesPerLine(), grown.scanLine(y));
            m_page = grown;
        }
        m_rows = int(height);
    }

    enum Operator { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

    // Combines a region onto the page with its top left corner at (x, y), clipped.
    void compose(const Jbig2Bitmap &region, qint64 x, qint64 y, int op)
    {
        const qint64 left = qMax<qint64>(0, x);
        const qint64 top = qMax<qint64>(0, y);
        const qint64 right = qMin<qint64>(m_page.width(), x + region.width());
        const qint64 bottom = qMin<qint64>(m_rows, y + region.height());
        for (qint64 row = top; row < bottom; ++row) {
            uchar *target = m_page.scanLine(int(row));
            const quint8 *source = region.row(int(row - y));
            qint64 column = left;
            while (column < right) {
                // A region 20 wide at x = 5 sets columns 5 to 7 singly, 8 to 23 as two bytes, and
                // 24 singly.
                if ((column & 7) == 0 && column + 8 <= right) {
                    // Eight pixels at once, a whole byte of the page.
                    uchar packed = 0;
                    // The leftmost pixel goes to the highest bit. The shift relies on source bytes
                    // being 0 or 1.
                    for (int bit = 0; bit < 8; ++bit)
                        packed = uchar(packed << 1 | source[column - x + bit]);
                    uchar &byte = target[column >> 3];
                    byte = combine(byte, packed, op);
                    column += 8;
                    continue;
                }
                const uchar mask = uchar(0x80 >> (column & 7));
                uchar &byte = target[column >> 3];
                const uchar value = source[column - x] ? mask : 0;
                // combine works on a whole byte, and And would clear the seven neighbours, whose
                // bits in value are 0; the mask keeps them as they were.
                byte = uchar((byte & ~mask) | (combine(byte, value, op) & mask));
                ++column;
            }
        }
    }

    static uchar combine(uchar page, uchar region, int op)
    {
        switch (op) {
        case Or:
            return page | region;
        case And:
            return page & region;
        case Xor:
            return page ^ region;
        case Xnor:
            return uchar(~(page ^ region));
        // Takes Replace and also 5 to 7, which the three-bit operator field can hold.
        default:
            return region;
        }
    }

    QImage m_page;
    int m_rows = 0; // of m_page, the page's rows so far; the others are room to grow
    int m_width = 0;
    // Counts regions in full, even where they overlap or are clipped away.
    qint64 m_regionPixels = 0;
    quint8 m_defaultPixel = 0;
    bool m_striped = false;
    bool m_started = false;
};

// The first page is the first one announced in the stream, whatever its number. Segments before
// its page information are passed over.
QImage decodeFirstPage(const QByteArray &data)
{
    const QVector<Segment> segments = readSegments(data);
    PageBuilder page;
    quint32 pageNumber = 0;
    for (const Segment &segment : segments) {
        if (segment.type == EndOfFile)
            break;
        if (!page.isStarted()) {
            if (segment.type == PageInformation) {
                pageNumber = segment.page;
                page.start(data, segment);
            }
            continue;
        }
        // Segments of other pages and global ones (symbol dictionaries and tables, which
        // only text regions use) play no part in the first page's generic regions.
        if (segment.page != pageNumber)
            continue;
        if (segment.type == EndOfPage)
            break;
        if (segment.type == ImmediateGenericRegion
            || segment.type == ImmediateLosslessGenericRegion)
            page.addGenericRegion(data, segment);
        else if (segment.type == EndOfStripe)
            page.endStripe(data, segment);
    }
    if (!page.isStarted())
        throw Jbig2Error(QStringLiteral("there is no page information"));
    return page.image();
}

} // namespace

// The error pointer may be null. Allocation failures are caught here as well, so they also end in
// a null image.
QImage decodeJbig2(const QByteArray &data, QString *error)
{
    try {
        return decodeFirstPage(data);
    } catch (const Jbig2Error &failure) {
        if (error)
            *error = QStringLiteral("the JBIG2 image cannot be decoded: %1").arg(failure.text);
        return {};
    } catch (const std::bad_alloc &) {
        if (error)
            *error = QStringLiteral("the JBIG2 image cannot be decoded: not enough memory");
        return {};
    }
}

} // namespace Ofd
