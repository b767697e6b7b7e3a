/*
 * Runs the due selection on hand-made pair summaries and compares the changes it asks for. Each
 * row gives the pairs, the notes already due by other means and a limit; the result names only
 * pairs whose due state has to flip, so a pair that keeps its state is absent.
 */
#include "study/scheduling/DueSelection.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace lk::studytest {
namespace {

using dueSelection::Change;
using dueSelection::Pair;

// The selection on summaries alone, for what the library-backed tests
// cannot reach: a note that is due through a pair outside the selection,
// and the orderings among candidates.
TEST(DueSelectionTest, SelectsOnePairPerNoteUpToTheLimit)
{
    const QDateTime today = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
    // The bound passed to the selection is exclusive: a pair dated exactly one day ahead equals it
    // and waits, while one dated today is taken.
    const QDateTime tomorrow = today.addDays(1);
    auto pair = [&](qsizetype note, const char *id, int daysFromToday, qsizetype answers, bool due) {
        return Pair{note, QString::fromLatin1(id), today.addDays(daysFromToday), answers, due, {}, nullptr};
    };
    struct Row
    {
        const char *name;
        std::vector<Pair> pairs;
        QSet<qsizetype> dueOtherwise;
        // Zero stands for no limit, as the rows that still gain a due pair under it show.
        quint64 limit;
        std::vector<std::pair<qsizetype, bool>> changes; // pair index, new state
    };
    // In the third row pair 2 comes first with its two answers. Pairs 1 and 3 are both three days
    // overdue, so id "b" beats "d", and the limit of 2 ends the list there.
    const Row rows[] = {
        {"of two due pairs of a note the first by id stays",
         {pair(0, "b", -1, 0, true), pair(0, "a", -1, 0, true)},
         {},
         0,
         {{0, false}}},
        {"a note due through another pair takes no candidate",
         {pair(0, "a", -2, 0, false), pair(1, "b", -1, 0, false)},
         {0},
         0,
         {{1, true}}},
        {"more answers first, then the longest overdue, then by id",
         {pair(0, "a", -1, 0, false), pair(1, "b", -3, 0, false), pair(2, "c", -1, 2, false),
          pair(3, "d", -3, 0, false)},
         {},
         2,
         {{2, true}, {1, true}}},
        {"a lowered limit keeps the first by id",
         {pair(0, "c", -1, 0, true), pair(1, "a", -1, 0, true), pair(2, "b", -1, 0, true)},
         {},
         1,
         {{0, false}, {2, false}}},
        {"a pair due tomorrow or later waits",
         {pair(0, "a", 1, 0, false), pair(1, "b", 0, 0, false)},
         {},
         0,
         {{1, true}}},
        {"a pair that lost its note's place competes again",
         {pair(0, "a", -1, 0, true), pair(0, "b", -1, 0, true), pair(1, "c", 5, 0, false)},
         {},
         0,
         {{1, false}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Change> changes =
            dueSelection::select(row.pairs, row.dueOtherwise, row.limit, tomorrow);
        std::vector<std::pair<qsizetype, bool>> got;
        for (const Change &change : changes)
            got.emplace_back(change.pair, change.isDue);
        // Both sides are sorted because the order in which changes are reported is not part of
        // what is tested.
        std::sort(got.begin(), got.end());
        std::vector<std::pair<qsizetype, bool>> want = row.changes;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

} // namespace
} // namespace lk::studytest
