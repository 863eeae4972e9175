/*
 * Decodes MMR data, the two-dimensional fax coding in which a line is described by how its colour
 * changes differ from those of the line above. BitReader matches bits against a CodeTable, and
 * decodeMmr acts on the resulting mode codes, calling readRun where run lengths follow. The list
 * of changes made for one line becomes the reference for the next, so lines have to be decoded in
 * order from the top. Errors in the data are thrown as MmrError and end as a null bitmap with a
 * message.
 */
#include "mmrdecoder.h"

#include <QVector>

namespace Ofd {

namespace {

// One entry of a code list: the low length bits of bits are the code, first bit highest, and value
// is what it stands for.
struct Code
{
    quint8 length;
    quint16 bits;
    qint16 value;
};

// Run lengths: terminating codes (0-63), make-up codes (64-1728) and the extended make-up
// codes both colours share (1792-2560).
constexpr Code WhiteCodes[] = {
    { 8, 0b00110101, 0 },
    { 6, 0b000111, 1 },
    { 4, 0b0111, 2 },
    { 4, 0b1000, 3 },
    { 4, 0b1011, 4 },
    { 4, 0b1100, 5 },
    { 4, 0b1110, 6 },
    { 4, 0b1111, 7 },
    { 5, 0b10011, 8 },
    { 5, 0b10100, 9 },
    { 5, 0b00111, 10 },
    { 5, 0b01000, 11 },
    { 6, 0b001000, 12 },
    { 6, 0b000011, 13 },
    { 6, 0b110100, 14 },
    { 6, 0b110101, 15 },
    { 6, 0b101010, 16 },
    { 6, 0b101011, 17 },
    { 7, 0b0100111, 18 },
    { 7, 0b0001100, 19 },
    { 7, 0b0001000, 20 },
    { 7, 0b0010111, 21 },
    { 7, 0b0000011, 22 },
    { 7, 0b0000100, 23 },
    { 7, 0b0101000, 24 },
    { 7, 0b0101011, 25 },
    { 7, 0b0010011, 26 },
    { 7, 0b0100100, 27 },
    { 7, 0b0011000, 28 },
    { 8, 0b00000010, 29 },
    { 8, 0b00000011, 30 },
    { 8, 0b00011010, 31 },
    { 8, 0b00011011, 32 },
    { 8, 0b00010010, 33 },
    { 8, 0b00010011, 34 },
    { 8, 0b00010100, 35 },
    { 8, 0b00010101, 36 },
    { 8, 0b00010110, 37 },
    { 8, 0b00010111, 38 },
    { 8, 0b00101000, 39 },
    { 8, 0b00101001, 40 },
    { 8, 0b00101010, 41 },
    { 8, 0b00101011, 42 },
    { 8, 0b00101100, 43 },
    { 8, 0b00101101, 44 },
    { 8, 0b00000100, 45 },
    { 8, 0b00000101, 46 },
    { 8, 0b00001010, 47 },
    { 8, 0b00001011, 48 },
    { 8, 0b01010010, 49 },
    { 8, 0b01010011, 50 },
    { 8, 0b01010100, 51 },
    { 8, 0b01010101, 52 },
    { 8, 0b00100100, 53 },
    { 8, 0b00100101, 54 },
    { 8, 0b01011000, 55 },
    { 8, 0b01011001, 56 },
    { 8, 0b01011010, 57 },
    { 8, 0b01011011, 58 },
    { 8, 0b01001010, 59 },
    { 8, 0b01001011, 60 },
    { 8, 0b00110010, 61 },
    { 8, 0b00110011, 62 },
    { 8, 0b00110100, 63 },
    { 5, 0b11011, 64 },
    { 5, 0b10010, 128 },
    { 6, 0b010111, 192 },
    { 7, 0b0110111, 256 },
    { 8, 0b00110110, 320 },
    { 8, 0b00110111, 384 },
    { 8, 0b01100100, 448 },
    { 8, 0b01100101, 512 },
    { 8, 0b01101000, 576 },
    { 8, 0b01100111, 640 },
    { 9, 0b011001100, 704 },
    { 9, 0b011001101, 768 },
    { 9, 0b011010010, 832 },
    { 9, 0b011010011, 896 },
    { 9, 0b011010100, 960 },
    { 9, 0b011010101, 1024 },
    { 9, 0b011010110, 1088 },
    { 9, 0b011010111, 1152 },
    { 9, 0b011011000, 1216 },
    { 9, 0b011011001, 1280 },
    { 9, 0b011011010, 1344 },
    { 9, 0b011011011, 1408 },
    { 9, 0b010011000, 1472 },
    { 9, 0b010011001, 1536 },
    { 9, 0b010011010, 1600 },
    { 6, 0b011000, 1664 },
    { 9, 0b010011011, 1728 },
    { 11, 0b00000001000, 1792 },
    { 11, 0b00000001100, 1856 },
    { 11, 0b00000001101, 1920 },
    { 12, 0b000000010010, 1984 },
    { 12, 0b000000010011, 2048 },
    { 12, 0b000000010100, 2112 },
    { 12, 0b000000010101, 2176 },
    { 12, 0b000000010110, 2240 },
    { 12, 0b000000010111, 2304 },
    { 12, 0b000000011100, 2368 },
    { 12, 0b000000011101, 2432 },
    { 12, 0b000000011110, 2496 },
    { 12, 0b000000011111, 2560 },
};

// The codes from 1792 up repeat those of the white list, because a run is looked up in the table
// of its own colour alone.
constexpr Code BlackCodes[] = {
    { 10, 0b0000110111, 0 },
    { 3, 0b010, 1 },
    { 2, 0b11, 2 },
    { 2, 0b10, 3 },
    { 3, 0b011, 4 },
    { 4, 0b0011, 5 },
    { 4, 0b0010, 6 },
    { 5, 0b00011, 7 },
    { 6, 0b000101, 8 },
    { 6, 0b000100, 9 },
    { 7, 0b0000100, 10 },
    { 7, 0b0000101, 11 },
    { 7, 0b0000111, 12 },
    { 8, 0b00000100, 13 },
    { 8, 0b00000111, 14 },
    { 9, 0b000011000, 15 },
    { 10, 0b0000010111, 16 },
    { 10, 0b0000011000, 17 },
    { 10, 0b0000001000, 18 },
    { 11, 0b00001100111, 19 },
    { 11, 0b00001101000, 20 },
    { 11, 0b00001101100, 21 },
    { 11, 0b00000110111, 22 },
    { 11, 0b00000101000, 23 },
    { 11, 0b00000010111, 24 },
    { 11, 0b00000011000, 25 },
    { 12, 0b000011001010, 26 },
    { 12, 0b000011001011, 27 },
    { 12, 0b000011001100, 28 },
    { 12, 0b000011001101, 29 },
    { 12, 0b000001101000, 30 },
    { 12, 0b000001101001, 31 },
    { 12, 0b000001101010, 32 },
    { 12, 0b000001101011, 33 },
    { 12, 0b000011010010, 34 },
    { 12, 0b000011010011, 35 },
    { 12, 0b000011010100, 36 },
    { 12, 0b000011010101, 37 },
    { 12, 0b000011010110, 38 },
    { 12, 0b000011010111, 39 },
    { 12, 0b000001101100, 40 },
    { 12, 0b000001101101, 41 },
    { 12, 0b000011011010, 42 },
    { 12, 0b000011011011, 43 },
    { 12, 0b000001010100, 44 },
    { 12, 0b000001010101, 45 },
    { 12, 0b000001010110, 46 },
    { 12, 0b000001010111, 47 },
    { 12, 0b000001100100, 48 },
    { 12, 0b000001100101, 49 },
    { 12, 0b000001010010, 50 },
    { 12, 0b000001010011, 51 },
    { 12, 0b000000100100, 52 },
    { 12, 0b000000110111, 53 },
    { 12, 0b000000111000, 54 },
    { 12, 0b000000100111, 55 },
    { 12, 0b000000101000, 56 },
    { 12, 0b000001011000, 57 },
    { 12, 0b000001011001, 58 },
    { 12, 0b000000101011, 59 },
    { 12, 0b000000101100, 60 },
    { 12, 0b000001011010, 61 },
    { 12, 0b000001100110, 62 },
    { 12, 0b000001100111, 63 },
    { 10, 0b0000001111, 64 },
    { 12, 0b000011001000, 128 },
    { 12, 0b000011001001, 192 },
    { 12, 0b000001011011, 256 },
    { 12, 0b000000110011, 320 },
    { 12, 0b000000110100, 384 },
    { 12, 0b000000110101, 448 },
    { 13, 0b0000001101100, 512 },
    { 13, 0b0000001101101, 576 },
    { 13, 0b0000001001010, 640 },
    { 13, 0b0000001001011, 704 },
    { 13, 0b0000001001100, 768 },
    { 13, 0b0000001001101, 832 },
    { 13, 0b0000001110010, 896 },
    { 13, 0b0000001110011, 960 },
    { 13, 0b0000001110100, 1024 },
    { 13, 0b0000001110101, 1088 },
    { 13, 0b0000001110110, 1152 },
    { 13, 0b0000001110111, 1216 },
    { 13, 0b0000001010010, 1280 },
    { 13, 0b0000001010011, 1344 },
    { 13, 0b0000001010100, 1408 },
    { 13, 0b0000001010101, 1472 },
    { 13, 0b0000001011010, 1536 },
    { 13, 0b0000001011011, 1600 },
    { 13, 0b0000001100100, 1664 },
    { 13, 0b0000001100101, 1728 },
    { 11, 0b00000001000, 1792 },
    { 11, 0b00000001100, 1856 },
    { 11, 0b00000001101, 1920 },
    { 12, 0b000000010010, 1984 },
    { 12, 0b000000010011, 2048 },
    { 12, 0b000000010100, 2112 },
    { 12, 0b000000010101, 2176 },
    { 12, 0b000000010110, 2240 },
    { 12, 0b000000010111, 2304 },
    { 12, 0b000000011100, 2368 },
    { 12, 0b000000011101, 2432 },
    { 12, 0b000000011110, 2496 },
    { 12, 0b000000011111, 2560 },
};

// The values are not negative, since CodeTable uses -1 for no code. Vertical0 to VerticalLeft3
// must stay consecutive and in this order, because decodeMmr turns them into an index of its
// offsets.
enum Mode : qint16 {
    Pass = 100,
    Horizontal,
    Vertical0,
    VerticalRight1,
    VerticalRight2,
    VerticalRight3,
    VerticalLeft1,
    VerticalLeft2,
    VerticalLeft3,
    Extension,
    EndOfLine,
};

constexpr Code ModeCodes[] = {
    { 1, 0b1, Vertical0 },
    { 3, 0b011, VerticalRight1 },
    { 6, 0b000011, VerticalRight2 },
    { 7, 0b0000011, VerticalRight3 },
    { 3, 0b010, VerticalLeft1 },
    { 6, 0b000010, VerticalLeft2 },
    { 7, 0b0000010, VerticalLeft3 },
    { 4, 0b0001, Pass },
    { 3, 0b001, Horizontal },
    { 7, 0b0000001, Extension },
    { 12, 0b000000000001, EndOfLine },
};

// The longest codes are the 13-bit black make-up codes. This bounds the search in readCode and
// sets the size of the tables.
constexpr int MaxCodeLength = 13;

// A code table indexed by the code's bits behind a leading 1, so codes of different lengths
// never collide; -1 marks no code.
class CodeTable
{
public:
    template<size_t N>
    explicit CodeTable(const Code (&codes)[N])
        : m_values(2 << MaxCodeLength, -1)
    {
        // The code 11 of length 2 goes to index 4 + 3 = 7, while 011 of length 3 goes to 8 + 3 =
        // 11. The highest possible index is 8192 + 8191 = 16383, the last of the 2 << 13 entries.
        for (const Code &code : codes)
            m_values[(1 << code.length) | code.bits] = code.value;
    }
    // The bits must be fewer than 1 << length, or they would spill into the leading 1.
    int value(int length, quint32 bits) const { return m_values.at((1 << length) | int(bits)); }

private:
    QVector<qint16> m_values;
};

class MmrError
{
public:
    explicit MmrError(QString text)
        : text(std::move(text))
    {
    }
    QString text;
};

// Takes bits from the highest of each byte downwards and keeps its place between calls, so mode
// codes and run lengths can follow each other without alignment. The data is not copied and must
// outlive the reader.
class BitReader
{
public:
    BitReader(const quint8 *data, int size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Adds one bit at a time until the table knows the code. The first match is the right one
    // because no code in a table begins another. With the mode table, the bits 0, 0, 1 match
    // nothing at lengths 1 and 2 and give Horizontal at length 3.
    int readCode(const CodeTable &table, const char *what)
    {
        quint32 bits = 0;
        for (int length = 1; length <= MaxCodeLength; ++length) {
            // Widened before the multiplication, as the number of bits can exceed an int.
            if (m_position >= qint64(m_size) * 8)
                throw MmrError(
                    QStringLiteral("the MMR data ends inside %1").arg(QLatin1String(what)));
            bits = (bits << 1) | ((m_data[m_position >> 3] >> (7 - (m_position & 7))) & 1);
            ++m_position;
            const int value = table.value(length, bits);
            if (value >= 0)
                return value;
        }
        throw MmrError(QStringLiteral("the MMR data holds an invalid %1").arg(QLatin1String(what)));
    }

private:
    const quint8 *m_data;
    int m_size;
    qint64 m_position = 0;
};

// Adds up make-up codes until a terminating code below 64 closes the run: a white run of 200 is
// 192 followed by 8. A run that is an exact multiple of 64 still needs the terminating code for 0.
int readRun(BitReader &reader, const CodeTable &table, int width)
{
    int run = 0;
    for (;;) {
        const int value = reader.readCode(table, "run length");
        run += value;
        // Tested after each code, so a long series of make-up codes stops as soon as it passes the
        // width.
        if (run > width)
            throw MmrError(QStringLiteral("an MMR run is longer than its line"));
        if (value < 64)
            return run;
    }
}

// Sets the pixels from from up to but not including to. At the start of a line from is -1, which
// is raised to 0.
void fill(quint8 *row, int from, int to, int colour)
{
    for (int x = qMax(0, from); x < to; ++x)
        row[x] = quint8(colour);
}

} // namespace

// Follows a0, the position reached in the line, until it gets to the width. The entries of current
// alternate between changes to black, at even indexes, and changes to white, at odd ones. So the
// parity of its size matches colour: vertical codes add one entry and flip the colour, horizontal
// codes add two, and pass codes add none.
Jbig2Bitmap decodeMmr(int width, int height, const quint8 *data, int size, QString *error)
{
    // The tables are built on the first call and shared by later ones.
    static const CodeTable white(WhiteCodes);
    static const CodeTable black(BlackCodes);
    static const CodeTable modes(ModeCodes);
    Jbig2Bitmap bitmap(width, height);
    BitReader reader(data, size);
    // Changing elements of the line above and of this one: where the colour changes, the
    // first to black. The line above the first is white. Three entries at the width close
    // each list, so b1 and b2 always exist.
    QVector<int> reference { width, width, width };
    QVector<int> current;
    try {
        for (int y = 0; y < height; ++y) {
            quint8 *row = bitmap.row(y);
            current.clear();
            // One before the first pixel, so that a change at column 0 of the line above still
            // counts as right of a0.
            int a0 = -1;
            int colour = 0;
            // Index of b1 in reference, kept from one code to the next. It is first moved back,
            // because a left vertical code can put a0 before entries that were already passed.
            int i = 0;
            while (a0 < width) {
                const int mode = reader.readCode(modes, "mode code");
                if (mode == EndOfLine)
                    return bitmap; // the end of the data: the rest stays white
                if (mode == Extension)
                    throw MmrError(QStringLiteral("MMR extension codes are not supported"));
                // b1: the first changing element above, right of a0, of the other colour than
                // a0's; b2: the one after it.
                while (i > 0 && reference[i - 1] > a0)
                    --i;
                // The bound on i leaves at least one entry after it, which b2 needs.
                while (reference[i] <= a0 && i + 2 < reference.size())
                    ++i;
                // Even entries turn black and odd ones white, so b1 needs an index whose parity
                // equals colour: while white is being drawn it has to be a change to black.
                if (i % 2 != colour && i + 2 < reference.size())
                    ++i;
                const int b1 = reference[i];
                const int b2 = reference[i + 1];
                if (mode == Pass) {
                    fill(row, a0, b2, colour);
                    // The run goes on under b2 in the same colour, so no change is recorded and
                    // colour stays.
                    a0 = b2;
                } else if (mode == Horizontal) {
                    // Runs count from column 0, not from the -1 that a0 holds at the start of a
                    // line.
                    const int start = qMax(a0, 0);
                    // The run of the current colour comes first in the data, then the one of the
                    // other colour. With a0 = 10 and runs of 5 and 3, the changes lie at 15 and
                    // 18.
                    const int a1 = start + readRun(reader, colour ? black : white, width);
                    const int a2 = a1 + readRun(reader, colour ? white : black, width);
                    // readRun limits each run by itself, but their sum can still pass the width.
                    // The test has to precede the fills, which do not check the right edge.
                    if (a2 > width)
                        throw MmrError(QStringLiteral("MMR runs go past the end of a line"));
                    fill(row, start, a1, colour);
                    fill(row, a1, a2, 1 - colour);
                    // Both are recorded even when a run is 0, since dropping one would upset the
                    // parity that the search for b1 depends on.
                    current << a1 << a2;
                    a0 = a2;
                } else {
                    static const int offsets[] = { 0, 1, 2, 3, -1, -2, -3 };
                    // With b1 = 10, VerticalLeft2 picks offsets[5] = -2 and gives a1 = 8.
                    const int a1 = b1 + offsets[mode - Vertical0];
                    // a1 has to move past a0, so the line advances with each vertical code. A
                    // value equal to the width is valid and ends the line.
                    if (a1 <= a0 || a1 > width)
                        throw MmrError(QStringLiteral("an MMR vertical code leaves its line"));
                    fill(row, a0, a1, colour);
                    current << a1;
                    a0 = a1;
                    colour = 1 - colour;
                }
            }
            // The width entries are added to the finished list, so an empty one still leaves three
            // entries to search.
            reference = current;
            reference << width << width << width;
        }
    } catch (const MmrError &failure) {
        if (error)
            *error = failure.text;
        // Lines decoded before the failure are dropped; the caller gets a null bitmap, unlike
        // after EndOfLine, which keeps them.
        return {};
    }
    return bitmap;
}

} // namespace Ofd
