/*
 * Keeps a stack of animation settings for an environment and decides when queued layers are laid
 * out and drawn. begin() and commit() push and pop a frame; using the settings or queueing a layer
 * with none open creates an implicit frame, closed at the end of the pass or by flush(). Settings
 * apply to the innermost frame, and closing the last one runs layout, then display. Layers are
 * queued as bare pointers, so a dying layer must be passed to forget().
 */
#include "ui/kit/layers/LKLayerTransaction.h"

#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "ui/kit/layers/LKLayer.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lk {

namespace {

// Runs the completion on a later pass once the last holder lets go.
struct CompletionGroup
{
    CompletionGroup(Environment &environment, std::function<void()> fn)
        : environment(environment), fn(std::move(fn))
    {
    }
    ~CompletionGroup()
    {
        // Scheduled rather than called, since the last holder may let go in the middle of a change
        // to the stack. An empty fn means that no completion was set.
        if (fn)
            environment.scheduler().schedule(0, std::move(fn), FireMode::Common);
    }
    Environment &environment;
    std::function<void()> fn;
};

struct Frame
{
    bool implicit = false;
    double duration = LKLayerTransaction::DefaultDuration;
    LKTimingFunction timing = LKTimingFunction::Default;
    bool disableActions = false;
    // The frame's own reference holds the completion back until the frame closes, even if nobody
    // took a token.
    std::shared_ptr<CompletionGroup> completion;
};

class TransactionStack : public Environment::Part
{
public:
    explicit TransactionStack(Environment &environment) : environment(environment) {}
    ~TransactionStack() override { environment.scheduler().removeEndOfPassHooks(this); }

    // The reference points into the vector and is good only until a frame is added or removed.
    Frame &top()
    {
        if (frames.empty())
            openImplicit();
        return frames.back();
    }

    // Called only while the stack is empty, so an implicit frame is always the bottom one, where
    // commitImplicit() and flush() look for it.
    void openImplicit()
    {
        Frame frame;
        frame.implicit = true;
        frame.completion = std::make_shared<CompletionGroup>(environment, nullptr);
        frames.insert(frames.begin(), std::move(frame));
        environment.scheduler().atEndOfPass(this, QStringLiteral("LKLayerTransaction.commit"),
                                            [this] { commitImplicit(); });
    }

    void commitImplicit()
    {
        // The end-of-pass hook may find that flush() has already closed the frame.
        if (frames.empty() || !frames.front().implicit)
            return;
        frames.erase(frames.begin());
        // Explicit frames still open here leave layout and display to their last pop().
        if (frames.empty())
            runLayoutAndDisplay();
    }

    void pop()
    {
        frames.pop_back();
        if (frames.empty())
            runLayoutAndDisplay();
    }

    // Layout first (a layout may ask for more layout or display), then
    // display; a layout that keeps asking is cut off.
    void runLayoutAndDisplay()
    {
        running = true;
        for (int round = 0; round < 16 && !needsLayout.empty(); ++round) {
            std::vector<LKLayer *> layers;
            // Swapped out because a layout may queue more layers, which would upset a loop over
            // the same vector. Those form the next round; what is left after 16 rounds stays
            // queued for a later run.
            layers.swap(needsLayout);
            // forget() cannot reach this local copy, so a layer destroyed by an earlier layout is
            // recognised through dead.
            for (LKLayer *layer : layers)
                if (std::find(dead.begin(), dead.end(), layer) == dead.end())
                    layer->layoutIfNeeded();
        }
        std::vector<LKLayer *> layers;
        // Taken after the layouts, so that display requests made by them are served in this run;
        // one made while drawing waits for the next.
        layers.swap(needsDisplay);
        for (LKLayer *layer : layers)
            if (std::find(dead.begin(), dead.end(), layer) == dead.end())
                layer->displayIfNeeded();
        dead.clear();
        running = false;
    }

    Environment &environment;
    std::vector<Frame> frames;
    std::vector<LKLayer *> needsLayout;
    std::vector<LKLayer *> needsDisplay;
    std::vector<LKLayer *> dead; // died while layout and display ran
    bool running = false;
};

TransactionStack &stack(Environment &environment)
{
    return environment.part<TransactionStack>();
}

} // namespace

void LKLayerTransaction::begin(Environment &environment)
{
    TransactionStack &s = stack(environment);
    Frame frame;
    if (!s.frames.empty()) {
        // A nested transaction starts from its outer one's settings.
        frame.duration = s.frames.back().duration;
        frame.timing = s.frames.back().timing;
        frame.disableActions = s.frames.back().disableActions;
    }
    // The completion is not inherited: each transaction waits for its own tokens.
    frame.completion = std::make_shared<CompletionGroup>(environment, nullptr);
    s.frames.push_back(std::move(frame));
}

void LKLayerTransaction::commit(Environment &environment)
{
    TransactionStack &s = stack(environment);
    // An implicit frame is not the caller's to close.
    if (s.frames.empty() || s.frames.back().implicit) {
        qCWarning(lcUi) << "LKLayerTransaction: commit without a begin; ignored";
        return;
    }
    s.pop();
}

void LKLayerTransaction::flush(Environment &environment)
{
    TransactionStack &s = stack(environment);
    // Inside an explicit transaction neither branch applies, and the queues wait for its commit.
    if (!s.frames.empty() && s.frames.front().implicit && s.frames.size() == 1)
        s.commitImplicit();
    else if (s.frames.empty())
        s.runLayoutAndDisplay();
}

double LKLayerTransaction::animationDuration(Environment &environment)
{
    // Even reading opens an implicit frame when there is none, and so registers a commit for the
    // end of the pass.
    return stack(environment).top().duration;
}

void LKLayerTransaction::setAnimationDuration(Environment &environment, double seconds)
{
    if (!std::isfinite(seconds)) {
        qCWarning(lcUi) << "LKLayerTransaction: refused a duration that is not a number:" << seconds;
        return;
    }
    stack(environment).top().duration = seconds;
}

LKTimingFunction LKLayerTransaction::timingFunction(Environment &environment)
{
    return stack(environment).top().timing;
}

void LKLayerTransaction::setTimingFunction(Environment &environment, LKTimingFunction timing)
{
    stack(environment).top().timing = timing;
}

bool LKLayerTransaction::disableActions(Environment &environment)
{
    return stack(environment).top().disableActions;
}

void LKLayerTransaction::setDisableActions(Environment &environment, bool disable)
{
    stack(environment).top().disableActions = disable;
}

void LKLayerTransaction::setCompletionBlock(Environment &environment, std::function<void()> completion)
{
    // Replaces an earlier block, which then does not run. Tokens handed out before this call share
    // the group, so they hold back the new block too.
    stack(environment).top().completion->fn = std::move(completion);
}

void LKLayerTransaction::ensureOpen(Environment &environment)
{
    stack(environment).top();
}

void LKLayerTransaction::addNeedsLayout(Environment &environment, LKLayer *layer)
{
    TransactionStack &s = stack(environment);
    // Makes sure a frame is open, whose closing will work off the queue.
    s.top();
    if (std::find(s.needsLayout.begin(), s.needsLayout.end(), layer) == s.needsLayout.end())
        s.needsLayout.push_back(layer);
}

void LKLayerTransaction::addNeedsDisplay(Environment &environment, LKLayer *layer)
{
    TransactionStack &s = stack(environment);
    s.top();
    if (std::find(s.needsDisplay.begin(), s.needsDisplay.end(), layer) == s.needsDisplay.end())
        s.needsDisplay.push_back(layer);
}

void LKLayerTransaction::forget(Environment &environment, LKLayer *layer)
{
    TransactionStack &s = stack(environment);
    std::erase(s.needsLayout, layer);
    std::erase(s.needsDisplay, layer);
    if (s.running)
        s.dead.push_back(layer);
}

std::shared_ptr<void> LKLayerTransaction::completionToken(Environment &environment)
{
    // Type-erased, yet the last copy to go still runs the group's destructor, which schedules the
    // block.
    return stack(environment).top().completion;
}

} // namespace lk
