#pragma once

// Draws slides off the main thread, one after another in the order asked
// (a serial OperationQueue of the environment), and hands each picture back
// through an executor: the environment's main executor in the program, an
// inline one in tests that want the result on the rendering thread.
//
//     SlideRenderQueue::of(environment).render(request, [](SlideRendering done) { ... });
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
// Threads: render() and cancel from any thread; the callback runs where
// the executor puts it.

#include "foundation/Environment.h"
#include "study/slideshow/LKSlideFacet.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>

namespace lk {

class Operation;
class OperationQueue;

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

    // Results through the environment's main executor.
    explicit SlideRenderQueue(Environment &environment);
    // Results through deliver.
    explicit SlideRenderQueue(Executor deliver);
    ~SlideRenderQueue() override;

    static SlideRenderQueue &of(Environment &environment) { return environment.part<SlideRenderQueue>(); }

    // Queues the drawing; done gets the result through the executor.
    std::shared_ptr<Operation> render(SlideRenderRequest request, std::function<void(SlideRendering)> done);

    // The drawing itself, on the calling thread.
    static SlideRendering renderNow(const SlideRenderRequest &request);

    void waitUntilAllOperationsAreFinished();
    int operationCount() const;

private:
    Executor m_deliver;
    std::unique_ptr<OperationQueue> m_queue;
};

} // namespace lk
