/*
 * Turns the text of geometry attributes into Qt values. parseBox and parseCtm build on the number
 * list of parseNumbers, while parseAbbreviatedData splits its own tokens, because it must tell
 * command letters from operands, and passes arcs to arcTo. Malformed text raises no error: a list
 * ends early, a box comes back null, a matrix as identity, and a path resumes at its next command
 * letter.
 */
#include "geometry.h"

#include <QtMath>

#include <cmath>

namespace Ofd {

QVector<qreal> parseNumbers(const QString &text, int maxCount)
{
    QVector<qreal> out;
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p < end && out.size() < maxCount) {
        while (p < end && (p->isSpace() || *p == QLatin1Char(',')))
            ++p;
        const QChar *start = p;
        while (p < end && !p->isSpace() && *p != QLatin1Char(','))
            ++p;
        // Only separators were left, so there is no further number.
        if (start == p)
            break;
        bool ok = false;
        const qreal v = QStringView(start, p - start).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            break;
        out.append(v);
    }
    return out;
}

QRectF parseBox(const QString &text)
{
    const QVector<qreal> n = parseNumbers(text);
    // Numbers after the fourth are ignored.
    if (n.size() < 4 || n[2] <= 0 || n[3] <= 0)
        return QRectF();
    return QRectF(n[0], n[1], n[2], n[3]);
}

QTransform parseCtm(const QString &text)
{
    const QVector<qreal> n = parseNumbers(text);
    if (n.size() < 6)
        return QTransform();
    // In Qt's order x becomes a*x + c*y + e and y becomes b*x + d*y + f, so "1 0 0 1 10 20" moves
    // by (10, 20).
    return QTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
}

namespace {

// An elliptical arc from the current point, given by its end point as in SVG, appended as
// cubic curves.
void arcTo(QPainterPath *path, qreal rx, qreal ry, qreal angleDeg, bool large, bool sweep,
           QPointF end)
{
    const QPointF start = path->currentPosition();
    rx = qAbs(rx);
    ry = qAbs(ry);
    // No ellipse is defined here, and a zero radius would be divided by below.
    if (rx == 0 || ry == 0 || start == end) {
        path->lineTo(end);
        return;
    }
    const qreal phi = qDegreesToRadians(angleDeg);
    const qreal cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const qreal dx = (start.x() - end.x()) / 2, dy = (start.y() - end.y()) / 2;
    // Half the chord, turned into the ellipse's own axes with the chord's middle as origin: the
    // start is (x1, y1) and the end (-x1, -y1).
    const qreal x1 = cosPhi * dx + sinPhi * dy;
    const qreal y1 = -sinPhi * dx + cosPhi * dy;
    const qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too short to span the chord and grow until they just do. From (0, 0) to (100,
    // 0) with radii 25, lambda is 4 and both become 50.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const qreal num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After that growth num is about zero and rounding can make it negative, hence the floor
    // before the root.
    qreal coef = den == 0 ? 0 : std::sqrt(qMax<qreal>(0, num / den));
    // Two ellipses pass through both points; the sign picks the centre that suits the two flags.
    if (large == sweep)
        coef = -coef;
    const qreal cx1 = coef * rx * y1 / ry;
    const qreal cy1 = -coef * ry * x1 / rx;
    const qreal cx = cosPhi * cx1 - sinPhi * cy1 + (start.x() + end.x()) / 2;
    const qreal cy = sinPhi * cx1 + cosPhi * cy1 + (start.y() + end.y()) / 2;
    const auto angle = [](qreal ux, qreal uy, qreal vx, qreal vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const qreal theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    qreal delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives the turn within half a circle either way; a full turn is added or taken off to
    // match the direction, so -90 degrees with sweep becomes 270.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    // Each cubic covers at most a quarter turn, which keeps it close to the ellipse: 270 degrees
    // take 3.
    const int segments = qBound(1, int(std::ceil(qAbs(delta) / (M_PI / 2))), 8);
    const qreal step = delta / segments;
    // Length of the control handles relative to the radius, about 0.552 for a quarter turn.
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](qreal sx, qreal sy) {
        return QPointF(cx + cosPhi * sx - sinPhi * sy, cy + sinPhi * sx + cosPhi * sy);
    };
    qreal t = theta1;
    for (int i = 0; i < segments; ++i) {
        const qreal t2 = t + step;
        const qreal c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t2), s2 = std::sin(t2);
        const QPointF p1 = point(rx * (c1 - k * s1), ry * (s1 + k * c1));
        const QPointF p2 = point(rx * (c2 + k * s2), ry * (s2 - k * c2));
        // The last piece ends on the given point itself, so rounding leaves no gap before the next
        // command.
        const QPointF p3 = i == segments - 1 ? end : point(rx * c2, ry * s2);
        path->cubicTo(p1, p2, p3);
        t = t2;
    }
}

} // namespace

QPainterPath parseAbbreviatedData(const QString &data, int maxCommands, bool *truncated)
{
    QPainterPath path;
    *truncated = false;
    QVector<QStringView> tokens;
    const QStringView text(data);
    for (int p = 0; p < text.size();) {
        while (p < text.size() && (text[p].isSpace() || text[p] == QLatin1Char(',')))
            ++p;
        const int start = p;
        while (p < text.size() && !text[p].isSpace() && text[p] != QLatin1Char(','))
            ++p;
        if (p > start)
            tokens.append(text.mid(start, p - start));
    }
    int i = 0;
    int commands = 0;
    // Moves i only when all count operands are good; after a failure it still stands at the first
    // of them.
    const auto numbers = [&](int count, qreal *out) {
        if (i + count > tokens.size())
            return false;
        for (int k = 0; k < count; ++k) {
            bool ok = false;
            out[k] = tokens[i + k].toDouble(&ok);
            if (!ok || !std::isfinite(out[k]))
                return false;
        }
        i += count;
        return true;
    };
    QChar command;
    while (i < tokens.size()) {
        const QStringView token = tokens[i];
        // A letter counts as a command only as a token of its own, so "M10" is not one. Lower case
        // means the same as upper, with absolute coordinates. Without a new letter the last
        // command repeats: "L 1 1 2 2" draws two lines.
        if (token.size() == 1 && token[0].isLetter()) {
            command = token[0].toUpper();
            ++i;
        } else if (command.isNull()) {
            ++i; // a number with no command before it
            continue;
        }
        // Repeats without a letter count too, so the limit bounds the work however the path is
        // written.
        if (++commands > maxCommands) {
            *truncated = true;
            break;
        }
        qreal v[7];
        bool ok = true;
        switch (command.unicode()) {
        case 'M':
        case 'S':
            if ((ok = numbers(2, v)))
                path.moveTo(v[0], v[1]);
            break;
        case 'L':
            if ((ok = numbers(2, v)))
                path.lineTo(v[0], v[1]);
            break;
        case 'Q':
            if ((ok = numbers(4, v)))
                path.quadTo(v[0], v[1], v[2], v[3]);
            break;
        case 'B':
            if ((ok = numbers(6, v)))
                path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case 'A':
            if ((ok = numbers(7, v)))
                arcTo(&path, v[0], v[1], v[2], v[3] != 0, v[4] != 0, QPointF(v[5], v[6]));
            break;
        case 'C':
            path.closeSubpath();
            command = QChar(); // C takes no operands; numbers after it are stray
            break;
        default:
            ok = false;
            break;
        }
        // In "L 1 x L 5 5" the first line is dropped and the second still drawn.
        if (!ok) {
            // Skip to the next command letter.
            while (i < tokens.size() && !(tokens[i].size() == 1 && tokens[i][0].isLetter()))
                ++i;
            command = QChar();
        }
    }
    return path;
}

} // namespace Ofd
