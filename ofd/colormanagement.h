#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QVector>

namespace Ofd {

// Colours of print to the screen's sRGB through Little CMS, relative colorimetric with black
// point compensation, as viewers of print documents show them: paper white is white.
//
// CMYK without a profile of its own goes through one default profile, built in code: coated
// offset ink on coated paper, modelled from its sixteen solids and overprints. Page colours and
// images share it, so a fill and a picture of the same ink match.

// The sRGB colour of CMYK ink, each component from 0 (none) to 1 (solid).
QColor cmykColor(qreal c, qreal m, qreal y, qreal k);

// Rows of CMYK pixels (4 bytes each; 0 no ink, or 255 no ink when inverted, as Adobe writes
// them) converted into an RGB32 image of the same size, through icc when it is a CMYK profile
// Little CMS reads, else through the default profile.
class CmykConverter
{
public:
    CmykConverter(const QByteArray &icc, bool inverted);
    ~CmykConverter();
    void convertRow(const uchar *cmyk, QRgb *out, int width);

private:
    Q_DISABLE_COPY(CmykConverter)
    void *m_transform = nullptr;
    bool m_owned = false;
    bool m_invert = false;
    QVector<int> m_runs; // where each run of equal pixels of a row starts
    QVector<quint32> m_inks;
    QVector<quint32> m_colours;
};

// image taken from the colours of the profile icc to sRGB. image itself when icc is empty, is
// sRGB already, cannot be read or describes other colours than the image has (a grey profile
// with a colour image, a CMYK profile with an RGB one). Alpha is kept.
QImage toSrgb(const QImage &image, const QByteArray &icc);

} // namespace Ofd
