/*
 * Judges rounded rectangles by their geometry instead of by their path elements, which leaves the
 * construction of the curves free to change. Areas are measured from flattened polygons and
 * compared with a formula, and bounding boxes and sample points show where the outline runs. The
 * cases include radii that are zero, negative or too large, and empty rectangles.
 */
#include "model/graphics/BezierPathRoundRect.h"

#include <gtest/gtest.h>

#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <numbers>

using namespace lk::BezierPathRoundRect;

namespace {

// Flattened at 16 times the size, so the curves' polygons lose almost nothing.
double area(const QPainterPath &path)
{
    constexpr double kScale = 16;
    double total = 0;
    for (const QPolygonF &polygon : path.toFillPolygons(QTransform::fromScale(kScale, kScale))) {
        // The shoelace sum gives twice the signed area. The index wraps to close the polygon, and
        // a repeated end point adds nothing. The absolute value makes the direction of the outline
        // irrelevant, and dividing by 16 * 16 undoes the scaling.
        double twice = 0;
        for (int i = 0; i < polygon.size(); ++i) {
            const QPointF a = polygon[i];
            const QPointF b = polygon[(i + 1) % polygon.size()];
            twice += a.x() * b.y() - b.x() * a.y();
        }
        total += std::abs(twice) / 2 / (kScale * kScale);
    }
    return total;
}

// The area a rectangle loses to one corner of radius r.
double cornerLoss(double r)
{
    // A corner square of r * r keeps a quarter circle of pi * r * r / 4. For r = 8 the loss is
    // about 13.7, so the first case below expects about 3945.
    return r * r * (1 - std::numbers::pi / 4);
}

} // namespace

TEST(BezierPathRoundRect, RoundedRectangleAreaAndBounds)
{
    struct Case
    {
        const char *name;
        QRectF rect;
        float radius;
        double expectedArea;
    };
    // A radius of 50 on a height of 40 is cut to 20, hence cornerLoss(20).
    const Case cases[] = {
        {"ordinary radius", {10, 20, 100, 40}, 8, 100 * 40 - 4 * cornerLoss(8)},
        {"radius beyond half the shorter side: half circles", {0, 0, 100, 40}, 50,
         100 * 40 - 4 * cornerLoss(20)},
        {"a square with a huge radius is a circle", {0, 0, 30, 30}, 1000, std::numbers::pi * 15 * 15},
        {"radius 0: plain rectangle", {5, 5, 20, 10}, 0, 200},
        {"negative radius: plain rectangle", {5, 5, 20, 10}, -3, 200},
    };
    for (const Case &c : cases) {
        const QPainterPath path = bezierPathWithRoundedRect(c.rect, c.radius);
        // The tolerance is relative, 0.2 percent: about 8 for an area of 3945, but 0.4 for 200.
        EXPECT_NEAR(area(path), c.expectedArea, c.expectedArea * 0.002) << c.name;
        EXPECT_NEAR(path.boundingRect().left(), c.rect.left(), 1e-9) << c.name;
        EXPECT_NEAR(path.boundingRect().right(), c.rect.right(), 1e-9) << c.name;
        EXPECT_NEAR(path.boundingRect().top(), c.rect.top(), 1e-9) << c.name;
        EXPECT_NEAR(path.boundingRect().bottom(), c.rect.bottom(), 1e-9) << c.name;
    }
}

TEST(BezierPathRoundRect, CornersAreCutAndTheMiddleIsKept)
{
    const QPainterPath path = bezierPathWithRoundedRect(QRectF(0, 0, 100, 40), 10);
    // The point (1, 1) lies about 12.7 from the arc's centre at (10, 10), beyond the radius of 10.
    // The inside point (5, 5) is only about 7.1 away.
    for (const QPointF corner : {QPointF(1, 1), QPointF(99, 1), QPointF(1, 39), QPointF(99, 39)})
        EXPECT_FALSE(path.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPointF inside : {QPointF(50, 20), QPointF(50, 0.5), QPointF(0.5, 20), QPointF(5, 5)})
        EXPECT_TRUE(path.contains(inside)) << inside.x() << "," << inside.y();
}

TEST(BezierPathRoundRect, EmptyRectanglesGiveEmptyPaths)
{
    // A negative width counts as empty; the rectangle is not normalised first.
    for (const QRectF rect : {QRectF(0, 0, 0, 10), QRectF(0, 0, 10, 0), QRectF(0, 0, -5, 10)}) {
        EXPECT_TRUE(bezierPathWithRoundedRect(rect, 4).isEmpty());
        EXPECT_TRUE(bezierPathWithTruncatedRoundedRect(rect, 4, true).isEmpty());
    }
}

TEST(BezierPathRoundRect, AppendingAddsASecondOutline)
{
    QPainterPath path = bezierPathWithRoundedRect(QRectF(0, 0, 10, 10), 2);
    appendBezierPathWithRoundedRect(path, QRectF(20, 0, 10, 10), 2);
    // The outlines stand 10 apart, so they stay two polygons, while the bounds also span the gap.
    EXPECT_EQ(path.toFillPolygons().size(), 2);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 30, 10));
}

TEST(BezierPathRoundRect, TruncatedRectangleIsRoundedOnOneSideOnly)
{
    const QRectF rect(0, 0, 100, 40);
    // Half a unit in from each corner: with radius 10 a rounded corner excludes such a point and a
    // square one contains it.
    const QPointF leftCorners[] = {{0.5, 0.5}, {0.5, 39.5}};
    const QPointF rightCorners[] = {{99.5, 0.5}, {99.5, 39.5}};

    const QPainterPath left = bezierPathWithTruncatedRoundedRect(rect, 10, true);
    for (const QPointF p : leftCorners)
        EXPECT_TRUE(left.contains(p)) << "square left corner " << p.y();
    for (const QPointF p : rightCorners)
        EXPECT_FALSE(left.contains(p)) << "round right corner " << p.y();
    // One corner is worth about 21.5, so a tolerance of 4 still tells two rounded corners from one
    // or three.
    EXPECT_NEAR(area(left), 4000 - 2 * cornerLoss(10), 4);

    const QPainterPath right = bezierPathWithTruncatedRoundedRect(rect, 10, false);
    for (const QPointF p : leftCorners)
        EXPECT_FALSE(right.contains(p)) << "round left corner " << p.y();
    for (const QPointF p : rightCorners)
        EXPECT_TRUE(right.contains(p)) << "square right corner " << p.y();

    // The radius is limited to half the shorter side here too.
    EXPECT_NEAR(area(bezierPathWithTruncatedRoundedRect(rect, 500, true)), 4000 - 2 * cornerLoss(20), 4);
    // Radius 0: a plain rectangle.
    EXPECT_NEAR(area(bezierPathWithTruncatedRoundedRect(rect, 0, false)), 4000, 1e-6);
}
