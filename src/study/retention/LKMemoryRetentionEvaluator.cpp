/*
 * Turns a pair's answers into stability and retention figures. The stored events pass through
 * sortedByDate once, when they are set, and the per-date queries then cut that list at the query
 * date by binary search and keep its current run. stabilityOfRun folds the run's gaps into one
 * number, which retention uses as its decay constant. The static functions take events already
 * sorted; unsorted input breaks the binary search.
 */
#include "study/retention/LKMemoryRetentionEvaluator.h"

#include <algorithm>
#include <cmath>

namespace lk {

namespace {

// From the newest wrong answer (included) to the end; the whole list when
// every answer was right.
RetentionStudyEvents currentRun(RetentionStudyEvents::const_iterator begin,
                                RetentionStudyEvents::const_iterator end)
{
    auto start = begin;
    // Walks backwards so the first wrong answer met is the newest; an empty range skips the loop
    // and gives an empty run.
    for (auto it = end; it != begin;) {
        --it;
        if (!it->answeredCorrectly) {
            start = it;
            break;
        }
    }
    return RetentionStudyEvents(start, end);
}

} // namespace

double LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(double retention, double stability)
{
    return -std::log(retention) * stability;
}

RetentionStudyEvents LKMemoryRetentionEvaluator::sortedByDate(RetentionStudyEvents events)
{
    // Invalid dates go before sorting, since they have no place in the order that the later binary
    // search relies on.
    events.removeIf([](const RetentionStudyEvent &event) { return !event.date.isValid(); });
    std::stable_sort(
        events.begin(), events.end(),
        [](const RetentionStudyEvent &a, const RetentionStudyEvent &b) { return a.date < b.date; });
    return events;
}

RetentionStudyEvents
LKMemoryRetentionEvaluator::recentCorrectStudyEvents(const RetentionStudyEvents &sortedEvents,
                                                     const QDateTime &date)
{
    if (!date.isValid())
        return {};
    // Only events strictly before the date count: an answer given at the
    // moment asked about has not been remembered over any time yet.
    const auto end =
        std::lower_bound(sortedEvents.cbegin(), sortedEvents.cend(), date,
                         [](const RetentionStudyEvent &event, const QDateTime &d) { return event.date < d; });
    return currentRun(sortedEvents.cbegin(), end);
}

double LKMemoryRetentionEvaluator::stabilityOfRun(const RetentionStudyEvents &run)
{
    double s = initialStability;
    // Runs of zero or one event keep initialStability. A first gap of 7 days (604800 s) equals s x
    // decayConstant, so s doubles; a second 7-day gap is then only half that span and multiplies s
    // by 2^0.5, about 1.41.
    for (qsizetype k = 1; k < run.size(); ++k) {
        const double gap = double(run.at(k - 1).date.msecsTo(run.at(k).date)) / 1000.0;
        s *= std::exp2(gap / (s * decayConstant));
    }
    return s;
}

double LKMemoryRetentionEvaluator::stability(const RetentionStudyEvents &sortedEvents, const QDateTime &date)
{
    return stabilityOfRun(recentCorrectStudyEvents(sortedEvents, date));
}

double LKMemoryRetentionEvaluator::retention(const RetentionStudyEvents &sortedEvents, const QDateTime &date)
{
    const RetentionStudyEvents run = recentCorrectStudyEvents(sortedEvents, date);
    // An empty run still has a nonzero stability, and constLast() below needs an element.
    if (run.isEmpty())
        return 0.0;
    const double elapsed = double(run.constLast().date.msecsTo(date)) / 1000.0;
    return std::exp(-elapsed / stabilityOfRun(run));
}

void LKMemoryRetentionEvaluator::setStudyEvents(RetentionStudyEvents events)
{
    m_events = sortedByDate(std::move(events));
}

const RetentionStudyEvents &LKMemoryRetentionEvaluator::events() const
{
    // Static, so the returned reference stays valid when nothing has been set.
    static const RetentionStudyEvents none;
    return m_events ? *m_events : none;
}

RetentionStudyEvents LKMemoryRetentionEvaluator::recentCorrectStudyEventsOnDate(const QDateTime &date) const
{
    return recentCorrectStudyEvents(events(), date);
}

double LKMemoryRetentionEvaluator::stabilityOnDate(const QDateTime &date) const
{
    return stability(events(), date);
}

double LKMemoryRetentionEvaluator::retentionOnDate(const QDateTime &date) const
{
    return retention(events(), date);
}

double LKMemoryRetentionEvaluator::finalStability() const
{
    return stabilityOfRun(currentRun(events().cbegin(), events().cend()));
}

} // namespace lk
