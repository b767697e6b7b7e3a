/*
 * Checks the card flip by setting an animation clock by hand, so no test waits for real time. A
 * flip hides both faces and turns two layers, half a turn apart, in an overlay above them. When
 * the clock reaches the flip's duration the controller shows the face coming up, drops the overlay
 * and emits flippedChanged. The fixture puts a red front and a blue back into a host in a shown
 * window, so a rendered pixel tells which side is up. Tests set the clock, then read layers,
 * pixels or widget state right away.
 */
#include "editor/FlipAnimation.h"
#include "editor/LKViewFlipController.h"

#include "foundation/Environment.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScrollArea>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lk {
namespace {

constexpr double kPi = 3.14159265358979;
// Not zero, so a mix-up of clock time and time since the start of the flip would show.
constexpr double kStart = 100.0;

QWidget *colouredFace(QWidget *parent, const QColor &colour)
{
    auto *face = new QWidget(parent);
    QPalette palette = face->palette();
    palette.setColor(QPalette::Window, colour);
    face->setPalette(palette);
    // A plain child widget paints no background of its own; with this it fills itself with the
    // palette's Window colour, which the pixel checks rely on.
    face->setAutoFillBackground(true);
    return face;
}

// Gives the animated value at the clock's present time, not the resting value set on the layer.
double shown(LKLayer *layer, const char *keyPath)
{
    return layer->presentationValue(QString::fromLatin1(keyPath)).toDouble();
}

struct FlipFixture : ::testing::Test
{
    FlipFixture() : environment(Environment::makeVirtual()), clock(LKAnimationClock::of(*environment))
    {
        window.resize(900, 900);
        host = new QWidget(&window);
        host->setGeometry(50, 50, 800, 800);
        front = colouredFace(host, Qt::red);
        back = colouredFace(host, Qt::blue);
        front->setGeometry(150, 20, 500, 700);
        back->setGeometry(0, 0, 300, 300); // the flip gives it the front's frame
        back->hide();
        controller = std::make_unique<LKViewFlipController>(*environment, host, front, back);
        window.show();
        clock.setTime(kStart);
    }

    // Equals the time into the flip for a flip begun at kStart; later ones set the clock directly.
    void at(double seconds) { clock.setTime(kStart + seconds); }

    // The colour the overlay shows at the card's centre.
    QRgb centreOfCard()
    {
        // Callers must be in the middle of a flip, as there is no overlay once it ends.
        LKLayerView *overlay = controller->overlay();
        const QImage image = overlay->renderedImage();
        const QPoint centre =
            host->mapTo(overlay->parentWidget(), front->geometry().center()) - overlay->pos();
        return image.pixel(centre);
    }

    std::unique_ptr<Environment> environment;
    // Taken from *environment in the initialiser list, which runs in declaration order, so it has
    // to stay below environment.
    LKAnimationClock &clock;
    QWidget window;
    QWidget *host = nullptr;
    QWidget *front = nullptr;
    QWidget *back = nullptr;
    // Declared last to be destroyed first, while the window, its faces and the environment it was
    // given still exist.
    std::unique_ptr<LKViewFlipController> controller;
};

TEST(FlipAnimation, FacesStayHalfATurnApart)
{
    const QList<double> top = FlipAnimation::angles(true);
    const QList<double> bottom = FlipAnimation::angles(false);
    ASSERT_EQ(top.size(), FlipAnimation::keyTimes().size());
    for (int k = 0; k < top.size(); ++k)
        EXPECT_NEAR(top[k] - bottom[k], kPi, 1e-6) << k;
    // 1.1 pi is 198 degrees, which puts the bottom face at 18 degrees, slightly past facing the
    // viewer.
    EXPECT_NEAR(top[2], 1.1 * kPi, 1e-6) << "overshoots by a tenth of a turn";

    const FlipAnimation flip(0.75, true, 1.0);
    EXPECT_FALSE(flip.scale().has_value()) << "a factor of exactly 1 adds no scaling";
    EXPECT_EQ(flip.rotation().timingFunction(), LKTimingFunction::EaseInEaseOut);
    EXPECT_NEAR(LKLayerAnimation::applyTiming(LKTimingFunction::EaseInEaseOut, 0.25), 0.129161, 1e-4)
        << "the Bezier (0.42, 0, 0.58, 1), not a cubic ease";
}

// The flip at the moments that matter, with the default duration 0.75 s.
TEST_F(FlipFixture, TurnsGrowsAndSettlesOnTime)
{
    QSignalSpy flipped(controller.get(), &LKViewFlipController::flippedChanged);
    controller->flip();
    ASSERT_TRUE(controller->isFlipping());
    LKLayer *top = controller->topLayer();
    LKLayer *bottom = controller->bottomLayer();
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_TRUE(front->isHidden() && back->isHidden()) << "neither face can be edited while it turns";
    EXPECT_DOUBLE_EQ(top->transform().m34, -1.0 / 1500);
    // Each layer vanishes when turned away from the viewer. As the two stay half a turn apart, one
    // shows its front while the other hides.
    EXPECT_FALSE(top->isDoubleSided());
    EXPECT_FALSE(bottom->isDoubleSided());

    // Early on the front shows; by 0.525 s the card has turned over.
    at(0.1);
    EXPECT_TRUE(top->isDrawable());
    EXPECT_FALSE(bottom->isDrawable());
    EXPECT_EQ(qRed(centreOfCard()), 255);
    at(0.525);
    EXPECT_FALSE(top->isDrawable()) << "the front is turned away";
    EXPECT_TRUE(bottom->isDrawable());
    EXPECT_EQ(qBlue(centreOfCard()), 255);
    EXPECT_GE(shown(top, "transform.rotation.y"), kPi);

    double largest = 0;
    for (int step = 0; step < 149; ++step) { // to 0.74 s
        const double t = step * 0.005;
        at(t);
        EXPECT_NEAR(shown(top, "transform.rotation.y") - shown(bottom, "transform.rotation.y"), kPi, 1e-6);
        const double scale = shown(top, "transform.scale");
        largest = std::max(largest, scale);
        if (t >= 0.675) {
            EXPECT_DOUBLE_EQ(scale, 1.0) << "back to its size by 0.675 s, at " << t;
        }
    }
    EXPECT_LE(largest, 1.3);
    // Sampling every 0.005 s can miss the exact peak, so 0.01 below 1.3 is still accepted.
    EXPECT_GT(largest, 1.29) << "grows to 1.3 times its size";

    at(0.749);
    EXPECT_TRUE(controller->isFlipping());
    EXPECT_FALSE(controller->isFlipped());
    at(0.75);
    EXPECT_FALSE(controller->isFlipping()) << "at rest at 0.75 s";
    EXPECT_TRUE(controller->isFlipped());
    EXPECT_EQ(controller->visibleView(), back);
    EXPECT_FALSE(back->isHidden());
    EXPECT_TRUE(front->isHidden());
    EXPECT_EQ(back->geometry(), front->geometry()) << "the face coming up takes the other's frame";
    EXPECT_EQ(controller->overlay(), nullptr);
    // Looks in the window itself, so an overlay that the controller merely forgot would be found.
    EXPECT_EQ(window.findChild<LKLayerView *>(), nullptr);
    EXPECT_EQ(clock.animatingLayerCount(), 0);
    ASSERT_EQ(flipped.count(), 1);
    EXPECT_EQ(flipped.at(0).at(0).toBool(), true);
}

TEST_F(FlipFixture, ASecondFlipWhileTurningIsIgnored)
{
    QSignalSpy flipped(controller.get(), &LKViewFlipController::flippedChanged);
    controller->flip();
    at(0.3);
    LKLayer *top = controller->topLayer();
    controller->flip();
    EXPECT_EQ(controller->topLayer(), top);
    // Had the second call restarted the turn at 0.3, it would run until 1.05 and still be under
    // way here.
    at(0.75);
    EXPECT_TRUE(controller->isFlipped());
    EXPECT_EQ(flipped.count(), 1) << "toggled once";

    // And back again, with the back resized in between.
    back->setGeometry(100, 20, 600, 650);
    clock.setTime(kStart + 10);
    controller->flip();
    clock.setTime(kStart + 10.75);
    EXPECT_FALSE(controller->isFlipped());
    EXPECT_EQ(controller->visibleView(), front);
    EXPECT_EQ(front->geometry(), QRect(100, 20, 600, 650));
    EXPECT_EQ(flipped.count(), 2);
}

TEST_F(FlipFixture, StopsWithoutACallBackWhenItsOwnerGoesMidFlip)
{
    struct Case
    {
        const char *what;
        bool destroyHost;
    };
    for (const Case c : {Case{"the controller goes", false}, Case{"the host goes", true}}) {
        SCOPED_TRACE(c.what);
        // A host of its own for each round, since the round destroys it and the fixture's must
        // stay whole.
        auto *hostHere = new QWidget(&window);
        QWidget *frontHere = colouredFace(hostHere, Qt::red);
        QWidget *backHere = colouredFace(hostHere, Qt::blue);
        frontHere->setGeometry(0, 0, 300, 300);
        backHere->hide();
        hostHere->show();
        auto flipper = std::make_unique<LKViewFlipController>(*environment, hostHere, frontHere, backHere);
        int calls = 0;
        QObject::connect(flipper.get(), &LKViewFlipController::flippedChanged, [&] { ++calls; });
        clock.setTime(kStart + 20);
        flipper->flip();
        clock.setTime(kStart + 20.3);
        ASSERT_NE(window.findChild<LKLayerView *>(), nullptr);
        if (c.destroyHost) {
            // Takes both faces with it while the controller lives on, so the controller has to end
            // the flip without them.
            delete hostHere;
            EXPECT_FALSE(flipper->isFlipping());
        } else {
            flipper.reset();
            EXPECT_FALSE(frontHere->isHidden()) << "the host keeps the face it showed";
            delete hostHere;
        }
        EXPECT_EQ(window.findChild<LKLayerView *>(), nullptr) << "the layers went with it";
        EXPECT_EQ(clock.animatingLayerCount(), 0);
        // Past the end the flip would have had at 20.75, so a call-back left pending would be
        // counted.
        clock.setTime(kStart + 21);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(FlipFixture, TheOverlayLiesAboveWhatClipsTheHost)
{
    // In a scroll area the card may grow over its item but not over the
    // scroll area's frame.
    QScrollArea area(&window);
    area.setGeometry(0, 0, 600, 600);
    // Needs no parent here: setWidget() below gives it to the scroll area, which deletes it.
    auto *content = new QWidget;
    content->resize(1000, 1000);
    auto *item = new QWidget(content);
    item->setGeometry(40, 40, 400, 500);
    QWidget *itemFront = colouredFace(item, Qt::red);
    QWidget *itemBack = colouredFace(item, Qt::blue);
    itemFront->setGeometry(10, 10, 380, 480);
    itemBack->hide();
    area.setWidget(content);
    area.show();
    LKViewFlipController flipper(*environment, item, itemFront, itemBack);
    flipper.flip();
    ASSERT_NE(flipper.overlay(), nullptr);
    EXPECT_EQ(flipper.overlay()->parentWidget(), area.viewport());
    // With the area unscrolled this is (240, 290): the front's centre is (10 + 190, 10 + 240) in
    // the item, which lies at (40, 40). QRectF keeps the true centre, where QRect would round to
    // (199, 249).
    EXPECT_EQ(flipper.topLayer()->position(),
              QPointF(QRectF(itemFront->geometry())
                          .translated(QPointF(item->mapTo(area.viewport(), QPoint())))
                          .center()));

    // Without one, the window.
    controller->flip();
    EXPECT_EQ(controller->overlay()->parentWidget(), &window);
}

TEST_F(FlipFixture, RefusesADurationThatIsNoTime)
{
    for (double bad :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        controller->setDuration(bad);
        // A refused value leaves the default in force.
        EXPECT_EQ(controller->duration(), 0.75) << bad;
    }
    controller->setDuration(0.5);
    controller->flip();
    at(0.5);
    EXPECT_TRUE(controller->isFlipped());
}

TEST_F(FlipFixture, FocusFollowsTheFaceWhenItCan)
{
    QApplication::setActiveWindow(&window);
    if (QApplication::activeWindow() != &window)
        GTEST_SKIP() << "this platform gives no window the focus";
    auto *field = new QWidget(front);
    field->setFocusPolicy(Qt::StrongFocus);
    field->setGeometry(10, 10, 100, 30);
    field->show();
    auto *elsewhere = new QWidget(&window); // the next in the focus chain
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->show();

    // The back does not take the focus: nobody has it afterwards, and it
    // never went to the next widget of the window.
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    // Hiding a focused widget makes Qt pass the focus along the chain, so elsewhere would get it
    // unless the controller prevents that.
    controller->flip();
    EXPECT_FALSE(elsewhere->hasFocus());
    at(0.75);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    // The front takes it, but the focus was not in the back: it stays put.
    elsewhere->setFocus();
    front->setFocusPolicy(Qt::ClickFocus);
    clock.setTime(kStart + 10);
    controller->flip();
    clock.setTime(kStart + 10.75);
    EXPECT_TRUE(elsewhere->hasFocus());

    // The back takes it, and the focus was in the front.
    back->setFocusPolicy(Qt::ClickFocus);
    // The second flip brought the front up again, so its field is visible and can take the focus.
    field->setFocus();
    clock.setTime(kStart + 20);
    controller->flip();
    clock.setTime(kStart + 20.75);
    EXPECT_TRUE(back->hasFocus());
}

} // namespace
} // namespace lk
