/*
 * Creates stretchable images and offers one drawInRect call for both plain and stretchable ones,
 * the latter handed on to LKImage.
 */
#include "model/graphics/StretchableImageExtensions.h"

#include "model/graphics/LKImage.h"

#include <QPainter>

namespace lk::StretchableImageExtensions {

std::shared_ptr<LKImage> stretchableImageWithLeftCapWidth(const QImage &image, double leftCapWidth,
                                                          double topCapHeight)
{
    // LKImage cannot be copied, so holders share one object and with it the slices cut on first
    // use.
    return std::make_shared<LKImage>(image, leftCapWidth, topCapHeight);
}

void drawInRect(QPainter &painter, const QImage &image, const QRectF &rect)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(rect, image);
    painter.restore();
}

void drawInRect(QPainter &painter, const LKImage &image, const QRectF &rect)
{
    image.drawInRect(painter, rect);
}

} // namespace lk::StretchableImageExtensions
