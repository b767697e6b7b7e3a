#pragma once

#include <QPainterPath>
#include <QRectF>

namespace lk::BezierPathRoundRect {

// Appends `rect` with its corners rounded by `cornerRadius` (at most half the
// shorter side) to `path`. Nothing for an empty rectangle; a plain rectangle
// for a radius not greater than 0.
void appendBezierPathWithRoundedRect(QPainterPath &path, const QRectF &rect, float cornerRadius);

// A new path holding the rounded rectangle.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, float cornerRadius);

// `rect` rounded on one side only: with truncationLeft the left corners are
// square and the right ones rounded, otherwise the other way round. Empty for
// an empty rectangle.
QPainterPath bezierPathWithTruncatedRoundedRect(const QRectF &rect, float cornerRadius, bool truncationLeft);

} // namespace lk::BezierPathRoundRect
