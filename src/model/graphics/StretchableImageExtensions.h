#pragma once

#include <QImage>
#include <QRectF>

#include <memory>

class QPainter;

namespace lk {

class LKImage;

namespace StretchableImageExtensions {

// A new stretchable image of `image` with the given cap sizes
// (device-independent pixels).
std::shared_ptr<LKImage> stretchableImageWithLeftCapWidth(const QImage &image, double leftCapWidth,
                                                          double topCapHeight);

// Draws the whole of `image` into `rect`, source-over at full opacity.
void drawInRect(QPainter &painter, const QImage &image, const QRectF &rect);

// Draws `image` stretched: nine-slice for a stretchable image.
void drawInRect(QPainter &painter, const LKImage &image, const QRectF &rect);

} // namespace StretchableImageExtensions
} // namespace lk
