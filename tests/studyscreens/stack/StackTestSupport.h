/*
 * Surrounds the slide view with parts that a test controls. The fake session builds real slide
 * managers for the sets around its position, their finished drawings are parked in the held
 * executor, and the recording delegate notes what the user's actions led to. A test changes the
 * session's public fields to steer the next answer and reads the logs afterwards.
 */
#pragma once

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "studyscreens/stack/LKSlideLayerManager.h"
#include "studyscreens/stack/LKSlideLayoutView.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "ui/kit/layers/LKAnimationClock.h"

#include <QString>

#include <cmath>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace lk::stacktest {

// Holds what the render queue hands back until the test lets it through on
// the main thread, so that a test decides when renderings arrive.
class HeldExecutor
{
public:
    // The function keeps a pointer to this object, so the object must outlive the queue that holds
    // it. The lock lets it be called from other threads while the main thread delivers.
    SlideRenderQueue::Executor executor()
    {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(m_mutex);
            m_held.push_back(std::move(fn));
        };
    }
    // Runs everything held, also what arrives meanwhile; answers how many.
    int deliver()
    {
        int ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_mutex);
                if (m_held.empty())
                    return ran;
                fn = std::move(m_held.front());
                m_held.pop_front();
            }
            // Runs with the lock released: the function may lead to new results being held, and
            // taking the same mutex again on this thread would deadlock.
            fn();
            ++ran;
        }
    }
    // The number holds still only once the queue has finished its work; before that, more may
    // arrive right after the lock is released.
    int heldCount()
    {
        std::lock_guard lock(m_mutex);
        return int(m_held.size());
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_held;
};

inline LKSlideFacet facet(const QString &html, const QString &role = {})
{
    LKSlideFacet f;
    f.setHtmlText(html);
    f.setRole(role);
    f.setFontFamily(QStringLiteral("DejaVu Sans"));
    return f;
}

// A study session of sets of known sizes: the set at stack location L of
// the current position is set number position + L.
class FakeSession : public LKSlideLayoutViewDataSource
{
public:
    // Both are kept as references and handed to each manager made, so they must outlive the
    // session.
    FakeSession(Environment &environment, SlideRenderQueue &queue)
        : m_environment(environment), m_queue(queue)
    {
    }

    SlideLayerManagers slideLayoutViewSlideLayerManagersForStackLocationSize(LKSlideLayoutView *view,
                                                                             int location,
                                                                             const QSizeF &size) override
    {
        // Counted before the range check, so a request for a set that does not exist counts too.
        ++asked[location];
        askedSizes.push_back(size);
        SlideLayerManagers managers;
        const int set = position + location;
        // With six sets, position 4 and location 2 give set 6, so the location stays empty. The
        // same holds for negative numbers at the start.
        if (set < 0 || set >= int(setSizes.size()))
            return managers;
        for (int i = 0; i < setSizes[size_t(set)]; ++i) {
            auto manager = std::make_unique<LKSlideLayerManager>(m_environment, m_queue);
            manager->setSlideLayoutView(view);
            // The bounds are whole numbers even when the size asked for is not.
            manager->setLayerBounds(QRectF(0, 0, std::round(size.width()), std::round(size.height())));
            manager->setSlideFacets({facet(QStringLiteral("Set %1 slide %2").arg(set).arg(i))});
            manager->setNumberOfVisibleFacets(1);
            // The session keeps no hold on the managers; they belong to whoever receives the list.
            managers.push_back(std::move(manager));
        }
        return managers;
    }
    void slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(LKSlideLayoutView *,
                                                                           LKSlideLayerManager *manager,
                                                                           int location,
                                                                           qint64 slideIndex) override
    {
        refreshed.push_back({location, int(slideIndex)});
        manager->setHasBeenGraded(graded);
    }

    std::vector<int> setSizes{3, 3, 3, 3, 3, 3};
    // Leaves two sets on either side, so the five locations are all filled at first.
    int position = 2;
    // Copied into each manager that the view asks to have refreshed.
    bool graded = false;
    // Keyed by stack location, not by set number; a location never asked for reads as 0.
    std::map<int, int> asked;
    std::vector<QSizeF> askedSizes;
    std::vector<std::pair<int, int>> refreshed;

private:
    Environment &m_environment;
    SlideRenderQueue &m_queue;
};

// Turns each call into a short text in a single list, so one comparison checks which calls came,
// how often and in what order.
class RecordingDelegate : public LKSlideLayoutViewDelegate
{
public:
    void slideLayoutViewUserDidChangePreferredSlideSize(LKSlideLayoutView *view) override
    {
        // The size is read from the view during the call, so the text also shows that the new size
        // was in place before the delegate was told.
        calls.push_back(QStringLiteral("size %1x%2")
                            .arg(view->preferredSlideSize().width())
                            .arg(view->preferredSlideSize().height()));
    }
    void slideLayoutViewSelectNextFacet(LKSlideLayoutView *) override
    {
        calls.push_back(QStringLiteral("next facet"));
    }
    void slideLayoutViewSelectPreviousSlide(LKSlideLayoutView *) override
    {
        calls.push_back(QStringLiteral("previous slide"));
    }
    void slideLayoutViewGradeSlideSetCorrect(LKSlideLayoutView *) override
    {
        calls.push_back(QStringLiteral("correct"));
    }
    void slideLayoutViewGradeSlideSetIncorrect(LKSlideLayoutView *) override
    {
        calls.push_back(QStringLiteral("incorrect"));
    }
    void slideLayoutViewShowPreviewForMediaAtIndex(LKSlideLayoutView *, int index) override
    {
        calls.push_back(QStringLiteral("preview %1").arg(index));
    }
    QStringList calls;
};

} // namespace lk::stacktest
