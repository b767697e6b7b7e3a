#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QScreen;

namespace lk {

// Picture handling shared by the whole program, on QImage. An image's size is
// its device-independent size (pixels divided by the device pixel ratio),
// the equivalent of a size in points.
namespace ImageAdditions {

// The image's size in device-independent pixels; (0, 0) for a null image.
QSizeF imageSize(const QImage &image);

// `size` scaled down to fit `maximumSize`, keeping its aspect ratio; never
// enlarged. A size with a zero side is returned unchanged.
QSizeF sizeToFitMaximumSizeConstraint(QSizeF size, QSizeF maximumSize);
QSizeF sizeToFitMaximumSizeConstraint(const QImage &image, QSizeF maximumSize);

// A new image of the fitted size with `image` drawn into it at `alpha`
// opacity; `image` itself when the fitted size is 0 x 0.
QImage scaledImageForMaximumSize(const QImage &image, QSizeF maximumSize, float alpha);

// Draws `image` fitted and centred in `rect` on a frame filled with
// `borderColor` (at least `borderThickness` wide on every side) and outlined
// in grey with the painter's current pen width.
void drawBorderedImage(QPainter &painter, const QImage &image, const QRectF &rect, const QColor &borderColor,
                       double borderThickness);

// Makes the image's size equal its pixel size (one device-independent pixel
// per pixel). Nothing for a null image.
void adaptToScreenResolution(QImage &image);

// A copy fitted into 256 x 256 (never enlarged), passed through PNG.
QImage thumbnail(const QImage &image);

// PNG / JPEG (default quality) encodings; empty for a null image.
QByteArray pngData(const QImage &image);
QByteArray jpegData(const QImage &image);

// A new image of `image`'s size decoded from its PNG data.
QImage pngImage(const QImage &image);

// `pixels` as an image whose size is its pixel size divided by `scale`.
QImage imageWithPixels(const QImage &pixels, double scale = 1.0);

// A capture of the part of the screen at `rect` (Qt global coordinates,
// y downwards): the first screen whose geometry holds the rectangle's
// top-left point is captured. Null when no screen holds it or the platform
// cannot capture (offscreen and minimal platforms, Wayland). GUI thread only.
QImage imageOfScreenRect(const QRectF &rect);

// A capture of `rect` (global coordinates) of `screen`, one pixel per
// device-independent pixel; null when the platform refuses. GUI thread only.
QImage imageOfRectOnScreen(const QRectF &rect, QScreen *screen);

} // namespace ImageAdditions
} // namespace lk
