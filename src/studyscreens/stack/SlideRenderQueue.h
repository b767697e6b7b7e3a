#pragma once

// Draws slides off the main thread, one after another (a serial
// OperationQueue of the environment), and hands each picture back through
// an executor: the environment's main executor in the program, an inline
// one in tests that want the result on the rendering thread.
//
//     SlideRenderQueue::of(environment).render(request, [](SlideRendering done) { ... });
//
// Two priorities: pictures someone is about to look at are drawn first, in
// the order asked; pictures drawn ahead of need (the sets off screen) wait
// until no such picture is waiting, so that a prefetch never holds up a
// shown slide by more than the one drawing already under way.
//
// Everything crosses by value: the request is a copy of the slide's facets
// and settings, the rendering an implicitly shared QImage and a list of
// strings. A rendering thread makes its own LKSlideView (QTextDocument and
// QPainter on a QImage, never a QPixmap) and drops it when done.
//
// A request whose ticket was cancelled before it ran is skipped and its
// callback never runs; the callback decides whether a result still has a
// taker (the layer managers keep a link that dies with them).
//
// A drawing counts as finished once its result is handed to the executor,
// and the main thread's event loop is woken then: a main thread waiting in
// waitUntilAllOperationsAreFinished() returns at once rather than at its
// next timer tick.
//
// Threads: render() and cancel from any thread; the callback runs where
// the executor puts it.

#include "foundation/Environment.h"
#include "study/slideshow/LKSlideFacet.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lk {

class OperationQueue;

// The handle of one asked-for drawing: cancelling it before it runs skips
// it, cancelling it while it runs drops its result.
class SlideRenderTicket
{
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

struct SlideRenderRequest
{
    QList<LKSlideFacet> facets;
    QSizeF size;
    qint64 numberOfVisibleFacets = 0;
    bool hasBeenGraded = false;
    bool isRepeat = false;
    QString firstRoleOfNextSlide;
    int appearance = 0;
    double devicePixelRatio = 1;
};

// Whether two requests draw the same picture: every input that reaches a
// pixel. A facet's represented object and the repeat flag are not drawn;
// the graded flag only counts where a facet is a marked choice, and the
// visible count only up to the number of facets.
bool drawsSamePicture(const SlideRenderRequest &a, const SlideRenderRequest &b);

struct SlideRendering
{
    QImage image; // null for a size under one pixel
    QSizeF size;  // the slide's size in points
    QStringList mediaRectStrings;
};

class SlideRenderQueue : public Environment::Part
{
public:
    using Executor = std::function<void(std::function<void()>)>;

    enum class Priority
    {
        Shown,    // on screen now or with the next move
        Prefetch, // drawn ahead of need
    };

    // Results through the environment's main executor.
    explicit SlideRenderQueue(Environment &environment);
    // Results through deliver.
    explicit SlideRenderQueue(Executor deliver);
    ~SlideRenderQueue() override;

    static SlideRenderQueue &of(Environment &environment) { return environment.part<SlideRenderQueue>(); }

    // Queues the drawing; done gets the result through the executor.
    std::shared_ptr<SlideRenderTicket> render(SlideRenderRequest request,
                                              std::function<void(SlideRendering)> done,
                                              Priority priority = Priority::Shown);

    // A drawing asked for ahead of need that is needed now: it goes after
    // the pictures on screen already waiting (nothing when it has started).
    void raiseToShown(const std::shared_ptr<SlideRenderTicket> &ticket);

    // The drawing itself, on the calling thread.
    static SlideRendering renderNow(const SlideRenderRequest &request);

    // Until every drawing asked for has been handed over or skipped; the
    // main thread pumps its events meanwhile.
    void waitUntilAllOperationsAreFinished();
    // Drawings asked for and not yet handed over or skipped.
    int operationCount() const;

private:
    struct Job
    {
        std::shared_ptr<SlideRenderTicket> ticket;
        SlideRenderRequest request;
        std::function<void(SlideRendering)> done;
    };

    void runNextJob();
    void jobEnded();

    Executor m_deliver;
    mutable std::mutex m_mutex;
    std::condition_variable m_allEnded;
    std::deque<Job> m_shown;
    std::deque<Job> m_prefetch;
    int m_unfinished = 0;
    // Last member: its destructor waits for the drawing under way, which
    // uses the members above.
    std::unique_ptr<OperationQueue> m_queue;
};

} // namespace lk
