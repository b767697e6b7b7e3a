/*
 * Runs the storefront view and the count badge as real widgets in a virtual environment, where
 * time moves only when a test sets the clock and short sounds are recorded by name instead of
 * heard. Raising the door records a sound and animates the clip layer, whose height is then read
 * at chosen moments. The other tests change the store, the parent window or the count and look at
 * the resulting layers, geometry and pixels.
 */
#include "cardstore/ui/LKStoreView.h"
#include "cardstore/ui/ORCountBadgeView.h"
#include "foundation/Environment.h"
#include "support/media/FakeMediaDevices.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lk;
using namespace lk::cardstore;

namespace {

// Order of the members matters: the view is built from the environment and the sound object, so it
// is declared last and destroyed first.
struct Storefront
{
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    lk::test::FakeMediaDevices media;
    std::unique_ptr<ShortSounds> sound = media.makeShortSounds();
    std::unique_ptr<LKStoreView> view = std::make_unique<LKStoreView>(*environment, sound.get());
    LKAnimationClock &clock() { return LKAnimationClock::of(*environment); }
    // The height at the clock's current time, which lies between start and end while the door is
    // moving.
    double clipHeight() { return view->doorClipLayer()->presentationValue("bounds").toRectF().height(); }
};

} // namespace

TEST(CardStoreView, TheDoorRollsUpOverTwoAndAHalfSecondsWithOneSound)
{
    Storefront s;
    s.view->resize(1200, 800);
    s.clock().setTime(10);
    // Commits the layer changes made by the resize, so the full height is in place before the door
    // starts to move.
    LKLayerTransaction::flush(*s.environment);
    const double full = s.view->cardSetDetailBox->height();
    EXPECT_DOUBLE_EQ(s.clipHeight(), full);
    EXPECT_EQ(s.view->doorView()->geometry(), s.view->cardSetDetailBox->geometry())
        << "exactly over the details";

    s.view->setDoorIsUp(true);
    EXPECT_EQ(s.media.shortSounds, QStringList{"GarageDoor"});
    s.clock().setTime(10);
    EXPECT_NEAR(s.clipHeight(), full, 0.5);
    // Half of the 2.5 seconds. The test only asks for a height strictly between the ends, so it
    // does not depend on the timing curve.
    s.clock().setTime(11.25);
    EXPECT_GT(s.clipHeight(), 1.5);
    EXPECT_LT(s.clipHeight(), full - 0.5);
    // The end, 10 + 2.5. The door stops at a height of 1 and not 0, the same strip that
    // doorClipFrame leaves.
    s.clock().setTime(12.5);
    EXPECT_NEAR(s.clipHeight(), 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.view->doorClipLayer()->bounds().height(), 1.0);
    EXPECT_DOUBLE_EQ(s.view->doorClipLayer()->position().y(), 0.0) << "rolled up into the top edge";
    EXPECT_TRUE(s.view->doorClipLayer()->masksToBounds());

    // The same state again: no sound, no animation.
    s.view->setDoorIsUp(true);
    EXPECT_EQ(s.media.shortSounds.size(), 1);
    // Empty keys prove two things: the finished animation was removed, and the repeated call added
    // no new one.
    EXPECT_TRUE(s.view->doorClipLayer()->animationKeys().isEmpty());
    // Lowering is a real change again, so it plays the second sound.
    s.view->setDoorIsUp(false);
    EXPECT_EQ(s.media.shortSounds.size(), 2);
}

TEST(CardStoreView, ArtworkFollowsTheStoreAndTheSetupRunsOnce)
{
    Storefront s;
    QWidget window;
    s.view->setParent(&window);
    s.view->setStore(1);
    EXPECT_FALSE(s.view->roofLayer()->contents().isNull());
    EXPECT_FALSE(s.view->shopFrameLayer()->contents().isNull());
    // QImage is a value, so this copy keeps the first roof when the layer's contents are replaced.
    const QImage quizletRoof = s.view->roofLayer()->contents();
    s.view->setStore(0);
    EXPECT_NE(s.view->roofLayer()->contents(), quizletRoof);
    // The layers still hold the art of store 0 here, so an unknown number must clear them and not
    // merely skip the update.
    for (int store : {7, -3}) {
        s.view->setStore(store);
        EXPECT_TRUE(s.view->roofLayer()->contents().isNull()) << store;
        EXPECT_TRUE(s.view->shopFrameLayer()->contents().isNull()) << store;
    }
    EXPECT_TRUE(s.media.shortSounds.isEmpty()) << "only the door plays a sound";

    window.resize(1200, 800);
    s.view->resize(1200, 800);
    window.show();
    EXPECT_EQ(s.view->setupCount(), 1);
    window.hide();
    QWidget other;
    s.view->setParent(&other);
    other.show();
    // Changing the parent hides a widget, so the view has to be shown again itself before the
    // count means anything.
    s.view->show();
    EXPECT_EQ(s.view->setupCount(), 1) << "another window does not set it up again";

    // Centred in a larger view; the pavement reaches 64 above the base.
    s.view->resize(1200, 800);
    // The base lies 90 above the bottom while widget coordinates count from the top, hence the
    // subtraction. The pavement below is 90 + 64 = 154 high.
    EXPECT_EQ(s.view->storeContainerView()->geometry(),
              QRect(120, 800 - 90 - int(LKStoreView::ContainerHeight), int(LKStoreView::ContainerWidth),
                    int(LKStoreView::ContainerHeight)));
    EXPECT_EQ(s.view->pavementLayer()->bounds().height(), 154);
    // A QWidget deletes its children, and the Storefront also owns the view. Without this line the
    // view would be deleted twice when the window goes.
    s.view->setParent(nullptr);
}

TEST(CardStoreView, BadgeWidthFollowsItsCount)
{
    ORCountBadgeView badge;
    badge.move(200, 44);
    EXPECT_EQ(badge.count(), 0u);
    const int zero = badge.width();
    // The widget keeps a normal size at 0, although nothing is painted then.
    EXPECT_EQ(zero, int(countBadgeSize(0).width()));
    badge.setCount(9);
    const int nine = badge.width();
    badge.setCount(120);
    EXPECT_GT(badge.width(), nine);
    // setCount changes only the size and the left edge stays, so keeping the right edge in place
    // is left to the caller, as badgeFrame does.
    EXPECT_EQ(badge.pos(), QPoint(200, 44));

    // Nothing is drawn for 0.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the check for zero alpha needs a cleared one.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read and before a second painter opens
        // on the same image.
        QPainter painter(&image);
        paintCountBadge(painter, QRectF(0, 0, 40, 20), 0, true, false);
    }
    EXPECT_EQ(image.pixelColor(20, 10).alpha(), 0);
    {
        QPainter painter(&image);
        paintCountBadge(painter, QRectF(0, 0, 40, 20), 5, true, false);
    }
    // A point near the left edge at half height, to meet the fill and not the digit. An active,
    // unselected badge is blue: 0.525 * 255 is about 134, 0.592 * 255 about 151 and 0.733 * 255
    // about 187, with 1 allowed for rounding.
    const QColor fill = image.pixelColor(3, 10);
    EXPECT_NEAR(fill.red(), 134, 1);
    EXPECT_NEAR(fill.green(), 151, 1);
    EXPECT_NEAR(fill.blue(), 187, 1);
}
