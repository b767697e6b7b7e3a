#pragma once

// Whole-pixel rectangles: the smallest rectangle with whole-number edges that
// holds a given one (origin floored, far edges ceiled). Callers decide what
// an empty rectangle becomes; these round whatever they are given.

#include <QRect>
#include <QRectF>

#include <cmath>

namespace lk {

inline QRectF integralRectF(const QRectF &rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

inline QRect integralRect(const QRectF &rect)
{
    return integralRectF(rect).toRect();
}

} // namespace lk
