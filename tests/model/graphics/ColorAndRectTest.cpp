/*
 * Pins down exact results of colour and rectangle helpers: CSS text, conversion to RGB, and
 * rectangles that are widened, joined or centred.
 */
#include "model/graphics/ColorAdditions.h"
#include "model/graphics/RectFunctions.h"

#include <gtest/gtest.h>

using namespace lk;

TEST(ColorAdditions, CSSString)
{
    struct Case
    {
        QColor color;
        const char *expected;
    };
    // Alpha is written as a fraction with six decimals: 51 / 255 gives 0.200000.
    const Case cases[] = {
        {Qt::white, "rgba(255,255,255,1.000000)"},
        {Qt::black, "rgba(0,0,0,1.000000)"},
        {QColor::fromRgbF(0.5f, 0.25f, 1.0f), "rgba(128,64,255,1.000000)"}, // 127.5 rounds up
        {QColor(1, 2, 3, 51), "rgba(1,2,3,0.200000)"},
        {QColor(10, 20, 30, 0), "rgba(10,20,30,0.000000)"},
        {QColor::fromHsvF(0, 1, 1), "rgba(255,0,0,1.000000)"}, // other colour models convert
        {Qt::transparent, "rgba(0,0,0,0.000000)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorAdditions::CSSString(c.color), QLatin1String(c.expected)) << c.expected;
}

TEST(ColorAdditions, RgbColorKeepsTheComponents)
{
    // Full magenta and yellow make red; the alpha of 0.25 must survive the conversion.
    const QColor rgb = ColorAdditions::rgbColorFromColor(QColor::fromCmykF(0, 1, 1, 0, 0.25));
    EXPECT_EQ(rgb.spec(), QColor::Rgb);
    EXPECT_EQ(rgb, QColor::fromRgbF(1, 0, 0, 0.25));
    EXPECT_FALSE(ColorAdditions::rgbColorFromColor(QColor()).isValid());
}

TEST(RectFunctions, RectWithMinimumWidthKeepsTheContainersX)
{
    const QRectF own(5, 7, 300, 40);
    // The width is the larger of 900 and 700. Only y and height come from the rectangle itself.
    EXPECT_EQ(RectWithMinimumWidthInRect(own, QRectF(20, 0, 900, 500), 700), QRectF(20, 7, 900, 40));
    // The minimum wins over a narrow container, still at the container's x.
    EXPECT_EQ(RectWithMinimumWidthInRect(own, QRectF(20, 0, 400, 500), 700), QRectF(20, 7, 700, 40));
}

TEST(RectFunctions, UnionOfRectsIsOrderFree)
{
    // Each point stands for a 1 x 1 square, so x values 10 and 4 span 4 to 11, a width of 7.
    EXPECT_EQ(UnionOfRects({3, 4}, {3, 4}), QRectF(3, 4, 1, 1));
    EXPECT_EQ(UnionOfRects({10, 2}, {4, 8}), QRectF(4, 2, 7, 7));
    EXPECT_EQ(UnionOfRects({4, 8}, {10, 2}), QRectF(4, 2, 7, 7));
    EXPECT_EQ(UnionOfRects({-2, -3}, {1.5, 0}), QRectF(-2, -3, 4.5, 4));
}

TEST(RectFunctions, RectCenteredOnRect)
{
    // The first rectangle's own origin is ignored: (100 - 20) / 2 = 40 and (50 - 10) / 2 = 20.
    EXPECT_EQ(RectCenteredOnRect(QRectF(100, 100, 20, 10), QRectF(0, 0, 100, 50)), QRectF(40, 20, 20, 10));
    // A larger rectangle overhangs evenly.
    EXPECT_EQ(RectCenteredOnRect(QRectF(0, 0, 50, 30), QRectF(10, 10, 10, 10)), QRectF(-10, 0, 50, 30));
}
