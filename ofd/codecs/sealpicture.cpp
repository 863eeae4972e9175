/*
 * Searches the DER tree of a signed value for the picture of a seal. PictureFinder walks the
 * elements depth first and also enters OCTET STRINGs whose bytes are themselves one DER element. A
 * sequence shaped like picture information ends the search, while the first OCTET STRING that
 * merely looks like a picture is kept as a fallback. Elements refer to positions in the one signed
 * value, so nested levels are read from the same array. Depth and element count are bounded across
 * the whole walk.
 */
#include "sealpicture.h"

#include "derreader.h"

#include <QStringList>

namespace Ofd {

namespace {

// The root is at depth 0, and entering an OCTET STRING counts as a level too, so this bounds the
// recursion.
constexpr int MaxDepth = 32;
constexpr int MaxElements = 1000000;

QString sniffPictureType(const QByteArray &data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (data.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QStringLiteral("gif");
    // Two letters alone are a weak mark, so very short data is not taken for a bitmap.
    if (data.startsWith("BM") && data.size() > 26)
        return QStringLiteral("bmp");
    // A seal drawn as a document: a ZIP package whose root holds OFD.xml. File names are stored
    // uncompressed, so the name is found without inflating anything.
    if (data.startsWith("PK\x03\x04") && data.contains("OFD.xml"))
        return QStringLiteral("ofd");
    return {};
}

// Maps a declared type to one of the five names used here: " JPEG " becomes "jpg", and an unknown
// type gives a null string.
QString normalisedType(const QByteArray &declared)
{
    const QString type = QString::fromLatin1(declared).trimmed().toLower();
    if (type == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    static const QStringList known { QStringLiteral("ofd"), QStringLiteral("png"),
                                     QStringLiteral("jpg"), QStringLiteral("gif"),
                                     QStringLiteral("bmp") };
    return known.contains(type) ? type : QString();
}

bool isString(const Der::Element &element)
{
    return element.identifier == Der::Ia5String || element.identifier == Der::Utf8String
        || element.identifier == Der::PrintableString;
}

// Holds the state of one search. It keeps a reference to the signed value, which must outlive it.
class PictureFinder
{
public:
    explicit PictureFinder(const QByteArray &data)
        : m_data(data)
    {
    }

    // Returns false only on malformed structure; a found picture ends the walk early.
    bool walk(const Der::Element &element, int depth)
    {
        if (!m_found.isNull())
            return true;
        if (depth > MaxDepth)
            return fail(QStringLiteral("the DER structure is nested too deeply"));
        if (++m_elements > MaxElements)
            return fail(QStringLiteral("the DER structure has too many elements"));
        if (element.identifier == Der::OctetString) {
            visitOctetString(element, depth);
            return true;
        }
        if (!element.isConstructed())
            return true;
        QVector<Der::Element> children;
        if (!Der::readChildren(m_data, element, &children, &m_error))
            return false;
        // Tested before descending, so that the picture is taken with its declared type and not
        // met first as a bare OCTET STRING.
        if (element.identifier == Der::Sequence && matchPictureInfo(children))
            return true;
        for (const Der::Element &child : qAsConst(children)) {
            if (!walk(child, depth + 1))
                return false;
        }
        return true;
    }

    // The fallback counts only when the walk met no picture information.
    SealPicture found() const { return m_found.isNull() ? m_fallback : m_found; }
    QString error() const { return m_error; }

private:
    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    // The seal's picture information: SEQUENCE { type IA5String, data OCTET STRING,
    // width INTEGER, height INTEGER }.
    bool matchPictureInfo(const QVector<Der::Element> &children)
    {
        // The sizes are checked before the elements are indexed. Empty data is refused because
        // SealPicture takes it to mean no picture.
        if (children.size() < 2 || !isString(children[0]) || children[0].contentLength > 16
            || children[1].identifier != Der::OctetString || children[1].contentLength == 0)
            return false;
        const QByteArray data = children[1].content(m_data);
        // The bytes outrank the label: data with a JPEG start that is declared as "png" comes out
        // as "jpg". The label decides only when the bytes are not recognised.
        QString type = sniffPictureType(data);
        if (type.isEmpty())
            type = normalisedType(children[0].content(m_data));
        if (type.isEmpty())
            return false;
        m_found = { data, type };
        return true;
    }

    void visitOctetString(const Der::Element &element, int depth)
    {
        const QByteArray head = m_data.mid(element.contentOffset, qMin(element.contentLength, 64));
        if (m_fallback.isNull()) {
            // The first 64 bytes settle the other formats, but the name OFD.xml can be anywhere in
            // a ZIP package, so that one is searched whole.
            const QString type
                = sniffPictureType(head.startsWith("PK\x03\x04") ? element.content(m_data) : head);
            if (!type.isEmpty()) {
                m_fallback = { element.content(m_data), type };
                return;
            }
        }
        // Signed content (a seal inside a CMS structure, a certificate) is DER wrapped in an
        // OCTET STRING. Anything that does not parse as exactly one element is opaque bytes.
        Der::Element inner;
        // The 0x20 bit marks a constructed element. Primitive content could hold no picture
        // information, so it is not parsed.
        if (element.contentLength < 2 || !(quint8(head.at(0)) & 0x20)
            || !Der::readElement(m_data, element.contentOffset, element.end(), &inner, nullptr)
            || inner.end() != element.end())
            return;
        // A failure inside the wrapped bytes is forgotten, since they may only look like DER. The
        // element count is not reset, so the limit still holds for the rest of the walk.
        const QString outerError = m_error;
        if (!walk(inner, depth + 1))
            m_error = outerError;
    }

    const QByteArray &m_data;
    SealPicture m_found;
    SealPicture m_fallback;
    QString m_error;
    int m_elements = 0;
};

} // namespace

SealPicture extractSealPicture(const QByteArray &signedValue, QString *error)
{
    const auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        return SealPicture();
    };
    if (signedValue.isEmpty())
        return fail(QStringLiteral("the signed value is empty"));
    if (quint8(signedValue.at(0)) != Der::Sequence)
        return fail(QStringLiteral("the signed value does not start with a DER sequence"));
    Der::Element root;
    QString derError;
    if (!Der::readElement(signedValue, 0, signedValue.size(), &root, &derError))
        return fail(QStringLiteral("the signed value is not a DER structure: %1").arg(derError));
    PictureFinder finder(signedValue);
    // Damage in the outer structure fails the call even if a fallback was already noted.
    if (!finder.walk(root, 0))
        return fail(QStringLiteral("the signed value is damaged: %1").arg(finder.error()));
    const SealPicture picture = finder.found();
    if (picture.isNull())
        return fail(QStringLiteral("the signed value holds no seal picture"));
    return picture;
}

} // namespace Ofd
