/*
 * Checks the arithmetic of the slide stack against worked numbers, without a view, a clock or a
 * render queue. The functions build on one another: sizes are fitted to the view, a location is
 * split into runs of slides, and each run becomes placements with a position, a transform and a z
 * order. All of this is in y-up coordinates with a slide anchored at its bottom left, and a last
 * step mirrors it for the y-down screen. The resize outline is y-up as well, while media hits and
 * swipes are tested on plain points and deltas.
 */
#include "studyscreens/stack/SlideStackGeometry.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lk {
namespace {

namespace G = SlideStackGeometry;

// The maximum is 70% of the view's width and 80% of its height, rounded: 1280 x 800 gives 896 x
// 640. The fitted size holds each side on its own between 300 and that maximum, and the maximum
// wins where it is the smaller.
TEST(SlideStackGeometry, SizeRules)
{
    const struct
    {
        // The aspect column puts the preferred proportions into the fitted box. For 1200 x 900 the
        // box is 896 x 640 and the height decides: 640 x 4/3 = 853. For 200 x 100 the box is 300 x
        // 300 and the width decides, which gives 300 x 150.
        QSizeF view, preferred, maximum, fits, aspect;
    } cases[] = {
        {{1280, 800}, {800, 600}, {896, 640}, {800, 600}, {800, 600}},
        {{1280, 800}, {1200, 900}, {896, 640}, {896, 640}, {853, 640}},
        {{1280, 800}, {200, 100}, {896, 640}, {300, 300}, {300, 150}},
        // Narrower than about 429 points: slides narrower than 300.
        {{400, 800}, {800, 600}, {280, 640}, {280, 600}, {280, 210}},
        {{428, 800}, {300, 300}, {300, 640}, {300, 300}, {300, 300}},
        {{1001, 701}, {640, 480}, {701, 561}, {640, 480}, {640, 480}},
        // No usable preferred size: the fallback, never a division by 0.
        {{1280, 800}, {0, 0}, {896, 640}, {800, 600}, {800, 600}},
        {{1280, 800}, {-5, 600}, {896, 640}, {800, 600}, {800, 600}},
        {{1280, 800}, {NAN, 600}, {896, 640}, {800, 600}, {800, 600}},
        {{1, 1}, {800, 600}, {1, 1}, {1, 1}, {1, 1}},
        {{0, 0}, {800, 600}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(G::maximumSlideSize(c.view), c.maximum) << c.view.width() << "x" << c.view.height();
        EXPECT_EQ(G::slideSizeThatFits(c.view, c.preferred), c.fits) << c.preferred.width();
        EXPECT_EQ(G::aspectCorrectedSlideSizeThatFits(c.view, c.preferred), c.aspect) << c.preferred.width();
    }
    // A desired size is raised to at least 300 a side and brought up to even whole numbers, with
    // no upper limit here, since no view is given.
    EXPECT_EQ(G::allowedSizeForDesiredSize({1, 1}), QSizeF(300, 300));
    EXPECT_EQ(G::allowedSizeForDesiredSize({301.7, 455}), QSizeF(302, 456));
    EXPECT_EQ(G::allowedSizeForDesiredSize({500, 601}), QSizeF(500, 602));
    // Halves go away from zero on both sides, so -2.5 becomes -3 and not -2.
    EXPECT_EQ(G::roundFloat(2.5), 3);
    EXPECT_EQ(G::roundFloat(-2.5), -3);
    EXPECT_EQ(G::roundFloat(852.5), 853);
}

// The upright place is centred, (1000 - 400) / 2 = 300 and (800 - 300) / 2 = 250. Neighbours show
// a tenth of their width, 40 points: 40 - 400 = -360 on the left and 1000 - 40 = 960 on the right.
TEST(SlideStackGeometry, PlacementTable)
{
    // A 1000 x 800 view and 400 x 300 slides: y0 = 250.
    const QSizeF view(1000, 800), preferred(400, 300);
    const struct
    {
        int location;
        int slideIndex;
        // A run reads: first slide, count, point, shrink, z offset, random. At slide index 2 the
        // set splits into two passed slides and the current one. Their point (100, 400) puts the
        // centre at (300, 550), the top-left corner of the current slide. An index past the end
        // leaves one shrunk run and no empty second one.
        std::vector<G::Run> runs;
    } cases[] = {
        {-2, 0, {{0, 3, QPointF(-1000, 250), false, 0, true}}},
        {-1, 0, {{0, 3, QPointF(-360, 250), false, 0, true}}},
        {0, 0, {{0, 3, QPointF(300, 250), false, 0, false}}},
        {0, 2, {{0, 2, QPointF(100, 400), true, 2, false}, {2, 1, QPointF(300, 250), false, -2, false}}},
        {0, 5, {{0, 3, QPointF(100, 400), true, 2, false}}},
        {1, 0, {{0, 3, QPointF(960, 250), false, 0, true}}},
        {2, 0, {{0, 3, QPointF(1600, 250), false, 0, true}}},
        {3, 0, {}},
        {-3, 0, {}},
    };
    for (const auto &c : cases) {
        const std::vector<G::Run> runs = G::runsForLocation(c.location, view, preferred, 3, c.slideIndex);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.location;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first) << c.location;
            EXPECT_EQ(runs[i].count, c.runs[i].count) << c.location;
            EXPECT_EQ(runs[i].point, c.runs[i].point) << c.location << " " << c.slideIndex;
            EXPECT_EQ(runs[i].shrink, c.runs[i].shrink) << c.location;
            EXPECT_EQ(runs[i].zOffset, c.runs[i].zOffset) << c.location;
            EXPECT_EQ(runs[i].random, c.runs[i].random) << c.location;
        }
    }
    // A set without slides gives no runs at all, not a run with a count of 0.
    EXPECT_TRUE(G::runsForLocation(0, view, preferred, 0, 0).empty());
}

// Where a point of the slide (relative to its bottom-left anchor) lands.
QPointF apply(const LKTransform3D &t, const QPointF &p)
{
    // The flat transform is enough, since the placements tested here only turn, scale and move
    // within the plane.
    return t.toQTransform().map(p);
}

TEST(SlideStackGeometry, FanShrinkAndRandomPlacement)
{
    const QSizeF view(1000, 800), preferred(400, 300);
    const double w = 400, h = 300;
    // The current set, unshrunk: each slide under the first turns further
    // counter-clockwise about its bottom-left corner.
    const std::vector<G::Placement> fan =
        G::placeRun({0, 3, QPointF(300, 250), false, 0, false}, view, preferred, {});
    // For 400 x 300 this is atan(0.75) x (0.3 - 0.06), about 0.154 radians or 9 degrees for each
    // slide further down.
    const double step = std::atan(h / w) * (0.3 - h / 5000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fan[size_t(i)].zPosition, -i);
        EXPECT_EQ(fan[size_t(i)].bounds, QRectF(0, 0, w, h));
        // The bottom-right corner starts on the x axis, so the direction in which it lands is the
        // angle of the turn itself.
        const QPointF right = apply(fan[size_t(i)].transform, QPointF(w, 0));
        EXPECT_NEAR(std::atan2(right.y(), right.x()), step * i, 1e-9) << i;
    }
    // Passed slides: a third of the size, turned by 45 degrees and their
    // random angle about their centre.
    const std::vector<G::Placement> shrunk =
        G::placeRun({0, 1, QPointF(100, 400), true, 2, false}, view, preferred, {{0.01, 0.5, -0.5}});
    const QPointF centre(w / 2, h / 2);
    // The run is not random, so the factors 0.5 and -0.5 must not shift the centre; of the three
    // only the angle counts.
    EXPECT_NEAR(QLineF(apply(shrunk[0].transform, centre), centre).length(), 0, 1e-9);
    const QPointF corner = apply(shrunk[0].transform, QPointF(w, h / 2)) - centre;
    // The scale is a float, and the difference matters: 0.35f is about 6e-9 below 0.35, which over
    // 200 points makes 1.2e-6, more than the tolerance.
    EXPECT_NEAR(std::hypot(corner.x(), corner.y()), w / 2 * double(0.35f), 1e-6);
    EXPECT_NEAR(std::atan2(corner.y(), corner.x()), std::numbers::pi / 4 + 0.01, 1e-9);
    EXPECT_EQ(shrunk[0].zPosition, 2);
    // Random placement: the offset is taken in the turned frame.
    const std::vector<G::Placement> random =
        G::placeRun({0, 1, QPointF(0, 0), false, 0, true}, view, preferred, {{0.02, 1, -1}});
    const QPointF origin = apply(random[0].transform, QPointF(0, 0));
    // Full factors of 1 and -1 mean 1% of the width and 2% of the height, so (4, -6), which is
    // then turned by 0.02.
    const QPointF expected = apply(LKTransform3D::rotation(0.02, 0, 0, 1), QPointF(w * 0.01, -h * 0.02));
    EXPECT_NEAR(origin.x(), expected.x(), 1e-4);
    EXPECT_NEAR(origin.y(), expected.y(), 1e-4);

    // The fixed seed makes the draws repeatable. The angle stays within 1/36 radian either way,
    // about 1.6 degrees.
    QRandomGenerator generator(7);
    for (int i = 0; i < 1000; ++i) {
        const G::RandomFactors f = G::randomFactors(generator);
        EXPECT_LE(std::abs(f.angle), 1.0 / 36 + 1e-12);
        EXPECT_LE(std::abs(f.xFactor), 1.0);
        EXPECT_LE(std::abs(f.yFactor), 1.0);
    }
}

TEST(SlideStackGeometry, YDownIsTheMirrorOfYUp)
{
    // For any placement transform, mirroring the point, applying the
    // mirrored transform and mirroring back gives the y-up result.
    const LKTransform3D transforms[] = {
        LKTransform3D::rotation(0.3, 0, 0, 1).translated(5, -7),
        G::Transform3DMakeRotationAboutPoint(1.0, 200, 150)
            .concat(G::Transform3DMakeScaleAboutPoint(0.35, 200, 150)),
        LKTransform3D::rotation(-0.02, 0, 0, 1),
    };
    const QPointF points[] = {{0, 0}, {400, 0}, {400, 300}, {13, 250}};
    // Shapes that combine a turn with a move or a scale about a point are included because
    // negating the angle alone would not be enough for them.
    for (const LKTransform3D &t : transforms) {
        const LKTransform3D down = G::mirrored(t);
        for (const QPointF &p : points) {
            const QPointF up = apply(t, p);
            const QPointF viaDown = apply(down, QPointF(p.x(), -p.y()));
            EXPECT_NEAR(viaDown.x(), up.x(), 1e-9);
            EXPECT_NEAR(viaDown.y(), -up.y(), 1e-9);
        }
    }
    G::Placement up;
    up.position = QPointF(300, 250);
    up.transform = LKTransform3D::rotation(0.1, 0, 0, 1);
    const G::Placement down = G::toYDown(up, 800);
    // A position is a single point, so only its y flips: 800 - 250 = 550. A rectangle also has to
    // give up its height, as its other edge becomes the top: 800 - 20 - 50 = 730.
    EXPECT_EQ(down.position, QPointF(300, 550));
    // The m12 entry of a plain rotation is the sine of its angle, so asin gives the angle back.
    EXPECT_NEAR(std::asin(down.transform.m12), -0.1, 1e-12) << "angles negate";
    EXPECT_EQ(G::rectToYDown(QRectF(10, 20, 100, 50), 800), QRectF(10, 730, 100, 50));
}

TEST(SlideStackGeometry, ResizeOutline)
{
    // y-up frame of a 400 x 300 slide whose bottom-left is at (300, 250).
    const QRectF frame(300, 250, 400, 300);
    // With y up, the smallest y is the bottom edge, so the bottom-right corner starts at 300 + 400
    // - 40 = 660 and y 250.
    EXPECT_EQ(G::resizeCorner(frame), QRectF(660, 250, 40, 40));
    const QSizeF maximum(700, 640);
    const struct
    {
        // The top-left corner (300, 550) stays put, so y follows from the height. The pointer
        // (801, 149) gives 501 x 401, made even as 502 x 402, and y = 550 - 402 = 148. At the
        // maximum, y = 550 - 640 = -90.
        QPointF pointer;
        QRectF outline;
    } cases[] = {
        {{700, 250}, {300, 250, 400, 300}},    // where it was
        {{801, 149}, {300, 148, 502, 402}},    // grown, even
        {{0, 1000}, {300, 250, 300, 300}},     // past the top-left corner: the minimum
        {{5000, -5000}, {300, -90, 700, 640}}, // held to the maximum
    };
    for (const auto &c : cases)
        EXPECT_EQ(G::resizeOutline(frame, c.pointer, maximum), c.outline) << c.pointer.x();
}

TEST(SlideStackGeometry, MediaHitsAndSwipes)
{
    // Spaces in the strings are optional. A string that cannot be read is no hit and must not
    // disturb the others.
    const QStringList rects{QStringLiteral("{{100, 50}, {200, 100}}"),
                            QStringLiteral("{{400,300},{100,100}}"), QStringLiteral("garbage")};
    const QSizeF rendered(800, 600);
    EXPECT_EQ(G::mediaIndexAt(rects, rendered, QRectF(0, 0, 800, 600), QPointF(150, 60)), 0);
    EXPECT_EQ(G::mediaIndexAt(rects, rendered, QRectF(0, 0, 800, 600), QPointF(450, 350)), 1);
    EXPECT_EQ(G::mediaIndexAt(rects, rendered, QRectF(0, 0, 800, 600), QPointF(50, 50)), std::nullopt);
    // Shown at half size since the window shrank: the rectangles follow.
    EXPECT_EQ(G::mediaIndexAt(rects, rendered, QRectF(0, 0, 400, 300), QPointF(75, 30)), 0);
    EXPECT_EQ(G::mediaIndexAt(rects, QSizeF(), QRectF(0, 0, 400, 300), QPointF(75, 30)), std::nullopt);
    EXPECT_FALSE(G::rectFromString(QStringLiteral("{{1, 2}, {3}}")).has_value());
    EXPECT_EQ(G::rectFromString(QStringLiteral("{{1.5, -2}, {3e1, 4}}")), QRectF(1.5, -2, 30, 4));

    const struct
    {
        // The stronger axis decides, and its sign picks the action. Equal amounts on both axes
        // give none.
        double dx, dy;
        G::Swipe swipe;
    } swipes[] = {{-10, 2, G::Swipe::NextFacet},
                  {10, -2, G::Swipe::PreviousSlide},
                  {1, -10, G::Swipe::GradeCorrect},
                  {-1, 10, G::Swipe::GradeIncorrect},
                  {5, 5, G::Swipe::None},
                  {-5, 5, G::Swipe::None},
                  {0, 0, G::Swipe::None}};
    for (const auto &s : swipes)
        EXPECT_EQ(G::swipeFor(s.dx, s.dy), s.swipe) << s.dx << "," << s.dy;
}

} // namespace
} // namespace lk
