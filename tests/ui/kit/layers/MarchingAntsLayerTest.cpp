/*
 * Drives an animated dashed outline with a glow through a virtual clock, then reads back its
 * animated values, animation keys and rendered pixels. Each test builds a fresh scene in which the
 * outline is added and committed at t0, and sets later times as offsets from t0, so hours of
 * animation pass at once.
 */
#include "LayerTestSupport.h"

#include "ui/kit/layers/LKMarchingAntsLayer.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

using test::LayerScene;

// The 100 x 60 layer centred at (100, 100) spans x 50 to 150 and y 70 to 130; the pixel probes
// rely on this.
struct Ants : LayerScene
{
    Ants() : LayerScene(200, 200)
    {
        // The base constructor has already settled the scene, so this is 110 s, and the clock
        // stands still until the commit below.
        t0 = clock().time();
        auto made = LKMarchingAntsLayer::layer(*environment);
        made->setBounds({0, 0, 100, 60});
        made->setPosition({100, 100});
        ants = static_cast<LKMarchingAntsLayer *>(root()->addSublayer(std::move(made)));
        commit();
    }
    double phase() { return ants->presentationValue(QStringLiteral("lineDashPhase")).toDouble(); }
    LKMarchingAntsLayer *ants = nullptr;
    double t0 = 0;
};

TEST(MarchingAnts, LooksAsSetUpAndBothAnimationsRunFromTheStart)
{
    Ants s;
    const QPen pen = s.ants->strokePen();
    EXPECT_EQ(pen.widthF(), 2);
    // Dash lengths count in pen widths: at width 2 they make 15 painted and 7 clear points, a
    // period of 22.
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{7.5, 3.5}));
    EXPECT_EQ(pen.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(pen.color(), QColor::fromRgbF(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(s.ants->fillColor().alpha(), 0);
    EXPECT_FALSE(s.ants->masksToBounds());
    EXPECT_EQ(s.ants->animationKeys(),
              (QStringList{QStringLiteral("linePhase"), QStringLiteral("bloomAnimation")}));

    struct At
    {
        double t, phase, glow;
    };
    // The phase runs from 0 to 22 in 0.75 s; the glow falls from 5 to 1 in 1.5 s and climbs back.
    // 7499.625 s is half way through the last dash period and 2.625 s into a glow cycle, hence 11
    // and 4.
    const At samples[] = {
        {0, 0, 5},    {0.375, 11, 4}, {0.75, 0, 3},   {1.125, 11, 2},    {1.5, 0, 1},
        {2.25, 0, 3}, {3.0, 0, 5},    {3.375, 11, 4}, {7499.625, 11, 4},
    };
    for (const At &a : samples) {
        s.clock().setTime(s.t0 + a.t);
        EXPECT_NEAR(s.phase(), a.phase, 1e-6) << a.t;
        EXPECT_NEAR(s.ants->shownGlowRadius(), a.glow, 1e-6) << a.t;
    }
    // 10,000 dash periods last 2 h 5 min; the glow (3 s a cycle) 8 h 20 min.
    s.clock().setTime(s.t0 + 7500.1);
    EXPECT_EQ(s.ants->animationKeys(), QStringList{QStringLiteral("bloomAnimation")});
    EXPECT_EQ(s.phase(), 0);
    s.clock().setTime(s.t0 + 30000.1);
    EXPECT_TRUE(s.ants->animationKeys().isEmpty());
    EXPECT_EQ(s.ants->shownGlowRadius(), 5);
}

TEST(MarchingAnts, TheOutlineFollowsBoundsAndPositionAtOnce)
{
    Ants s;
    s.ants->setBounds({0, 0, 150, 90});
    s.ants->setPosition({90, 80});
    // Still two keys: neither setter added an implicit animation that would make the outline lag.
    EXPECT_EQ(s.ants->animationKeys().size(), 2);
    EXPECT_EQ(s.ants->presentationValue(QStringLiteral("bounds")).toRectF(), QRectF(0, 0, 150, 90));
    EXPECT_EQ(s.ants->path().boundingRect(), QRectF(0, 0, 150, 90));
    s.commit();
    // Drawn at once along the new rectangle: left edge at x = 90 - 75.
    const QImage image = s.render();
    int grey = 0;
    for (int y = 40; y < 120; ++y) {
        const QColor c = image.pixelColor(15, y);
        grey += (c.alpha() > 200 && std::abs(c.red() - 128) < 20) ? 1 : 0;
    }
    EXPECT_GT(grey, 30); // dashes, 15 of every 22 points
    EXPECT_LT(grey, 75);
}

TEST(MarchingAnts, TheDashesMoveAndTheGlowFades)
{
    Ants s;
    auto topEdge = [&] {
        const QImage image = s.render();
        QList<bool> painted;
        for (int x = 55; x < 145; ++x) {
            const QColor c = image.pixelColor(x, 70);
            painted.append(c.alpha() > 200);
        }
        return painted;
    };
    // Six points above the top edge, clear of the line itself, so the alpha here comes from the
    // glow.
    auto glowAlpha = [&] { return s.render().pixelColor(100, 64).alpha(); };
    const QList<bool> start = topEdge();
    const int brightGlow = glowAlpha();
    s.clock().setTime(s.t0 + 0.375);
    const QList<bool> later = topEdge();
    EXPECT_NE(start, later);
    s.clock().setTime(s.t0 + 0.75); // a whole period on: as at the start
    EXPECT_EQ(topEdge(), start);
    // Two whole dash periods as well, so only the glow differs from the start.
    s.clock().setTime(s.t0 + 1.5); // glow radius 1: little reaches 6 points out
    EXPECT_GT(brightGlow, glowAlpha());
}

} // namespace
} // namespace lk
