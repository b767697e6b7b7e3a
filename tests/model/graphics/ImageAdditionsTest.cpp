/*
 * Checks the image helpers on small solid-colour pictures, so a size and a few sampled pixels are
 * enough to tell whether a result is right. The size rules come first: fitting into a box, then
 * the scaled copy and the thumbnail, which follow the same shrink-but-do-not-enlarge rule.
 * Encoding, pixel scale, bordered drawing and screen capture come after. The tests share the
 * filled() helper and no state, so their order does not matter. The capture tests ask
 * QGuiApplication for its screens and so need an application object to exist.
 */
#include "model/graphics/ImageAdditions.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

using namespace lk::ImageAdditions;

namespace {

QImage filled(int w, int h, QColor color = Qt::red)
{
    // A QImage made from a size has uninitialised pixels, so the fill has to come before any use.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

struct FitCase
{
    const char *name;
    QSizeF size;
    QSizeF maximum;
    QSizeF expected;
};

} // namespace

TEST(ImageAdditions, FittingScalesDownKeepingTheAspectRatioAndNeverEnlarges)
{
    // The smaller of the two ratios is applied to both sides. For 400 x 300 in 200 x 100 the
    // ratios are 1/2 and 1/3, so the result is 133.33 x 100. A size with a zero side comes back as
    // it is, even where the other side exceeds the box: 0 x 50 stays 50 high in a box of 10.
    const FitCase cases[] = {
        {"smaller than the box is not enlarged", {100, 50}, {400, 400}, {100, 50}},
        {"wide into a square", {100, 50}, {50, 50}, {50, 25}},
        {"tall into a square", {50, 200}, {100, 100}, {25, 100}},
        {"the narrower constraint wins", {400, 300}, {200, 100}, {400 * (1.0f / 3), 100}},
        {"exactly the box", {64, 32}, {64, 32}, {64, 32}},
        {"zero width keeps its size", {0, 50}, {10, 10}, {0, 50}},
        {"zero height keeps its size", {80, 0}, {10, 10}, {80, 0}},
        {"a zero box shrinks to nothing", {100, 50}, {0, 0}, {0, 0}},
    };
    for (const FitCase &c : cases) {
        const QSizeF fitted = sizeToFitMaximumSizeConstraint(c.size, c.maximum);
        // QSizeF holds doubles while the expected third is worked out in float, so the comparison
        // is made with float tolerance.
        EXPECT_FLOAT_EQ(fitted.width(), c.expected.width()) << c.name;
        EXPECT_FLOAT_EQ(fitted.height(), c.expected.height()) << c.name;
    }
}

TEST(ImageAdditions, FittingUsesTheImagesDeviceIndependentSize)
{
    QImage image = filled(200, 100);
    // At a ratio of 2 the 200 x 100 pixels count as 100 x 50, which already fits; measuring in
    // pixels would give 200 x 100 instead.
    image.setDevicePixelRatio(2.0);
    EXPECT_EQ(sizeToFitMaximumSizeConstraint(image, {400, 400}), QSizeF(100, 50));
}

TEST(ImageAdditions, ScaledCopyHasTheFittedSizeAndTheGivenOpacity)
{
    const QImage scaled = scaledImageForMaximumSize(filled(100, 50), {50, 50}, 0.5f);
    // Stops here on a wrong size, because the pixel read next must lie inside the image.
    ASSERT_EQ(scaled.size(), QSize(50, 25));
    const QColor centre = scaled.pixelColor(25, 12);
    // Half opacity has no exact 8-bit value: 127/255 is 0.498 and 128/255 is 0.502, hence the
    // tolerance.
    EXPECT_NEAR(centre.alphaF(), 0.5, 0.01);
    // QColor is not premultiplied, so half-transparent red still reports full red.
    EXPECT_EQ(centre.red(), 255);
}

TEST(ImageAdditions, ScaledCopyOfNothingIsTheImageItself)
{
    const QImage image = filled(100, 50);
    // Equal cache keys mean that the same pixel data came back, not merely an equal-looking copy.
    EXPECT_EQ(scaledImageForMaximumSize(image, {0, 0}, 1.0f).cacheKey(), image.cacheKey());
    EXPECT_TRUE(scaledImageForMaximumSize(QImage(), {10, 10}, 1.0f).isNull());
}

TEST(ImageAdditions, ThumbnailFitsInto256WithoutEnlarging)
{
    struct Case
    {
        QSize size;
        QSize expected;
    };
    // The longer side decides the factor: 1000 x 500 is scaled by 256/1000, giving 256 x 128.
    const Case cases[] = {
        {{1000, 500}, {256, 128}},
        {{500, 1000}, {128, 256}},
        {{256, 256}, {256, 256}},
        {{100, 50}, {100, 50}},
        {{300, 1000}, {77, 256}}, // 76.8 wide: whole pixels
    };
    for (const Case &c : cases) {
        const QImage thumb = thumbnail(filled(c.size.width(), c.size.height(), Qt::blue));
        EXPECT_EQ(thumb.size(), c.expected) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), QColor(Qt::blue));
    }
    EXPECT_TRUE(thumbnail(QImage()).isNull());
}

TEST(ImageAdditions, PngAndJpegDataDecodeBackToTheImage)
{
    const QImage image = filled(20, 10, Qt::green);
    const QByteArray png = pngData(image);
    // The hex escape ends at P, which is no hex digit, so the literal is the byte 0x89 followed by
    // PNG.
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    // PNG is lossless, so the colour must match exactly; for the JPEG below just the size is
    // compared, as its colours may shift.
    EXPECT_EQ(QImage::fromData(png).pixelColor(5, 5), QColor(Qt::green));

    const QByteArray jpeg = jpegData(image);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(20, 10));

    EXPECT_TRUE(pngData(QImage()).isEmpty());
    EXPECT_TRUE(jpegData(QImage()).isEmpty());
}

TEST(ImageAdditions, PngImageKeepsTheSize)
{
    QImage image = filled(40, 20);
    image.setDevicePixelRatio(2.0);
    const QImage copy = pngImage(image);
    // The 40 x 20 pixels measure 20 x 10 only if the device pixel ratio survives the conversion.
    EXPECT_EQ(imageSize(copy), QSizeF(20, 10));
    EXPECT_EQ(copy.pixelColor(1, 1), QColor(Qt::red));
}

TEST(ImageAdditions, ImageWithPixelsDividesThePixelSizeByTheScale)
{
    EXPECT_EQ(imageSize(imageWithPixels(filled(300, 150))), QSizeF(300, 150));
    EXPECT_EQ(imageSize(imageWithPixels(filled(300, 150), 2.0)), QSizeF(150, 75));

    QImage image = imageWithPixels(filled(300, 150), 3.0);
    // At scale 3 the image measures 100 x 50; adapting it brings it back to one unit per pixel.
    adaptToScreenResolution(image);
    EXPECT_EQ(imageSize(image), QSizeF(300, 150));
}

TEST(ImageAdditions, BorderedImageFrameGrowsToWholePixels)
{
    QImage canvas = filled(40, 30, Qt::white);
    {
        // The enclosing block destroys the painter, which ends painting before the canvas is read.
        QPainter painter(&canvas);
        // The frame 14 x 14 centred in this rectangle starts at (8.25, 3.25):
        // it grows to (8, 3, 15, 15) and the image sits at whole pixels.
        drawBorderedImage(painter, filled(10, 10), QRectF(0, 0, 30.5, 20.5), Qt::blue, 2.0);
    }
    // The first and last pixels of the 10 x 10 image: a border of 2 inside a frame starting at (8,
    // 3) puts it at x 10 to 19 and y 5 to 14.
    EXPECT_EQ(canvas.pixelColor(10, 5), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(19, 14), QColor(Qt::red));
    // The border colour shows on every side of the image.
    EXPECT_EQ(canvas.pixelColor(9, 10), QColor(Qt::blue));
    // The frame covers x 8 to 22 and y 3 to 17, so the pixel gained by growing widens the right
    // and bottom border to 3.
    EXPECT_EQ(canvas.pixelColor(20, 10), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(15, 4), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(15, 15), QColor(Qt::blue));
    // Outside the frame nothing is drawn.
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::white));
}

TEST(ImageAdditions, ScreenCaptureOffEveryScreenIsNull)
{
    QRect all;
    for (QScreen *screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    // Past the right and bottom of the rectangle around all screens, so no screen can contain it.
    EXPECT_TRUE(imageOfScreenRect(QRectF(all.right() + 100, all.bottom() + 100, 10, 10)).isNull());
    EXPECT_TRUE(imageOfRectOnScreen(QRectF(0, 0, 10, 10), nullptr).isNull());
}

TEST(ImageAdditions, ScreenCaptureOnAScreenIsNullOrOfTheRectanglesPixelSize)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect g = screen->geometry();
    // Measured from the screen's own origin, which need not be (0, 0) when there are several
    // screens.
    const QImage capture = imageOfScreenRect(QRectF(g.x() + 1, g.y() + 1, 8, 6));
    // The offscreen platform has nothing to capture without windows and
    // refuses; a capture, when made, is one device-independent pixel per
    // captured pixel.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        EXPECT_TRUE(capture.isNull());
    }
    if (!capture.isNull()) {
        EXPECT_EQ(capture.devicePixelRatio(), 1.0);
        // At a ratio of 2, for example, the 8 x 6 rectangle must give 16 x 12 pixels.
        EXPECT_EQ(capture.size(), (QSizeF(8, 6) * screen->devicePixelRatio()).toSize());
    }
}
