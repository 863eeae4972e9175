/*
 * Chooses the face that draws a character of a Font resource: its own embedded face, an embedded
 * sibling of the same family, or an installed substitute. faceFor ranks the embedded faces by how
 * many of a text's characters draws finds outlines for; draws loads them through embedded, which
 * gets its bytes from fontFileData. substitute is a separate path that walks a list of family keys
 * and loads faces through family. Answers, failures included, stay in the cache's hashes, which
 * take no lock because one thread owns them; only the file bytes are shared, under the document's
 * cacheMutex.
 */
#include "fonts.h"

#include "codecs/embeddedfont.h"
#include "codecs/fontsubstitution.h"
#include "documentdata.h"
#include "textlayout.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <mutex>

namespace Ofd {

QByteArray fontFileData(const DocumentData &document, const QString &path)
{
    std::unique_lock<std::mutex> locker(document.cacheMutex);
    const auto it = document.fontFiles.constFind(path);
    if (it != document.fontFiles.constEnd())
        return *it;
    // The package is read without the mutex, so a slow read does not hold up other users of the
    // document's caches. Two threads may then read the same file, and the later insert replaces
    // the earlier entry.
    locker.unlock();
    QByteArray bytes;
    QString error;
    // A failed read is stored as empty bytes, so the file is not tried again and callers see it as
    // a font with no data.
    if (!document.package->read(path, &bytes, &error))
        bytes.clear();
    locker.lock();
    document.fontFiles.insert(path, bytes);
    return bytes;
}

QRawFont FontCache::embedded(quint32 fontId, const ResourceScope &scope)
{
    const auto it = m_embedded.constFind(fontId);
    if (it != m_embedded.constEnd())
        return *it;
    QRawFont font;
    const FontResource *resource = scope.find(&ResourceTable::fonts, fontId);
    if (resource && !resource->filePath.isEmpty()) {
        const QByteArray bytes = fontFileData(m_document, resource->filePath);
        QString error;
        if (!bytes.isEmpty())
            font = loadEmbeddedFont(bytes, EmPixels, &error);
    }
    // An invalid font is stored too: a missing resource, an unreadable file or a face that does
    // not load costs one attempt per cache.
    m_embedded.insert(fontId, font);
    return font;
}

namespace {

// A font's name as producers vary it: without the six-letter tag of a subset ("ABCDEF+"),
// case and spaces.
QString comparableName(const QString &name)
{
    QString n = name;
    // The size must exceed 7 so that a name is left after the tag: "ABCDEF+Sim Sun" becomes
    // "simsun", while a bare "ABCDEF+" keeps its letters.
    if (n.size() > 7 && n.at(6) == QLatin1Char('+')
        && std::all_of(n.begin(), n.begin() + 6,
                       [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }))
        n = n.mid(7);
    n.remove(QLatin1Char(' '));
    return n.toLower();
}

// Any name of one font may match any name of the other, so a FamilyName can meet a FontName. Empty
// names are left out, or two fonts lacking a name would count as one family.
bool sameFamily(const FontResource &a, const FontResource &b)
{
    QStringList namesA, namesB;
    for (const QString &name : { a.familyName, a.fontName }) {
        if (!name.isEmpty())
            namesA.append(comparableName(name));
    }
    for (const QString &name : { b.familyName, b.fontName }) {
        if (!name.isEmpty())
            namesB.append(comparableName(name));
    }
    return std::any_of(namesA.begin(), namesA.end(),
                       [&](const QString &n) { return namesB.contains(n); });
}

} // namespace

// The reference points into m_siblings. faceFor holds it while draws fills m_draws and m_embedded,
// so nothing on that path may insert into m_siblings.
const QVector<quint32> &FontCache::embeddedSiblings(quint32 fontId, const ResourceScope &scope)
{
    auto it = m_siblings.constFind(fontId);
    if (it != m_siblings.constEnd())
        return *it;
    QVector<quint32> siblings;
    const FontResource *own = scope.find(&ResourceTable::fonts, fontId);
    if (own && !own->filePath.isEmpty()) {
        QVector<quint32> ids;
        for (const ResourceTable *table : { scope.page, scope.document }) {
            if (table)
                ids += table->fonts.keys().toVector();
        }
        // An id may be in both tables. Sorting brings the duplicates together for unique and fixes
        // the order, so equal candidates rank by lowest id.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QVector<quint32> sameStyle, otherStyle;
        for (quint32 id : qAsConst(ids)) {
            const FontResource *other = scope.find(&ResourceTable::fonts, id);
            // A sibling with the same file has the same outlines and could add nothing.
            if (id == fontId || !other || other->filePath.isEmpty()
                || other->filePath == own->filePath || !sameFamily(*own, *other))
                continue;
            // The face of the same weight and slant first.
            if (other->bold == own->bold && other->italic == own->italic)
                sameStyle.append(id);
            else
                otherStyle.append(id);
        }
        siblings = sameStyle + otherStyle;
    }
    return *m_siblings.insert(fontId, siblings);
}

bool FontCache::draws(quint32 fontId, const ResourceScope &scope, uint code)
{
    // The font id fills the upper 32 bits and the character the lower: font 3 with U+0041 gives
    // 0x300000041.
    const quint64 key = (quint64(fontId) << 32) | code;
    auto it = m_draws.constFind(key);
    if (it != m_draws.constEnd())
        return *it;
    const QRawFont font = embedded(fontId, scope);
    bool drawn = false;
    if (font.isValid()) {
        const QVector<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&code, 1));
        // As the text painter judges a glyph: a real index within the font, with an outline.
        const QByteArray maxp = font.fontTable("maxp");
        // Bytes 4 and 5 of maxp hold the glyph count, high byte first: 0x01 0x2C means 300 glyphs,
        // numbered 0 to 299. Without a readable table the count sets no bound.
        const quint32 count
            = maxp.size() < 6 ? UINT_MAX : (quint32(quint8(maxp[4])) << 8) | quint8(maxp[5]);
        // all_of is true for an empty list, hence the separate test for no glyphs. Index 0 is the
        // font's missing-glyph box.
        drawn = !glyphs.isEmpty() && std::all_of(glyphs.begin(), glyphs.end(), [&](quint32 g) {
            return g != 0 && g < count && !font.pathForGlyph(g).isEmpty();
        });
    }
    return *m_draws.insert(key, drawn);
}

quint32 FontCache::faceFor(quint32 fontId, const ResourceScope &scope, const TextLayout &layout)
{
    const QVector<quint32> &siblings = embeddedSiblings(fontId, scope);
    if (siblings.isEmpty())
        return fontId;
    QVector<uint> codes;
    for (const PlacedChar &c : layout.chars) {
        if (!c.glyphs.isEmpty())
            return fontId;
        // A space has no outline, so draws would report it missing from every face and no face
        // could reach full coverage.
        if (!QChar::isSpace(c.code) && !codes.contains(c.code))
            codes.append(c.code);
    }
    const auto covered = [&](quint32 id) {
        return int(std::count_if(codes.begin(), codes.end(),
                                 [&](uint code) { return draws(id, scope, code); }));
    };
    quint32 best = fontId;
    int bestCount = covered(fontId);
    for (quint32 id : siblings) {
        // Ends the search at the first face that has everything. A text of spaces alone has no
        // codes, so 0 equals 0 and fontId stays.
        if (bestCount == codes.size())
            break;
        const int count = covered(id);
        // Only a strictly higher count wins, so a tie goes to the font itself, then to the earlier
        // sibling. With 5 codes, own face 2 and siblings 4, 4, the first sibling is taken.
        if (count > bestCount) {
            best = id;
            bestCount = count;
        }
    }
    return best;
}

QRawFont FontCache::family(const QString &key)
{
    auto it = m_byFamily.constFind(key);
    if (it == m_byFamily.constEnd()) {
        // A key is the family name with optional flags, such as "Noto Sans CJK SC/b/i"; substitute
        // builds it and the part before the first slash is the name.
        QFont font(key.section(QLatin1Char('/'), 0, 0));
        font.setPixelSize(int(EmPixels));
        font.setBold(key.contains(QLatin1String("/b")));
        font.setItalic(key.contains(QLatin1String("/i")));
        // Without merging, Qt does not fill gaps from other families, so a glyph found here
        // belongs to this face.
        font.setStyleStrategy(QFont::NoFontMerging);
        it = m_byFamily.insert(key, QRawFont::fromFont(font));
    }
    return *it;
}

int faceWeight(const QRawFont &font)
{
    const QByteArray os2 = font.fontTable("OS/2");
    if (os2.size() < 6)
        return 400;
    // The weight is big-endian at byte 4: 0x02 0xBC gives 700. Values outside 100 to 1000 fall
    // back to 400, as a short table does.
    const int weight = (quint8(os2[4]) << 8) | quint8(os2[5]);
    return weight >= 100 && weight <= 1000 ? weight : 400;
}

QRawFont FontCache::substitute(quint32 fontId, const ResourceScope &scope, uint code,
                               quint32 *glyph, bool bold)
{
    // Built from the bold the caller asked for, before the resource's own weight is added below:
    // font 5 has key 10 for regular and 11 for bold.
    const quint64 cacheKey = (quint64(fontId) << 1) | (bold ? 1 : 0);
    auto it = m_substitutes.find(cacheKey);
    if (it == m_substitutes.end()) {
        static const QStringList fallbacks
            = { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                QStringLiteral("AR PL UMing CN"),    QStringLiteral("Liberation Serif"),
                QStringLiteral("Liberation Sans"),   QStringLiteral("DejaVu Sans") };
        // Reading the font list takes milliseconds; fonts installed while running are rare.
        static const QStringList installed = QFontDatabase().families();
        QStringList families;
        bool italic = false;
        if (const FontResource *resource = scope.find(&ResourceTable::fonts, fontId)) {
            families = substituteFamilies(resource->fontName, resource->familyName);
            bold = bold || resource->bold
                || resource->fontName.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
            italic = resource->italic;
        }
        families += fallbacks;
        // Keeps the first occurrence, so a family named by the resource's substitutes stays ahead
        // of its place among the fallbacks.
        families.removeDuplicates();
        QStringList keys;
        for (const QString &name : families) {
            // For a name that is not installed Qt would quietly supply some other family, so such
            // names never become keys.
            if (installed.contains(name, Qt::CaseInsensitive))
                keys.append(name + (bold ? QLatin1String("/b") : QLatin1String(""))
                            + (italic ? QLatin1String("/i") : QLatin1String("")));
        }
        it = m_substitutes.insert(cacheKey, keys);
    }
    const QString text = QString::fromUcs4(&code, 1);
    QRawFont centred;
    quint32 centredGlyph = 0;
    for (const QString &key : qAsConst(*it)) {
        const QRawFont font = family(key);
        if (!font.isValid() || !font.supportsCharacter(code))
            continue;
        const QVector<quint32> glyphs = font.glyphIndexesForString(text);
        if (glyphs.isEmpty() || glyphs[0] == 0)
            continue;
        if (isLeftPunctuation(code) && centresPunctuation(key, font, code, glyphs[0])) {
            // The first face that centres the mark is only remembered, and used if no later family
            // places it on the left.
            if (!centred.isValid()) {
                centred = font;
                centredGlyph = glyphs[0];
            }
            continue;
        }
        *glyph = glyphs[0];
        return font;
    }
    *glyph = centredGlyph;
    // No face placed the character on the left. This is the first centring face, or an invalid
    // font with glyph 0 when none has the character, so callers must test isValid.
    return centred;
}

bool FontCache::isLeftPunctuation(uint code)
{
    // 、。，．：；！？ sit in the left half of their cell in simplified Chinese, the first four
    // at the bottom; faces made for traditional Chinese centre them.
    switch (code) {
    case 0x3001:
    case 0x3002:
    case 0xff0c:
    case 0xff0e:
    case 0xff1a:
    case 0xff1b:
    case 0xff01:
    case 0xff1f:
        return true;
    default:
        return false;
    }
}

bool FontCache::centresPunctuation(const QString &key, const QRawFont &font, uint code,
                                   quint32 glyph)
{
    const QString cacheKey = key + QLatin1Char('#') + QString::number(code);
    auto it = m_centred.constFind(cacheKey);
    if (it == m_centred.constEnd()) {
        const QRectF ink = font.pathForGlyph(glyph).boundingRect();
        // The ink's middle is compared with 0.4 of the em, 25.6 at 64 pixels: ink from 4 to 20 has
        // its middle at 12 and counts as left, ink from 24 to 40 at 32 as centred.
        it = m_centred.insert(cacheKey, ink.center().x() > font.pixelSize() * 0.4);
    }
    return *it;
}

} // namespace Ofd
