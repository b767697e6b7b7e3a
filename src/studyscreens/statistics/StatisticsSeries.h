#pragma once

// The numbers behind the statistics overlay's three charts, as pure
// functions of plain values read once from the slideshow, so that they can
// be checked against hand-made tables without a chart or a window.
//
// Threads: any; nothing here is shared.

#include "study/retention/RetentionStudyEvent.h"

#include <QDateTime>
#include <QList>
#include <QPointF>

#include <optional>

namespace lk {

class LKSlideshow;

// One slide set as the charts see it: its grade (1 correct, 2 wrong, any
// other value unanswered) and, when it has a prompt/response pair, that
// pair's answers in date order.
struct StatisticsSlideSet
{
    int grade = 0;
    std::optional<RetentionStudyEvents> pairEvents;
};

// Reads the slideshow's slide sets once.
QList<StatisticsSlideSet> readStatisticsSlideSets(const LKSlideshow *slideshow);

// A range of a plot space: a negative length runs backwards.
struct PlotRange
{
    double location = 0;
    double length = 0;
    double end() const { return location + length; }
    friend bool operator==(const PlotRange &, const PlotRange &) = default;
};

// Retention: for each day back from now (x = 0 is today), the mean over the
// studied pairs of how many months the pair would stay at or above 95 %
// retention. The window is 90 days, widened to the oldest first answer
// (whole days, rounded up); only its first 730 days are answered. Pairs
// whose first answer is after now, and answers without a valid date, are
// left out.
struct RetentionSeries
{
    // How many days the window covers (it may exceed the points answered).
    int windowDays = 0;
    QList<QPointF> points;
};
RetentionSeries retentionSeries(const QList<StatisticsSlideSet> &slideSets, const QDateTime &now);

// The retention chart's ranges from its points: x reversed (today at the
// right), y from 0 to the highest mean (at least 6, at most 1,000), then
// widened by 10 % about its middle.
PlotRange retentionXRange(const QList<QPointF> &points);
PlotRange retentionYRange(const QList<QPointF> &points);

// Score: the answers of each pair counted back from its latest one; entry k
// holds the k-th latest answers of all pairs, wrong and correct. At least 5
// and at most 30 entries are shown, the latest at the right.
struct ScoreBar
{
    double location = 0;
    double base = 0;
    double tip = 0;
    friend bool operator==(const ScoreBar &, const ScoreBar &) = default;
};
struct ScorePair
{
    ScoreBar wrong;   // from 0
    ScoreBar correct; // stacked on the wrong bar
    friend bool operator==(const ScorePair &, const ScorePair &) = default;
};
QList<ScorePair> scoreSeries(const QList<StatisticsSlideSet> &slideSets);

// The score chart's ranges: x from -1 past the last bar location by one,
// y from -2 to the highest bar (at least 5) plus 2.
PlotRange scoreXRange(const QList<ScorePair> &pairs);
PlotRange scoreYRange(const QList<ScorePair> &pairs);
// Where "Most Recent" is anchored: under the latest bars.
QPointF mostRecentAnchor(const QList<ScorePair> &pairs);

struct PieCounts
{
    quint64 correct = 0;
    quint64 incorrect = 0;
    quint64 unanswered = 0;
    friend bool operator==(const PieCounts &, const PieCounts &) = default;
};
PieCounts pieCounts(const QList<StatisticsSlideSet> &slideSets);

// "75%": the share of correct (or wrong) among the graded answers, the
// total taken as at least 1.
QString scorePercentageText(quint64 part, const PieCounts &counts);

} // namespace lk
