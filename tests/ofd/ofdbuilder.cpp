#include "ofdbuilder.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QBuffer>

namespace OfdTest {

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
    zip.close();
    return bytes;
}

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

QString ofdSample(const QString &fileName)
{
    return QStringLiteral(OFD_SAMPLES_DIR "/") + fileName;
}

} // namespace OfdTest
