#pragma once

#include "study/retention/RetentionStudyEvent.h"

#include <optional>

namespace lk {

// Estimates how likely the user is to remember a prompt/response pair at a
// date, from the pair's answers. Memory decays exponentially,
// retention = exp(-elapsed / stability). The counting events for a date T are
// the events strictly before T from the newest wrong answer on (the wrong
// answer itself starts the run); with no wrong answer, all of them. The
// stability starts at initialStability and each later event of the run
// multiplies it by 2^(gap / (S x decayConstant)): one doubling for every span
// in which retention would have fallen from 1 to 0.95.
//
// The static functions are the model itself, pure functions of the events
// (sorted by date, ascending: use sortedByDate) and the date. An evaluator
// object keeps one pair's events between queries; it belongs to its caller
// (there is no shared instance), so two callers never see each other's events.
// Events without a valid date cannot be placed in time and are ignored; an
// invalid query date counts no event.
class LKMemoryRetentionEvaluator
{
public:
    // Stability after the first event of a run, in seconds: retention falls to
    // 0.95 in exactly 7 days (7 days / decayConstant).
    static constexpr double initialStability = 11791014.931316078;
    // -ln 0.95: S x decayConstant is the time in which retention falls from 1 to 0.95.
    static constexpr double decayConstant = 0.05129329438755058;
    // The horizons of a pair's one-year and one-month retention, in seconds.
    static constexpr double oneYearInterval = 31536000.0;
    static constexpr double oneMonthInterval = 2592000.0;

    // -ln(retention) x stability: the time (in the unit of stability) after
    // which retention has decayed to the given value.
    static double timeForRetentionToDecayTo(double retention, double stability);

    // The events with a valid date, sorted by date ascending (stable: equal
    // dates keep their order).
    static RetentionStudyEvents sortedByDate(RetentionStudyEvents events);

    // The pure model over events sorted by date (see sortedByDate).
    static RetentionStudyEvents recentCorrectStudyEvents(const RetentionStudyEvents &sortedEvents,
                                                         const QDateTime &date);
    static double stability(const RetentionStudyEvents &sortedEvents, const QDateTime &date);
    static double retention(const RetentionStudyEvents &sortedEvents, const QDateTime &date);
    // The stability of a run's events (oldest first), whatever their dates.
    static double stabilityOfRun(const RetentionStudyEvents &run);

    // Replaces the stored events (sorted here; any order in).
    void setStudyEvents(RetentionStudyEvents events);
    // The stored events sorted by date; nullopt when none were ever set.
    const std::optional<RetentionStudyEvents> &studyEvents() const { return m_events; }

    RetentionStudyEvents recentCorrectStudyEventsOnDate(const QDateTime &date) const;
    // Seconds.
    double stabilityOnDate(const QDateTime &date) const;
    // Between 0 and 1; 0 when no event counts.
    double retentionOnDate(const QDateTime &date) const;
    // The stability once every stored event counts (a date after all of them).
    double finalStability() const;

private:
    const RetentionStudyEvents &events() const;

    std::optional<RetentionStudyEvents> m_events;
};

} // namespace lk
