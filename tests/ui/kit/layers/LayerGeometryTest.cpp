/*
 * Checks where layers land on the screen, what is drawn and what a click hits, along with the
 * order of layout and drawing, shadows, masking and the arithmetic of the transforms. Most tests
 * build a small scene, settle it, render it to an image and ask for single pixels, often putting
 * the same point to hitTest so that drawing and hits are held to the same geometry. Expected
 * places are worked out by hand from bounds, position and anchor point. The transform test needs
 * no scene and compares matrices entry by entry.
 */
#include "LayerTestSupport.h"

#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKTransform3D.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lk {
namespace {

using test::Degrees;
using test::LayerScene;

const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);

// Rounds to the nearest pixel and allows some mixing of colours. White fails on green and blue,
// and a clear pixel on red.
bool isRed(const QImage &image, QPointF p)
{
    const QColor c = image.pixelColor(p.toPoint());
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Where a point (x, y) of the card, measured from its centre, lands: the
// right side turns toward the eye (z = x sin 50 degrees), so it is seen
// enlarged by d / (d - z). Written out here, apart from the matrices.
QPointF expectedOnScreen(double x, double y)
{
    // With x = 100, z is 76.6 and k is 3000 / 2923.4 = 1.026, so the right edge lands at 266. With
    // x = -100, k is 0.975 and the left edge lands at 137.3.
    const double d = 3000;
    const double z = x * std::sin(50 * Degrees);
    const double k = d / (d - z);
    return QPointF(200 + x * std::cos(50 * Degrees) * k, 150 + y * k);
}

// A red card of 200 x 200 centred on (200, 150), the middle of the 400 x 300 scene, on white. The
// tests may give it another transform, but then have to settle again.
struct TiltedCard : LayerScene
{
    TiltedCard()
    {
        auto layer = std::make_unique<LKLayer>(*environment);
        layer->setBounds({0, 0, 200, 200});
        layer->setPosition({200, 150});
        layer->setBackgroundColor(Red);
        layer->setTransform(test::tiltedCardTransform());
        card = root()->addSublayer(std::move(layer));
        root()->setBackgroundColor(White);
        settle();
    }
    LKLayer *card = nullptr;
};

TEST(Layers, TiltedCardCornersLandWherePerspectivePutsThem)
{
    TiltedCard scene;
    const QImage image = scene.render();
    ASSERT_EQ(image.size(), QSize(400, 300));
    struct Corner
    {
        const char *name;
        double x, y; // from the card's centre
    } corners[] = {{"top left", -100, -100},
                   {"top right", 100, -100},
                   {"bottom left", -100, 100},
                   {"bottom right", 100, 100}};
    for (const Corner &c : corners) {
        const QPointF at = expectedOnScreen(c.x, c.y);
        // Steps 2.5 points both ways toward the card's centre. Adding it gives a point surely
        // inside the corner and subtracting it one surely outside, clear of the softened edge.
        const QPointF inward(c.x < 0 ? 2.5 : -2.5, c.y < 0 ? 2.5 : -2.5);
        EXPECT_TRUE(isRed(image, at + inward)) << c.name << " inside";
        EXPECT_FALSE(isRed(image, at - inward)) << c.name << " outside";
        // The same two points are put to hitTest, so that a hit follows the tilted shape as drawn,
        // not its upright bounds.
        EXPECT_EQ(scene.root()->hitTest(at + inward), scene.card) << c.name;
        EXPECT_NE(scene.root()->hitTest(at - inward), scene.card) << c.name;
    }
    // The right edge is the taller: 10 points more than the left.
    auto columnHeight = [&](int x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += isRed(image, QPointF(x, y)) ? 1 : 0;
        return n;
    };
    // One column further in than the rounded edge, so that the column is wholly covered: 139 on
    // the left and 264 on the right.
    const int left = columnHeight(int(std::ceil(expectedOnScreen(-100, 0).x())) + 1);
    const int right = columnHeight(int(std::floor(expectedOnScreen(100, 0).x())) - 1);
    // The heights come to about 205 and 195. Asking for more than 7 leaves room for pixels lost at
    // the slanted ends.
    EXPECT_GT(right - left, 7);
}

TEST(Layers, LayersThatCannotBeShownAreNotDrawnAndMissHits)
{
    struct Case
    {
        const char *name;
        LKTransform3D transform;
        bool doubleSided;
    };
    LKTransform3D nearEye; // the right edge passes behind an eye 50 points away
    // The right edge is 100 from the centre, and turned by 80 degrees it reaches 100 * sin 80 =
    // 98, well beyond an eye at 50.
    nearEye.m34 = -1.0 / 50;
    LKTransform3D notANumber;
    notANumber.m22 = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"a corner behind the eye", nearEye.rotated(-80 * Degrees, 0, 1, 0), true},
        {"scale 0", LKTransform3D::scaling(0, 1), true},
        {"a NaN matrix", notANumber, true},
        {"its back turned, one-sided", LKTransform3D::rotation(180 * Degrees, 0, 1, 0), false},
    };
    for (const Case &c : cases) {
        TiltedCard scene;
        scene.card->setDoubleSided(c.doubleSided);
        scene.card->setTransform(c.transform);
        // The child would be visible by itself; it is there to show that a layer which cannot be
        // shown takes its sublayers with it.
        auto child = std::make_unique<LKLayer>(*scene.environment);
        child->setBounds({0, 0, 50, 50});
        child->setPosition({100, 100});
        child->setBackgroundColor(Red);
        LKLayer *sub = scene.card->addSublayer(std::move(child));
        scene.settle();
        const QImage image = scene.render();
        int red = 0;
        // Every second pixel both ways is enough, as a card or child wrongly drawn would normally
        // cover far more.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                red += isRed(image, QPointF(x, y)) ? 1 : 0;
        EXPECT_EQ(red, 0) << c.name;
        EXPECT_FALSE(scene.card->isDrawable()) << c.name;
        EXPECT_FALSE(sub->isDrawable()) << c.name;
        // Only the card and its child are ruled out; which layer is hit instead is left open.
        EXPECT_NE(scene.root()->hitTest({200, 150}), scene.card) << c.name;
        EXPECT_NE(scene.root()->hitTest({200, 150}), sub) << c.name;
    }
    // Turned away but double-sided: drawn, mirrored.
    TiltedCard scene;
    // The back is turned to the eye, as in the last case above, but the card keeps its default of
    // being double-sided.
    scene.card->setTransform(LKTransform3D::rotation(180 * Degrees, 0, 1, 0));
    scene.settle();
    EXPECT_TRUE(isRed(scene.render(), {200, 150}));
    EXPECT_EQ(scene.root()->hitTest({200, 150}), scene.card);
}

TEST(Layers, SublayersStackByZThenOrderAndHitTheTopmost)
{
    LayerScene scene;
    // The layers are 100 wide, so with centres at 100, 150 and 125 they cover 50 to 150, 100 to
    // 200 and 75 to 175. The point (125, 100) lies in all three, and stacking alone decides.
    auto make = [&](QColor color, double x) {
        auto layer = std::make_unique<LKLayer>(*scene.environment);
        layer->setBounds({0, 0, 100, 100});
        layer->setPosition({x, 100});
        layer->setBackgroundColor(color);
        return layer;
    };
    LKLayer *a = scene.root()->addSublayer(make(Qt::red, 100));
    LKLayer *b = scene.root()->addSublayer(make(Qt::green, 150));
    // Index 0 puts it below the two added before, although it was made last.
    LKLayer *c = scene.root()->insertSublayer(make(Qt::blue, 125), 0);
    scene.settle();
    EXPECT_EQ(scene.root()->sublayers(), (std::vector<LKLayer *>{c, a, b}));
    EXPECT_EQ(scene.root()->hitTest({125, 100}), b);
    EXPECT_EQ(scene.render().pixelColor(125, 100), QColor(Qt::green));
    // A higher z comes before the order in the list, so a rises above b without being moved in it.
    a->setZPosition(1);
    scene.settle();
    EXPECT_EQ(scene.root()->hitTest({125, 100}), a);
    EXPECT_EQ(scene.render().pixelColor(125, 100), QColor(Qt::red));
    // A hidden layer is passed over, even with the highest z.
    a->setHidden(true);
    scene.settle();
    EXPECT_EQ(scene.root()->hitTest({125, 100}), b);

    // Anchor and bounds origin: the anchor point (0, 0) puts the bounds'
    // corner at the position, and a bounds origin shifts the sublayers.
    b->setAnchorPoint({0, 0});
    b->setBounds({50, 50, 100, 100});
    auto inner = std::make_unique<LKLayer>(*scene.environment);
    inner->setBounds({0, 0, 10, 10});
    inner->setAnchorPoint({0, 0});
    inner->setPosition({50, 50});
    LKLayer *innerLayer = b->addSublayer(std::move(inner));
    scene.settle();
    // b now covers 150 to 250 by 100 to 200. Its bounds start at (50, 50), so inner, placed at
    // (50, 50), lands on b's corner and covers 150 to 160 by 100 to 110. The point (165, 115) is
    // past inner but still in b.
    EXPECT_EQ(scene.root()->hitTest({155, 105}), innerLayer);
    EXPECT_EQ(scene.root()->hitTest({165, 115}), b);

    // Removal hands the ownership to the caller; c stays valid as long as this pointer holds it.
    std::unique_ptr<LKLayer> removed = c->removeFromSuperlayer();
    EXPECT_EQ(removed.get(), c);
    EXPECT_EQ(c->superlayer(), nullptr);
    EXPECT_EQ(scene.root()->sublayers(), (std::vector<LKLayer *>{a, b}));
    // With no superlayer left there is nothing to give up, so the second call returns null.
    EXPECT_EQ(c->removeFromSuperlayer(), nullptr);
}

TEST(Layers, ContentsDrawWithTheirGravityAndEmptyContentsDrawNothing)
{
    LayerScene scene(200, 100);
    QImage picture(100, 50, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    auto layer = std::make_unique<LKLayer>(*scene.environment);
    layer->setBounds({0, 0, 200, 100});
    layer->setAnchorPoint({0, 0});
    LKLayer *l = scene.root()->addSublayer(std::move(layer));

    // Two ways of being empty: a null image, and one with a format but no pixels.
    for (const QImage &empty : {QImage(), QImage(0, 0, QImage::Format_ARGB32)}) {
        l->setContents(empty);
        scene.settle();
        // The root has no background here, so a pixel nobody painted stays fully clear.
        EXPECT_EQ(scene.render().pixelColor(100, 50).alpha(), 0);
    }
    l->setContents(picture);
    l->setContentsGravity(LKContentsGravity::ResizeAspect); // 200 x 100, fits exactly
    scene.settle();
    EXPECT_TRUE(isRed(scene.render(), {5, 50}));
    l->setContentsGravity(LKContentsGravity::Center);
    l->setContentsScale(2); // 50 x 25 points, centred
    scene.settle();
    const QImage centred = scene.render();
    EXPECT_TRUE(isRed(centred, {100, 50}));
    // Centred in 200 points, the 50 wide picture covers 75 to 125: 70 is just outside it and 80
    // just inside.
    EXPECT_FALSE(isRed(centred, {70, 50}));
    EXPECT_TRUE(isRed(centred, {80, 50}));
}

class DrawingLayer : public LKLayer
{
public:
    using LKLayer::LKLayer;
    void drawInContext(QPainter &painter) override
    {
        ++draws;
        log->append(QStringLiteral("draw"));
        painter.fillRect(bounds(), Qt::red);
    }
    void layoutSublayers() override { log->append(QStringLiteral("layout")); }
    int draws = 0;
    // Not owned. It has to be set before a pass runs, because both overrides write through it.
    QStringList *log = nullptr;
};

TEST(Layers, LayoutThenDisplayRunAtTheEndOfThePassAndTheDrawingIsCached)
{
    LayerScene scene(100, 100);
    QStringList log;
    auto made = std::make_unique<DrawingLayer>(*scene.environment);
    made->log = &log;
    made->setBounds({0, 0, 100, 100});
    made->setAnchorPoint({0, 0});
    auto *layer = static_cast<DrawingLayer *>(scene.root()->addSublayer(std::move(made)));
    // These calls only mark the layer. Display is asked for twice, and before layout, to show that
    // repeats fall together and that the order of asking does not matter.
    layer->setNeedsDisplay();
    layer->setNeedsLayout();
    layer->setNeedsDisplay();
    EXPECT_TRUE(log.isEmpty());
    scene.commit();
    EXPECT_EQ(log, (QStringList{QStringLiteral("layout"), QStringLiteral("draw")}));
    EXPECT_TRUE(isRed(scene.render(), {50, 50}));
    scene.render();
    scene.commit();
    // Two renders and a second pass have gone by without a new mark, and the one drawing has
    // served them.
    EXPECT_EQ(layer->draws, 1);

    // An explicit transaction lays out and draws at its own commit.
    LKLayerTransaction::begin(*scene.environment);
    layer->setNeedsDisplay();
    LKLayerTransaction::begin(*scene.environment);
    layer->setNeedsLayout();
    LKLayerTransaction::commit(*scene.environment);
    // The inner commit runs nothing while the outer transaction is open, so the log still holds
    // the first two entries.
    EXPECT_EQ(log.size(), 2);
    LKLayerTransaction::commit(*scene.environment);
    // The outer commit adds one layout and one draw, with the mark made in the inner transaction
    // included.
    EXPECT_EQ(log.size(), 4);
}

TEST(Layers, ShadowIsABlurredCopyOfTheShapeBelowIt)
{
    LayerScene scene(200, 200);
    auto layer = std::make_unique<LKLayer>(*scene.environment);
    layer->setBounds({0, 0, 100, 100});
    layer->setPosition({100, 100});
    layer->setBackgroundColor(Qt::white);
    layer->setShadowOpacity(1);
    layer->setShadowRadius(6);
    // The layer covers 50 to 150 both ways, so the shadow's shape reaches from 60 to 160 downward.
    // At 155 it is therefore seen below the layer, while 40 lies 20 above its top, out of reach of
    // the blur.
    layer->setShadowOffset({0, 10});
    scene.root()->addSublayer(std::move(layer));
    scene.settle();
    const QImage image = scene.render();
    EXPECT_GT(image.pixelColor(100, 155).alpha(), 100); // under the bottom edge
    // The layer is white, so a red channel of 0 shows that the pixel comes from the black shadow.
    EXPECT_EQ(image.pixelColor(100, 155).red(), 0);
    EXPECT_LT(image.pixelColor(100, 172).alpha(), image.pixelColor(100, 158).alpha()); // fading out
    EXPECT_EQ(image.pixelColor(100, 40).alpha(), 0);                                   // above: nothing
}

// Contents without an alpha channel shadow the rectangle they fill, the
// same for any picture; contents one can see through shadow their shape.
TEST(Layers, OpaqueContentsShadowTheirRectangleAndClearOnesTheirShape)
{
    const auto stripBelow = [](const QImage &contents) {
        LayerScene scene(200, 200);
        auto layer = std::make_unique<LKLayer>(*scene.environment);
        layer->setBounds({0, 0, 100, 100});
        layer->setPosition({100, 100});
        layer->setContents(contents);
        layer->setShadowOpacity(1);
        layer->setShadowRadius(6);
        layer->setShadowOffset({0, 10});
        scene.root()->addSublayer(std::move(layer));
        scene.settle();
        // The layer ends at 150, so a strip from 152 down holds none of its contents. In the
        // strip, (70, 4) is (70, 156) of the scene.
        return scene.render().copy(0, 152, 200, 40); // below the layer: shadow only
    };
    QImage plain(100, 100, QImage::Format_RGB32);
    plain.fill(QColor(0, 0, 200));
    QImage checked(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            checked.setPixelColor(x, y, (x / 10 + y / 10) % 2 ? Qt::red : Qt::green);
    const QImage shadow = stripBelow(plain);
    EXPECT_GT(shadow.pixelColor(70, 4).alpha(), 100);
    // The whole strips must be equal to the last bit: neither the checks nor the colours may show
    // in the shadow.
    EXPECT_EQ(stripBelow(checked), shadow);

    QImage halfClear(100, 100, QImage::Format_ARGB32_Premultiplied);
    halfClear.fill(Qt::transparent);
    // The painter is a temporary and ends with the statement, so the drawing is finished before
    // the image is used.
    QPainter(&halfClear).fillRect(50, 0, 50, 100, QColor(0, 0, 200));
    const QImage half = stripBelow(halfClear);
    // The filled half covers 100 to 150 in the scene. 70 is 30 points from it, too far for a blur
    // of radius 6, while 130 is in its middle.
    EXPECT_EQ(half.pixelColor(70, 4).alpha(), 0) << "under the clear half";
    EXPECT_GT(half.pixelColor(130, 4).alpha(), 100);
}

TEST(Layers, TransformsComposeInRowVectorOrderAndDecompose)
{
    const LKTransform3D turn = LKTransform3D::rotation(90 * Degrees, 0, 0, 1);
    const LKTransform3D shift = LKTransform3D::translation(10, 0);
    // Turn first, then shift: (1, 0) -> (0, 1) -> (10, 1); y-down, so a
    // positive turn is clockwise on screen.
    const QPointF p = turn.concat(shift).toQTransform().map(QPointF(1, 0));
    EXPECT_NEAR(p.x(), 10, 1e-9);
    EXPECT_NEAR(p.y(), 1, 1e-9);
    // rotated() puts the turn ahead of what the matrix already does, so the operation written last
    // acts first.
    EXPECT_EQ(shift.rotated(90 * Degrees, 0, 0, 1), turn.concat(shift));

    // Chosen to be hard to take apart: a perspective, a mirrored and uneven scale with a slanted
    // axis, and a shear.
    const LKTransform3D samples[] = {
        test::tiltedCardTransform(),
        LKTransform3D::scaling(2, -0.5, 1)
            .concat(LKTransform3D::rotation(30 * Degrees, 1, 1, 0))
            .concat(shift),
        LKTransform3D::fromAffine(QTransform().shear(0.3, 0).translate(5, 7)),
    };
    for (const LKTransform3D &m : samples) {
        const auto parts = m.decomposed();
        // The result may be empty, so it is checked before it is dereferenced.
        ASSERT_TRUE(parts);
        const LKTransform3D back = LKTransform3D::recomposed(*parts);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(back.at(r, c), m.at(r, c), 1e-9) << r << c;
    }
    // Half-way from no turn to a quarter turn is an eighth turn, not the
    // average of the entries (which would shrink the layer).
    const LKTransform3D half = LKTransform3D::interpolated(
        LKTransform3D::identity(), LKTransform3D::rotation(90 * Degrees, 0, 1, 0), 0.5);
    // On the diagonal this turn has cos 45 degrees = 0.707, where the average of 1 and 0 would be
    // 0.5.
    const LKTransform3D eighth = LKTransform3D::rotation(45 * Degrees, 0, 1, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(half.at(r, c), eighth.at(r, c), 1e-9);
    // A scale of 0 flattens the layer, which cannot be undone, so there is no inverse to return.
    EXPECT_FALSE(LKTransform3D::scaling(0, 1).inverted());
}

} // namespace
} // namespace lk

namespace lk {
namespace {

TEST(Layers, MaskingClipsSublayersForDrawingAndHits)
{
    test::LayerScene scene(200, 200);
    auto parent = std::make_unique<LKLayer>(*scene.environment);
    parent->setBounds({0, 0, 100, 100});
    parent->setAnchorPoint({0, 0});
    // Clips at the parent's bounds, 0 to 100 both ways; the child covers 50 to 150.
    parent->setMasksToBounds(true);
    auto child = std::make_unique<LKLayer>(*scene.environment);
    child->setBounds({0, 0, 100, 100});
    child->setAnchorPoint({0, 0});
    child->setPosition({50, 50}); // half outside its superlayer
    child->setBackgroundColor(Qt::red);
    LKLayer *p = scene.root()->addSublayer(std::move(parent));
    LKLayer *c = p->addSublayer(std::move(child));
    scene.settle();
    EXPECT_EQ(scene.root()->hitTest({75, 75}), c);
    // The point is in the child but outside its parent, so the hit goes past both to the root, and
    // the pixel below stays clear.
    EXPECT_EQ(scene.root()->hitTest({125, 125}), scene.root());
    const QImage image = scene.render();
    EXPECT_EQ(image.pixelColor(75, 75), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(125, 125).alpha(), 0);
}

TEST(Layers, AnOverlayViewKeepsItsRootTheSizeOfTheViewAndLetsClicksThrough)
{
    auto environment = Environment::makeVirtual();
    LKLayerView view(*environment);
    view.setOverlay(true);
    view.resize(320, 200);
    view.show();
    EXPECT_EQ(view.rootLayer()->bounds(), QRectF(0, 0, 320, 200));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Following the size of the view must not start an animation, or the root would lag behind it.
    EXPECT_TRUE(view.rootLayer()->animationKeys().isEmpty());
    view.resize(160, 100);
    EXPECT_EQ(view.rootLayer()->bounds(), QRectF(0, 0, 160, 100));
    // Two pixels a point: the view of 160 x 100 gives an image of 320 x 200.
    EXPECT_EQ(view.renderedImage(2).size(), QSize(320, 200));
}

} // namespace
} // namespace lk
