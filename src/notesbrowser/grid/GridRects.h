#pragma once

// Rectangle rules shared by the card and the grid geometry.

#include "ui/kit/IntegralRect.h"

#include <QPointF>
#include <QRectF>

#include <cmath>

namespace lk::gridrects {

// The smallest rectangle with whole-number edges that holds rect; the null
// rectangle stays null.
inline QRectF integral(const QRectF &rect)
{
    if (rect.isNull())
        return rect;
    return integralRectF(rect.normalized());
}

// Containment with the minimum edges in and the maximum edges out, so that
// a point on the line between two rows or boxes belongs to exactly one.
inline bool containsPoint(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

} // namespace lk::gridrects
