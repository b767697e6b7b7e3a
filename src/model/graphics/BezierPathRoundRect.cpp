#include "model/graphics/BezierPathRoundRect.h"

#include <algorithm>

namespace lk::BezierPathRoundRect {

namespace {

// Control-point distance, as a fraction of the radius, for a cubic curve
// that follows a quarter circle.
constexpr double kQuarterCircle = 0.5522847498307936;

QPointF towards(QPointF from, QPointF to, double distance)
{
    const QPointF d = to - from;
    const double length = std::max(std::abs(d.x()), std::abs(d.y())); // edges are axis-aligned
    if (length == 0)
        return from;
    return from + d * (distance / length);
}

// From the current point along the edge towards `corner`, round the corner
// with `radius`, ending on the edge towards `next`.
void roundCorner(QPainterPath &path, QPointF corner, QPointF next, double radius)
{
    const QPointF start = towards(corner, path.currentPosition(), radius);
    const QPointF end = towards(corner, next, radius);
    path.lineTo(start);
    if (radius <= 0)
        return;
    path.cubicTo(start + (corner - start) * kQuarterCircle, end + (corner - end) * kQuarterCircle, end);
}

// The rounded outline: starting at the middle of one horizontal edge, the
// corners in turn (x, y+h), (x, y), (x+w, y), (x+w, y+h). The shape is the
// same whichever way y runs.
void appendOutline(QPainterPath &path, const QRectF &rect, double leftRadius, double rightRadius)
{
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    path.moveTo(x + w / 2, y + h);
    roundCorner(path, {x, y + h}, {x, y}, leftRadius);
    roundCorner(path, {x, y}, {x + w, y}, leftRadius);
    roundCorner(path, {x + w, y}, {x + w, y + h}, rightRadius);
    roundCorner(path, {x + w, y + h}, {x, y + h}, rightRadius);
    path.closeSubpath();
}

double clampedRadius(const QRectF &rect, float cornerRadius)
{
    return static_cast<float>(std::min<double>(cornerRadius, std::min(rect.width(), rect.height()) / 2));
}

bool isEmpty(const QRectF &rect)
{
    return !(rect.width() > 0) || !(rect.height() > 0);
}

} // namespace

void appendBezierPathWithRoundedRect(QPainterPath &path, const QRectF &rect, float cornerRadius)
{
    if (isEmpty(rect))
        return;
    if (!(cornerRadius > 0)) {
        path.addRect(rect);
        return;
    }
    const double r = clampedRadius(rect, cornerRadius);
    appendOutline(path, rect, r, r);
}

QPainterPath bezierPathWithRoundedRect(const QRectF &rect, float cornerRadius)
{
    QPainterPath path;
    appendBezierPathWithRoundedRect(path, rect, cornerRadius);
    return path;
}

QPainterPath bezierPathWithTruncatedRoundedRect(const QRectF &rect, float cornerRadius, bool truncationLeft)
{
    QPainterPath path;
    if (isEmpty(rect))
        return path;
    // A negative radius would turn the corners inside out; treat it as square.
    const double r = std::max(0.0, clampedRadius(rect, cornerRadius));
    appendOutline(path, rect, truncationLeft ? 0 : r, truncationLeft ? r : 0);
    return path;
}

} // namespace lk::BezierPathRoundRect
