#include "studyscreens/statistics/StatisticsSeries.h"

#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideshow.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace lk {

namespace {

constexpr qint64 DayMs = 86400000;
constexpr int ShortestWindowDays = 90;
constexpr int MostRetentionPoints = 730;
constexpr int FewestScoreEntries = 5;
constexpr int MostScoreEntries = 30;
constexpr double RetentionLevel = 0.95;
constexpr double MonthSeconds = 2592000.0;

} // namespace

QList<StatisticsSlideSet> readStatisticsSlideSets(const LKSlideshow *slideshow)
{
    QList<StatisticsSlideSet> sets;
    if (!slideshow)
        return sets;
    const QList<LKSlideSet *> slideSets = slideshow->slideSets();
    sets.reserve(slideSets.size());
    for (const LKSlideSet *slideSet : slideSets) {
        StatisticsSlideSet set;
        set.grade = slideSet->grade();
        if (const LKFacetPermutation *pair = slideSet->facetPermutation()) {
            RetentionStudyEvents events;
            for (const LKStudyEvent *event : pair->orderedStudyEvents())
                events.append({event->date(), event->answeredCorrectly()});
            set.pairEvents = std::move(events);
        }
        sets.append(std::move(set));
    }
    return sets;
}

RetentionSeries retentionSeries(const QList<StatisticsSlideSet> &slideSets, const QDateTime &now)
{
    // The pairs that count, their answers sorted (answers without a valid
    // date cannot be placed in time and are dropped).
    std::vector<RetentionStudyEvents> pairs;
    int window = ShortestWindowDays;
    for (const StatisticsSlideSet &set : slideSets) {
        if (!set.pairEvents)
            continue;
        RetentionStudyEvents sorted = LKMemoryRetentionEvaluator::sortedByDate(*set.pairEvents);
        if (sorted.isEmpty() || !now.isValid() || sorted.constFirst().date > now)
            continue;
        const qint64 age = sorted.constFirst().date.msecsTo(now);
        window = std::max(window, int(std::ceil(double(age) / double(DayMs))));
        pairs.push_back(std::move(sorted));
    }

    // Every pair counts for every day of the whole window, whichever pair
    // widened it: the means must not depend on the order of the slide sets.
    std::vector<double> sums(size_t(window), 0.0);
    const quint64 count = pairs.size();
    for (const RetentionStudyEvents &events : pairs) {
        // A pair's stability changes only where one of its answers falls
        // between two days, so walk the days from the oldest and ask the
        // model again only when another answer has come before the day.
        qsizetype before = -1;
        double months = 0;
        for (int i = window - 1; i >= 0; --i) {
            const QDateTime date = now.addMSecs(-qint64(i) * DayMs);
            qsizetype counted = before < 0 ? 0 : before;
            while (counted < events.size() && events.at(counted).date < date)
                ++counted;
            if (counted != before) {
                before = counted;
                const double stability = LKMemoryRetentionEvaluator::stability(events, date);
                months = LKMemoryRetentionEvaluator::timeForRetentionToDecayTo(RetentionLevel, stability) /
                         MonthSeconds;
            }
            sums[size_t(i)] += months;
        }
    }

    RetentionSeries series;
    series.windowDays = window;
    const int shown = std::min(window, MostRetentionPoints);
    series.points.reserve(shown);
    for (int i = 0; i < shown; ++i)
        series.points.append(QPointF(i, sums[size_t(i)] / double(std::max<quint64>(count, 1))));
    return series;
}

PlotRange retentionXRange(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return {};
    double low = points.constFirst().x(), high = low;
    for (const QPointF &p : points) {
        low = std::min(low, p.x());
        high = std::max(high, p.x());
    }
    // Reversed: today (x = 0) at the right edge, the oldest day at the left.
    return {high, -(high - low)};
}

PlotRange retentionYRange(const QList<QPointF> &points)
{
    double high = 0;
    for (const QPointF &p : points)
        high = std::max(high, p.y());
    const double length = std::clamp(high, 6.0, 1000.0);
    return {-0.05 * length, 1.1 * length};
}

QList<ScorePair> scoreSeries(const QList<StatisticsSlideSet> &slideSets)
{
    // Only the latest 30 answers of a pair can be shown, so no more are
    // counted, however long its history.
    std::vector<quint64> correct(FewestScoreEntries, 0), wrong(FewestScoreEntries, 0);
    for (const StatisticsSlideSet &set : slideSets) {
        if (!set.pairEvents)
            continue;
        const RetentionStudyEvents &events = *set.pairEvents;
        const size_t counted = std::min<size_t>(size_t(events.size()), MostScoreEntries);
        if (counted > correct.size()) {
            correct.resize(counted, 0);
            wrong.resize(counted, 0);
        }
        for (size_t k = 0; k < counted; ++k) {
            const RetentionStudyEvent &event = events.at(events.size() - 1 - qsizetype(k));
            ++(event.answeredCorrectly ? correct : wrong)[k];
        }
    }
    const int n = int(correct.size());
    QList<ScorePair> pairs;
    pairs.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double location = n - 1 - i;
        const double w = double(wrong[size_t(i)]);
        const double c = double(correct[size_t(i)]);
        pairs.append(ScorePair{ScoreBar{location, 0, w}, ScoreBar{location, w, w + c}});
    }
    return pairs;
}

PlotRange scoreXRange(const QList<ScorePair> &pairs)
{
    double high = 0;
    for (const ScorePair &p : pairs)
        high = std::max({high, p.wrong.location, p.correct.location});
    return {-1, high + 2};
}

PlotRange scoreYRange(const QList<ScorePair> &pairs)
{
    double high = 0;
    for (const ScorePair &p : pairs)
        high = std::max({high, p.wrong.tip, p.correct.tip});
    return {-2, std::max(high, 5.0) + 4};
}

QPointF mostRecentAnchor(const QList<ScorePair> &pairs)
{
    return QPointF(scoreXRange(pairs).end() - 1, 0);
}

PieCounts pieCounts(const QList<StatisticsSlideSet> &slideSets)
{
    PieCounts counts;
    for (const StatisticsSlideSet &set : slideSets) {
        if (set.grade == 1)
            ++counts.correct;
        else if (set.grade == 2)
            ++counts.incorrect;
        else
            ++counts.unanswered;
    }
    return counts;
}

QString scorePercentageText(quint64 part, const PieCounts &counts)
{
    const double total = double(std::max<quint64>(counts.correct + counts.incorrect, 1));
    // The C library's formatting, not QString::asprintf: an exact half rounds
    // to the even neighbour (1 of 8 reads "12%"), where Qt rounds it away
    // from zero.
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", double(part) / total * 100.0);
    return QString::fromLatin1(text);
}

} // namespace lk
