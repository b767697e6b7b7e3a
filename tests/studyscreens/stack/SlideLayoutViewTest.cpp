/*
 * Runs a real LKSlideLayoutView on virtual time and checks where slides land, which sets are asked
 * for and what the delegate hears. The view asks the fake session for the managers of each stack
 * location, their renderings go through the queue, and the results wait in the held executor until
 * a test delivers them. Tests mostly load, act, deliver with renderAll and then settle, because
 * layers reach their final state only after the pass has ended and the animations have run out.
 * Where a test stops halfway, it is to look at the state in between.
 */
#include "StackTestSupport.h"

#include "studyscreens/stack/SlideStackGeometry.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKMarchingAntsLayer.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

namespace lk {
namespace {

using stacktest::FakeSession;
using stacktest::HeldExecutor;
using stacktest::RecordingDelegate;

// A 1280 x 800 stack of sets of three slides, 400 x 300 preferred; the
// current set is set 2 of six.
struct Stack
{
    // The seed fixes the random placement, so the sets beside the current one land in the same
    // spots on each run.
    Stack()
        : environment(Environment::makeVirtual()), queue(held.executor()), session(*environment, queue),
          view(std::make_unique<LKSlideLayoutView>(*environment))
    {
        clock().setTime(100);
        view->setDataSource(&session);
        view->setDelegate(&delegate);
        view->setPreferredSlideSize(QSizeF(400, 300));
        view->setRandomSeed(42);
        view->resize(1280, 800);
        view->show();
        // Drops what showing and resizing the view left scheduled for it, so that a delayed reload
        // from the set-up cannot fire in the middle of a test and upset its counts.
        environment->scheduler().cancelPreviousRequests(view.get());
    }
    // The view lets go of the session while both still exist. A test may have reset the view
    // itself, hence the check.
    ~Stack()
    {
        if (view)
            view->setDataSource(nullptr);
    }
    LKAnimationClock &clock() { return LKAnimationClock::of(*environment); }
    // Every rendering asked for, and those they start, delivered.
    void renderAll()
    {
        // A delivered result can start further renderings, so one round is not enough. The loop
        // ends with the first round that finds nothing to deliver after the queue has gone idle.
        do
            queue.waitUntilAllOperationsAreFinished();
        while (held.deliver() > 0);
    }
    // The end of the pass, then every animation run out.
    void settle()
    {
        // The pass has to come before the jump in time: animations that start in the pass would
        // otherwise still have their whole run ahead. Ten seconds is far beyond the quarter second
        // of a move.
        environment->scheduler().runPass();
        clock().setTime(clock().time() + 10);
    }
    void load()
    {
        // The order matters: slides are asked for, then drawn, then brought to rest, so a test
        // that calls this starts from a still, fully drawn stack.
        view->loadNewSlideshow();
        renderAll();
        settle();
    }
    // The pointer is borrowed from the view's own list. Tests compare such pointers to tell a set
    // that moved from one made anew. The index is not checked, so an empty location must not be
    // asked.
    LKSlideLayerManager *at(int location, int index) const
    {
        return view->slideLayerManagersForStackLocation(location)[size_t(index)].get();
    }
    QRectF frame(int location, int index) const
    {
        // The frame is in the view's coordinates, y down, and takes in the turn of the layer: a
        // tilted slide gives a larger box than an upright one. The manager must already have its
        // layer.
        return LKSlideLayoutView::frameOfLayer(at(location, index)->slideLayer());
    }
    // Presses and releases as QTest sends them; moves with the button held.
    void mouse(QEvent::Type type, const QPointF &point)
    {
        const QPoint at = point.toPoint();
        if (type == QEvent::MouseButtonPress) {
            QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else if (type == QEvent::MouseButtonRelease) {
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            // A move is caused by no button, yet reports the left one as held. It keeps the
            // fraction of the point, while presses and releases are rounded to whole pixels.
            QMouseEvent event(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
    }
    void click(const QPointF &point)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    }
    void wheel(Qt::ScrollPhase phase, QPoint delta)
    {
        // The event lands in the middle of the view, and the same delta is given as pixels and as
        // angle, so the numbers hold whichever of the two is read.
        const QPointF at(640, 400);
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // The order of these members matters: the queue is built from the held executor, and the
    // session from the environment and the queue. Destruction runs backwards, so the view goes
    // first, while all it refers to is still there, and the queue goes before the executor it
    // calls.
    std::unique_ptr<Environment> environment;
    HeldExecutor held;
    SlideRenderQueue queue;
    FakeSession session;
    RecordingDelegate delegate;
    std::unique_ptr<LKSlideLayoutView> view;
};

// With the session at position 2, locations -2 to 2 stand for sets 0 to 4, which all exist, so
// each location must hold three slides with layers.
TEST(SlideLayoutView, PlacesTheFiveLocations)
{
    Stack s;
    s.load();
    for (int location = -2; location <= 2; ++location) {
        ASSERT_EQ(s.view->slideLayerManagersForStackLocation(location).size(), 3u) << location;
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(s.at(location, i)->slideLayer(), nullptr) << location << " " << i;
    }
    // The session is asked for the fitted slide size, not the size of the view. Here the preferred
    // 400 x 300 lies within the limits and passes unchanged.
    EXPECT_EQ(s.session.askedSizes.front(), QSizeF(400, 300));
    // The current slide in the middle, upright, at the fitted size.
    EXPECT_EQ(s.frame(0, 0), QRectF(440, 250, 400, 300));
    EXPECT_EQ(s.view->currentSlideLayerManager(), s.at(0, 0));
    // The slides under it fan out counter-clockwise (on screen too): their
    // right edge rises.
    EXPECT_LT(s.frame(0, 1).top(), 250);
    EXPECT_LT(s.frame(0, 2).top(), s.frame(0, 1).top());
    EXPECT_GT(s.at(0, 0)->slideLayer()->zPosition(), s.at(0, 1)->slideLayer()->zPosition());
    // The neighbours peek in by a tenth; the far sets wait off screen.
    EXPECT_NEAR(s.frame(-1, 0).right(), 40, 15);
    EXPECT_NEAR(s.frame(1, 0).left(), 1240, 15);
    EXPECT_LT(s.frame(-2, 0).right(), 0);
    EXPECT_GT(s.frame(2, 0).left(), 1280);

    // What the screen shows: the slide's page in the middle, the
    // background at the top corners.
    const QImage shown = s.view->renderedImage();
    EXPECT_NE(shown.pixelColor(640, 400), shown.pixelColor(640, 20));
    EXPECT_EQ(shown.pixelColor(640, 20).alpha(), 0);
}

// With slide 2 current, slides 0 and 1 count as passed. They gather round the top-left corner of
// the current frame, (440, 250), and lie above it in z order.
TEST(SlideLayoutView, PassedSlidesShrinkOverTheCurrentOnesCorner)
{
    Stack s;
    s.load();
    s.view->setSlideIndex(2);
    s.settle();
    EXPECT_EQ(s.frame(0, 2), QRectF(440, 250, 400, 300));
    for (int i = 0; i < 2; ++i) {
        const QRectF shrunk = s.frame(0, i);
        // At 0.35 of its size and turned by about 45 degrees, a slide spans roughly (400 + 300) x
        // 0.35 x 0.707 = 173 points, clearly less than the 400 of a full one.
        EXPECT_LT(shrunk.width(), 250) << i;
        EXPECT_NEAR(shrunk.center().x(), 440, 2) << i;
        EXPECT_NEAR(shrunk.center().y(), 250, 2) << i;
        EXPECT_GT(s.at(0, i)->slideLayer()->zPosition(), s.at(0, 2)->slideLayer()->zPosition()) << i;
    }
    // Moves animate over a quarter of a second.
    s.view->setSlideIndex(0);
    // Only the pass is run, not settle, since settle would also run out the animation that is to
    // be watched here.
    s.environment->scheduler().runPass();
    LKLayer *first = s.at(0, 0)->slideLayer();
    const auto shownTransform = [&] {
        return first->presentationValue(QStringLiteral("transform")).value<LKTransform3D>();
    };
    // The layer's own value is final at once; only the presentation value travels. After 0.125 s
    // it is still under way, and after 0.125 + 0.13 = 0.255 s it has arrived.
    EXPECT_TRUE(first->transform().isIdentity());
    s.clock().setTime(s.clock().time() + 0.125);
    EXPECT_FALSE(shownTransform().isIdentity()) << "still on its way";
    s.clock().setTime(s.clock().time() + 0.13);
    EXPECT_TRUE(shownTransform().isIdentity()) << "there after 0.25 s";
    EXPECT_EQ(s.frame(0, 0), QRectF(440, 250, 400, 300));
}

TEST(SlideLayoutView, ShiftsMoveTheSetsAndMakeOnlyTheNewOne)
{
    Stack s;
    s.load();
    LKSlideLayerManager *current = s.at(0, 0);
    LKSlideLayerManager *after = s.at(1, 0);
    LKSlideLayerManager *far = s.at(2, 0);
    const int renderedBefore = current->renderingsApplied();
    const int askedFor2 = s.session.asked[2];
    // The session's position is moved by hand before each shift, because the fake works out the
    // set from position + location at the moment it is asked.
    s.session.position = 3;
    s.view->selectNextSlideSet();
    s.session.position = 4;
    s.view->selectNextSlideSet();
    s.renderAll();
    s.settle();
    EXPECT_EQ(s.at(-2, 0), current);
    EXPECT_EQ(s.at(-1, 0), after);
    EXPECT_EQ(s.at(0, 0), far);
    // One ask for each move: at position 3 location 2 means set 5, at position 4 it means set 6.
    // The first of these has moved on to location 1 by now.
    EXPECT_EQ(s.session.asked[2], askedFor2 + 2) << "locations 1 and 2 freshly made";
    EXPECT_EQ(s.session.asked[0], 1) << "the others only move";
    EXPECT_EQ(current->renderingsApplied(), renderedBefore);
    EXPECT_EQ(s.frame(0, 0), QRectF(440, 250, 400, 300));
    EXPECT_LT(s.frame(-2, 0).right(), 0);
    // Set 6 does not exist: location 2 is empty.
    EXPECT_TRUE(s.view->slideLayerManagersForStackLocation(2).empty());

    // One step back shifts the other way: the set in the middle goes to location 1 and the one
    // before it returns to the middle, both with the managers they had.
    s.session.position = 3;
    s.view->selectPreviousSlideSet();
    s.renderAll();
    s.settle();
    EXPECT_EQ(s.at(1, 0), far);
    EXPECT_EQ(s.at(0, 0), after);
    EXPECT_EQ(s.view->slideIndex(), 0);
}

// The sets two steps away are drawn ahead of need, after those on screen:
// a move brings in a set that is drawn already, shows it without waiting
// for a drawing, and asks only for the set it sends off screen.
TEST(SlideLayoutView, TheSetsOffScreenAreDrawnAheadAndAMoveWaitsForNoDrawing)
{
    Stack s;
    using P = SlideRenderQueue::Priority;
    // The plain call is used instead of load, which would deliver the drawings and hide the state
    // before any has arrived.
    s.view->loadNewSlideshow();
    EXPECT_FALSE(s.view->slidesOnScreenAreDrawn()) << "nothing delivered yet";
    for (int location = -2; location <= 2; ++location) {
        for (const auto &manager : s.view->slideLayerManagersForStackLocation(location))
            EXPECT_EQ(manager->renderPriority(), std::abs(location) == 2 ? P::Prefetch : P::Shown)
                << location;
    }
    s.renderAll();
    s.settle();
    ASSERT_TRUE(s.view->slidesOnScreenAreDrawn());

    LKSlideLayerManager *coming = s.at(2, 0);
    s.session.position = 3;
    s.view->selectNextSlideSet();
    s.view->refreshCurrentSlideLayer();
    EXPECT_TRUE(s.view->slidesOnScreenAreDrawn()) << "the next set was drawn before the move";
    EXPECT_EQ(s.at(1, 0), coming);
    EXPECT_EQ(coming->renderPriority(), P::Shown) << "on screen now";
    for (const auto &manager : s.view->slideLayerManagersForStackLocation(2))
        EXPECT_EQ(manager->renderPriority(), P::Prefetch);
    // Waiting lets the drawings finish without delivering them, so the held count is exactly what
    // the move asked for. The earlier renderAll had emptied the executor.
    s.queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(s.held.heldCount(), 3) << "only the three slides of the set sent off screen";
    s.renderAll();
}

// The corner of the slide at (440, 250, 400, 300) covers x 800 to 840 and y 510 to 550. While
// dragging, the pointer marks the bottom-right corner of the outline.
TEST(SlideLayoutView, ACornerDragResizesTheSlides)
{
    Stack s;
    s.load();
    // Not the corner: no outline.
    s.mouse(QEvent::MouseButtonPress, QPointF(700, 400));
    EXPECT_FALSE(s.view->inLiveResize());
    s.mouse(QEvent::MouseButtonRelease, QPointF(700, 400));
    // The bottom-right 40 x 40 of the current slide.
    s.mouse(QEvent::MouseButtonPress, QPointF(830, 540));
    EXPECT_TRUE(s.view->inLiveResize());
    ASSERT_NE(s.view->resizeLayer(), nullptr);
    // The outline follows the pointer from the press on: 830 - 440 = 390 wide. The height would be
    // 540 - 250 = 290 and is raised to the minimum of 300.
    EXPECT_EQ(s.view->resizeOutlineFrame(), QRectF(440, 250, 390, 300));
    s.mouse(QEvent::MouseMove, QPointF(941, 651));
    // The pointer gives 501 x 401, and both sides go up to the next even number.
    EXPECT_EQ(s.view->resizeOutlineFrame(), QRectF(440, 250, 502, 402)) << "top-left stays, sizes even";
    s.mouse(QEvent::MouseMove, QPointF(5000, 5000));
    EXPECT_EQ(s.view->resizeOutlineFrame(), QRectF(440, 250, 896, 640)) << "held to the maximum";
    s.mouse(QEvent::MouseMove, QPointF(100, 100));
    EXPECT_EQ(s.view->resizeOutlineFrame(), QRectF(440, 250, 300, 300)) << "the minimum";
    s.mouse(QEvent::MouseMove, QPointF(941, 651));
    // Taken just before the release, so the count below covers only what ending the drag asks for.
    const int asked = s.session.asked[0];
    s.mouse(QEvent::MouseButtonRelease, QPointF(941, 651));
    EXPECT_FALSE(s.view->inLiveResize());
    EXPECT_EQ(s.view->resizeLayer(), nullptr);
    EXPECT_EQ(s.view->preferredSlideSize(), QSizeF(502, 402));
    EXPECT_TRUE(s.delegate.calls.isEmpty()) << "told on the next turn";
    s.environment->scheduler().runPass();
    EXPECT_EQ(s.delegate.calls, QStringList{QStringLiteral("size 502x402")});
    EXPECT_EQ(s.session.asked[0], asked + 1);
    s.renderAll();
    s.settle();
    // Centred again at the new size: (1280 - 502) / 2 = 389 and (800 - 402) / 2 = 199.
    EXPECT_EQ(s.frame(0, 0), QRectF(389, 199, 502, 402));
}

TEST(SlideLayoutView, AClickOnAPictureAsksForItsPreview)
{
    // Declared before the stack so that it is destroyed after it: the picture stays on disk as
    // long as the stack might read it.
    QTemporaryDir folder;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));
    Stack s;
    s.load();
    LKSlideLayerManager *current = s.view->currentSlideLayerManager();
    LKSlideFacet withPicture = stacktest::facet(QStringLiteral("Look"));
    withPicture.setImageSource(path);
    current->setSlideFacets({withPicture});
    s.view->refreshCurrentSlideLayer();
    s.renderAll();
    // The media rectangles are known only once the slide has been drawn, so this has to follow
    // renderAll.
    ASSERT_EQ(current->mediaRectStrings().size(), 1);
    const QRectF media = *SlideStackGeometry::rectFromString(current->mediaRectStrings().first());
    // The slide is shown at the size it was drawn, so the rectangle can be added to the corner of
    // the frame without scaling.
    const QPointF onPicture = s.frame(0, 0).topLeft() + media.center();
    s.click(onPicture);
    EXPECT_EQ(s.delegate.calls, QStringList{QStringLiteral("preview 0")});
    s.click(s.frame(0, 0).topLeft() + QPointF(10, 10));
    s.click(QPointF(640, 20));
    EXPECT_EQ(s.delegate.calls.size(), 1) << "elsewhere: nothing";
    EXPECT_EQ(s.session.refreshed.back(), (std::pair<int, int>(0, 0)));
    EXPECT_EQ(current->numberOfVisibleFacets(), 1) << "facetInSlideIndex + 1";
}

// One swipe gives at most one action: the second equal update adds nothing. An undecided (5, 5)
// leaves the swipe open for the next delta. A begin that carries a clear delta acts by itself,
// even with no end before it, and events without a phase are ignored.
TEST(SlideLayoutView, SwipesFromScrollPhases)
{
    Stack s;
    s.load();
    s.wheel(Qt::ScrollBegin, QPoint(0, 0));
    s.wheel(Qt::ScrollUpdate, QPoint(-10, 2));
    s.wheel(Qt::ScrollUpdate, QPoint(-10, 2));
    s.wheel(Qt::ScrollEnd, QPoint(0, 0));
    s.wheel(Qt::ScrollBegin, QPoint(0, 0));
    s.wheel(Qt::ScrollUpdate, QPoint(5, 5));
    s.wheel(Qt::ScrollUpdate, QPoint(1, -10));
    s.wheel(Qt::ScrollEnd, QPoint(0, 0));
    s.wheel(Qt::ScrollBegin, QPoint(12, 3));
    s.wheel(Qt::ScrollBegin, QPoint(2, 30));
    s.wheel(Qt::NoScrollPhase, QPoint(-30, 0));
    s.wheel(Qt::ScrollUpdate, QPoint(-30, 0)); // no swipe began
    EXPECT_EQ(s.delegate.calls, (QStringList{QStringLiteral("next facet"), QStringLiteral("correct"),
                                             QStringLiteral("previous slide"), QStringLiteral("incorrect")}));
}

// Each resize starts the wait again. After the second one, 0.2 s brings no new request although
// 0.4 s have gone by since the first; 0.35 s does. Placement doesn't wait: (1000 - 400) / 2 = 300.
TEST(SlideLayoutView, WindowResizePlacesAtOnceAndRendersAfterAQuietSpell)
{
    Stack s;
    s.load();
    VirtualClock &clock = *s.environment->virtualClock();
    const int asked = s.session.asked[0];
    s.view->resize(1000, 800);
    EXPECT_EQ(s.frame(0, 0), QRectF(300, 250, 400, 300)) << "placed at once, unanimated";
    clock.advance(0.2);
    s.view->resize(1100, 700);
    clock.advance(0.2);
    EXPECT_EQ(s.session.asked[0], asked) << "still resizing";
    clock.advance(0.15);
    EXPECT_EQ(s.session.asked[0], asked + 1);
    s.renderAll();
    s.settle();
    EXPECT_EQ(s.frame(0, 0), QRectF(350, 200, 400, 300));
}

TEST(SlideLayoutView, OddSizesLateRenderingsAndRemoval)
{
    {
        // No usable preferred size, a 1 x 1 view: drawn small, no crash.
        Stack s;
        s.view->setPreferredSlideSize(QSizeF(0, 0));
        s.load();
        // A zero size is no usable wish, so the fallback of 800 x 600 applies, which fits the
        // limit of 896 x 640 for this view.
        EXPECT_EQ(s.frame(0, 0).size(), QSizeF(800, 600));
        s.view->resize(1, 1);
        s.view->reloadSlideLayers();
        s.renderAll();
        s.settle();
        EXPECT_LE(s.frame(0, 0).width(), 1);
        s.click(QPointF(0, 0));
        s.mouse(QEvent::MouseButtonPress, QPointF(0, 0));
        s.mouse(QEvent::MouseButtonRelease, QPointF(0, 0));
        EXPECT_TRUE(s.delegate.calls.isEmpty());
    }
    {
        // Renderings still on their way when the stack goes: dropped.
        Stack s;
        s.view->loadNewSlideshow();
        // The finished results are left in the executor on purpose, so that they run only after
        // the view and its managers are gone.
        s.queue.waitUntilAllOperationsAreFinished();
        s.view.reset();
        EXPECT_GT(s.held.deliver(), 0);
    }
    {
        // A location remade while its first renderings travel: the old ones
        // never show up.
        Stack s;
        s.view->loadNewSlideshow();
        s.queue.waitUntilAllOperationsAreFinished();
        s.view->removeAllSlideLayers();
        s.renderAll();
        EXPECT_TRUE(s.view->rootLayer()->sublayers().empty());
        // Clicks and drags with no current slide do nothing.
        s.mouse(QEvent::MouseButtonPress, QPointF(830, 540));
        EXPECT_FALSE(s.view->inLiveResize());
    }
    {
        Stack s;
        s.load();
        // Locations run from -2 to 2, so 7 names none. The call must simply return and leave the
        // view usable for the lines below.
        s.view->makeSlideLayerManagersForStackLocation(7);
        s.view->setParent(nullptr);
        s.view->removeAllSlideLayers();
        EXPECT_TRUE(s.view->slideLayerManagersForStackLocation(0).empty());
    }
}

} // namespace
} // namespace lk
