#pragma once

// The one clock of every layer animation of an environment. Each layer with
// running animations is listed here; a tick shows every one of them at the
// clock's time and stops those that ran out (did-stop, finished).
//
// Time: the environment's clock (Clock::seconds()) unless a test fixed it
// with setTime(t), which also ticks at once. While layers animate on a
// real clock, a QVariantAnimation ticks it with the screen's refresh; on a
// virtual clock nothing ticks by itself: tests call setTime(t) and never
// wait.
//
// Threads: main thread only. The environment outlives its layers.

#include "foundation/Environment.h"

#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace lk {

class LKLayer;

class LKAnimationClock : public Environment::Part
{
public:
    explicit LKAnimationClock(Environment &environment);
    ~LKAnimationClock() override;

    static LKAnimationClock &of(Environment &environment) { return environment.part<LKAnimationClock>(); }

    double time() const;
    // Fixes the time at t (from now on time() answers t) and shows every
    // running animation at t.
    void setTime(double t);

    // Shows every running animation at time().
    void tick();
    int animatingLayerCount() const { return int(m_layers.size()); }

    // For LKLayer: a layer joins while it has animations and leaves when it
    // has none or dies.
    void addAnimatingLayer(LKLayer *layer);
    void removeAnimatingLayer(LKLayer *layer);

private:
    void updateTicker();

    Environment &m_environment;
    std::optional<double> m_fixed;
    std::vector<LKLayer *> m_layers;
    std::unique_ptr<QVariantAnimation> m_ticker;
    bool m_ticking = false;
};

} // namespace lk
