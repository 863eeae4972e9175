// What real documents show that simpler rendering gets wrong: seals over text, print colours,
// the faces of the usual Chinese font names, and embedded fonts that lack their text's glyphs.
// Every document here is built by the test.

#include "builtcodecinputs.h"
#include "ofdbuilder.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"
#include "ofd/fonts.h"
#include "ofd/render.h"
#include "ofd/textlayout.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFontDatabase>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <lcms2.h>

using namespace OfdTest;

namespace {

const qreal Dpi = 254;
const qreal PxPerMm = 10;

std::shared_ptr<const Ofd::Document> openBytes(const QByteArray &bytes)
{
    QString error;
    auto document = Ofd::Document::openData(bytes, QStringLiteral("test.ofd"), &error);
    if (!document)
        qWarning("%s", qPrintable(error));
    return document;
}

QColor at(const QImage &image, qreal xMm, qreal yMm)
{
    return image.pixelColor(qRound(xMm * PxPerMm), qRound(yMm * PxPerMm));
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

bool isDark(const QColor &c)
{
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return QByteArray();
    return bytes;
}

// A one-page document (100 x 50 mm) with content, whose image resource 30 is file, of format.
QByteArray documentWithImage(const QByteArray &content, const QByteArray &file,
                             const QByteArray &format)
{
    auto parts = onePageParts(content,
                              "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\" Format=\""
                                  + format + "\"><ofd:MediaFile>picture." + format.toLower()
                                  + "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
    parts.insert(QStringLiteral("Doc_0/Res/picture.") + QString::fromLatin1(format.toLower()),
                 file);
    return zipPackage(parts);
}

// Seals

// A seal picture in three bands: the ground at the top, red ink in the middle, and at the
// bottom nothing (transparent where the picture has alpha, else the ground).
QImage sealPicture(const QColor &ground, bool alpha)
{
    QImage picture(60, 60, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture.fill(ground);
    QPainter painter(&picture);
    painter.fillRect(0, 20, 60, 20, QColor(220, 20, 30));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 40, 60, 20, alpha ? QColor(Qt::transparent) : ground);
    return picture;
}

// Text stands for a black rectangle under the left half of the stamp: 10 to 30 mm across, the
// stamp 10 to 50 mm, both 5 to 45 mm down. The picture's bands are 13.3 mm high.
QByteArray sealedDocument(const QByteArray &type, const QByteArray &picture)
{
    auto parts = onePageParts(filledRectangle(20, QRectF(10, 5, 20, 40)));
    parts[QStringLiteral("OFD.xml")].replace(
        "</ofd:DocRoot>",
        "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    parts.insert(QStringLiteral("Doc_0/Signs/Signatures.xml"),
                 "<ofd:Signatures " + ns
                     + "><ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                       "</ofd:Signatures>");
    parts.insert(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"),
                 "<ofd:Signature " + ns
                     + "><ofd:SignedInfo><ofd:StampAnnot ID=\"100\" PageRef=\"10\" "
                       "Boundary=\"10 5 40 40\"/></ofd:SignedInfo>"
                       "<ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>");
    parts.insert(QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"),
                 sesSignature(pictureInfo(type, picture)));
    return zipPackage(parts);
}

void sealPictureRows()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QColor>("ground");
    QTest::addColumn<QColor>("empty"); // the bottom band over paper
    const QColor white(Qt::white);
    const QColor paper(250, 246, 238); // the near-white of a scanned stamp
    QTest::newRow("PNG with alpha, opaque white ground")
        << QByteArray("png") << encoded(sealPicture(white, true), "PNG") << white << white;
    QTest::newRow("PNG with alpha, near-white ground")
        << QByteArray("png") << encoded(sealPicture(paper, true), "PNG") << paper << white;
    QTest::newRow("PNG without alpha")
        << QByteArray("png") << encoded(sealPicture(white, false), "PNG") << white << white;
    const QVector<QRgb> palette { paper.rgb(), QColor(220, 20, 30).rgb(), 0 };
    QTest::newRow("PNG with a palette")
        << QByteArray("png")
        << encoded(sealPicture(paper, true).convertToFormat(QImage::Format_Indexed8, palette),
                   "PNG")
        << paper << white;
    QTest::newRow("JPEG") << QByteArray("jpg") << encoded(sealPicture(white, false), "JPEG", 95)
                          << white << white;
    QTest::newRow("BMP") << QByteArray("bmp") << encoded(sealPicture(paper, false), "BMP") << paper
                         << paper;
}

// Paints on an image as Qt's PDF engine paints on paper: it calls itself a PDF engine and
// ignores composition modes (clips too, which the documents here do not need).
class PdfLikeEngine : public QPaintEngine
{
public:
    explicit PdfLikeEngine(QImage *target)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_target(target)
    {
    }
    bool begin(QPaintDevice *) override { return m_painter.begin(m_target); }
    bool end() override { return m_painter.end(); }
    Type type() const override { return QPaintEngine::Pdf; }
    void updateState(const QPaintEngineState &state) override
    {
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            m_painter.setTransform(state.transform());
        if (dirty & DirtyPen)
            m_painter.setPen(state.pen());
        if (dirty & DirtyBrush)
            m_painter.setBrush(state.brush());
        if (dirty & DirtyBrushOrigin)
            m_painter.setBrushOrigin(state.brushOrigin());
        if (dirty & DirtyOpacity)
            m_painter.setOpacity(state.opacity());
        if (dirty & DirtyHints)
            m_painter.setRenderHints(state.renderHints());
    }
    void drawPath(const QPainterPath &path) override { m_painter.drawPath(path); }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (mode == PolylineMode)
            m_painter.drawPolyline(points, count);
        else
            m_painter.drawPolygon(points, count,
                                  mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPixmap(const QRectF &r, const QPixmap &pixmap, const QRectF &source) override
    {
        m_painter.drawPixmap(r, pixmap, source);
    }
    void drawImage(const QRectF &r, const QImage &image, const QRectF &source,
                   Qt::ImageConversionFlags) override
    {
        m_painter.drawImage(r, image, source);
    }

private:
    QImage *m_target;
    QPainter m_painter;
};

class PdfLikeDevice : public QPaintDevice
{
public:
    explicit PdfLikeDevice(QImage *target)
        : m_target(target)
        , m_engine(target)
    {
    }
    ~PdfLikeDevice() override = default;
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_target->width();
        case PdmHeight:
            return m_target->height();
        case PdmWidthMM:
            return qRound(m_target->width() / PxPerMm);
        case PdmHeightMM:
            return qRound(m_target->height() / PxPerMm);
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return int(Dpi);
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QImage *m_target;
    mutable PdfLikeEngine m_engine;
};

// Print colours

// A size x size JPEG of one CMYK ink (0 none to 255 solid), stored as CMYK or YCCK, with
// Adobe's marker and its inverted values or plainly, and with an ICC profile when icc is set.
QByteArray cmykJpeg(const uchar ink[4], bool adobe, bool ycck, const QByteArray &icc = {},
                    int size = 16)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = size;
    info.image_height = size;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
    info.write_Adobe_marker = adobe;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET *>(icc.constData()),
                               unsigned(icc.size()));
    QByteArray row;
    for (int x = 0; x < size; ++x) {
        for (int c = 0; c < 4; ++c)
            row.append(char(adobe ? 255 - ink[c] : ink[c]));
    }
    JSAMPROW rowPointer = reinterpret_cast<JSAMPROW>(row.data());
    for (int y = 0; y < size; ++y)
        jpeg_write_scanlines(&info, &rowPointer, 1);
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(outSize));
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

// A 16 x 16 RGB JPEG of one colour carrying the profile icc.
QByteArray rgbJpeg(const QColor &colour, const QByteArray &icc)
{
    const int size = 16;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = size;
    info.image_height = size;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET *>(icc.constData()),
                           unsigned(icc.size()));
    QByteArray row;
    for (int x = 0; x < size; ++x)
        row.append(char(colour.red())).append(char(colour.green())).append(char(colour.blue()));
    JSAMPROW rowPointer = reinterpret_cast<JSAMPROW>(row.data());
    for (int y = 0; y < size; ++y)
        jpeg_write_scanlines(&info, &rowPointer, 1);
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(outSize));
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

cmsInt32Number everyInkGreen(const cmsUInt16Number[], cmsUInt16Number out[], void *)
{
    const cmsCIELab green { 60, -60, 40 };
    cmsFloat2LabEncoded(out, &green);
    return TRUE;
}

// A CMYK profile of a press that prints every ink green: whoever honours it shows green.
QByteArray greenCmykProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, everyInkGreen, nullptr, 0);
    // Written as lutAtoBType, whose table stands between curves.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, table);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), 0);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Fonts

// Liberation Sans from fonts-liberation2, read where Debian installs it; empty without it.
QByteArray liberationSans()
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same font with every outline gone, as subsetters leave a face whose glyphs another
// resource carries: its glyph locations all point at nothing, its character map is whole.
QByteArray withoutOutlines(QByteArray font)
{
    const auto be16 = [&](int at) { return qFromBigEndian<quint16>(font.constData() + at); };
    const auto be32 = [&](int at) { return qFromBigEndian<quint32>(font.constData() + at); };
    const int tables = be16(4);
    for (int i = 0; i < tables; ++i) {
        const int record = 12 + 16 * i;
        if (font.mid(record, 4) == "loca") {
            const int offset = int(be32(record + 8));
            const int length = int(be32(record + 12));
            if (offset + length <= font.size())
                font.replace(offset, length, QByteArray(length, 0));
            return font;
        }
    }
    return QByteArray();
}

} // namespace

class TestOfdFidelity : public QObject
{
    Q_OBJECT

private slots:
    void sealsLeaveTextUnderThemShowing_data();
    void sealsLeaveTextUnderThemShowing();
    void sealsWithoutBlendModes_data();
    void sealsWithoutBlendModes();
    void cmykJpegThroughAProfile_data();
    void cmykJpegThroughAProfile();
    void cmykJpegCutShort();
    void imageProfiles_data();
    void imageProfiles();
    void cmykFillMatchesCmykImage();
    void fangSongAndKaiFaces_data();
    void fangSongAndKaiFaces();
    void punctuationAtTheLeftOfItsCell_data();
    void punctuationAtTheLeftOfItsCell();
    void emptyEmbeddedFaceGivesWay_data();
    void emptyEmbeddedFaceGivesWay();
    void faceForPrefersACompleteSibling();
};

void TestOfdFidelity::sealsLeaveTextUnderThemShowing_data()
{
    sealPictureRows();
}

// A stamp multiplies onto the page: its ground, white or nearly, leaves text dark; red ink
// over text leaves it dark; where the picture is transparent the page is untouched.
void TestOfdFidelity::sealsLeaveTextUnderThemShowing()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, picture);
    QFETCH(QColor, ground);
    QFETCH(QColor, empty);
    QVERIFY(!picture.isEmpty());
    const auto document = openBytes(sealedDocument(type, picture));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Over the text (x 20) and over paper (x 40); in the ground (y 11), the ink (y 25) and the
    // empty band (y 38).
    const QColor groundOverText = at(image, 20, 11);
    QVERIFY2(isDark(groundOverText), qPrintable(describe(groundOverText)));
    QVERIFY2(near(at(image, 40, 11), ground, 6), qPrintable(describe(at(image, 40, 11))));
    const QColor inkOverText = at(image, 20, 25);
    QVERIFY2(isDark(inkOverText), qPrintable(describe(inkOverText)));
    const QColor inkOverPaper = at(image, 40, 25);
    QVERIFY2(near(inkOverPaper, QColor(220, 20, 30), 12), qPrintable(describe(inkOverPaper)));
    QCOMPARE(at(image, 20, 38), QColor(Qt::black));
    QVERIFY2(near(at(image, 40, 38), empty, 6), qPrintable(describe(at(image, 40, 38))));
}

void TestOfdFidelity::sealsWithoutBlendModes_data()
{
    sealPictureRows();
}

// PDF and printers ignore blend modes: there the picture's ground is made transparent
// instead, so text under it still shows and the stamp looks the same on paper. (Ink itself
// covers what is under it there.)
void TestOfdFidelity::sealsWithoutBlendModes()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, picture);
    QFETCH(QColor, ground);
    QFETCH(QColor, empty);
    const auto document = openBytes(sealedDocument(type, picture));
    QVERIFY(document);
    QImage image(1000, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        PdfLikeDevice device(&image);
        QPainter painter(&device);
        QVERIFY(painter.isActive());
        QString error;
        QVERIFY2(Ofd::paintPage(&painter, *document, 0, PxPerMm, &error), qPrintable(error));
    }
    const QColor groundOverText = at(image, 20, 11);
    QVERIFY2(isDark(groundOverText), qPrintable(describe(groundOverText)));
    QVERIFY2(near(at(image, 40, 11), ground, 6), qPrintable(describe(at(image, 40, 11))));
    QVERIFY2(near(at(image, 40, 25), QColor(220, 20, 30), 12),
             qPrintable(describe(at(image, 40, 25))));
    QVERIFY2(isDark(at(image, 20, 38)), qPrintable(describe(at(image, 20, 38))));
    QVERIFY2(near(at(image, 40, 38), empty, 6), qPrintable(describe(at(image, 40, 38))));
}

void TestOfdFidelity::cmykJpegThroughAProfile_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("tolerance");
    // Dark navy, C 100 M 70 Y 0 K 40: measured on coated offset paper (FOGRA39) it is
    // L* 24.3 a* 1.7 b* -34.6, which is (0, 56, 113) on screen relative to the paper with its
    // black mapped to the screen's. Without a profile it comes out a saturated (0, 46, 153).
    const uchar navy[4] = { 255, 178, 0, 102 };
    const QColor shown(0, 56, 113);
    QTest::newRow("CMYK") << cmykJpeg(navy, false, false) << shown << 8;
    QTest::newRow("Adobe's inverted CMYK") << cmykJpeg(navy, true, false) << shown << 8;
    QTest::newRow("Adobe's YCCK") << cmykJpeg(navy, true, true) << shown << 8;
    // An embedded profile wins over the default one.
    QTest::newRow("with its own profile")
        << cmykJpeg(navy, true, false, greenCmykProfile()) << QColor(0, 160, 70) << 40;
}

void TestOfdFidelity::cmykJpegThroughAProfile()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QColor, expected);
    QFETCH(int, tolerance);
    const auto document = openBytes(documentWithImage(
        "<ofd:ImageObject ID=\"20\" Boundary=\"10 10 30 30\" CTM=\"30 0 0 30 0 0\" "
        "ResourceID=\"30\"/>",
        jpeg, "JPEG"));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QColor shown = at(image, 25, 25);
    QVERIFY2(near(shown, expected, tolerance),
             qPrintable(describe(shown) + " instead of " + describe(expected)));
    QCOMPARE(at(image, 60, 25), QColor(Qt::white));
}

// A CMYK JPEG cut after 60 % of its bytes: the rows that arrived are drawn, in their colour,
// and the page has no error.
void TestOfdFidelity::cmykJpegCutShort()
{
    const uchar navy[4] = { 255, 178, 0, 102 };
    const QByteArray jpeg = cmykJpeg(navy, true, false, {}, 200);
    const auto document = openBytes(documentWithImage(
        "<ofd:ImageObject ID=\"20\" Boundary=\"10 10 30 30\" CTM=\"30 0 0 30 0 0\" "
        "ResourceID=\"30\"/>",
        jpeg.left(jpeg.size() * 6 / 10), "JPEG"));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QColor top = at(image, 25, 12);
    QVERIFY2(near(top, QColor(0, 56, 113), 8), qPrintable(describe(top)));
    QCOMPARE(at(image, 60, 25), QColor(Qt::white));
}

void TestOfdFidelity::imageProfiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("tolerance");
    // Grey 128 in linear light is grey 188 in sRGB.
    const QByteArray linear = QColorSpace(QColorSpace::SRgbLinear).iccProfile();
    QImage grey(16, 16, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    QImage tagged = grey;
    tagged.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    QTest::newRow("JPEG with a linear profile") << rgbJpeg(QColor(128, 128, 128), linear)
                                                << QByteArray("JPEG") << QColor(188, 188, 188) << 3;
    QTest::newRow("PNG with a linear profile")
        << encoded(tagged, "PNG") << QByteArray("PNG") << QColor(188, 188, 188) << 1;
    QTest::newRow("TIFF with a linear profile")
        << encoded(tagged, "TIFF") << QByteArray("TIFF") << QColor(188, 188, 188) << 1;
    QTest::newRow("JPEG with an sRGB profile")
        << rgbJpeg(QColor(50, 100, 150), QColorSpace(QColorSpace::SRgb).iccProfile())
        << QByteArray("JPEG") << QColor(50, 100, 150) << 3;
    // Pictures without a profile are sRGB already: their pixels stay as they are.
    QImage plain(16, 16, QImage::Format_RGB32);
    plain.fill(QColor(50, 100, 150));
    QTest::newRow("PNG without a profile")
        << encoded(plain, "PNG") << QByteArray("PNG") << QColor(50, 100, 150) << 0;
    QTest::newRow("JPEG without a profile")
        << encoded(plain, "JPEG", 100) << QByteArray("JPEG") << QColor(50, 100, 150) << 3;
}

void TestOfdFidelity::imageProfiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, format);
    QFETCH(QColor, expected);
    QFETCH(int, tolerance);
    QVERIFY(!file.isEmpty());
    const auto document = openBytes(documentWithImage(
        "<ofd:ImageObject ID=\"20\" Boundary=\"10 10 30 30\" CTM=\"30 0 0 30 0 0\" "
        "ResourceID=\"30\"/>",
        file, format));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QColor shown = at(image, 25, 25);
    QVERIFY2(near(shown, expected, tolerance),
             qPrintable(describe(shown) + " instead of " + describe(expected)));
}

// The same ink as a page colour and in a CMYK picture looks the same.
void TestOfdFidelity::cmykFillMatchesCmykImage()
{
    const uchar navy[4] = { 255, 178, 0, 102 };
    const auto document = openBytes(documentWithImage(
        "<ofd:ImageObject ID=\"20\" Boundary=\"10 10 30 30\" CTM=\"30 0 0 30 0 0\" "
        "ResourceID=\"30\"/><ofd:PathObject ID=\"21\" Boundary=\"50 10 30 30\" Fill=\"true\" "
        "Stroke=\"false\"><ofd:FillColor ColorSpace=\"2\" Value=\"255 178 0 102\"/>"
        "<ofd:AbbreviatedData>M 0 0 L 30 0 L 30 30 L 0 30 C</ofd:AbbreviatedData>"
        "</ofd:PathObject>",
        cmykJpeg(navy, true, false), "JPEG"));
    QVERIFY(document);
    QString error;
    const QImage image = Ofd::renderPage(*document, 0, Dpi, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QColor picture = at(image, 25, 25);
    const QColor fill = at(image, 65, 25);
    QVERIFY2(near(picture, fill, 3), qPrintable(describe(picture) + " and " + describe(fill)));
    // Neither is the naive (0, 46, 153).
    QVERIFY2(fill.blue() < 130, qPrintable(describe(fill)));
}

void TestOfdFidelity::fangSongAndKaiFaces_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("sameAs");
    QTest::addColumn<QString>("notAs");
    QTest::addColumn<QString>("family"); // installed face both are drawn with
    QTest::addColumn<QString>("package");
    // Debian has no FangSong face for simplified Chinese: FangSong is drawn in Kai, whose
    // thin, even, slightly rising strokes it shares, and so stands apart from Song.
    const QString kai = "AR PL UKai CN";
    QTest::newRow("仿宋_GB2312") << "仿宋_GB2312"
                                 << "楷体"
                                 << "宋体" << kai << "fonts-arphic-ukai";
    QTest::newRow("FZFSJW--GB1-0") << "FZFSJW--GB1-0"
                                   << "楷体"
                                   << "宋体" << kai << "fonts-arphic-ukai";
    QTest::newRow("KaiTi_GB2312") << "KaiTi_GB2312"
                                  << "楷体"
                                  << "黑体" << kai << "fonts-arphic-ukai";
    QTest::newRow("SimHei") << "SimHei"
                            << "黑体"
                            << "宋体"
                            << "Noto Sans CJK SC"
                            << "fonts-noto-cjk";
}

// Text in a font the document does not embed is drawn with the installed face of its style:
// the same pixels as under the usual name of that style, other ones than another style's.
void TestOfdFidelity::fangSongAndKaiFaces()
{
    QFETCH(QString, fontName);
    QFETCH(QString, sameAs);
    QFETCH(QString, notAs);
    QFETCH(QString, family);
    QFETCH(QString, package);
    if (!QFontDatabase().families().contains(family))
        QSKIP(qPrintable(family + " is not installed; " + package + " provides it"));
    const auto render = [](const QString &name) {
        auto parts = onePageParts(
            "<ofd:TextObject ID=\"20\" Boundary=\"5 5 90 40\" Font=\"3\" Size=\"12\">"
            "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"15\" DeltaX=\"g 5 14\">"
            "国家标准文件</ofd:TextCode></ofd:TextObject>",
            "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"" + name.toUtf8() + "\"/></ofd:Fonts>");
        const auto document = openBytes(zipPackage(parts));
        return document ? Ofd::renderPage(*document, 0, 100) : QImage();
    };
    const QImage image = render(fontName);
    QVERIFY(!image.isNull());
    QCOMPARE(image, render(sameAs));
    QVERIFY(image != render(notAs));
}

void TestOfdFidelity::punctuationAtTheLeftOfItsCell_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("mark");
    for (const char *font : { "仿宋_GB2312", "楷体", "宋体" }) {
        for (const char *mark : { "，", "。", "、", "：" })
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(font, mark)))
                << QString::fromUtf8(font) << QString::fromUtf8(mark);
    }
}

// Simplified Chinese sets 、。，： in the left half of their cell (the first three at the
// bottom); AR PL UKai, the Kai and FangSong substitute, centres them, and a narrow text box
// then cuts them off. Cell: 15 to 25 mm across, baseline at 25 mm.
void TestOfdFidelity::punctuationAtTheLeftOfItsCell()
{
    QFETCH(QString, fontName);
    QFETCH(QString, mark);
    auto parts = onePageParts(
        "<ofd:TextObject ID=\"20\" Boundary=\"5 5 90 40\" Font=\"3\" Size=\"10\">"
        "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"20\" "
        "DeltaX=\"10\">中"
            + mark.toUtf8() + "</ofd:TextCode></ofd:TextObject>",
        "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"" + fontName.toUtf8() + "\"/></ofd:Fonts>");
    const auto document = openBytes(zipPackage(parts));
    QVERIFY(document);
    const QImage image = Ofd::renderPage(*document, 0, Dpi);
    const auto ink = [&](const QRectF &mm) {
        int n = 0;
        const QRect box(qRound(mm.left() * PxPerMm), qRound(mm.top() * PxPerMm),
                        qRound(mm.width() * PxPerMm), qRound(mm.height() * PxPerMm));
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
        return n;
    };
    QVERIFY(ink(QRectF(15, 15, 5, 12)) > 20);
    QCOMPARE(ink(QRectF(20.5, 15, 4.5, 12)), 0);
}

void TestOfdFidelity::emptyEmbeddedFaceGivesWay_data()
{
    QTest::addColumn<QByteArray>("siblingName"); // FontName and FamilyName of font 4
    QTest::addColumn<bool>("byGlyphIndex");
    QTest::addColumn<bool>("drawnBySibling");
    // Names that suggest no installed family, so a substitute is Song, not Liberation.
    QTest::newRow("same family") << QByteArray("Test Face") << false << true;
    QTest::newRow("same family, another subset tag")
        << QByteArray("QWERTY+TestFace") << false << true;
    QTest::newRow("another family") << QByteArray("Other Face") << false << false;
    // Glyph indices name glyphs of the face they were written for.
    QTest::newRow("text by glyph index") << QByteArray("Test Face") << true << false;
}

// Font 3 embeds a face without outlines, font 4 the complete face: text set in font 3 is drawn
// with font 4's face when it is of the same family, as if the text had named font 4; otherwise
// as if font 3 embedded nothing (an installed substitute).
void TestOfdFidelity::emptyEmbeddedFaceGivesWay()
{
    QFETCH(QByteArray, siblingName);
    QFETCH(bool, byGlyphIndex);
    QFETCH(bool, drawnBySibling);
    const QByteArray complete = liberationSans();
    if (complete.isEmpty())
        QSKIP("fonts-liberation2 is not installed");
    const QByteArray empty = withoutOutlines(complete);
    QVERIFY(!empty.isEmpty());
    QVERIFY(QRawFont(empty, 20)
                .pathForGlyph(
                    QRawFont(complete, 20).glyphIndexesForString(QStringLiteral("H")).value(0))
                .isEmpty());
    const quint32 h = QRawFont(complete, 20).glyphIndexesForString(QStringLiteral("H")).value(0);
    const auto render = [&](const QByteArray &font, bool embedEmpty) {
        QByteArray text = "<ofd:TextObject ID=\"20\" Boundary=\"10 5 80 40\" Font=\"" + font
            + "\" Size=\"20\"><ofd:FillColor Value=\"0 0 0\"/>";
        if (byGlyphIndex)
            text += "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"1\" GlyphCount=\"1\">"
                    "<ofd:Glyphs>"
                + QByteArray::number(h) + "</ofd:Glyphs></ofd:CGTransform>";
        text += "<ofd:TextCode X=\"0\" Y=\"25\">H</ofd:TextCode></ofd:TextObject>";
        auto parts = onePageParts(
            text,
            "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"ABCDEF+TestFace\" FamilyName=\"Test Face\">"
                + QByteArray(embedEmpty ? "<ofd:FontFile>empty.ttf</ofd:FontFile>" : "")
                + "</ofd:Font><ofd:Font ID=\"4\" FontName=\"" + siblingName + "\" FamilyName=\""
                + siblingName
                + "\"><ofd:FontFile>complete.ttf</ofd:FontFile></ofd:Font>"
                  "<ofd:Font ID=\"5\" FontName=\"Test Face\"/></ofd:Fonts>");
        parts.insert(QStringLiteral("Doc_0/Res/empty.ttf"), empty);
        parts.insert(QStringLiteral("Doc_0/Res/complete.ttf"), complete);
        const auto document = openBytes(zipPackage(parts));
        return document ? Ofd::renderPage(*document, 0, 100) : QImage();
    };
    const QImage drawn = render("3", true);
    QVERIFY(!drawn.isNull());
    const QImage bySibling = render("4", true);
    const QImage bySubstitute = render("5", true);
    QVERIFY(bySibling != bySubstitute);
    if (drawnBySibling) {
        QCOMPARE(drawn, bySibling);
    } else {
        QCOMPARE(drawn, bySubstitute);
    }
}

// The choice itself, character by character: the own face while it has every glyph, else the
// sibling with the most of them.
void TestOfdFidelity::faceForPrefersACompleteSibling()
{
    const QByteArray complete = liberationSans();
    if (complete.isEmpty())
        QSKIP("fonts-liberation2 is not installed");
    auto parts = onePageParts(
        "",
        "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"TestFace\"><ofd:FontFile>empty.ttf"
        "</ofd:FontFile></ofd:Font><ofd:Font ID=\"4\" FontName=\"TestFace\" Bold=\"true\">"
        "<ofd:FontFile>complete.ttf</ofd:FontFile></ofd:Font><ofd:Font ID=\"6\" "
        "FontName=\"TestFace\"><ofd:FontFile>complete.ttf</ofd:FontFile></ofd:Font>"
        "<ofd:Font ID=\"7\" FontName=\"Other\"><ofd:FontFile>empty.ttf</ofd:FontFile>"
        "</ofd:Font></ofd:Fonts>");
    parts.insert(QStringLiteral("Doc_0/Res/empty.ttf"), withoutOutlines(complete));
    parts.insert(QStringLiteral("Doc_0/Res/complete.ttf"), complete);
    const auto document = openBytes(zipPackage(parts));
    QVERIFY(document);
    const Ofd::DocumentData &data = document->data();
    Ofd::ResourceScope scope;
    scope.document = &data.documentResources;
    Ofd::FontCache fonts(data);
    const auto layoutOf = [](const QString &text) {
        Ofd::TextLayout layout;
        for (uint code : text.toUcs4()) {
            Ofd::PlacedChar c;
            c.code = code;
            layout.chars.append(c);
        }
        return layout;
    };
    // Font 4 is the bold face, font 6 the same style: the same style comes first.
    QCOMPARE(fonts.faceFor(3, scope, layoutOf(QStringLiteral("Hello"))), quint32(6));
    // Spaces need no glyph, and a text of them keeps its face.
    QCOMPARE(fonts.faceFor(3, scope, layoutOf(QStringLiteral("  "))), quint32(3));
    // A complete face keeps its text.
    QCOMPARE(fonts.faceFor(6, scope, layoutOf(QStringLiteral("Hello"))), quint32(6));
    // Complete faces of another family are no siblings.
    QCOMPARE(fonts.faceFor(7, scope, layoutOf(QStringLiteral("Hello"))), quint32(7));
    // Characters no face has: the own face stays.
    QCOMPARE(fonts.faceFor(3, scope, layoutOf(QStringLiteral("\u4e2d"))), quint32(3));
}

QTEST_MAIN(TestOfdFidelity)
#include "tst_ofdfidelity.moc"
