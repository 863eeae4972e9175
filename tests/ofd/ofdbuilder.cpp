/*
 * Builds small OFD documents in memory as a map from entry name to bytes, which becomes a zip in a
 * last, separate step, so parts can be added, replaced or signed in between. The one-page set is
 * the base that the invoice and multi-page builders start from and then extend or rewrite. Page
 * content comes as XML fragments, which the object helpers produce with all lengths in
 * millimetres. XML is joined as plain strings: titles, attachment names and text are escaped here,
 * while content, resource and tag fragments go in exactly as given.
 */
#include "ofdbuilder.h"

#include "ofdsamples.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace OfdTest {

// An empty result means that the archive or one of its entries could not be opened, and
// writeDocument refuses empty bytes, so a failed build carries through to an empty path. QMap
// iterates in key order, so entries are stored sorted by name, whatever order they were inserted
// in.
QByteArray zipPackage(const QMap<QString, QByteArray> &entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(it.key())))
            return QByteArray();
        file.write(it.value());
        file.close();
    }
    // Closing writes the zip's central directory into the buffer, so bytes is not a complete
    // archive before this.
    zip.close();
    return bytes;
}

// The font, colour space, page and layer take the IDs 1, 2, 10 and 11, so objects in pageContent
// need other ones. Both arguments must be well-formed fragments that use the ofd prefix.
QMap<QString, QByteArray> onePageParts(const QByteArray &pageContent,
                                       const QByteArray &extraResources)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> parts;
    parts.insert(QStringLiteral("OFD.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns
                     + " DocType=\"OFD\" Version=\"1.1\"><ofd:DocBody><ofd:DocInfo>"
                       "<ofd:DocID>t</ofd:DocID><ofd:Title>Test page</ofd:Title>"
                       "<ofd:Author>Tests</ofd:Author></ofd:DocInfo>"
                       "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    parts.insert(QStringLiteral("Doc_0/Document.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns
                     + "><ofd:CommonData><ofd:MaxUnitID>99</ofd:MaxUnitID><ofd:PageArea>"
                       "<ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:PageArea>"
                       "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                       "<ofd:Pages><ofd:Page ID=\"10\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
                       "</ofd:Pages></ofd:Document>");
    // extraResources lands beside ColorSpaces and Fonts, so it has to be whole resource groups.
    // BaseLoc makes the file names in them relative to Doc_0/Res.
    parts.insert(QStringLiteral("Doc_0/PublicRes.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res " + ns
                     + " BaseLoc=\"Res\"><ofd:ColorSpaces><ofd:ColorSpace ID=\"2\" Type=\"CMYK\"/>"
                       "</ofd:ColorSpaces><ofd:Fonts><ofd:Font ID=\"1\" "
                       "FontName=\"Liberation Serif\" FamilyName=\"Liberation Serif\"/>"
                       "</ofd:Fonts>"
                     + extraResources + "</ofd:Res>");
    parts.insert(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns
                     + "><ofd:Content><ofd:Layer ID=\"11\">" + pageContent
                     + "</ofd:Layer></ofd:Content></ofd:Page>");
    return parts;
}

QByteArray onePageDocument(const QByteArray &pageContent, const QByteArray &extraResources)
{
    return zipPackage(onePageParts(pageContent, extraResources));
}

QMap<QString, QByteArray> invoiceParts(const QByteArray &pageContent,
                                       const QVector<QPair<QString, QByteArray>> &attachments,
                                       const QByteArray &tagFile)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> parts = onePageParts(pageContent);
    QByteArray lists;
    if (!attachments.isEmpty()) {
        QByteArray list = head + "<ofd:Attachments " + ns + ">";
        // Files are stored under their index, not their display name, so two attachments of the
        // same name stay apart: the first becomes file_0.xml with ID 90, the second file_1.xml
        // with ID 91.
        for (int i = 0; i < attachments.size(); ++i) {
            const QByteArray file = "file_" + QByteArray::number(i) + ".xml";
            // toHtmlEscaped also converts double quotes, which keeps a name containing one inside
            // its attribute.
            list += "<ofd:Attachment ID=\"" + QByteArray::number(90 + i) + "\" Name=\""
                + attachments[i].first.toHtmlEscaped().toUtf8()
                + "\" Format=\"xml\" CreationDate=\"2024-05-06T08:30:00\"><ofd:FileLoc>" + file
                + "</ofd:FileLoc></ofd:Attachment>";
            parts.insert(QStringLiteral("Doc_0/Attachs/") + QString::fromLatin1(file),
                         attachments[i].second);
        }
        parts.insert(QStringLiteral("Doc_0/Attachs/Attachments.xml"), list + "</ofd:Attachments>");
        lists += "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>";
    }
    if (!tagFile.isEmpty()) {
        parts.insert(QStringLiteral("Doc_0/Tags/CustomTags.xml"),
                     head + "<ofd:CustomTags " + ns
                         + "><ofd:CustomTag TypeID=\"invoice\"><ofd:FileLoc>Tag.xml</ofd:FileLoc>"
                           "</ofd:CustomTag></ofd:CustomTags>");
        parts.insert(QStringLiteral("Doc_0/Tags/Tag.xml"), tagFile);
        lists += "<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>";
    }
    // Edits the map's own entry through the reference. The lists become the last children of
    // Document, with paths relative to Doc_0; without attachments and tag file the text stays as
    // it was.
    QByteArray &document = parts[QStringLiteral("Doc_0/Document.xml")];
    document.replace("</ofd:Document>", lists + "</ofd:Document>");
    return parts;
}

QString ofdSample(const QString &fileName)
{
    return OfdSamples::path(fileName);
}

namespace {

// Ten significant digits hide binary rounding and drop trailing zeros: 0.1 + 0.2 gives "0.3" and
// 100.0 gives "100". Values under 0.0001, or from 1e10 up, would get an exponent.
QByteArray number(qreal value)
{
    return QByteArray::number(value, 'g', 10);
}

// Writes a corner and a size, not two corners: a rectangle at 10, 20 that is 30 wide and 5 high
// gives "10 20 30 5".
QByteArray box(const QRectF &rect)
{
    return number(rect.x()) + ' ' + number(rect.y()) + ' ' + number(rect.width()) + ' '
        + number(rect.height());
}

} // namespace

QMap<QString, QByteArray> pagesParts(const QVector<BuiltPage> &pages, const QString &title,
                                     bool isSigned)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The one-page document's PublicRes.xml; everything else is written here.
    QMap<QString, QByteArray> parts = onePageParts(QByteArray());
    // The loop below writes Page_0 again when there is a page; with an empty list this removal
    // keeps out a page file that Document.xml would not name.
    parts.remove(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"));
    parts.insert(
        QStringLiteral("OFD.xml"),
        head + "<ofd:OFD " + ns
            + " DocType=\"OFD\" Version=\"1.1\"><ofd:DocBody><ofd:DocInfo>"
              "<ofd:DocID>b</ofd:DocID><ofd:Title>"
            + title.toHtmlEscaped().toUtf8()
            + "</ofd:Title><ofd:Author>Tests</ofd:Author>"
              "<ofd:CreationDate>2024-05-06</ofd:CreationDate></ofd:DocInfo>"
              "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
            + (isSigned ? "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>" : "")
            + "</ofd:DocBody></ofd:OFD>");
    if (isSigned) {
        parts.insert(QStringLiteral("Doc_0/Signs/Signatures.xml"),
                     head + "<ofd:Signatures " + ns
                         + "><ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                           "</ofd:Signatures>");
    }
    QByteArray list;
    for (int i = 0; i < pages.size(); ++i) {
        const QByteArray index = QByteArray::number(i);
        // Steps of ten leave room for the layer's ID right after its page's: page 0 has 1000 and
        // layer 1001, page 3 has 1030 and 1031.
        const QByteArray id = QByteArray::number(1000 + 10 * i);
        list += "<ofd:Page ID=\"" + id + "\" BaseLoc=\"Pages/Page_" + index + "/Content.xml\"/>";
        parts.insert(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i),
                     head + "<ofd:Page " + ns + "><ofd:Area><ofd:PhysicalBox>"
                         + box(QRectF(QPointF(0, 0), pages[i].sizeMm))
                         + "</ofd:PhysicalBox></ofd:Area><ofd:Content><ofd:Layer ID=\""
                         + QByteArray::number(1000 + 10 * i + 1) + "\">" + pages[i].content
                         + "</ofd:Layer></ofd:Content></ofd:Page>");
    }
    // The document-level box follows the first page; the fallback is needed because first() must
    // not be called on an empty list.
    const QSizeF first = pages.isEmpty() ? QSizeF(100, 50) : pages.first().sizeMm;
    parts.insert(QStringLiteral("Doc_0/Document.xml"),
                 head + "<ofd:Document " + ns
                     + "><ofd:CommonData><ofd:MaxUnitID>99999</ofd:MaxUnitID><ofd:PageArea>"
                       "<ofd:PhysicalBox>"
                     + box(QRectF(QPointF(0, 0), first))
                     + "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml"
                       "</ofd:PublicRes></ofd:CommonData><ofd:Pages>"
                     + list + "</ofd:Pages></ofd:Document>");
    return parts;
}

QByteArray pagesDocument(const QVector<BuiltPage> &pages, const QString &title, bool isSigned)
{
    return zipPackage(pagesParts(pages, title, isSigned));
}

// With "abc" at 10, 20 and size 5 the boundary is 10 15 20 7.5. TextCode coordinates count from
// the boundary's corner, so Y=5 puts the baseline back at 15 + 5 = 20.
QByteArray textObject(int id, const QString &text, const QPointF &originMm, qreal sizeMm)
{
    // Counts code points rather than UTF-16 units, so a character stored as a surrogate pair
    // advances once.
    const int characters = text.toUcs4().size();
    // The boundary holds the whole line, descenders included; the text starts at its left
    // edge, one size below its top.
    const QRectF boundary(originMm.x(), originMm.y() - sizeMm, sizeMm * (characters + 1),
                          sizeMm * 1.5);
    // DeltaX holds the gaps between characters, one fewer than the characters, and "g n v" repeats
    // v n times: three characters of size 5 give "g 2 5". One character or none has no gap.
    const QByteArray deltas = characters > 1
        ? " DeltaX=\"g " + QByteArray::number(characters - 1) + ' ' + number(sizeMm) + '"'
        : QByteArray();
    return "<ofd:TextObject ID=\"" + QByteArray::number(id) + "\" Boundary=\"" + box(boundary)
        + "\" Size=\"" + number(sizeMm)
        + "\" Font=\"1\"><ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\""
        + number(sizeMm) + '"' + deltas + '>' + text.toHtmlEscaped().toUtf8()
        + "</ofd:TextCode></ofd:TextObject>";
}

// Path coordinates are relative to the boundary, so the outline starts at 0 0 wherever the box
// lies: 30 by 5 gives "M 0 0 L 30 0 L 30 5 L 0 5 C", where C closes the figure.
QByteArray filledRectangle(int id, const QRectF &boxMm, const QByteArray &rgb)
{
    const QByteArray w = number(boxMm.width()), h = number(boxMm.height());
    return "<ofd:PathObject ID=\"" + QByteArray::number(id) + "\" Boundary=\"" + box(boxMm)
        + "\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"" + rgb
        + "\"/><ofd:AbbreviatedData>M 0 0 L " + w + " 0 L " + w + ' ' + h + " L 0 " + h
        + " C</ofd:AbbreviatedData></ofd:PathObject>";
}

// On a 100 by 50 page the text has size 2.5 and its baseline at 7.5, so its boundary ends at 8.75,
// above the block's top at 10. Pages lower than 40 mm keep a text size of 2.
BuiltPage numberedPage(int pageNumber, const QSizeF &sizeMm)
{
    const qreal w = sizeMm.width(), h = sizeMm.height();
    return { sizeMm,
             textObject(20, QStringLiteral("Page %1").arg(pageNumber), QPointF(w / 10, h * 0.15),
                        qMax<qreal>(2, h / 20))
                 + filledRectangle(21, QRectF(w / 10, h * 0.2, w * 0.8, h * 0.65)) };
}

// Page texts count from 1 but package folders from 0, so "Page 1" is in Page_0. A count of zero or
// less gives a document without pages.
QByteArray numberedPagesDocument(int count, const QSizeF &sizeMm, const QString &title,
                                 bool isSigned)
{
    QVector<BuiltPage> pages;
    for (int i = 0; i < count; ++i)
        pages.append(numberedPage(i + 1, sizeMm));
    return pagesDocument(pages, title, isSigned);
}

QByteArray blackPng(const QSize &size)
{
    // The constructor leaves the pixels uninitialised, hence the fill. RGB32 has no transparency,
    // so the image covers what lies under it.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString writeDocument(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Empty bytes are tested before the file is opened, because opening for writing would truncate
    // a file already at this path.
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    file.close();
    // canonicalFilePath resolves symbolic links and is empty for a file that does not exist, so it
    // can only be asked once the file is there.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace OfdTest
