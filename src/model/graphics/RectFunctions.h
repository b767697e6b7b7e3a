#pragma once

#include <QPointF>
#include <QRectF>

namespace lk {

// `b`'s x, `a`'s y, width max(b's width, minimumWidth) and `a`'s height: a
// view spanning its container but never narrower than minimumWidth.
QRectF RectWithMinimumWidthInRect(const QRectF &a, const QRectF &b, double minimumWidth);

// The union of the two 1 x 1 squares at `p` and `q`; the order does not
// matter.
QRectF UnionOfRects(QPointF p, QPointF q);

// `a` moved so that its centre lies on `b`'s centre, size unchanged.
QRectF RectCenteredOnRect(const QRectF &a, const QRectF &b);

} // namespace lk
