#include "StackTestSupport.h"

#include "foundation/MainExecutor.h"
#include "foundation/Operation.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKLayerView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace lk {
namespace {

using stacktest::facet;
using stacktest::HeldExecutor;

struct ManagerFixture
{
    ManagerFixture() : environment(Environment::makeVirtual()), queue(held.executor()), view(*environment)
    {
        LKAnimationClock::of(*environment).setTime(100);
        view.rootLayer()->setBounds({0, 0, 800, 600});
    }
    std::unique_ptr<LKSlideLayerManager> manager(const QString &text = QStringLiteral("Slide"))
    {
        auto made = std::make_unique<LKSlideLayerManager>(*environment, queue);
        made->setSlideLayoutView(&view);
        made->setSlideFacets({facet(text)});
        made->setNumberOfVisibleFacets(1);
        made->setLayerBounds({0, 0, 200, 150});
        return made;
    }
    int deliver()
    {
        queue.waitUntilAllOperationsAreFinished();
        return held.deliver();
    }

    std::unique_ptr<Environment> environment;
    HeldExecutor held;
    SlideRenderQueue queue;
    LKLayerView view;
};

TEST(SlideLayerManager, GeometryWaitsForTheLayerAndTheOldPictureStaysUntilTheNewOne)
{
    ManagerFixture f;
    auto m = f.manager();
    LKTransform3D tilt = LKTransform3D::rotation(0.1, 0, 0, 1);
    m->setLayerPosition({30, 400});
    m->setLayerZPosition(-2);
    m->setLayerTransform(tilt);
    int completions = 0;
    m->startWithCompletionBlock([&] { ++completions; });
    EXPECT_EQ(m->slideLayer(), nullptr);
    EXPECT_EQ(f.deliver(), 1);
    LKLayer *layer = m->slideLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(layer->superlayer(), f.view.rootLayer());
    EXPECT_EQ(layer->position(), QPointF(30, 400));
    EXPECT_EQ(layer->zPosition(), -2);
    EXPECT_EQ(layer->transform(), tilt);
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 200, 150));
    EXPECT_EQ(layer->anchorPoint(), QPointF(0, 1)) << "the bottom-left corner, y-down";
    EXPECT_EQ(layer->contents().size(), QSize(200, 150));
    EXPECT_EQ(layer->shadowRadius(), 10);
    EXPECT_EQ(layer->shadowOpacity(), 1);
    EXPECT_EQ(layer->contentsGravity(), LKContentsGravity::ResizeAspect);

    // Geometry set later goes straight to the layer.
    m->setLayerPosition({50, 420});
    EXPECT_EQ(layer->position(), QPointF(50, 420));

    // A re-render: the old picture stays on screen until the new one.
    const qint64 before = layer->contents().cacheKey();
    m->setSlideFacets({facet(QStringLiteral("Other text"))});
    m->startWithCompletionBlock();
    f.queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(m->slideLayer(), layer);
    EXPECT_EQ(layer->contents().cacheKey(), before);
    EXPECT_EQ(f.held.deliver(), 1);
    EXPECT_EQ(m->slideLayer(), layer) << "the same layer, a new picture";
    EXPECT_NE(layer->contents().cacheKey(), before);
    EXPECT_EQ(completions, 1) << "a completion runs once";
}

TEST(SlideLayerManager, ALaterStartReplacesTheCompletionAndOnlyTheNewestPictureGoesIn)
{
    ManagerFixture f;
    auto m = f.manager();
    int first = 0, second = 0;
    m->startWithCompletionBlock([&] { ++first; });
    m->startWithCompletionBlock([&] { ++second; });
    f.deliver();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(m->renderingsApplied(), 1);
    m->startWithCompletionBlock([&] { ++first; });
    m->startWithCompletionBlock();
    f.deliver();
    EXPECT_EQ(first, 0) << "a start without a block drops the earlier block";
}

TEST(SlideLayerManager, AskingAgainForTheSamePictureDrawsNothingButStillCompletes)
{
    ManagerFixture f;
    auto m = f.manager();
    m->startWithCompletionBlock();
    m->startWithCompletionBlock(); // the same picture, still on its way
    EXPECT_EQ(f.deliver(), 1);
    ASSERT_EQ(m->renderingsApplied(), 1);
    const qint64 shown = m->slideLayer()->contents().cacheKey();

    int completions = 0;
    m->startWithCompletionBlock([&] { ++completions; });
    EXPECT_EQ(f.queue.operationCount(), 0) << "nothing to draw";
    EXPECT_EQ(completions, 0) << "not before the caller returns";
    f.environment->mainExecutor().runPending();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(m->slideLayer()->contents().cacheKey(), shown);

    // Inputs that change no pixel draw nothing: grading a slide without a
    // marked choice, a repeat, more visible facets than the slide has.
    m->setHasBeenGraded(true);
    m->setIsRepeat(true);
    m->setNumberOfVisibleFacets(5);
    m->startWithCompletionBlock([&] { ++completions; });
    EXPECT_EQ(f.queue.operationCount(), 0);
    f.environment->mainExecutor().runPending();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(m->renderingsApplied(), 1);

    // Any input of the drawing that changes draws again.
    m->setNumberOfVisibleFacets(0);
    m->startWithCompletionBlock([&] { ++completions; });
    EXPECT_EQ(f.deliver(), 1);
    EXPECT_EQ(m->renderingsApplied(), 2);
    EXPECT_EQ(completions, 3);
    LKSlideFacet choice = facet(QStringLiteral("Slide"));
    choice.setChoiceIndex(0);
    choice.setIsCorrectChoice(true);
    m->setSlideFacets({choice});
    m->setHasBeenGraded(false);
    m->startWithCompletionBlock();
    EXPECT_EQ(f.deliver(), 1);
    m->setHasBeenGraded(true); // the marked choice turns green
    m->startWithCompletionBlock();
    EXPECT_EQ(f.deliver(), 1);
    EXPECT_EQ(m->renderingsApplied(), 4);

    // A passing position's picture, then the shown one again before it
    // arrives: the passing one is dropped and nothing is drawn again.
    const qint64 green = m->slideLayer()->contents().cacheKey();
    m->setHasBeenGraded(false);
    m->startWithCompletionBlock();
    EXPECT_FALSE(m->isDrawn());
    m->setHasBeenGraded(true);
    m->startWithCompletionBlock([&] { ++completions; });
    EXPECT_TRUE(m->isDrawn()) << "the shown picture is the one asked for";
    f.deliver();
    f.environment->mainExecutor().runPending();
    EXPECT_EQ(m->renderingsApplied(), 4);
    EXPECT_EQ(m->slideLayer()->contents().cacheKey(), green);
    EXPECT_EQ(completions, 4);
}

TEST(SlideLayerManager, RemovalIsFinalAndLateRenderingsAreDropped)
{
    ManagerFixture f;
    // Removed while its rendering is on the way: it never shows.
    auto removed = f.manager();
    bool ran = false;
    removed->startWithCompletionBlock([&] { ran = true; });
    f.queue.waitUntilAllOperationsAreFinished();
    removed->remove();
    f.held.deliver();
    EXPECT_EQ(removed->slideLayer(), nullptr);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(f.view.rootLayer()->sublayers().empty());
    // And never renders again.
    removed->startWithCompletionBlock([&] { ran = true; });
    EXPECT_EQ(f.queue.operationCount(), 0);
    f.deliver();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(removed->isRemoved());

    // A shown slide leaves the view when removed or destroyed.
    auto shown = f.manager();
    shown->startWithCompletionBlock();
    f.deliver();
    ASSERT_EQ(f.view.rootLayer()->sublayers().size(), 1u);
    shown->remove();
    EXPECT_TRUE(f.view.rootLayer()->sublayers().empty());
    auto destroyed = f.manager();
    destroyed->startWithCompletionBlock();
    f.deliver();
    ASSERT_EQ(f.view.rootLayer()->sublayers().size(), 1u);
    destroyed.reset();
    EXPECT_TRUE(f.view.rootLayer()->sublayers().empty());

    // A rendering that arrives after its manager is gone is dropped.
    auto gone = f.manager();
    gone->startWithCompletionBlock();
    f.queue.waitUntilAllOperationsAreFinished();
    gone.reset();
    EXPECT_EQ(f.held.deliver(), 1);
    EXPECT_TRUE(f.view.rootLayer()->sublayers().empty());
}

TEST(SlideLayerManager, RenderingsRunInOrderOffTheMainThreadAndComeBackOnIt)
{
    // The program's own set-up: the environment's serial queue, results
    // through the main executor.
    auto environment = Environment::makeVirtual();
    LKLayerView view(*environment);
    view.rootLayer()->setBounds({0, 0, 800, 600});
    SlideRenderQueue &queue = SlideRenderQueue::of(*environment);
    std::vector<std::unique_ptr<LKSlideLayerManager>> managers;
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 12; ++i) {
        auto m = std::make_unique<LKSlideLayerManager>(*environment, queue);
        m->setSlideLayoutView(&view);
        m->setSlideFacets({facet(QStringLiteral("Slide <b>%1</b> of twelve").arg(i))});
        m->setNumberOfVisibleFacets(1);
        m->setLayerBounds(QRectF(0, 0, 160 + i, 120));
        m->startWithCompletionBlock([&order, &environment, i] {
            EXPECT_TRUE(environment->mainExecutor().isMainThread());
            order.push_back(i);
        });
        managers.push_back(std::move(m));
    }
    // Renderings made directly on other threads at the same time.
    auto side = queue.render({{facet(QStringLiteral("side"))}, QSizeF(100, 80)},
                             [&](SlideRendering r) { offMain = offMain && !r.image.isNull(); });
    ASSERT_TRUE(pumpEventsUntil([&] { return order.size() == 12; }, 30000));
    std::vector<int> expected(12);
    for (int i = 0; i < 12; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(order, expected) << "first in, first out";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(managers[size_t(i)]->slideLayer()->contents().width(), 160 + i);
    EXPECT_TRUE(offMain);
    queue.waitUntilAllOperationsAreFinished();
}

// Pictures on screen go before pictures drawn ahead of need, even those
// asked for later, and one drawn ahead that is needed now joins them; a
// cancelled drawing is skipped; the queue counts a drawing finished once
// its picture is handed over.
TEST(SlideRenderQueue, ShownPicturesGoFirstCancelledOnesNever)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    bool release = false;
    // Results on the rendering thread, so that the first one can hold the
    // thread while the others are asked for.
    SlideRenderQueue queue([](std::function<void()> fn) { fn(); });
    const auto request = [](const QString &text) {
        return SlideRenderRequest{{facet(text)}, QSizeF(120, 90), 1};
    };
    const auto record = [&](const QString &name) {
        return [&, name](SlideRendering) {
            std::unique_lock lock(mutex);
            order.push_back(name.toStdString());
            changed.notify_all();
            if (name == QLatin1String("first"))
                changed.wait(lock, [&] { return release; });
        };
    };
    using P = SlideRenderQueue::Priority;
    queue.render(request(QStringLiteral("first")), record(QStringLiteral("first")));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !order.empty(); });
    }
    queue.render(request(QStringLiteral("ahead 1")), record(QStringLiteral("ahead 1")), P::Prefetch);
    auto stale =
        queue.render(request(QStringLiteral("ahead 2")), record(QStringLiteral("ahead 2")), P::Prefetch);
    auto needed =
        queue.render(request(QStringLiteral("ahead 3")), record(QStringLiteral("ahead 3")), P::Prefetch);
    queue.render(request(QStringLiteral("shown 1")), record(QStringLiteral("shown 1")));
    queue.render(request(QStringLiteral("shown 2")), record(QStringLiteral("shown 2")), P::Shown);
    stale->cancel();
    queue.raiseToShown(needed); // a move brought it on screen
    EXPECT_EQ(queue.operationCount(), 6) << "the first is still being handed over";
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    const std::vector<std::string> expected{"first", "shown 1", "shown 2", "ahead 3", "ahead 1"};
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
}

} // namespace
} // namespace lk
