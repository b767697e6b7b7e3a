/*
 * Measures, fits, redraws, encodes and captures QImages through free functions that keep no state
 * between calls. Sizes come from imageSize, and the fitting arithmetic sits in one
 * sizeToFitMaximumSizeConstraint overload that both scaling and bordered drawing go through. A
 * thumbnail takes the longest path: its scale is worked out, the picture is redrawn at that size,
 * then encoded to PNG and decoded again. Screen capture picks a screen by the rectangle's top-left
 * point, then grabs in that screen's own coordinates.
 */
#include "model/graphics/ImageAdditions.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

namespace lk::ImageAdditions {

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A failed write may leave some bytes in `data`, so an empty array is returned instead;
    // pngImage takes empty to mean failure.
    if (!writer.write(image))
        return {};
    return data;
}

// Platforms without a real screen (offscreen, minimal) answer a grab of the
// desktop with a pixmap of uninitialised pixels instead of refusing: a
// capture there is refused here.
bool platformCanCaptureScreens()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

QSizeF imageSize(const QImage &image)
{
    if (image.isNull())
        return {0, 0};
    return image.deviceIndependentSize();
}

QSizeF sizeToFitMaximumSizeConstraint(QSizeF size, QSizeF maximumSize)
{
    const double w = size.width();
    const double h = size.height();
    float scale = 1.0f;
    if (w != 0 && h != 0) {
        // Each quotient is taken in single precision before the minimum, so
        // that results agree with sizes stored as floats elsewhere.
        const float sx = static_cast<float>(maximumSize.width() / w);
        const float sy = static_cast<float>(maximumSize.height() / h);
        // The smaller quotient wins so that both sides fit: 400 x 200 into 100 x 100 gives 0.25
        // and 0.5, hence 100 x 50.
        scale = std::min({1.0f, sx, sy});
    }
    return {static_cast<float>(w * scale), static_cast<float>(h * scale)};
}

QSizeF sizeToFitMaximumSizeConstraint(const QImage &image, QSizeF maximumSize)
{
    return sizeToFitMaximumSizeConstraint(imageSize(image), maximumSize);
}

QImage scaledImageForMaximumSize(const QImage &image, QSizeF maximumSize, float alpha)
{
    const QSizeF fitted = sizeToFitMaximumSizeConstraint(image, maximumSize);
    if (fitted.width() == 0 && fitted.height() == 0)
        return image;
    // A fractional side still needs one pixel to draw into.
    const QSize pixels(std::max(1, qRound(fitted.width())), std::max(1, qRound(fitted.height())));
    // The new image has a pixel ratio of 1, so the fitted size becomes the pixel count: 200 pixels
    // at ratio 2 measure 100 and come out as at most 100 pixels.
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(alpha);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
    return result;
}

void drawBorderedImage(QPainter &painter, const QImage &image, const QRectF &rect, const QColor &borderColor,
                       double borderThickness)
{
    const double t = borderThickness;
    const QRectF inner = rect.adjusted(t, t, -t, -t);
    // With t = 2, a 200 x 100 image in a 100 x 100 rect is fitted into 96 x 96 as 96 x 48, which
    // makes the frame 100 x 52.
    const QSizeF fitted = sizeToFitMaximumSizeConstraint(image, inner.size());
    QRectF frame(QPointF(0, 0), QSizeF(fitted.width() + 2 * t, fitted.height() + 2 * t));
    frame.moveCenter(rect.center());
    // Whole pixels, growing outwards, so the border is never thinner than t.
    frame = QRectF(frame.toAlignedRect());

    painter.save();
    painter.fillRect(frame, borderColor.toRgb());
    QPen pen = painter.pen();
    pen.setColor(QColor(Qt::gray).toRgb());
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    // Offset by exactly t from the top left, so any growth from rounding the frame shows at the
    // right and bottom.
    painter.drawImage(QRectF(frame.x() + t, frame.y() + t, fitted.width(), fitted.height()), image);
    painter.restore();
}

void adaptToScreenResolution(QImage &image)
{
    if (!image.isNull())
        image.setDevicePixelRatio(1.0);
}

QImage thumbnail(const QImage &image)
{
    const QSizeF size = imageSize(image);
    const double w = size.width();
    const double h = size.height();
    // 1024 x 512 gives min(0.5, 0.25) = 0.25, so 256 x 128. For a null image the divisions give
    // infinity, the cap below makes that 1, and the result is null.
    float scale = std::min(static_cast<float>(256 / h), static_cast<float>(256 / w));
    if (scale > 1.0f)
        scale = 1.0f;
    return pngImage(scaledImageForMaximumSize(image, QSizeF(w * scale, h * scale), 1.0f));
}

QByteArray pngData(const QImage &image)
{
    return encoded(image, "png");
}

QByteArray jpegData(const QImage &image)
{
    return encoded(image, "jpeg");
}

QImage pngImage(const QImage &image)
{
    QByteArray data = pngData(image);
    if (data.isEmpty())
        return {};
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage decoded = reader.read();
    if (decoded.isNull())
        return decoded;
    // Without this the decoded image would measure its full pixel count instead of the size of
    // `image`.
    decoded.setDevicePixelRatio(image.devicePixelRatio());
    return decoded;
}

QImage imageWithPixels(const QImage &pixels, double scale)
{
    QImage image = pixels;
    // A scale of 0 or less leaves the ratio that `pixels` already had.
    if (!image.isNull() && scale > 0)
        image.setDevicePixelRatio(scale);
    return image;
}

QImage imageOfScreenRect(const QRectF &rect)
{
    const QPointF topLeft = rect.topLeft();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // Half-open: a point on the right or bottom edge belongs to the
        // neighbouring screen.
        if (topLeft.x() >= g.x() && topLeft.x() < g.x() + g.width() && topLeft.y() >= g.y()
            && topLeft.y() < g.y() + g.height())
            return imageOfRectOnScreen(rect, screen);
    }
    return {};
}

QImage imageOfRectOnScreen(const QRectF &rect, QScreen *screen)
{
    if (screen == nullptr || !platformCanCaptureScreens())
        return {};
    const QRect g = screen->geometry();
    // From global to screen coordinates: x = 2000 on a screen starting at 1920 becomes 80.
    // Fractional edges round outwards.
    const QRect area = QRectF(rect.translated(-g.topLeft())).toAlignedRect();
    // grabWindow reads a negative width or height as everything up to the edge, so such areas must
    // stop here.
    if (area.isEmpty())
        return {};
    const QPixmap grab = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (grab.isNull())
        return {};
    // One device-independent pixel per captured pixel: a capture on a
    // high-resolution screen is larger than the rectangle asked for.
    return imageWithPixels(grab.toImage(), 1.0);
}

} // namespace lk::ImageAdditions
