/*
 * Computes new rectangles for layout and selection-like spans from plain coordinates, without
 * changing its arguments.
 */
#include "model/graphics/RectFunctions.h"

#include <algorithm>
#include <cmath>

namespace lk {

QRectF RectWithMinimumWidthInRect(const QRectF &a, const QRectF &b, double minimumWidth)
{
    return {b.x(), a.y(), std::max(b.width(), minimumWidth), a.height()};
}

QRectF UnionOfRects(QPointF p, QPointF q)
{
    // The added 1 counts the far square itself: (2, 5) and (4, 5) give x 2, y 5, width 3, height
    // 1.
    return {std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::abs(p.x() - q.x()) + 1,
            std::abs(p.y() - q.y()) + 1};
}

QRectF RectCenteredOnRect(const QRectF &a, const QRectF &b)
{
    const double x = (b.x() + 0.5 * b.width()) - (a.x() + 0.5 * a.width()) + a.x();
    const double y = (b.y() + 0.5 * b.height()) - (a.y() + 0.5 * a.height()) + a.y();
    return {x, y, a.width(), a.height()};
}

} // namespace lk
