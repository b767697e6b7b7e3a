#include "studyscreens/stack/SlideRenderQueue.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "ui/kit/slides/LKSlideView.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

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

SlideRenderQueue::~SlideRenderQueue()
{
    // The drawing under way ends before the members it uses go; those not
    // started are dropped.
    {
        std::lock_guard lock(m_mutex);
        m_unfinished -= int(m_shown.size() + m_prefetch.size());
        m_shown.clear();
        m_prefetch.clear();
    }
    m_queue.reset();
}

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

std::shared_ptr<SlideRenderTicket> SlideRenderQueue::render(SlideRenderRequest request,
                                                            std::function<void(SlideRendering)> done,
                                                            Priority priority)
{
    auto ticket = std::make_shared<SlideRenderTicket>();
    {
        std::lock_guard lock(m_mutex);
        Job job{ticket, std::move(request), std::move(done)};
        (priority == Priority::Shown ? m_shown : m_prefetch).push_back(std::move(job));
        ++m_unfinished;
    }
    // One turn of the serial queue per drawing asked for; each turn takes
    // whichever drawing is most urgent when it runs.
    auto turn = std::make_shared<BlockOperation>([this](Operation &) { runNextJob(); });
    turn->setName(QStringLiteral("slide rendering"));
    m_queue->addOperation(turn);
    return ticket;
}

void SlideRenderQueue::raiseToShown(const std::shared_ptr<SlideRenderTicket> &ticket)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_prefetch.begin(), m_prefetch.end(),
                                    [&](const Job &job) { return job.ticket == ticket; });
    if (found == m_prefetch.end())
        return;
    m_shown.push_back(std::move(*found));
    m_prefetch.erase(found);
}

void SlideRenderQueue::runNextJob()
{
    Job job;
    {
        std::lock_guard lock(m_mutex);
        std::deque<Job> &from = m_shown.empty() ? m_prefetch : m_shown;
        if (from.empty())
            return; // dropped by the destructor
        job = std::move(from.front());
        from.pop_front();
    }
    // Counted as ended whatever the drawing does, or waiters would wait
    // for ever.
    struct Ended
    {
        SlideRenderQueue *queue;
        ~Ended() { queue->jobEnded(); }
    } ended{this};
    if (!job.ticket->isCancelled()) {
        SlideRendering rendering = renderNow(job.request);
        if (!job.ticket->isCancelled() && job.done) {
            m_deliver([done = std::move(job.done), rendering = std::move(rendering)]() mutable {
                done(std::move(rendering));
            });
        }
    }
}

void SlideRenderQueue::jobEnded()
{
    bool allEnded;
    {
        std::lock_guard lock(m_mutex);
        allEnded = --m_unfinished == 0;
    }
    if (!allEnded)
        return;
    m_allEnded.notify_all();
    // A main thread waiting for the queue sleeps in its event loop; the
    // hand-over above may have woken it before this count fell.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
    }
}

void SlideRenderQueue::waitUntilAllOperationsAreFinished()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        pumpEventsUntil([this] { return operationCount() == 0; });
        return;
    }
    std::unique_lock lock(m_mutex);
    m_allEnded.wait(lock, [this] { return m_unfinished == 0; });
}

int SlideRenderQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_unfinished;
}

} // namespace lk
