/*
 * Collects the seals that a document's signatures stamp on its pages, and paints them when a page
 * is drawn. Loading stores the place of each seal and the path of its signed value, but no
 * picture. Painting loads the picture at first need and keeps it under that path, so stamps of one
 * signature share it. A picture is either an image or a small document, which a nested renderer
 * draws on the same budget. cacheMutex guards the stored pictures and the running totals charged
 * for seal documents.
 */
#include "geometry.h"
#include "loader.h"
#include "renderer.h"

#include "codecs/sealpicture.h"
#include "images.h"

#include <QPaintEngine>
#include <mutex>

namespace Ofd {

// Needs pageIndexById filled beforehand: otherwise each PageRef resolves to -1 and no seal is
// kept. Each reference is resolved against the part that holds it: the list against ofdPath, a
// signature against the list, its value against the signature.
void Loader::loadSignatures(const QString &ofdPath, const XmlNode &docBody)
{
    const QString listRef = docBody.childText(QLatin1String("Signatures"));
    if (listRef.isEmpty())
        return;
    const QString listPath = findPart(ofdPath, listRef);
    d.signatureListPath = listPath;
    XmlTree list = readXml(listPath);
    // An unreadable list must not count as a failure of the document, so the error goes and the
    // seals are left out. The same holds for each signature below.
    error.clear();
    if (!list)
        return;
    for (const XmlNode &entry : list->children) {
        if (entry.name != QLatin1String("Signature"))
            continue;
        // Set before the signature's own part is read, so one that cannot be read is still listed.
        d.hasSignatures = true;
        const QString path = findPart(listPath, entry.attribute(QLatin1String("BaseLoc")));
        d.signatures.append({ entry.attribute(QLatin1String("ID")),
                              entry.attribute(QLatin1String("Type"), QStringLiteral("Seal")),
                              path });
        XmlTree signature = readXml(path);
        error.clear();
        if (!signature)
            continue;
        const XmlNode *signedInfo = signature->child(QLatin1String("SignedInfo"));
        const QString valueRef = signature->childText(QLatin1String("SignedValue"));
        if (!signedInfo || valueRef.isEmpty())
            continue;
        for (const XmlNode &stamp : signedInfo->children) {
            if (stamp.name != QLatin1String("StampAnnot"))
                continue;
            Seal seal;
            // An unknown page gives -1 and the stamp is dropped below. An invalid clip does not
            // drop it, since drawSeals then clips to the boundary.
            seal.pageIndex
                = d.pageIndexById.value(refId(stamp.attribute(QLatin1String("PageRef"))), -1);
            seal.boundary = parseBox(stamp.attribute(QLatin1String("Boundary")));
            seal.clip = parseBox(stamp.attribute(QLatin1String("Clip")));
            seal.signaturePath = path;
            seal.signedValuePath = findPart(path, valueRef);
            if (seal.pageIndex >= 0 && seal.boundary.isValid())
                d.seals.append(seal);
        }
    }
}

namespace {

// loaded is set before anything can fail, so a failure is stored like a success and not tried
// again at each repaint. Such a picture has neither document nor image, and drawSeals paints
// nothing for it.
DocumentData::SealPicture loadSeal(const DocumentData &document, const Seal &seal)
{
    DocumentData::SealPicture picture;
    picture.loaded = true;
    QByteArray signedValue;
    QString error;
    if (!document.package->read(seal.signedValuePath, &signedValue, &error))
        return picture;
    const SealPicture found = extractSealPicture(signedValue, &error);
    if (found.isNull())
        return picture;
    if (found.type == QLatin1String("ofd")) {
        // A seal drawn as a document of its own; it may hold seals, down to a fixed depth.
        if (document.limits.maxSealDepth > 0) {
            Limits limits = document.limits;
            // Each nesting level gets one less: at 1 this seal is opened with 0, and a document
            // with 0 opens no seal documents.
            --limits.maxSealDepth;
            {
                // What the document and the seals before this one left of its bounds.
                std::lock_guard<std::mutex> locker(document.cacheMutex);
                // Clamped at 0, so overspent bounds do not turn negative: 100 allowed, 70 read and
                // 40 used by seals gives 0, not -10.
                limits.maxTotalBytes = qMax<qint64>(
                    0, limits.maxTotalBytes - document.package->bytesRead() - document.sealBytes);
                limits.maxDocumentXmlNodes
                    = int(qMax<qint64>(0,
                                       qint64(limits.maxDocumentXmlNodes) - document.xmlElements
                                           - document.sealXmlElements));
            }
            picture.document = Document::openData(
                found.data, document.name + QLatin1String(" (seal)"), &error, limits);
            if (picture.document) {
                // The lock is not held while the seal is opened, and is taken again to charge what
                // it used, which shrinks the remainder for the next seal.
                std::lock_guard<std::mutex> locker(document.cacheMutex);
                document.sealBytes += picture.document->data().package->bytesRead();
                document.sealXmlElements += picture.document->data().xmlElements;
            }
        }
    } else {
        picture.image = decodeImage(found.data, found.type, document.limits, &error);
    }
    return picture;
}

// The picture as ink alone, for painters that cannot multiply (PDF and printers ignore blend
// modes): over white paper it looks the same, and its lightest part in each pixel becomes
// transparency, so a white ground vanishes and pale ink lets what is under it through.
QImage inkOnly(const QImage &picture)
{
    // ARGB32 keeps colours unmultiplied by alpha, which the arithmetic below relies on.
    QImage ink = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < ink.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(ink.scanLine(y));
        for (int x = 0; x < ink.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            // The pixel over white, then the white taken out again as alpha.
            const int r = (qRed(p) * a + 255 * (255 - a)) / 255;
            const int g = (qGreen(p) * a + 255 * (255 - a)) / 255;
            const int b = (qBlue(p) * a + 255 * (255 - a)) / 255;
            // Opaque pale red (255, 200, 200) has lightest 200, so alpha is 55 and the colour
            // becomes (255, 0, 0). Over white that gives 255 red and 200 green and blue again.
            const int lightest = qMin(r, qMin(g, b));
            const int alpha = 255 - lightest;
            // White, or a fully transparent pixel, has alpha 0 and must not reach the division.
            // Otherwise no channel exceeds 255, as r - lightest is at most alpha.
            line[x] = alpha == 0 ? 0
                                 : qRgba((r - lightest) * 255 / alpha, (g - lightest) * 255 / alpha,
                                         (b - lightest) * 255 / alpha, alpha);
        }
    }
    return ink;
}

} // namespace

// Paints in list order, so later seals lie over earlier ones. When the budget runs out, the
// remaining seals are left out.
void Renderer::drawSeals(int pageIndex, const QTransform &base)
{
    for (int i = 0; i < m_document.seals.size(); ++i) {
        const Seal &seal = m_document.seals.at(i);
        if (seal.pageIndex != pageIndex)
            continue;
        if (!spend())
            return;
        DocumentData::SealPicture picture;
        {
            // Held for the lookup alone: loadSeal takes the same mutex, which is not recursive, so
            // calling it under this lock would deadlock.
            std::lock_guard<std::mutex> locker(m_document.cacheMutex);
            picture = m_document.sealPictures.value(seal.signedValuePath);
        }
        if (!picture.loaded) {
            picture = loadSeal(m_document, seal);
            std::lock_guard<std::mutex> locker(m_document.cacheMutex);
            m_document.sealPictures.insert(seal.signedValuePath, picture);
        }
        const QTransform boxTransform
            = QTransform::fromTranslate(seal.boundary.x(), seal.boundary.y()) * base;
        m_painter->save();
        // Must precede the clip, whose rectangle is measured from the boundary's top left corner
        // under this transform.
        m_painter->setTransform(boxTransform);
        m_painter->setClipRect(seal.clip.isValid() ? seal.clip
                                                   : QRectF(QPointF(), seal.boundary.size()),
                               Qt::IntersectClip);
        if (picture.document && picture.document->pageCount() > 0) {
            const QRectF sealBox = picture.document->pageBoxMm(0);
            // Width and height scale separately, so the seal's first page fills the boundary: a
            // page 80 wide in a boundary 40 wide is scaled by 0.5.
            const QTransform fit = QTransform::fromScale(seal.boundary.width() / sealBox.width(),
                                                         seal.boundary.height() / sealBox.height())
                * boxTransform;
            Renderer inner(picture.document->data(), m_painter, nullptr, m_budget);
            // Moves the corner of the seal's page box to the origin before scaling, as the box
            // need not start at 0.
            inner.drawPage(0, QTransform::fromTranslate(-sealBox.x(), -sealBox.y()) * fit);
        } else if (!picture.image.isNull()
                   && spendWork(
                       qreal(picture.image.width()) * picture.image.height() * WorkPerSourcePixel
                       + areaWork(boxTransform.mapRect(QRectF(QPointF(), seal.boundary.size()))))) {
            m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            // Ink stamps leave what is under them showing. Seal pictures often have a white or
            // near-white ground, opaque even in pictures with an alpha channel: multiplied, it
            // leaves the page as it is, transparent parts too, and text under red ink stays dark.
            const QRectF target(QPointF(), seal.boundary.size());
            const QPaintEngine::Type engine = m_painter->paintEngine()->type();
            if (engine == QPaintEngine::Raster || engine == QPaintEngine::OpenGL2) {
                m_painter->setCompositionMode(QPainter::CompositionMode_Multiply);
                m_painter->drawImage(target, picture.image);
            } else {
                m_painter->drawImage(target, inkOnly(picture.image));
            }
        }
        // Also undoes the multiply mode and the clip, which would otherwise affect the next seal.
        m_painter->restore();
    }
}

} // namespace Ofd
