#include "inisafety.h"

#include <QList>
#include <QString>

#include <cstring>

namespace {

// The first characters of the INI value element that starts at `from`, decoded as Qt's reader
// decodes it: blanks before it and after a closing quote are skipped, quotes vanish, an escape
// yields its character or nothing, \x and octal escapes take every digit that follows and keep
// the low 16 bits. Bytes that yield nothing, past the leading blanks, are counted: beyond
// `wasteLimit` of them the start is left undecided, which keeps the whole scan linear.
QString DecodedElementStart(const QByteArray &content, int from, int wanted, int wasteLimit,
                            bool *undecided)
{
    static const char simpleEscapes[] = "abfnrtv\"?'\\";
    static const char simpleValues[] = "\a\b\f\n\r\t\v\"?'\\";
    QString text;
    bool inQuotes = false;
    bool leading = true;
    bool skipBlanks = true;
    int waste = 0;
    int i = from;
    *undecided = false;
    while (i < content.size() && text.size() < wanted) {
        if (waste > wasteLimit) {
            *undecided = true;
            break;
        }
        const char c = content.at(i);
        if (skipBlanks && (c == ' ' || c == '\t')) {
            waste += leading ? 0 : 1;
            ++i;
            continue;
        }
        skipBlanks = false;
        leading = false;
        // A raw line break inside quotes is taken as part of the value: that can only make the
        // guard stricter.
        if (!inQuotes && (c == '\n' || c == '\r' || c == ','))
            break;
        ++i;
        if (c == '"') {
            inQuotes = !inQuotes;
            skipBlanks = !inQuotes;
            ++waste;
            continue;
        }
        if (c != '\\') {
            text.append(QLatin1Char(c));
            continue;
        }
        if (i == content.size())
            break;
        const char escaped = content.at(i++);
        if (const char *simple = escaped ? std::strchr(simpleEscapes, escaped) : nullptr) {
            text.append(QLatin1Char(simpleValues[simple - simpleEscapes]));
            continue;
        }
        const bool hex = escaped == 'x';
        auto digit = [hex](char d) {
            if (d >= '0' && d <= (hex ? '9' : '7'))
                return d - '0';
            if (hex && d >= 'a' && d <= 'f')
                return d - 'a' + 10;
            if (hex && d >= 'A' && d <= 'F')
                return d - 'A' + 10;
            return -1;
        };
        // A line continuation, an unknown escape or "\x" without a digit yields nothing.
        if ((!hex && (escaped < '0' || escaped > '7'))
            || (hex && (i == content.size() || digit(content.at(i)) < 0))) {
            waste += 2;
            continue;
        }
        unsigned value = hex ? 0 : unsigned(escaped - '0');
        for (; i < content.size() && digit(content.at(i)) >= 0; ++i)
            value = ((value << (hex ? 4 : 3)) + unsigned(digit(content.at(i)))) & 0xffff;
        text.append(QChar(ushort(value)));
    }
    return text;
}

// Whether a section header may be one that a read of `key` parses. Qt parses the values of a
// section only when a key in it is read: the section of the key's group (written "[%General]"
// for the group General) and any whose name is a textual start of the key. "[General]" holds the
// keys outside every group. Escapes and anything else unusual count as that section.
bool SectionConcernsKey(const QByteArray &headerLine, const QString &key)
{
    QByteArray header = headerLine;
    if (header.endsWith('\r'))
        header.chop(1);
    if (header.size() < 3 || !header.endsWith(']'))
        return true;
    QByteArray name = header.mid(1, header.size() - 2);
    if (name == "General")
        return !key.contains(QLatin1Char('/'));
    // "%General" is the group General; every other "%" may be an escape of any character.
    if (name == "%General")
        name.remove(0, 1);
    for (const char c : qAsConst(name)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/';
        if (!plain)
            return true;
    }
    return key.startsWith(QString::fromLatin1(name), Qt::CaseInsensitive);
}

} // namespace

// Whether Qt's INI reader could take some value of the file for a serialized one. It turns a
// value, or an element of a comma-separated value, that reads "@Variant(...)" or
// "@DateTime(...)" into data through QDataStream, which trusts the counts in it: a damaged or
// crafted file makes it allocate without bound and ends the process. Every other value, "@@"
// (Qt's escape for a leading "@") and "@home.log" among them, stays text. Each line start, "="
// and "," is taken for the start of an element and decoded there, so the guard may refuse a
// harmless file (an element that opens with those words but does not end in ")", or one that
// reaches its first characters only through hundreds of quotes and empty escapes) but never
// passes one that Qt would deserialize.
bool MayHoldSerializedValue(const QByteArray &content)
{
    const int wasteLimit = 256;
    bool atElementStart = true;
    for (int i = 0; i < content.size(); ++i) {
        if (atElementStart) {
            bool undecided = false;
            const QString start = DecodedElementStart(content, i, 10, wasteLimit, &undecided);
            if (undecided || start.startsWith(QLatin1String("@Variant("))
                || start.startsWith(QLatin1String("@DateTime(")))
                return true;
        }
        const char c = content.at(i);
        atElementStart = c == '\n' || c == '\r' || c == '=' || c == ',';
    }
    return false;
}

// Whether reading `key` from an INI file of this content would make Qt deserialize a value,
// which a damaged value turns into an unbounded allocation. The file is cut into sections at
// lines that begin with "[" outside a continued line or an open quote; the text before the
// first header counts as "[General]". Where the cut is uncertain the guard errs on refusing.
bool KeyReadMayDeserialize(const QByteArray &content, const QString &key)
{
    const QList<QByteArray> lines = content.split('\n');
    bool concerned = !key.contains(QLatin1Char('/'));
    QByteArray section;
    bool inQuotes = false;
    bool continued = false;
    for (const QByteArray &line : lines) {
        if (line.startsWith('[') && !inQuotes && !continued) {
            if (concerned && MayHoldSerializedValue(section))
                return true;
            section.clear();
            concerned = SectionConcernsKey(line, key);
        }
        section += line;
        section += '\n';
        bool escape = false;
        for (const char c : line) {
            if (escape) {
                escape = false;
                continue;
            }
            if (c == '\\')
                escape = true;
            else if (c == '"')
                inQuotes = !inQuotes;
        }
        QByteArray trimmed = line;
        if (trimmed.endsWith('\r'))
            trimmed.chop(1);
        continued = escape || trimmed.endsWith('\\');
    }
    return concerned && MayHoldSerializedValue(section);
}
