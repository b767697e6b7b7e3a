/*
 * Checks how a pair's retention and stability follow from its dated answers. Most checks run from
 * a table that feeds the same events to the evaluator object, which stores and sorts them, and to
 * the static functions, which take a sorted list, and expects equal results. The remaining tests
 * cover which events count, what the evaluator holds before and after events are set, invalid
 * dates, and the inverse question of how long a decay takes.
 */
#include "study/retention/LKMemoryRetentionEvaluator.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <utility>

using lk::LKMemoryRetentionEvaluator;
using lk::RetentionStudyEvent;
using lk::RetentionStudyEvents;

namespace {

constexpr double S0 = LKMemoryRetentionEvaluator::initialStability;
constexpr double secondsPerDay = 86400.0;

// Takes fractions of a day: 3.5 becomes 302,400,000 milliseconds after the origin. The origin is
// fixed and in UTC, so no clock change can make a day longer or shorter than 86,400 seconds.
QDateTime day(double n)
{
    static const QDateTime origin(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
    return origin.addMSecs(qint64(n * secondsPerDay * 1000.0));
}

// (day, answered correctly)
RetentionStudyEvents events(std::initializer_list<std::pair<double, bool>> list)
{
    RetentionStudyEvents result;
    for (const auto &[d, correct] : list)
        result.append({day(d), correct});
    return result;
}

// The events are listed oldest first, since the test reverses them before handing them in. The
// stability is an absolute value, written as a multiple of S0.
struct RetentionCase
{
    const char *what;
    RetentionStudyEvents events;
    double askedOnDay;
    double retention;
    double stability;
    qsizetype countingEvents;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RetentionCase &c, std::ostream *os)
{
    *os << c.what;
}

class RetentionTable : public testing::TestWithParam<RetentionCase>
{
};

TEST_P(RetentionTable, RetentionStabilityAndCountingEvents)
{
    const RetentionCase &c = GetParam();
    const QDateTime asked = day(c.askedOnDay);

    LKMemoryRetentionEvaluator evaluator;
    // Handed in newest first: the evaluator orders them itself.
    RetentionStudyEvents reversed(c.events.crbegin(), c.events.crend());
    evaluator.setStudyEvents(reversed);

    EXPECT_NEAR(evaluator.retentionOnDate(asked), c.retention, 1e-12) << c.what;
    // Divided by S0 so that the tolerance applies to the multiple, whatever the size of S0.
    EXPECT_NEAR(evaluator.stabilityOnDate(asked) / S0, c.stability / S0, 1e-12) << c.what;
    EXPECT_EQ(evaluator.recentCorrectStudyEventsOnDate(asked).size(), c.countingEvents) << c.what;

    // The pure form over the sorted events answers the same.
    const RetentionStudyEvents sorted = LKMemoryRetentionEvaluator::sortedByDate(c.events);
    // Exact equality on purpose: both forms must compute the same value, not merely a close one.
    EXPECT_EQ(LKMemoryRetentionEvaluator::retention(sorted, asked), evaluator.retentionOnDate(asked))
        << c.what;
    EXPECT_EQ(LKMemoryRetentionEvaluator::stability(sorted, asked), evaluator.stabilityOnDate(asked))
        << c.what;
}

// sqrt(0.95): seven days at twice the initial stability.
constexpr double afterOneDoubling = 0.9746794344808963;

// The expected numbers fit 0.95 to the power of days / (7 * stability / S0). A year at S0 gives
// 0.95^(365/7), about 0.0689, and seven days at sqrt(2) * S0 give 0.95^(1/1.414), about 0.9644. A
// review 3.5 days after the first answer multiplies stability by 2^(3.5/7).
INSTANTIATE_TEST_SUITE_P(
    MemoryRetention, RetentionTable,
    testing::Values(
        RetentionCase{"no events", {}, 3, 0.0, S0, 0},
        RetentionCase{"one correct event, seven days on", events({{0, true}}), 7, 0.95, S0, 1},
        RetentionCase{"one correct event, a year on", events({{0, true}}), 365, 0.06893584967888107, S0, 1},
        RetentionCase{"asked before the first event", events({{7, true}}), 3, 0.0, S0, 0},
        RetentionCase{"an event exactly at the date asked does not count", events({{0, true}, {7, true}}), 7,
                      0.95, S0, 1},
        RetentionCase{"a review after exactly 0.95-retention time doubles stability",
                      events({{0, true}, {7, true}}), 14, afterOneDoubling, 2 * S0, 2},
        RetentionCase{"a review after half that time multiplies it by sqrt 2",
                      events({{0, true}, {3.5, true}}), 10.5, 0.9643800336396943, std::sqrt(2.0) * S0, 2},
        RetentionCase{"a wrong answer starts a new run; earlier answers have no influence",
                      events({{0, true}, {7, false}, {14, true}}), 21, afterOneDoubling, 2 * S0, 2},
        RetentionCase{"a wrong answer as the newest decays from its date at S0",
                      events({{0, true}, {7, true}, {14, false}}), 21, 0.95, S0, 1},
        RetentionCase{"the newer of two wrong answers starts the run", events({{0, false}, {7, false}}), 14,
                      0.95, S0, 1}));

TEST(MemoryRetention, CountingEventsStartWithTheNewestWrongAnswer)
{
    LKMemoryRetentionEvaluator evaluator;
    evaluator.setStudyEvents(events({{14, true}, {0, true}, {7, false}, {21, true}}));
    EXPECT_EQ(evaluator.recentCorrectStudyEventsOnDate(day(30)),
              events({{7, false}, {14, true}, {21, true}}));
    // Events must lie strictly before the date asked, so the answer of day 21 drops out here. On
    // day 7 the wrong answer itself is not yet counted, and the run goes back to day 0.
    EXPECT_EQ(evaluator.recentCorrectStudyEventsOnDate(day(21)), events({{7, false}, {14, true}}));
    EXPECT_EQ(evaluator.recentCorrectStudyEventsOnDate(day(7)), events({{0, true}}));
}

TEST(MemoryRetention, StoredEventsAndFinalStability)
{
    LKMemoryRetentionEvaluator evaluator;
    // Having been given no events differs from having been given an empty list, which holds a
    // value further down. Both yield the initial stability.
    EXPECT_FALSE(evaluator.studyEvents().has_value());
    EXPECT_EQ(evaluator.finalStability(), S0);

    evaluator.setStudyEvents(events({{7, true}, {0, true}}));
    ASSERT_TRUE(evaluator.studyEvents().has_value());
    // The stored events come back sorted by date, not in the order they were handed in.
    EXPECT_EQ(*evaluator.studyEvents(), events({{0, true}, {7, true}}));
    EXPECT_NEAR(evaluator.finalStability() / S0, 2.0, 1e-12);

    // Every set replaces the previous pair's events.
    evaluator.setStudyEvents({});
    ASSERT_TRUE(evaluator.studyEvents().has_value());
    EXPECT_TRUE(evaluator.studyEvents()->isEmpty());
    EXPECT_EQ(evaluator.retentionOnDate(day(14)), 0.0);
    EXPECT_EQ(evaluator.finalStability(), S0);
}

TEST(MemoryRetention, EventsWithoutADateAndAnInvalidDateCountNothing)
{
    LKMemoryRetentionEvaluator evaluator;
    evaluator.setStudyEvents({{QDateTime(), false}, {day(0), true}});
    // The same 0.95 as for the dated event alone, so the undated wrong answer neither starts a run
    // nor changes the decay.
    EXPECT_NEAR(evaluator.retentionOnDate(day(7)), 0.95, 1e-12);
    EXPECT_EQ(evaluator.retentionOnDate(QDateTime()), 0.0);
    EXPECT_EQ(evaluator.stabilityOnDate(QDateTime()), S0);
}

TEST(MemoryRetention, TimeForRetentionToDecay)
{
    // 604,800 seconds are seven days; at twice the stability the time doubles to fourteen.
    EXPECT_NEAR(LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(0.95, S0), 604800.0, 1e-6);
    EXPECT_NEAR(LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(0.95, 2 * S0), 1209600.0, 1e-6);
    EXPECT_EQ(LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(1.0, S0), 0.0);
    // The decay constant is the 0.95 time of unit stability.
    EXPECT_NEAR(S0 * LKMemoryRetentionEvaluator::decayConstant, 7 * secondsPerDay, 1e-6);
}

} // namespace
