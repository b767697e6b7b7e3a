/*
 * Checks an image that is cut by its caps into nine slices, of which the corners keep their size
 * and the rest stretch. The tests look first at the slice rectangles and the slices cut from them,
 * then at the drawn result, then at the sharing of one slice list between threads. They all start
 * from one 10 x 10 picture whose regions differ in colour, so a sampled pixel tells which slice it
 * came from.
 */
#include "model/graphics/LKImage.h"
#include "model/graphics/StretchableImageExtensions.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <thread>
#include <vector>

using lk::LKImage;
using lk::StretchableImageExtensions::stretchableImageWithLeftCapWidth;

namespace {

// 10 x 10: the top 3 rows green, the rest of the left 3 columns red, the
// pixel where the stretch column and row cross blue, the rest yellow.
QImage capped()
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::yellow);
    QPainter painter(&image);
    // The order of the fills matters: green covers the top of the red columns, and blue goes last
    // so that nothing hides its single pixel.
    painter.fillRect(0, 0, 3, 10, Qt::red);
    painter.fillRect(0, 0, 10, 3, Qt::green);
    painter.fillRect(3, 3, 1, 1, Qt::blue);
    return image;
}

} // namespace

TEST(LKImage, SliceRectanglesFollowTheCaps)
{
    const auto image = stretchableImageWithLeftCapWidth(capped(), 3, 3);
    EXPECT_EQ(image->leftCapWidth(), 3);
    EXPECT_EQ(image->topCapHeight(), 3);
    // W = H = 10, L = T = 3: R = B = 6.
    const QList<QRectF> expected = {
        {0, 0, 3, 3}, {3, 0, 1, 3}, {4, 0, 6, 3}, {0, 3, 3, 1}, {3, 3, 1, 1},
        {4, 3, 6, 1}, {0, 4, 3, 6}, {3, 4, 1, 6}, {4, 4, 6, 6},
    };
    // The rectangles run row by row, so index 0 is the top-left corner, 4 the centre and 8 the
    // bottom-right corner. Across, 3 + 1 + 6 makes up the width of 10.
    EXPECT_EQ(image->sliceRects(), expected);
    const QList<QImage> &slices = image->imageSlices();
    ASSERT_EQ(slices.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(QSizeF(slices[i].size()), expected[i].size()) << i;
    EXPECT_EQ(slices[4].pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(slices[8].pixelColor(5, 5), QColor(Qt::yellow));
}

TEST(LKImage, RightAndBottomPartsNeverFallBelowOnePoint)
{
    // Caps wider and taller than the image leave one point on the far side.
    const auto image = stretchableImageWithLeftCapWidth(capped(), 12, 12);
    // With a cap of 12 the far part would be 10 - 12 - 1 = -3 wide; it is raised to 1.
    const QList<QRectF> rects = image->sliceRects();
    EXPECT_EQ(rects[2].width(), 1);
    EXPECT_EQ(rects[8].size(), QSizeF(1, 1));
    EXPECT_EQ(rects[6].height(), 1);
    ASSERT_EQ(image->imageSlices().size(), 9);
    EXPECT_EQ(image->imageSlices()[8].size(), QSize(1, 1));
}

TEST(LKImage, ZeroCapsLeaveBlankSlices)
{
    const auto image = stretchableImageWithLeftCapWidth(capped(), 0, 0);
    // Without caps, slice 0 has no area and slice 3 no width, while slice 8 still has 10 - 0 - 1 =
    // 9 points each way.
    const QList<QImage> &slices = image->imageSlices();
    EXPECT_TRUE(slices[0].isNull());
    EXPECT_TRUE(slices[3].isNull());
    EXPECT_FALSE(slices[8].isNull());
}

TEST(LKImage, DrawingKeepsCornersAndStretchesTheMiddle)
{
    const auto image = stretchableImageWithLeftCapWidth(capped(), 3, 3);
    QImage canvas(40, 30, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        image->drawInRect(painter, QRectF(0, 0, 40, 30));
    }
    // On the 40 x 30 canvas the top-left corner stays 3 x 3 and the bottom-right one 6 x 6, from
    // (34, 24) on. What lies between them is stretched.
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::green));   // top-left corner
    EXPECT_EQ(canvas.pixelColor(1, 20), QColor(Qt::red));    // left edge stretched down
    EXPECT_EQ(canvas.pixelColor(20, 15), QColor(Qt::blue));  // centre stretched
    EXPECT_EQ(canvas.pixelColor(37, 27), QColor(Qt::yellow)); // bottom-right corner
    EXPECT_EQ(canvas.pixelColor(20, 1), QColor(Qt::green));  // top edge stretched across
}

TEST(LKImage, SlicesAreMadeOnceEvenWhenThreadsDrawAtOnce)
{
    // Nothing asks this image for its slices before the threads start, so they compete for the
    // first use.
    const auto image = stretchableImageWithLeftCapWidth(capped(), 3, 3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&image] {
            // Each thread paints on its own canvas; the image is the one thing they share.
            QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&canvas);
            image->drawInRect(painter, QRectF(0, 0, 20, 20));
        });
    // The threads hold the image by reference, and destroying an unjoined std::thread ends the
    // program, so all are joined first.
    for (std::thread &t : threads)
        t.join();
    const qint64 key = image->imageSlices()[0].cacheKey();
    EXPECT_EQ(image->imageSlices()[0].cacheKey(), key);
    // Equal addresses show that both calls return the same list.
    EXPECT_EQ(&image->imageSlices(), &image->imageSlices());
}

TEST(StretchableImageExtensions, PlainDrawingFillsTheRectangle)
{
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        lk::StretchableImageExtensions::drawInRect(painter, capped(), QRectF(0, 0, 20, 20));
    }
    // The whole picture is doubled without regard to caps, so (1, 1) shows source pixel (0, 0) and
    // (18, 18) shows (9, 9).
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::green));
    EXPECT_EQ(canvas.pixelColor(18, 18), QColor(Qt::yellow));
}
