/*
 * Checks that a layer which keeps its drawn picture looks the same as one drawn afresh, and that
 * the picture is painted again just when it has to be. Two scenes hold the same card, one with
 * caching on and one with it off, and get the same changes. After each change both are rendered
 * and compared pixel by pixel, while a counter in the card tells a real paint from a copy. The
 * tests thus guard both sides: a stale picture and needless painting.
 */
#include "LayerTestSupport.h"

#include "ui/kit/layers/LKLayerAnimation.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace lk {
namespace {

using test::LayerScene;

// Counts the times its picture is really painted, not copied.
class CountingLayer : public LKLayer
{
public:
    using LKLayer::LKLayer;
    int paints = 0;

protected:
    // Only counts. Both cards are of this class, so the override affects the two pictures alike.
    void paintOwnContent(QPainter &) override { ++paints; }
};

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    // 256 is more than two channels can ever differ, so images of unlike size fail whatever the
    // tolerance.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a line as QRgb needs images of 32 bits a pixel on both sides.
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The channel getters return int, so a difference may go below zero before abs is
            // taken.
            largest = std::max(
                {largest, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                 std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return largest;
}

// The same card twice, in two views: one kept as drawn, one drawn each
// time. What they show must agree whatever changes.
struct Twins
{
    struct Side : LayerScene
    {
        explicit Side(bool caches)
        {
            auto made = std::make_unique<CountingLayer>(*environment);
            made->setCachesDrawing(caches);
            // The root takes ownership and hands back a plain LKLayer pointer; the layer passed in
            // was made as a CountingLayer just above, which the cast relies on.
            card = static_cast<CountingLayer *>(root()->addSublayer(std::move(made)));
            root()->setBackgroundColor(Qt::white);
        }
        CountingLayer *card = nullptr;
    };
    Side kept{true};
    Side drawn{false};

    // Makes the same change on both sides and settles each, so that a later comparison sees both
    // in the same state.
    void change(const std::function<void(LKLayer &)> &f)
    {
        for (Side *side : {&kept, &drawn}) {
            f(*side->card);
            side->settle();
        }
    }
};

TEST(LayerDrawingCache, AKeptPictureLooksAsDrawnAndIsPaintedAgainOnlyWhenItChanges)
{
    Twins twins;
    QImage contents(40, 40, QImage::Format_ARGB32_Premultiplied);
    contents.fill(QColor(20, 90, 200));
    twins.change([&](LKLayer &card) {
        card.setBounds({0, 0, 120, 160});
        card.setPosition({200, 150});
        card.setBackgroundColor(QColor(230, 40, 40));
        card.setCornerRadius(8);
        card.setBorderWidth(2);
        card.setShadowOpacity(0.5);
        card.setShadowRadius(4);
        card.setContents(contents);
        card.setContentsGravity(LKContentsGravity::Center);
        card.setTransform(test::tiltedCardTransform());
    });
    // A difference of 2 levels in 255 is allowed, so the copied picture need not match the direct
    // drawing to the last bit.
    ASSERT_LE(largestDifference(twins.kept.render(), twins.drawn.render()), 2);
    EXPECT_EQ(twins.kept.card->paints, 1);
    twins.kept.render();
    EXPECT_EQ(twins.kept.card->paints, 1) << "nothing changed: the kept picture is copied";

    const auto flat = [](LKLayer &card) { card.setTransform(LKTransform3D()); };
    struct Case
    {
        const char *name;
        std::function<void(LKLayer &)> change;
        bool paintsAgain;
    };
    // The cases run in this order on the same pair, each on top of the ones before. The moves of a
    // flat card therefore have to follow "laid flat". Moving it by whole points lets the picture
    // be copied elsewhere, while half a point puts it differently on the pixel grid and needs a
    // new one.
    const std::vector<Case> cases{
        {"stacking only", [](LKLayer &card) { card.setZPosition(3); }, false},
        {"a tilted card moved",
         [](LKLayer &card) {
             card.setPosition({190, 140});
         },
         true},
        {"its colour", [](LKLayer &card) { card.setBackgroundColor(QColor(40, 160, 60)); }, true},
        {"its contents",
         [](LKLayer &card) {
             QImage other(40, 40, QImage::Format_ARGB32_Premultiplied);
             other.fill(QColor(250, 200, 0));
             card.setContents(other);
         },
         true},
        {"its size",
         [](LKLayer &card) {
             card.setBounds({0, 0, 100, 150});
         },
         true},
        {"its opacity", [](LKLayer &card) { card.setOpacity(0.5); }, true},
        {"its shadow", [](LKLayer &card) { card.setShadowOpacity(0.9); }, true},
        {"laid flat", flat, true},
        {"a flat card moved by whole points",
         [](LKLayer &card) {
             card.setPosition({230, 110});
         },
         false},
        {"a flat card moved by half a point",
         [](LKLayer &card) {
             card.setPosition({230.5, 110});
         },
         true},
        {"a value by key", [](LKLayer &card) { card.setValue(QStringLiteral("note"), 1.0); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        twins.change(c.change);
        // Taken after the change has settled, so that only paints made by the render below are
        // counted.
        const int before = twins.kept.card->paints;
        EXPECT_LE(largestDifference(twins.kept.render(), twins.drawn.render()), 2);
        EXPECT_EQ(twins.kept.card->paints - before, c.paintsAgain ? 1 : 0);
    }

    // On a screen of two pixels a point: kept in those pixels.
    const int before = twins.kept.card->paints;
    // The picture kept so far has one pixel a point, so the first render at scale 2 has to paint.
    // The second finds it in the new scale and copies it: one more paint in all.
    EXPECT_LE(largestDifference(twins.kept.view->renderedImage(2), twins.drawn.view->renderedImage(2)), 2);
    twins.kept.view->renderedImage(2);
    EXPECT_EQ(twins.kept.card->paints, before + 1);
}

TEST(LayerDrawingCache, AnAnimatedColourIsPaintedEachFrameAndKeptOnceItEnds)
{
    Twins twins;
    twins.change([](LKLayer &card) {
        card.setBounds({0, 0, 120, 160});
        card.setPosition({200, 150});
        card.setBackgroundColor(Qt::red);
        card.setTransform(test::tiltedCardTransform());
    });
    // Fills the cache before the animation starts, so there is an old red picture that could
    // wrongly be shown.
    twins.kept.render();
    for (Twins::Side *side : {&twins.kept, &twins.drawn}) {
        LKLayerAnimation fade(QStringLiteral("backgroundColor"));
        fade.setFromValue(QColor(Qt::red));
        fade.setToValue(QColor(Qt::blue));
        fade.setDuration(1);
        side->card->addAnimation(fade);
    }
    int before = twins.kept.card->paints;
    // These are steps, not times: they add up to 0.25, 0.75 and 2.75 s. The last lies past the end
    // of the 1 s fade, where the paint is the one for the return to red.
    for (const double t : {0.25, 0.5, 2.0}) {
        SCOPED_TRACE(t);
        for (Twins::Side *side : {&twins.kept, &twins.drawn})
            side->clock().setTime(side->clock().time() + t);
        EXPECT_LE(largestDifference(twins.kept.render(), twins.drawn.render()), 2);
        EXPECT_EQ(twins.kept.card->paints, before + 1);
        // Renewed in each round, so that exactly one paint is asked of each frame rather than
        // three in total.
        before = twins.kept.card->paints;
    }
    // Ended and back to the model's red: kept again.
    twins.kept.render();
    EXPECT_EQ(twins.kept.card->paints, before);
}

} // namespace
} // namespace lk
