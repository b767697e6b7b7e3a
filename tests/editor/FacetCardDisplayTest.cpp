// The facet card as a person uses it, through the X server: clicks and the
// keyboard focus as the window system delivers them.

#include "editor/LKBackOfFacetView.h"
#include "editor/LKFacetContainerView.h"
#include "editor/LKFacetView.h"
#include "editor/LKTextFieldWebView.h"
#include "editor/LKViewFlipController.h"

#include "foundation/Environment.h"
#include "ui/kit/DisplayTestSupport.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include <gtest/gtest.h>

namespace lk {
namespace {

// A minimal owner for the card's faces and their container. It refuses pasteboard data and offers
// no drag types, and a single flag answers both for the card and for the whole collection, as
// there is one card.
class Item : public LKFacetViewOwner, public LKFacetContainerViewOwner
{
public:
    QWidget *collectionView() const override { return collection; }
    bool isSelected() const override { return selected; }
    void setSelected(bool value) override { selected = value; }
    bool collectionViewHasSelection() const override { return selected; }
    QStringList dragTypes() const override { return {}; }
    bool canReadFromPasteboard(const QMimeData *) const override { return false; }
    bool readFromPasteboard(const QMimeData *) override { return false; }
    void writeToPasteboard(QMimeData *) override {}
    std::optional<int> facetOrderIndex() const override { return std::nullopt; }
    // Counted as well as cleared, so a test can tell that a later click did not clear the
    // selection again.
    void clearCollectionViewSelection() override
    {
        selected = false;
        ++selectionsCleared;
    }
    void viewWasRemovedFromSuperview() override {}

    QWidget *collection = nullptr;
    bool selected = false;
    int selectionsCleared = 0;
};

// One card in a window, an info button that turns it over, and xdotool.
struct CardWindow
{
    CardWindow() : environment(Environment::makeVirtual())
    {
        window.resize(900, 860);
        // Set before the views are created, since they receive the item and may ask for its
        // collection view.
        item.collection = &window;
        front = new LKFacetView(*environment, &item);
        back = new LKBackOfFacetView;
        // The item's controls on the back take the focus; so does the back.
        back->setFocusPolicy(Qt::ClickFocus);
        container = new LKFacetContainerView(&item, front, back, &window);
        container->setGeometry(0, 0, 900, 860);
        // A card 500 wide in a container of 900 leaves room beside it, which the click next to the
        // card needs.
        front->setSize(QSize(500, 700));
        back->setSize(QSize(500, 700));
        flipper = new LKViewFlipController(*environment, container, front, back, container);
        // Created after the container and therefore stacked above it, so clicks at this spot reach
        // the button.
        info = new QToolButton(&window);
        info->setText(QStringLiteral("i"));
        info->setFocusPolicy(Qt::NoFocus); // as the card's info button: it never takes the focus
        info->setGeometry(860, 10, 30, 30);
        QObject::connect(info, &QToolButton::clicked, flipper, &LKViewFlipController::flip);
        window.show();
        window.activateWindow();
    }

    bool xdoAvailable() const { return !xdotool.isEmpty(); }
    int xdo(const QStringList &arguments) { return QProcess::execute(xdotool, arguments); }
    // Takes screen coordinates and returns 0 if both xdotool runs succeeded; a failed move skips
    // the click. Success means that the click was sent, not that the window has handled it, so
    // callers wait for its effect.
    int clickAt(const QPoint &global)
    {
        const int moved =
            xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        return moved != 0 ? moved : xdo({QStringLiteral("click"), QStringLiteral("1")});
    }

    // The environment and the item are declared before the window, so they are destroyed after it
    // and after the child views that refer to them.
    std::unique_ptr<Environment> environment;
    QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    Item item;
    QWidget window;
    LKFacetView *front = nullptr;
    LKBackOfFacetView *back = nullptr;
    LKFacetContainerView *container = nullptr;
    LKViewFlipController *flipper = nullptr; // owned by the container
    QToolButton *info = nullptr;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test.
#define LK_REQUIRE_XDOTOOL(card)                                                                             \
    if (!(card).xdoAvailable())                                                                              \
    GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)"

TEST(FacetCardDisplay, AClickBesideTheCardEndsEditingAndEmptiesTheSelection)
{
    LK_REQUIRE_DISPLAY();
    CardWindow card;
    LK_REQUIRE_XDOTOOL(card);
    // Keyboard focus goes to the active window, so the clicks have to wait until this one is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card.window));

    QWidget *field = card.front->textField();
    ASSERT_EQ(card.clickAt(field->mapToGlobal(field->rect().center())), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.front->textIsEditing(); }, 5000))
        << "the click never arrived";
    EXPECT_TRUE(card.item.selected);

    const QRect face = card.front->geometry();
    // The face's geometry is in the container's coordinates. A point 80 left of its edge is still
    // inside the container but off the card.
    ASSERT_EQ(card.clickAt(card.container->mapToGlobal(QPoint(face.left() - 80, face.center().y()))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.item.selectionsCleared == 1; }, 5000));
    EXPECT_FALSE(card.item.selected);
    EXPECT_FALSE(card.front->textIsEditing());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    // A click on the card's margin is on the card: nothing is cleared.
    ASSERT_EQ(card.clickAt(card.container->mapToGlobal(face.topLeft() + QPoint(5, 300))), 0);
    // The selection coming back proves that the click arrived. Without that wait, an unchanged
    // count would say nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.item.selected; }, 5000));
    EXPECT_EQ(card.item.selectionsCleared, 1);
}

TEST(FacetCardDisplay, AFlipTakesTheFocusToTheFaceComingUp)
{
    LK_REQUIRE_DISPLAY();
    CardWindow card;
    LK_REQUIRE_XDOTOOL(card);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card.window));
    LKAnimationClock &clock = LKAnimationClock::of(*card.environment);
    // The clock stands at 50 until the test moves it, so the flip starts at exactly 50 however
    // long the real click takes. The times 50.525 and 50.75 are then 0.525 and 0.75 seconds into
    // it.
    clock.setTime(50);

    QWidget *field = card.front->textField();
    ASSERT_EQ(card.clickAt(field->mapToGlobal(field->rect().center())), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.front->textIsEditing(); }, 5000));

    ASSERT_EQ(card.clickAt(card.info->mapToGlobal(card.info->rect().center())), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.flipper->isFlipping(); }, 5000))
        << "the info click never arrived";

    // Half-way, the window shows the turning card's back: its paper at the
    // card's centre, over where the front's text was.
    clock.setTime(50.525);
    const QPoint centre = card.container->mapTo(&card.window, card.front->geometry().center());
    // The layer view repaints on the event loop after the clock moved.
    QRgb pixel = 0;
    const bool repainted = QTest::qWaitFor(
        [&] {
            // Both channels are needed to recognise the paper: a neutral grey of 226 would match
            // on blue but fails the limit of 215 on red.
            pixel = card.window.grab().toImage().pixel(centre);
            return std::abs(qBlue(pixel) - 226) <= 20 && qRed(pixel) < 215;
        },
        5000);
    EXPECT_TRUE(repainted) << "the window never showed the turning card's back";
    // Tested again outside the wait, so that a failure prints the last pixel's values.
    EXPECT_NEAR(qBlue(pixel), 226, 20) << "the back's blue-grey paper";
    EXPECT_LT(qRed(pixel), 215);

    clock.setTime(50.75);
    // Read without waiting: moving the clock to the end finishes the flip. The focus change below
    // does get time to arrive.
    EXPECT_TRUE(card.flipper->isFlipped());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == card.back; }, 5000))
        << "the focus was in the front: it moves to the back";
    EXPECT_FALSE(card.front->textIsEditing());
    // The layer view is there for the turn alone and must be gone once the back is up.
    EXPECT_EQ(card.window.findChild<LKLayerView *>(), nullptr);

    // And back: the front takes the focus again.
    ASSERT_EQ(card.clickAt(card.info->mapToGlobal(card.info->rect().center())), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.flipper->isFlipping(); }, 5000));
    // The second flip starts where the clock stopped, at 50.75, so adding 0.75 brings it to its
    // end at 51.5.
    clock.setTime(clock.time() + 0.75);
    EXPECT_FALSE(card.flipper->isFlipped());
    // The focus returns to the front face itself, not to the text field that had been editing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == card.front; }, 5000));
}

} // namespace
} // namespace lk
