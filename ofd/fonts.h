#pragma once

#include <QHash>
#include <QRawFont>
#include <QVector>

namespace Ofd {

struct DocumentData;
struct ResourceScope;
struct TextLayout;

// The fonts of one rendering pass. Qt's font engines belong to the thread that made them, so
// each pass (one thread) keeps its own; the font files themselves are shared by the document.
class FontCache
{
public:
    // Every font is made at this pixel size and scaled by the painter: font engines handle
    // sizes of a pixel or less badly, and one size lets Qt keep one glyph cache per font.
    static constexpr qreal EmPixels = 64;

    explicit FontCache(const DocumentData &document)
        : m_document(document)
    {
    }

    // The embedded font of a Font resource, or an invalid font when it has none or Qt
    // cannot load it.
    QRawFont embedded(quint32 fontId, const ResourceScope &scope);
    // The Font resource whose embedded face draws layout: fontId, unless its face lacks the
    // outlines of characters the text needs (an empty or subset face) while another embedded
    // face of the same family (FamilyName or FontName, subset tag aside) has more of them, all
    // if one does. Text addressed by glyph index keeps its own face, whose glyphs the indices
    // name; a font that embeds nothing is left to the substitutes.
    quint32 faceFor(quint32 fontId, const ResourceScope &scope, const TextLayout &layout);
    // The first installed font that has a glyph for code, among the substitutes of a Font
    // resource and then general CJK and Latin families; loaded only when first needed. bold
    // asks for the bold face of each family, as the resource itself may. Punctuation comes
    // from the first that places it as simplified Chinese does.
    QRawFont substitute(quint32 fontId, const ResourceScope &scope, uint code, quint32 *glyph,
                        bool bold = false);

private:
    const DocumentData &m_document;
    QHash<quint32, QRawFont> m_embedded;
    QRawFont family(const QString &key);

    // Other embedded fonts of the same family, best first, by font id.
    const QVector<quint32> &embeddedSiblings(quint32 fontId, const ResourceScope &scope);
    bool draws(quint32 fontId, const ResourceScope &scope, uint code);
    QHash<quint32, QVector<quint32>> m_siblings;
    QHash<quint64, bool> m_draws; // by font id and character

    QHash<quint64, QStringList> m_substitutes; // family keys by font id and bold, best first
    QHash<QString, QRawFont> m_byFamily;

    // Punctuation a face centres where simplified Chinese puts it on the left (AR PL UKai
    // does, even its CN face) is taken from the next family that places it so, if any.
    static bool isLeftPunctuation(uint code);
    bool centresPunctuation(const QString &key, const QRawFont &font, uint code, quint32 glyph);
    QHash<QString, bool> m_centred; // by family key and character
};

// The weight of the face a font really is (100 to 900, 400 regular), from its OS/2 table: a
// font asked for in bold may be a regular face drawn bolder by the font engine.
int faceWeight(const QRawFont &font);

// The font file bytes of an embedded font, read once per document.
QByteArray fontFileData(const DocumentData &document, const QString &path);

} // namespace Ofd
