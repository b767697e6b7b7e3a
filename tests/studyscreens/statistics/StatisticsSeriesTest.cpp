/*
 * Checks the plain calculations behind the statistics charts, with no library or view: slide sets
 * go in as values, and out come the retention curve, the score bars, the pie counts, the
 * percentage texts and the plot ranges. Helpers build answers by their age from one fixed moment,
 * and a slow reference calculation gives the numbers that the retention curve has to match.
 */
#include "studyscreens/statistics/StatisticsSeries.h"

#include "study/retention/LKMemoryRetentionEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lk {
namespace {

// A fixed moment in UTC keeps every age and window the same whatever the day or time zone of the
// run.
const QDateTime Now = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

// A negative number gives a date after Now; some window cases use -5 for an answer five days
// ahead.
QDateTime daysAgo(double days)
{
    return Now.addMSecs(-qint64(days * 86400000.0));
}

// Keeps the answers in the order listed, sorted or not. The events are set even for an empty list,
// unlike in a default slide set, which has no pair at all.
StatisticsSlideSet pair(std::initializer_list<std::pair<double, bool>> answers, int grade = 0)
{
    StatisticsSlideSet set;
    set.grade = grade;
    RetentionStudyEvents events;
    for (const auto &[ago, correct] : answers)
        events.append({daysAgo(ago), correct});
    set.pairEvents = events;
    return set;
}

// The months of 95 % retention asked of the model day by day, as the chart
// defines them: what the walk over a pair's answers must reproduce.
QList<double> dayByDayMeans(const QList<StatisticsSlideSet> &sets, int window)
{
    QList<double> sums(window, 0);
    int count = 0;
    for (const StatisticsSlideSet &set : sets) {
        if (!set.pairEvents)
            continue;
        const RetentionStudyEvents sorted = LKMemoryRetentionEvaluator::sortedByDate(*set.pairEvents);
        // A pair whose earliest answer is still to come adds nothing and is left out of the count
        // too, so it does not pull the mean down.
        if (sorted.isEmpty() || sorted.constFirst().date > Now)
            continue;
        ++count;
        for (int i = 0; i < window; ++i) {
            const QDateTime date = Now.addMSecs(-qint64(i) * 86400000);
            const double stability = LKMemoryRetentionEvaluator::stability(sorted, date);
            // The time comes in seconds and a month is 30 days, 2,592,000 seconds. A stability of
            // seven days thus gives 604,800 / 2,592,000, or 7/30.
            sums[i] += LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(0.95, stability) / 2592000.0;
        }
    }
    for (double &sum : sums)
        sum /= std::max(count, 1);
    return sums;
}

TEST(StatisticsSeries, AnEmptySlideshowGivesZeroRecordsAndTheSmallestRanges)
{
    const RetentionSeries retention = retentionSeries({}, Now);
    ASSERT_EQ(retention.points.size(), 90);
    EXPECT_TRUE(std::all_of(retention.points.begin(), retention.points.end(),
                            [](const QPointF &p) { return p.y() == 0; }));
    // The smallest range is 0 to 6, widened by 5% at both ends: 0.3 below and 0.3 above.
    const PlotRange y = retentionYRange(retention.points);
    EXPECT_DOUBLE_EQ(y.location, -0.3);
    EXPECT_DOUBLE_EQ(y.end(), 6.3);
    // The length is negative so that the axis runs backwards: day 89, the oldest, at the left and
    // today at the right.
    EXPECT_EQ(retentionXRange(retention.points), (PlotRange{89, -89}));

    const QList<ScorePair> scores = scoreSeries({});
    ASSERT_EQ(scores.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(scores[i].wrong, (ScoreBar{double(4 - i), 0, 0}));
        EXPECT_EQ(scores[i].correct, (ScoreBar{double(4 - i), 0, 0}));
    }
    // A range is a start and a length, so this one runs from -2 to 7.
    EXPECT_EQ(scoreYRange(scores), (PlotRange{-2, 9}));
    EXPECT_EQ(scoreXRange(scores), (PlotRange{-1, 6}));
    EXPECT_EQ(mostRecentAnchor(scores), QPointF(4, 0));

    EXPECT_EQ(pieCounts({}), (PieCounts{0, 0, 0}));
    EXPECT_EQ(scorePercentageText(0, PieCounts{}), QStringLiteral("0%"));
}

TEST(StatisticsSeries, TheRetentionWindowFollowsTheOldestFirstAnswer)
{
    struct Case
    {
        const char *what;
        QList<StatisticsSlideSet> sets;
        int window;
        // The points follow the window up to 730 and stop there, so only the case of 1,000 days
        // has different numbers here.
        int points;
    };
    const QList<Case> cases = {
        {"first answer 119.5 days ago", {pair({{119.5, true}})}, 120, 120},
        {"a younger pair does not shorten it", {pair({{119.5, true}}), pair({{100, true}})}, 120, 120},
        {"nor does one that comes first", {pair({{100, true}}), pair({{119.5, true}})}, 120, 120},
        {"a history of 1,000 days", {pair({{1000, true}, {3, false}})}, 1000, 730},
        {"a later answer does not make the pair later", {pair({{-5, true}, {200, true}})}, 200, 200},
        {"its first answer counts, not its listed first", {pair({{-5, true}}), pair({{30, true}})}, 90, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RetentionSeries series = retentionSeries(c.sets, Now);
        EXPECT_EQ(series.windowDays, c.window);
        EXPECT_EQ(series.points.size(), c.points);
        for (int i = 0; i < series.points.size(); ++i)
            ASSERT_EQ(series.points[i].x(), i);
    }
}

// The walk that asks the model only when an answer comes between two days
// gives the day-by-day numbers, wrong answers, equal dates, answers without
// a date and pairs without answers included; and every pair counts for the
// whole window, whichever order the slide sets come in.
TEST(StatisticsSeries, RetentionMeansMatchTheModelDayByDayInAnyOrder)
{
    // The added answer has an invalid date. The append through the optional works because pair()
    // has filled it.
    StatisticsSlideSet undated = pair({{40, true}, {20, true}});
    undated.pairEvents->append({QDateTime(), false});
    StatisticsSlideSet noPair;
    noPair.grade = 1;
    StatisticsSlideSet noAnswers;
    noAnswers.pairEvents = RetentionStudyEvents{};
    // The oldest pair stands third, so the pairs before it are met while the window is still
    // shorter than 150 days, yet they must count on all of its days.
    QList<StatisticsSlideSet> sets = {
        pair({{10, true}}),
        pair({{20, true}, {10, true}}),
        pair({{150, true}, {120, true}, {60, false}, {30, true}, {2.5, true}}),
        pair({{45, true}, {45, true}, {44, false}, {44, true}}),
        undated,
        noPair,
        noAnswers,
        pair({{0, true}}),
    };
    const RetentionSeries series = retentionSeries(sets, Now);
    // Must hold before the loops below, which read 150 points by index.
    ASSERT_EQ(series.windowDays, 150);
    const QList<double> expected = dayByDayMeans(sets, 150);
    for (int i = 0; i < 150; ++i)
        ASSERT_NEAR(series.points[i].y(), expected[i], 1e-9) << "day " << i;

    // The sums are now added in another order and may differ in their last digits, hence a
    // tolerance instead of equality.
    std::reverse(sets.begin(), sets.end());
    const RetentionSeries reversed = retentionSeries(sets, Now);
    for (int i = 0; i < 150; ++i)
        ASSERT_NEAR(reversed.points[i].y(), series.points[i].y(), 1e-9) << "day " << i;

    // One answer seven days' worth of stability: before and after it alike,
    // 7/30 of a month.
    const RetentionSeries one = retentionSeries({pair({{10, true}})}, Now);
    EXPECT_NEAR(one.points[0].y(), 7.0 / 30.0, 1e-9);
    EXPECT_NEAR(one.points[50].y(), 7.0 / 30.0, 1e-9);
}

TEST(StatisticsSeries, TheRetentionRangeIsCutBeforeItIsWidened)
{
    // The top of 2,500 is first cut to 1,000 and then widened by 5% of that, 50 at each end: from
    // -50 over a length of 1,100. In the second case the margin is 5% of 20, so 1.
    EXPECT_EQ(retentionYRange({QPointF(0, 2500)}), (PlotRange{-50, 1100}));
    const PlotRange mid = retentionYRange({QPointF(0, 1), QPointF(1, 20)});
    EXPECT_DOUBLE_EQ(mid.location, -1);
    EXPECT_DOUBLE_EQ(mid.length, 22);
}

TEST(StatisticsSeries, ScoresCountBackFromEachPairsLatestAnswer)
{
    // Oldest first: A answered right, wrong, right; B wrong once.
    const QList<ScorePair> scores =
        scoreSeries({pair({{3, true}, {2, false}, {1, true}}), pair({{1, false}}), StatisticsSlideSet{}});
    ASSERT_EQ(scores.size(), 5);
    // Each bar is location, base and tip, with wrong before correct. At the latest position B's
    // wrong answer fills 0 to 1 and A's right one stands on it from 1 to 2. One step back only A
    // has an answer, a wrong one, so the correct bar is empty at height 1.
    EXPECT_EQ(scores[0], (ScorePair{{4, 0, 1}, {4, 1, 2}})) << "the latest answers, at the right";
    EXPECT_EQ(scores[1], (ScorePair{{3, 0, 1}, {3, 1, 1}}));
    EXPECT_EQ(scores[2], (ScorePair{{2, 0, 0}, {2, 0, 1}}));
    EXPECT_EQ(scores[4], (ScorePair{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(scoreYRange(scores), (PlotRange{-2, 9}));

    StatisticsSlideSet forty;
    forty.pairEvents = RetentionStudyEvents{};
    // The ages run from 40 days down to 1, so the answers are already oldest first.
    for (int k = 0; k < 40; ++k)
        forty.pairEvents->append({daysAgo(40 - k), k % 4 != 0});
    const QList<ScorePair> long_ = scoreSeries({forty});
    ASSERT_EQ(long_.size(), 30) << "only the 30 latest positions are shown";
    EXPECT_EQ(long_[0].correct.location, 29);
    EXPECT_EQ(long_[29].correct.location, 0);
    EXPECT_EQ(mostRecentAnchor(long_), QPointF(29, 0));
    EXPECT_EQ(scoreXRange(long_), (PlotRange{-1, 31}));

    QList<StatisticsSlideSet> tall(12, pair({{1, true}}));
    // Twelve right answers make a bar 12 high; the range runs from -2 to 14, two above it.
    EXPECT_EQ(scoreYRange(scoreSeries(tall)), (PlotRange{-2, 16}));
}

TEST(StatisticsSeries, PieCountsAndPercentages)
{
    QList<StatisticsSlideSet> sets;
    // Three grades of 1, one of 2, and the three others, 0, 3 and -1, fall together as unanswered.
    for (int grade : {1, 1, 1, 2, 0, 3, -1})
        sets.append(StatisticsSlideSet{grade, std::nullopt});
    const PieCounts counts = pieCounts(sets);
    EXPECT_EQ(counts, (PieCounts{3, 1, 3})) << "any grade but 1 and 2 is unanswered";
    EXPECT_EQ(scorePercentageText(counts.correct, counts), QStringLiteral("75%"));
    EXPECT_EQ(scorePercentageText(counts.incorrect, counts), QStringLiteral("25%"));
    const PieCounts thirds{1, 2, 0};
    EXPECT_EQ(scorePercentageText(thirds.correct, thirds), QStringLiteral("33%"));
    EXPECT_EQ(scorePercentageText(thirds.incorrect, thirds), QStringLiteral("67%"));
}

// One of eight is 12.5, which goes down to the even 12, while seven of eight, 87.5, goes up to 88,
// so the two texts still add up to 100. Eighths are exact in binary floating point, so these are
// true ties.
TEST(StatisticsSeries, ExactHalvesInPercentagesRoundToEven)
{
    struct Case
    {
        quint64 correct, incorrect;
        const char *correctText, *incorrectText;
    };
    const Case cases[] = {
        {1, 7, "12%", "88%"},                       // 12.5 and 87.5
        {3, 5, "38%", "62%"},                       // 37.5 and 62.5
        {1, 15, "6%", "94%"},                       // 6.25 and 93.75: not halves
        {5, 3, "62%", "38%"}, {7, 9, "44%", "56%"}, // 43.75 and 56.25
        {0, 5, "0%", "100%"},
    };
    for (const Case &c : cases) {
        // The two unanswered sets must not enter the share: one of 8 is expected, not one of 10.
        const PieCounts counts{c.correct, c.incorrect, 2};
        EXPECT_EQ(scorePercentageText(c.correct, counts), QString::fromLatin1(c.correctText))
            << c.correct << " of " << c.correct + c.incorrect;
        EXPECT_EQ(scorePercentageText(c.incorrect, counts), QString::fromLatin1(c.incorrectText))
            << c.incorrect << " of " << c.correct + c.incorrect;
    }
}

} // namespace
} // namespace lk
