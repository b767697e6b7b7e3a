#pragma once

// Batches of layer changes. A change made while no transaction is open
// opens an implicit one, which commits at the end of the event-loop pass
// (the environment scheduler's end-of-pass hook): layers that asked for
// layout are laid out, then those that asked for display draw, before Qt
// paints. Explicit transactions nest (begin/commit, or a Scope); the
// settings (duration 0.25 s, timing, disabled actions, completion) belong
// to the innermost open one and are read by every change made in it.
//
// The completion runs on a later pass once every animation added in the
// transaction has stopped (at once, on the next pass, when there were
// none).
//
// Threads: main thread only; one stack per environment.

#include "foundation/Environment.h"
#include "ui/kit/layers/LKLayerAnimation.h"

#include <functional>
#include <memory>

namespace lk {

class LKLayer;

class LKLayerTransaction
{
public:
    static constexpr double DefaultDuration = 0.25;

    static void begin(Environment &environment);
    // Commits the innermost transaction; a commit with none open is logged
    // and ignored.
    static void commit(Environment &environment);
    // Commits the implicit transaction now (layout and display run).
    static void flush(Environment &environment);

    static double animationDuration(Environment &environment);
    // A duration that is not a finite number is refused and logged.
    static void setAnimationDuration(Environment &environment, double seconds);
    static LKTimingFunction timingFunction(Environment &environment);
    static void setTimingFunction(Environment &environment, LKTimingFunction timing);
    static bool disableActions(Environment &environment);
    static void setDisableActions(Environment &environment, bool disable);
    static void setCompletionBlock(Environment &environment, std::function<void()> completion);

    // Begins at construction, commits at destruction.
    class Scope
    {
    public:
        explicit Scope(Environment &environment) : m_environment(environment) { begin(environment); }
        ~Scope() { commit(m_environment); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Environment &m_environment;
    };

    // For LKLayer.
    static void ensureOpen(Environment &environment);
    static void addNeedsLayout(Environment &environment, LKLayer *layer);
    static void addNeedsDisplay(Environment &environment, LKLayer *layer);
    static void forget(Environment &environment, LKLayer *layer);
    // A token the animations of the innermost transaction hold; the
    // completion runs once every token is released and the transaction
    // committed.
    static std::shared_ptr<void> completionToken(Environment &environment);
};

} // namespace lk
