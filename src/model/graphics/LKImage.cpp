/*
 * Cuts an image into a three by three grid and draws the pieces so that the corners keep their
 * size while the middle row and column stretch. The first call to imageSlices computes the nine
 * rectangles, copies each part into its own image and caches the list; later draws only read it.
 * Because the cache is filled once, the image and caps must stay as the constructor set them.
 */
#include "model/graphics/LKImage.h"

#include "model/graphics/ImageAdditions.h"

#include <QPainter>

#include <algorithm>

namespace lk {

LKImage::LKImage(const QImage &image, double leftCapWidth, double topCapHeight)
    : m_image(image), m_leftCapWidth(leftCapWidth), m_topCapHeight(topCapHeight)
{
}

QImage LKImage::sliceFromRect(const QRectF &rect) const
{
    const QSize pixels = (rect.size() * m_image.devicePixelRatio()).toSize();
    if (rect.width() <= 0 || rect.height() <= 0 || pixels.isEmpty())
        return {};
    QImage slice(pixels, QImage::Format_ARGB32_Premultiplied);
    if (slice.isNull())
        return slice;
    slice.setDevicePixelRatio(m_image.devicePixelRatio());
    slice.fill(Qt::transparent);
    QPainter painter(&slice);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const double dpr = m_image.devicePixelRatio();
    // The target is in device-independent units but the source rectangle is in pixels: at ratio 2,
    // a rect at (3, 4) reads from (6, 8).
    painter.drawImage(QRectF(QPointF(0, 0), rect.size()), m_image, QRectF(rect.topLeft() * dpr, rect.size() * dpr));
    return slice;
}

QList<QRectF> LKImage::sliceRects() const
{
    const QSizeF size = ImageAdditions::imageSize(m_image);
    const double W = size.width();
    const double H = size.height();
    const double L = m_leftCapWidth;
    const double T = m_topCapHeight;
    // The right part and the bottom part are never narrower than one point.
    const double R = std::max(W - L - 1, 1.0);
    const double B = std::max(H - T - 1, 1.0);
    // The layout is defined with y upwards from the bottom edge; flip each
    // rectangle into image coordinates.
    const auto flipped = [H](double x, double y, double w, double h) { return QRectF(x, H - y - h, w, h); };
    // A 21 x 21 image with caps of 10 gives R = B = 10; the centre's y of 10 flips to 21 - 10 - 1
    // = 10, and the top row's 11 to 0.
    return {
        flipped(0, B + 1, L, T), flipped(L, B + 1, 1, T), flipped(L + 1, B + 1, R, T),
        flipped(0, B, L, 1),     flipped(L, B, 1, 1),     flipped(L + 1, B, R, 1),
        flipped(0, 0, L, B),     flipped(L, 0, 1, B),     flipped(L + 1, 0, R, B),
    };
}

void LKImage::createImageSlices() const
{
    QList<QImage> slices;
    // Null slices are appended too, so the list has nine entries and drawInRect can index 0 and 8.
    for (const QRectF &rect : sliceRects())
        slices.append(sliceFromRect(rect));
    m_cachedSliceImages = slices;
}

const QList<QImage> &LKImage::imageSlices() const
{
    std::call_once(m_slicesOnce, [this] { createImageSlices(); });
    return m_cachedSliceImages;
}

void LKImage::drawInRect(QPainter &painter, const QRectF &rect) const
{
    const QList<QImage> &slices = imageSlices();
    const QSizeF topLeft = ImageAdditions::imageSize(slices[0]);
    const QSizeF bottomRight = ImageAdditions::imageSize(slices[8]);
    const double x0 = rect.left();
    const double x1 = rect.left() + topLeft.width();
    const double x2 = rect.right() - bottomRight.width();
    const double x3 = rect.right();
    const double y0 = rect.top();
    const double y1 = rect.top() + topLeft.height();
    const double y2 = rect.bottom() - bottomRight.height();
    const double y3 = rect.bottom();
    const double xs[] = {x0, x1, x2, x3};
    const double ys[] = {y0, y1, y2, y3};

    painter.save();
    // Source replaces what lies beneath, transparent pixels included, instead of blending with it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QImage &slice = slices[row * 3 + column];
            const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
            // With corners 10 wide, a rect 100 wide leaves a middle of 80; at 15 wide the middle
            // runs from 10 back to 5 and is skipped.
            if (slice.isNull() || target.width() <= 0 || target.height() <= 0)
                continue;
            painter.drawImage(target, slice);
        }
    }
    painter.restore();
}

} // namespace lk
