#include "studyscreens/stack/SlideRenderQueue.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "ui/kit/slides/LKSlideView.h"

#include <algorithm>

namespace lk {

namespace {

bool sameFacet(const LKSlideFacet &a, const LKSlideFacet &b)
{
    return a.htmlText() == b.htmlText() && a.fontFamily() == b.fontFamily() && a.role() == b.role() &&
           a.textScale() == b.textScale() && a.textColor() == b.textColor() &&
           a.textAlignment() == b.textAlignment() && a.imageSource() == b.imageSource() &&
           a.videoPosterImageSource() == b.videoPosterImageSource() && a.choiceIndex() == b.choiceIndex() &&
           a.isPrompt() == b.isPrompt() && a.isCorrectChoice() == b.isCorrectChoice() &&
           a.isUsersChoice() == b.isUsersChoice() && a.backgroundColor() == b.backgroundColor();
}

} // namespace

bool drawsSamePicture(const SlideRenderRequest &a, const SlideRenderRequest &b)
{
    // The graded flag only colours choices the person or the key marked;
    // on a slide without such a choice it changes no pixel, and grading
    // would otherwise draw the slide being left a second time. Whether the
    // set is a repeat is not drawn at all.
    const auto gradeShows = [](const SlideRenderRequest &request) {
        return request.hasBeenGraded &&
               std::any_of(request.facets.cbegin(), request.facets.cend(), [](const LKSlideFacet &facet) {
                   return facet.isCorrectChoice() || facet.isUsersChoice();
               });
    };
    const auto visible = [](const SlideRenderRequest &request) {
        return std::clamp<qint64>(request.numberOfVisibleFacets, 0, request.facets.size());
    };
    if (a.size != b.size || visible(a) != visible(b) || gradeShows(a) != gradeShows(b) ||
        a.firstRoleOfNextSlide != b.firstRoleOfNextSlide || a.appearance != b.appearance ||
        a.devicePixelRatio != b.devicePixelRatio || a.facets.size() != b.facets.size())
        return false;
    for (qsizetype i = 0; i < a.facets.size(); ++i) {
        if (!sameFacet(a.facets.at(i), b.facets.at(i)))
            return false;
    }
    return true;
}

SlideRenderQueue::SlideRenderQueue(Environment &environment)
    : SlideRenderQueue([executor = &environment.mainExecutor()](std::function<void()> fn) {
          executor->post(std::move(fn));
      })
{
}

SlideRenderQueue::SlideRenderQueue(Executor deliver)
    : m_deliver(std::move(deliver)),
      m_queue(std::make_unique<OperationQueue>(QStringLiteral("slide renderings"), 1))
{
}

SlideRenderQueue::~SlideRenderQueue() = default;

SlideRendering SlideRenderQueue::renderNow(const SlideRenderRequest &request)
{
    LKSlideView view(request.size);
    view.setSlideFacets(request.facets);
    view.setNumberOfVisibleFacets(request.numberOfVisibleFacets);
    view.setHasBeenGraded(request.hasBeenGraded);
    view.setIsRepeat(request.isRepeat);
    view.setFirstRoleOfNextSlide(request.firstRoleOfNextSlide);
    view.setSlideAppearance(request.appearance);
    view.layout();
    SlideRendering rendering;
    rendering.size = request.size;
    rendering.image = view.renderImage(request.devicePixelRatio);
    rendering.mediaRectStrings = view.mediaRectStrings();
    return rendering;
}

std::shared_ptr<Operation> SlideRenderQueue::render(SlideRenderRequest request,
                                                    std::function<void(SlideRendering)> done)
{
    Executor deliver = m_deliver;
    auto operation = std::make_shared<BlockOperation>([request = std::move(request), done = std::move(done),
                                                       deliver = std::move(deliver)](Operation &self) {
        if (self.isCancelled())
            return;
        SlideRendering rendering = renderNow(request);
        if (self.isCancelled() || !done)
            return;
        deliver([done, rendering = std::move(rendering)]() mutable { done(std::move(rendering)); });
    });
    operation->setName(QStringLiteral("slide rendering"));
    m_queue->addOperation(operation);
    return operation;
}

void SlideRenderQueue::waitUntilAllOperationsAreFinished()
{
    m_queue->waitUntilAllOperationsAreFinished();
}

int SlideRenderQueue::operationCount() const
{
    return m_queue->operationCount();
}

} // namespace lk
