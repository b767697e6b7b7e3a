/*
 * Checks how a change to a layer becomes an animation, what the layer shows while one runs, and
 * how animations end. The scenes have a clock that is set by hand, so a shown value can be read at
 * an exact time without waiting. Two values are kept apart throughout: the model value, which
 * changes at once, and the presentation value, which follows the running animation. Transactions
 * belong to the environment and decide the duration, whether changes animate at all, and what runs
 * on completion.
 */
#include "LayerTestSupport.h"

#include "ui/kit/layers/LKLayerTransaction.h"

#include <gtest/gtest.h>

#include <limits>

namespace lk {
namespace {

using test::LayerScene;
using test::WarningLog;

// A scene with one layer of 100 x 100 centred on (50, 50). Tests count time from t0, so they have
// to renew it when they start an animation after moving the clock.
struct OneLayer : LayerScene
{
    OneLayer()
    {
        auto made = std::make_unique<LKLayer>(*environment);
        made->setBounds({0, 0, 100, 100});
        made->setPosition({50, 50});
        layer = root()->addSublayer(std::move(made));
        // Settled before t0 is read, so that the set-up is over when a test starts to count.
        settle();
        t0 = clock().time();
    }
    // Reads what is shown at the clock's present time, as opposed to position(), which gives the
    // model.
    double shownX() { return layer->presentationValue(QStringLiteral("position")).toPointF().x(); }
    // Not owned here: the layer belongs to its superlayer, and the pointer dangles once either is
    // destroyed.
    LKLayer *layer = nullptr;
    double t0 = 0;
};

TEST(LayerAnimations, AChangeInAViewAnimatesImplicitlyForTheTransactionsDuration)
{
    OneLayer s;
    s.layer->setPosition({150, 50});
    EXPECT_EQ(s.layer->position(), QPointF(150, 50)); // the model at once
    // The clock has not moved since the change, so the animation is still at its start.
    EXPECT_EQ(s.shownX(), 50);
    ASSERT_NE(s.layer->animationForKey(QStringLiteral("position")), nullptr);
    EXPECT_EQ(*s.layer->animationForKey(QStringLiteral("position"))->duration(), 0.25);
    // Half of the 0.25 s has passed. Only the range is checked, so the test does not depend on the
    // timing curve.
    s.clock().setTime(s.t0 + 0.125);
    EXPECT_GT(s.shownX(), 50);
    EXPECT_LT(s.shownX(), 150);
    // The item follows what is shown, not the model.
    EXPECT_NEAR(s.layer->sceneTransform().map(QPointF(50, 50)).x(), s.shownX(), 1e-9);
    // A change while one runs starts from what is shown, not from the
    // model: no jump.
    const double midway = s.shownX();
    s.layer->setPosition({0, 50});
    EXPECT_EQ(s.shownX(), midway);
    // The second animation began at 0.125 and also lasts 0.25 s, so it ends at 0.375 and the model
    // value 0 shows exactly.
    s.clock().setTime(s.t0 + 0.375);
    EXPECT_EQ(s.shownX(), 0);
    EXPECT_TRUE(s.layer->animationKeys().isEmpty());
    // The next animation starts at the clock's present time, so the offsets have to count from
    // here.
    s.t0 = s.clock().time();
    s.layer->setPosition({150, 50});
    s.clock().setTime(s.t0 + 0.25);
    EXPECT_EQ(s.shownX(), 150);

    // Nested transactions: the inner one's settings for its changes only.
    {
        LKLayerTransaction::Scope outer(*s.environment);
        LKLayerTransaction::setAnimationDuration(*s.environment, 1.0);
        {
            LKLayerTransaction::Scope inner(*s.environment);
            LKLayerTransaction::setDisableActions(*s.environment, true);
            // Changed while the inner transaction has actions disabled, so it must get no
            // animation, although the outer one allows them.
            s.layer->setOpacity(0.5);
        }
        // The inner scope is closed by now: actions are on again and the outer duration of 1 s
        // applies.
        s.layer->setPosition({0, 0});
    }
    EXPECT_EQ(s.layer->animationForKey(QStringLiteral("opacity")), nullptr);
    EXPECT_EQ(*s.layer->animationForKey(QStringLiteral("position"))->duration(), 1.0);

    // Out of any scene a change is never animated.
    LKLayer loose(*s.environment);
    loose.setPosition({10, 10});
    EXPECT_TRUE(loose.animationKeys().isEmpty());
}

// Answers the lookup for "position" as told.
class Delegate : public LKLayerDelegate
{
public:
    explicit Delegate(LKLayerAction answer) : m_answer(std::move(answer)) {}
    LKLayerAction actionForLayer(LKLayer *, const QString &key) override
    {
        asked.append(key);
        // Keys other than "position" get no answer, which leaves them to the next step of the
        // lookup.
        return key == QLatin1String("position") ? m_answer : LKLayerAction::noAnswer();
    }
    // Records the keys in the order asked, so that a test can tell a single lookup from repeated
    // ones.
    QStringList asked;

private:
    LKLayerAction m_answer;
};

TEST(LayerAnimations, ActionsAreLookedUpInTheDelegateThenTheMapThenTheDefault)
{
    // The durations tell the sources apart: 2 is the map's animation, 3 the delegate's and 0.5 the
    // transaction's default, so the one found on the layer shows which step of the lookup supplied
    // it.
    LKLayerAnimation slow(QStringLiteral("position"));
    slow.setDuration(2);
    LKLayerAnimation fromDelegate(QStringLiteral("position"));
    fromDelegate.setDuration(3);
    struct Case
    {
        const char *name;
        std::optional<LKLayerAction> delegate;
        // Two levels of emptiness: with the outer one empty no map is set, while a filled outer
        // with an empty inner puts a null under the key. That null ends the lookup with no
        // animation instead of passing on to the default.
        std::optional<std::optional<LKLayerAnimation>> mapped;
        std::optional<double> duration; // empty: no animation
    };
    const Case cases[] = {
        {"the default", std::nullopt, std::nullopt, 0.5},
        {"the delegate does not answer", LKLayerAction::noAnswer(), std::nullopt, 0.5},
        {"the delegate says none", LKLayerAction::none(), std::optional(slow), std::nullopt},
        {"the delegate's animation", LKLayerAction::animate(fromDelegate), std::optional(slow), 3},
        {"the map's null", LKLayerAction::noAnswer(), std::optional<LKLayerAnimation>(), std::nullopt},
        {"the map's own duration wins", std::nullopt, std::optional(slow), 2},
    };
    for (const Case &c : cases) {
        // A new scene for each case, so that no delegate, map or running animation is carried
        // over.
        OneLayer s;
        std::unique_ptr<Delegate> delegate;
        if (c.delegate) {
            delegate = std::make_unique<Delegate>(*c.delegate);
            s.layer->setDelegate(delegate.get());
        }
        if (c.mapped)
            s.layer->setActions({{QStringLiteral("position"), *c.mapped}});
        LKLayerTransaction::Scope transaction(*s.environment);
        LKLayerTransaction::setAnimationDuration(*s.environment, 0.5);
        s.layer->setPosition({150, 50});
        const LKLayerAnimation *running = s.layer->animationForKey(QStringLiteral("position"));
        if (c.duration) {
            ASSERT_NE(running, nullptr) << c.name;
            EXPECT_EQ(*running->duration(), *c.duration) << c.name;
        } else {
            EXPECT_EQ(running, nullptr) << c.name;
        }
        if (delegate) {
            // One change asks the delegate once, and for the changed key only.
            EXPECT_EQ(delegate->asked, QStringList{QStringLiteral("position")}) << c.name;
        }
        // The delegate was declared after the scene and so is destroyed before it; the layer has
        // to let go of the pointer first.
        s.layer->setDelegate(nullptr);
    }
}

TEST(LayerAnimations, ExplicitAnimationsFollowFromToByRepeatAutoreverseAndFill)
{
    OneLayer s;
    // The key is the same each time, so an added animation takes the place of one still running
    // under it.
    auto add = [&](LKLayerAnimation a) {
        s.layer->addAnimation(a, QStringLiteral("a"));
        return s.t0;
    };
    // Moves the clock to t seconds after t0 and leaves it there, so the calls are made with rising
    // times.
    auto opacityAt = [&](double t) {
        s.clock().setTime(s.t0 + t);
        return s.layer->presentationValue(QStringLiteral("opacity")).toDouble();
    };
    LKLayerAnimation by(QStringLiteral("opacity"));
    by.setFromValue(0.2);
    by.setByValue(0.4);
    by.setDuration(1);
    // With from and by but no to value, the end is 0.2 + 0.4 = 0.6, and half-way is 0.2 + 0.5 *
    // 0.4 = 0.4.
    add(by);
    EXPECT_NEAR(opacityAt(0.5), 0.4, 1e-9);

    LKLayerAnimation pulse = LKLayerAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, 1.0);
    pulse.setAutoreverses(true);
    // With the way back a cycle takes 2 s, so two cycles end at 4 s. At 1.25 it is 0.25 into the
    // way back, 1 - 0.25 = 0.75, and at 2.5 it is 0.5 into the second cycle.
    pulse.setRepeatCount(2);
    s.t0 = s.clock().time();
    add(pulse);
    EXPECT_NEAR(opacityAt(0.25), 0.25, 1e-9);
    EXPECT_NEAR(opacityAt(1.25), 0.75, 1e-9); // on its way back
    EXPECT_NEAR(opacityAt(2.5), 0.5, 1e-9);   // the second cycle
    EXPECT_EQ(opacityAt(4.0), 1.0);           // over: the model value
    EXPECT_TRUE(s.layer->animationKeys().isEmpty());

    LKLayerAnimation held = LKLayerAnimation::basic(QStringLiteral("opacity"), 1.0, 0.3, 1.0);
    held.setFillMode(LKFillMode::Forwards);
    // Neither removed nor cleared at its end, it goes on showing its last value, 0.3, at 5 s,
    // although the model is still 1.
    held.setRemovedOnCompletion(false);
    s.t0 = s.clock().time();
    add(held);
    EXPECT_NEAR(opacityAt(5), 0.3, 1e-9);

    LKLayerAnimation frames(QStringLiteral("position"));
    frames.setValues({QPointF(0, 0), QPointF(100, 0), QPointF(100, 100)});
    // The key times divide the second unevenly. At 0.1 the first step, 0 to 0.2, is half done,
    // which gives (50, 0); at 0.6 the second, 0.2 to 1, is half done, which gives (100, 50).
    frames.setKeyTimes({0, 0.2, 1});
    frames.setDuration(1);
    s.t0 = s.clock().time();
    s.layer->addAnimation(frames, QStringLiteral("frames"));
    s.clock().setTime(s.t0 + 0.1);
    EXPECT_EQ(s.layer->presentationValue(QStringLiteral("position")).toPointF(), QPointF(50, 0));
    s.clock().setTime(s.t0 + 0.6);
    EXPECT_EQ(s.layer->presentationValue(QStringLiteral("position")).toPointF(), QPointF(100, 50));

    // A turn on a sub-key keeps the model's perspective.
    LKTransform3D perspective;
    perspective.m34 = -1.0 / 500;
    {
        // Without this the change of the model would start an animation of its own on the
        // transform and blur what is measured.
        LKLayerTransaction::Scope still(*s.environment);
        LKLayerTransaction::setDisableActions(*s.environment, true);
        s.layer->setTransform(perspective);
    }
    s.t0 = s.clock().time();
    s.layer->addAnimation(
        LKLayerAnimation::basic(QStringLiteral("transform.rotation.y"), 0.0, std::numbers::pi, 1.0), {});
    s.clock().setTime(s.t0 + 0.5);
    const auto shown = s.layer->presentationValue(QStringLiteral("transform")).value<LKTransform3D>();
    // Half of the turn by pi is a quarter turn, put on top of the model's matrix. Comparing the
    // sixteen entries shows that m34 took part.
    const LKTransform3D expected = perspective.rotated(std::numbers::pi / 2, 0, 1, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(shown.at(r, c), expected.at(r, c), 1e-9);
}

TEST(LayerAnimations, DidStopRunsOnceAndSaysWhetherItFinished)
{
    struct Case
    {
        const char *name;
        // Ends the animation in its own way; finished is the value the callback is then expected
        // to get.
        std::function<void(OneLayer &)> end;
        bool finished;
    };
    const Case cases[] = {
        {"ran to its end", [](OneLayer &s) { s.clock().setTime(s.t0 + 2); }, true},
        {"removed by key", [](OneLayer &s) { s.layer->removeAnimation(QStringLiteral("a")); }, false},
        {"replaced",
         [](OneLayer &s) {
             // The new animation uses the same key but has no callback, so only the stop of the
             // old one is counted.
             s.layer->addAnimation(LKLayerAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, 1.0),
                                   QStringLiteral("a"));
         },
         false},
        {"layer removed", [](OneLayer &s) { s.layer->removeFromSuperlayer(); }, false},
        {"layer destroyed", [](OneLayer &s) { delete s.layer; }, false},
        {"superlayer destroyed", [](OneLayer &s) { s.view.reset(); }, false},
    };
    for (const Case &c : cases) {
        OneLayer s;
        QList<bool> stops;
        LKLayerAnimation a = LKLayerAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, 1.0);
        a.setDidStop([&](bool finished) { stops.append(finished); });
        s.layer->addAnimation(a, QStringLiteral("a"));
        // The animation lasts 1 s, so the case strikes it half-way, while it is running.
        s.clock().setTime(s.t0 + 0.5);
        c.end(s);
        // Running on well past the end gives a wrong second call the chance to show. One case
        // destroys the view, and then this step is left out.
        if (s.view)
            s.clock().setTime(s.t0 + 5);
        EXPECT_EQ(stops, QList<bool>{c.finished}) << c.name;
        // However the animation ended, the clock must no longer count the layer, even when the
        // layer itself is gone.
        EXPECT_EQ(s.clock().animatingLayerCount(), 0) << c.name;
    }
}

TEST(LayerAnimations, CompletionRunsOnAPassAfterTheTransactionsAnimationsEnd)
{
    OneLayer s;
    int completions = 0;
    LKLayerTransaction::begin(*s.environment);
    LKLayerTransaction::setCompletionBlock(*s.environment, [&] { ++completions; });
    s.layer->setPosition({150, 50});
    LKLayerTransaction::commit(*s.environment);
    s.commit();
    // A pass has run, but the clock has not moved and the 0.25 s animation is not over, so the
    // block has to wait.
    EXPECT_EQ(completions, 0);
    // Past the end at 0.25; the block is then expected after the next pass.
    s.clock().setTime(s.t0 + 0.3);
    s.commit();
    EXPECT_EQ(completions, 1);

    LKLayerTransaction::begin(*s.environment);
    LKLayerTransaction::setCompletionBlock(*s.environment, [&] { ++completions; });
    LKLayerTransaction::commit(*s.environment);
    s.commit();
    EXPECT_EQ(completions, 2); // nothing to wait for
}

TEST(LayerAnimations, BadValuesAreRefusedAndLogged)
{
    OneLayer s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    WarningLog log;
    s.layer->setBounds({0, 0, nan, 10});
    s.layer->setPosition({inf, 0});
    s.layer->setAnchorPoint({nan, 0});
    s.layer->setOpacity(nan);
    EXPECT_EQ(s.layer->bounds(), QRectF(0, 0, 100, 100));
    EXPECT_EQ(s.layer->position(), QPointF(50, 50));
    EXPECT_EQ(s.layer->anchorPoint(), QPointF(0.5, 0.5));
    EXPECT_EQ(s.layer->opacity(), 1.0);
    // Four refused changes, one line for each. Infinity is refused just as NaN is, and a refused
    // change must not start an animation either.
    EXPECT_EQ(log.lines.size(), 4);
    EXPECT_TRUE(s.layer->animationKeys().isEmpty());

    log.lines.clear();
    LKLayerTransaction::setAnimationDuration(*s.environment, nan);
    // The refused NaN leaves the default duration in force.
    EXPECT_EQ(LKLayerTransaction::animationDuration(*s.environment), 0.25);
    s.layer->addAnimation(LKLayerAnimation::basic(QStringLiteral("no.such.key"), 0.0, 1.0, 1.0),
                          QStringLiteral("x"));
    s.layer->addAnimation(LKLayerAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, 0.0),
                          QStringLiteral("y"));
    s.layer->addAnimation(LKLayerAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, -1.0),
                          QStringLiteral("z"));
    // An unknown key, a duration of 0 and a negative duration each leave nothing running. With the
    // NaN duration above, that makes the four lines expected next.
    EXPECT_TRUE(s.layer->animationKeys().isEmpty());
    EXPECT_EQ(log.lines.size(), 4);
    EXPECT_TRUE(log.mentions(QStringLiteral("no.such.key")));
    EXPECT_EQ(s.layer->presentationValue(QStringLiteral("opacity")).toDouble(), 1.0); // applied at once

    // A commit without a begin is logged, not a crash.
    log.lines.clear();
    LKLayerTransaction::commit(*s.environment);
    EXPECT_EQ(log.lines.size(), 1);
}

TEST(LayerAnimations, ValuesByKeyAnimateLikeProperties)
{
    OneLayer s;
    s.layer->setValue(QStringLiteral("glow"), 4.0);
    EXPECT_EQ(s.layer->value(QStringLiteral("glow")).toDouble(), 4.0);
    // The animation changes only what is shown: at 0.25 s it gives 0.25 * 2 = 0.5, while the
    // stored value stays 4.
    s.layer->addAnimation(LKLayerAnimation::basic(QStringLiteral("glow"), 0.0, 2.0, 1.0), {});
    s.clock().setTime(s.t0 + 0.25);
    EXPECT_DOUBLE_EQ(s.layer->presentationValue(QStringLiteral("glow")).toDouble(), 0.5);
    EXPECT_EQ(s.layer->value(QStringLiteral("glow")).toDouble(), 4.0);
    // A key that names a property sets that property, rather than a separate value under the same
    // name.
    s.layer->setValue(QStringLiteral("position"), QPointF(1, 2));
    EXPECT_EQ(s.layer->position(), QPointF(1, 2));
}

} // namespace
} // namespace lk
