#include "study/scheduling/DueSelection.h"

#include "model/entities/LKNote.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"

#include <algorithm>
#include <numeric>

namespace lk::dueSelection {

void gatherPairsOfNote(LKNote *note, qsizetype number, const QDateTime &startOfTomorrow,
                       std::vector<Pair> &into, QSet<qsizetype> &dueOtherwise)
{
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        LKScheduleProgress *progress = pair->scheduleProgress();
        if (!progress)
            continue;
        const bool due = progress->isDueForStudy();
        if (!pair->canBeScheduled() || pair->isDeleted()) {
            if (due)
                dueOtherwise.insert(number);
            continue;
        }
        const QDateTime dueDate = progress->dueDate();
        if (!due && !(dueDate.isValid() && dueDate < startOfTomorrow))
            continue;
        // A pair due now may lose its place to another pair of its note and
        // then compete as a candidate: its answers count either way.
        into.push_back({number, pair->uniqueId(), dueDate, pair->studyEvents().size(), due,
                        progress->objectID(), progress});
    }
}

std::vector<Change> select(const std::vector<Pair> &pairs, const QSet<qsizetype> &dueOtherwise, quint64 limit,
                           const QDateTime &startOfTomorrow)
{
    // By unique id; pairs with the same id keep the order they came in.
    std::vector<qsizetype> order(pairs.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return pairs[size_t(a)].uniqueId < pairs[size_t(b)].uniqueId;
    });
    std::vector<bool> isDue(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        isDue[i] = pairs[i].isDue;

    // One due pair per note: of several, the one first by unique id stays.
    std::vector<qsizetype> due;
    QSet<qsizetype> dueNotes;
    for (qsizetype i : order) {
        if (!isDue[size_t(i)])
            continue;
        const qsizetype note = pairs[size_t(i)].note;
        if (dueNotes.contains(note)) {
            isDue[size_t(i)] = false;
        } else {
            due.push_back(i);
            dueNotes.insert(note);
        }
    }

    auto belowLimit = [&] { return limit == 0 || quint64(due.size()) < limit; };
    if (belowLimit()) {
        std::vector<qsizetype> candidates;
        for (qsizetype i : order) {
            const Pair &pair = pairs[size_t(i)];
            if (!isDue[size_t(i)] && pair.dueDate.isValid() && pair.dueDate < startOfTomorrow)
                candidates.push_back(i);
        }
        // Pairs with more answers first (already in learning), then the
        // longest overdue, then by unique id.
        std::stable_sort(candidates.begin(), candidates.end(), [&](qsizetype a, qsizetype b) {
            const Pair &x = pairs[size_t(a)];
            const Pair &y = pairs[size_t(b)];
            if (x.answers != y.answers)
                return x.answers > y.answers;
            if (x.dueDate != y.dueDate)
                return x.dueDate < y.dueDate;
            return x.uniqueId < y.uniqueId;
        });
        for (auto it = candidates.begin(); it != candidates.end() && belowLimit(); ++it) {
            const qsizetype note = pairs[size_t(*it)].note;
            if (!dueNotes.contains(note) && !dueOtherwise.contains(note)) {
                due.push_back(*it);
                isDue[size_t(*it)] = true;
                dueNotes.insert(note);
            }
        }
    }

    // A lowered limit (or more pairs due before this run): the pairs first
    // by unique id keep their due state.
    if (limit != 0 && quint64(due.size()) > limit) {
        for (size_t i = size_t(limit); i < due.size(); ++i)
            isDue[size_t(due[i])] = false;
    }

    std::vector<Change> changes;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (isDue[i] != pairs[i].isDue)
            changes.push_back({qsizetype(i), isDue[i]});
    }
    return changes;
}

} // namespace lk::dueSelection
