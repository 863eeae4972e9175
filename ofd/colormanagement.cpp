#include "colormanagement.h"

#include <QColorSpace>

#include <array>
#include <cmath>
#include <cstring>
#include <lcms2.h>

namespace Ofd {

namespace {

// Coated offset ink on coated paper (FOGRA39: ISO 12647-2, paper types 1 and 2), CIE XYZ (D50)
// of paper and of every solid and overprint, indexed by C·8 + M·4 + Y·2 + K.
const double Primaries[16][3] = {
    { 84.48, 87.62, 74.57 }, { 2.02, 2.10, 1.73 }, { 69.17, 74.16, 7.04 }, { 1.84, 2.04, 0.82 },
    { 33.03, 16.79, 15.01 }, { 1.61, 1.18, 0.89 }, { 30.20, 16.02, 2.30 }, { 1.56, 1.31, 0.65 },
    { 15.02, 22.93, 52.85 }, { 0.91, 1.18, 1.79 }, { 8.16, 18.42, 6.74 },  { 0.89, 1.31, 0.85 },
    { 5.67, 4.10, 15.67 },   { 0.99, 0.87, 1.08 }, { 3.66, 3.80, 3.13 },   { 0.93, 0.97, 0.69 },
};
// Yule-Nielsen n and each ink's tone value increase at 50 %, fitted to the 1617 patches measured
// for that printing condition: 2.4 ΔE*ab on average, 5.8 at most.
const double YuleNielsen = 1.5;
const double ToneIncrease[4] = { 0.08, 0.06, 0.045, 0.045 };

// Neugebauer: the area each overprint covers (Demichel), its reflectance mixed on the
// Yule-Nielsen scale; XYZ relative to the paper, which becomes the white of the connection
// space.
void inkXyz(const double ink[4], double xyz[3])
{
    static const auto scaled = [] {
        std::array<std::array<double, 3>, 16> values;
        for (int p = 0; p < 16; ++p) {
            for (int c = 0; c < 3; ++c)
                values[p][c] = std::pow(Primaries[p][c], 1 / YuleNielsen);
        }
        return values;
    }();
    double cover[4];
    for (int i = 0; i < 4; ++i)
        cover[i] = ink[i] + ToneIncrease[i] * 4 * ink[i] * (1 - ink[i]);
    double mixed[3] = { 0, 0, 0 };
    for (int p = 0; p < 16; ++p) {
        double weight = 1;
        for (int i = 0; i < 4; ++i)
            weight *= (p >> (3 - i)) & 1 ? cover[i] : 1 - cover[i];
        for (int c = 0; c < 3; ++c)
            mixed[c] += weight * scaled[p][c];
    }
    const cmsCIEXYZ *white = cmsD50_XYZ();
    const double whites[3] = { white->X, white->Y, white->Z };
    for (int c = 0; c < 3; ++c)
        xyz[c] = std::pow(mixed[c], YuleNielsen) / Primaries[0][c] * whites[c];
}

// The darkest ink, all four solid, becomes the black of the connection space (black point
// compensation, done here since Little CMS cannot find the black of a profile that only reads
// ink): black text and dark pictures are as deep on screen as they look on paper.
cmsInt32Number sampleInk(const cmsUInt16Number in[], cmsUInt16Number out[], void *)
{
    static const std::array<double, 3> black = [] {
        const double solid[4] = { 1, 1, 1, 1 };
        std::array<double, 3> xyz;
        inkXyz(solid, xyz.data());
        return xyz;
    }();
    const double ink[4] = { in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0 };
    double xyz[3];
    inkXyz(ink, xyz);
    const cmsCIEXYZ *white = cmsD50_XYZ();
    const double whites[3] = { white->X, white->Y, white->Z };
    for (int c = 0; c < 3; ++c)
        xyz[c] = qMax(0.0, (xyz[c] - black[c]) / (whites[c] - black[c]) * whites[c]);
    const cmsCIEXYZ compensated { xyz[0], xyz[1], xyz[2] };
    cmsCIELab lab;
    cmsXYZ2Lab(white, &lab, &compensated);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

cmsHPROFILE makeDefaultCmykProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (!profile)
        return nullptr;
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine points a side: the model is smooth, and Little CMS samples its own finer table
    // for 8-bit pixels from this one.
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    const bool built = lut && table && cmsStageSampleCLut16bit(table, sampleInk, nullptr, 0)
        && cmsPipelineInsertStage(lut, cmsAT_END, table);
    if (!built && table)
        cmsStageFree(table);
    if (!built || !cmsWriteTag(profile, cmsSigAToB0Tag, lut)) {
        if (lut)
            cmsPipelineFree(lut);
        cmsCloseProfile(profile);
        return nullptr;
    }
    cmsPipelineFree(lut);
    return profile;
}

// QRgb in memory: B G R A on little-endian machines.
const cmsUInt32Number Rgb32Type = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;
const cmsUInt32Number Intent = INTENT_RELATIVE_COLORIMETRIC;
// Black as deep as the screen's for the darkest ink, as viewers of print show it.
const cmsUInt32Number Flags = cmsFLAGS_BLACKPOINTCOMPENSATION;

// The default profile and sRGB, made once.
struct DefaultProfiles
{
    cmsHPROFILE cmyk = makeDefaultCmykProfile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ~DefaultProfiles()
    {
        if (cmyk)
            cmsCloseProfile(cmyk);
        if (srgb)
            cmsCloseProfile(srgb);
    }
};

// A transform from the default profile, made on first use (one for pixels takes some 40 ms) and
// shared by every thread: without the one-pixel cache, a transform holds no state while it runs.
// Its black point is in the profile already.
class DefaultTransform
{
public:
    DefaultTransform(cmsUInt32Number inputType, cmsUInt32Number outputType)
    {
        static const DefaultProfiles profiles;
        if (profiles.cmyk && profiles.srgb)
            m_transform = cmsCreateTransform(profiles.cmyk, inputType, profiles.srgb, outputType,
                                             Intent, cmsFLAGS_NOCACHE);
    }
    ~DefaultTransform()
    {
        if (m_transform)
            cmsDeleteTransform(m_transform);
    }
    cmsHTRANSFORM get() const { return m_transform; }

private:
    Q_DISABLE_COPY(DefaultTransform)
    cmsHTRANSFORM m_transform = nullptr;
};

cmsHTRANSFORM defaultPixelTransform()
{
    static const DefaultTransform transform(TYPE_CMYK_8, Rgb32Type);
    return transform.get();
}

cmsHTRANSFORM defaultColourTransform()
{
    static const DefaultTransform transform(TYPE_CMYK_DBL, TYPE_RGB_DBL);
    return transform.get();
}

// A transform from the profile icc, whose colour space must be space, to sRGB; null when
// Little CMS cannot make one.
cmsHTRANSFORM transformFrom(const QByteArray &icc, cmsColorSpaceSignature space,
                            cmsUInt32Number inputType, cmsUInt32Number outputType,
                            cmsUInt32Number flags = 0)
{
    if (icc.isEmpty())
        return nullptr;
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    if (!source)
        return nullptr;
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(source) == space) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb) {
            transform
                = cmsCreateTransform(source, inputType, srgb, outputType, Intent, Flags | flags);
            cmsCloseProfile(srgb);
        }
    }
    cmsCloseProfile(source);
    return transform;
}

void makeOpaque(QRgb *pixels, int count)
{
    for (int i = 0; i < count; ++i)
        pixels[i] |= 0xff000000u;
}

} // namespace

QColor cmykColor(qreal c, qreal m, qreal y, qreal k)
{
    const cmsHTRANSFORM transform = defaultColourTransform();
    if (!transform)
        return QColor::fromCmykF(c, m, y, k).toRgb();
    const double ink[4] = { qBound<qreal>(0, c, 1) * 100, qBound<qreal>(0, m, 1) * 100,
                            qBound<qreal>(0, y, 1) * 100, qBound<qreal>(0, k, 1) * 100 };
    double rgb[3];
    cmsDoTransform(transform, ink, rgb, 1);
    return QColor::fromRgbF(qBound(0.0, rgb[0], 1.0), qBound(0.0, rgb[1], 1.0),
                            qBound(0.0, rgb[2], 1.0));
}

CmykConverter::CmykConverter(const QByteArray &icc, bool inverted)
{
    m_transform
        = transformFrom(icc, cmsSigCmykData, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, Rgb32Type);
    m_owned = m_transform != nullptr;
    if (!m_transform) {
        // One default transform serves both: inverted ink is turned round here.
        m_transform = defaultPixelTransform();
        m_invert = inverted;
    }
}

CmykConverter::~CmykConverter()
{
    if (m_owned)
        cmsDeleteTransform(m_transform);
}

void CmykConverter::convertRow(const uchar *cmyk, QRgb *out, int width)
{
    if (!m_transform) {
        for (int x = 0; x < width; ++x, cmyk += 4) {
            const int flip = m_invert ? 255 : 0;
            out[x]
                = QColor::fromCmyk(cmyk[0] ^ flip, cmyk[1] ^ flip, cmyk[2] ^ flip, cmyk[3] ^ flip)
                      .rgb();
        }
        return;
    }
    // Flat areas are common (stamps, graphics, scanned paper): each run of equal pixels is
    // converted once.
    m_runs.resize(width + 1);
    m_inks.resize(width);
    m_colours.resize(width);
    int runs = 0;
    quint32 previous = 0;
    for (int x = 0; x < width; ++x) {
        quint32 ink;
        std::memcpy(&ink, cmyk + 4 * x, 4);
        if (x == 0 || ink != previous) {
            m_runs[runs] = x;
            m_inks[runs] = m_invert ? ~ink : ink;
            ++runs;
            previous = ink;
        }
    }
    m_runs[runs] = width;
    cmsDoTransform(m_transform, m_inks.constData(), m_colours.data(), cmsUInt32Number(runs));
    for (int r = 0; r < runs; ++r) {
        const QRgb colour = m_colours[r] | 0xff000000u;
        for (int x = m_runs[r]; x < m_runs[r + 1]; ++x)
            out[x] = colour;
    }
}

QImage toSrgb(const QImage &image, const QByteArray &icc)
{
    if (icc.isEmpty() || image.isNull())
        return image;
    // Most tagged pictures are sRGB already; Qt reads the common profiles itself.
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    if (space.isValid() && space == QColorSpace(QColorSpace::SRgb))
        return image;

    const bool indexed = image.format() == QImage::Format_Indexed8
        || image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    if (indexed || image.format() == QImage::Format_Grayscale8) {
        // A grey picture under a grey profile; a palette under either is converted by its
        // colour table, so bilevel pictures stay bilevel.
        cmsHTRANSFORM gray = transformFrom(icc, cmsSigGrayData, TYPE_GRAY_8, Rgb32Type);
        cmsHTRANSFORM rgb = gray
            ? nullptr
            : transformFrom(icc, cmsSigRgbData, Rgb32Type, Rgb32Type, cmsFLAGS_COPY_ALPHA);
        if (!gray && !rgb)
            return image;
        QImage out;
        if (indexed) {
            QVector<QRgb> table = image.colorTable();
            QVector<QRgb> converted(table.size());
            for (int i = 0; i < table.size(); ++i) {
                if (gray) {
                    const uchar level = uchar(qGray(table[i]));
                    cmsDoTransform(gray, &level, &converted[i], 1);
                    converted[i] = (converted[i] & 0xffffffu) | (table[i] & 0xff000000u);
                } else {
                    cmsDoTransform(rgb, &table[i], &converted[i], 1);
                }
            }
            out = image;
            out.setColorTable(converted);
        } else if (gray) {
            out = QImage(image.size(), QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
                cmsDoTransform(gray, image.constScanLine(y), line, cmsUInt32Number(image.width()));
                makeOpaque(line, image.width());
            }
        } else {
            out = image; // grey pixels under an RGB profile: taken as they are
        }
        if (gray)
            cmsDeleteTransform(gray);
        if (rgb)
            cmsDeleteTransform(rgb);
        if (!out.isNull())
            out.setColorSpace(QColorSpace(QColorSpace::SRgb));
        return out.isNull() ? image : out;
    }

    cmsHTRANSFORM transform
        = transformFrom(icc, cmsSigRgbData, Rgb32Type, Rgb32Type, cmsFLAGS_COPY_ALPHA);
    if (!transform)
        return image;
    // Colours are converted unpremultiplied; opaque pictures stay without alpha.
    QImage out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                               : QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        cmsDoTransform(transform, line, line, cmsUInt32Number(out.width()));
    }
    cmsDeleteTransform(transform);
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return out;
}

} // namespace Ofd
