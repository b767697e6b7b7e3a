/*
 * Runs study by numbered boxes: answers move a pair between boxes, and the selection marks pairs
 * of the current box due. updateScheduleProgress clears the due state and sets the box after an
 * answer; updateNotes reads those boxes, moves the current box on once no unfinished pair is left
 * in it, and fills up to the case's limit. The current box stored here is also what
 * LKCyclicScheduleProgress::canBeDue compares with.
 */
#include "study/scheduling/LKCyclicStudyScheduler.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKCyclicScheduleProgress.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/NoteScheduling.h"

#include <QSet>

#include <algorithm>

namespace lk {

void LKCyclicStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKCyclicStudyScheduler, LKSchedulingEntityClass>(EntityName);
}

QString LKCyclicStudyScheduler::progressEntityName()
{
    return LKCyclicScheduleProgress::EntityName;
}

LKScheduleProgress *LKCyclicStudyScheduler::insertNewScheduleProgress()
{
    ManagedObjectContext *context = managedObjectContext();
    return context ? context->insert<LKScheduleProgress>(progressEntityName()) : nullptr;
}

void LKCyclicStudyScheduler::updateScheduleProgress(LKScheduleProgress *progress, bool userResponseWasCorrect)
{
    auto *p = dynamic_cast<LKCyclicScheduleProgress *>(progress);
    // A null progress, or one of another mode, is left untouched.
    if (!p)
        return;
    p->setIsDueForStudy(false);
    if (!userResponseWasCorrect) {
        // Back to the first box; a complete pair stays complete.
        p->setBoxIndex(0);
        return;
    }
    if (p->isComplete())
        return;
    // With 5 boxes, a right answer in box 3 gives box 4, the last, and completes the pair; with a
    // single box the first right answer completes it.
    const int lastBox = numberOfBoxes() - 1;
    const int box = std::min(p->boxIndex() + 1, lastBox);
    p->setBoxIndex(box);
    p->setIsComplete(box == lastBox);
}

void LKCyclicStudyScheduler::updateNotes()
{
    LKManualCase *theCase = manualCase();
    if (!theCase)
        return;
    struct Entry
    {
        LKFacetPermutation *pair;
        LKCyclicScheduleProgress *progress;
    };
    std::vector<Entry> pairs;
    for (LKFacetPermutation *pair : noteScheduling::facetPermutationsOfPrimaryNotes(theCase)) {
        auto *progress = dynamic_cast<LKCyclicScheduleProgress *>(pair->scheduleProgress());
        // Complete pairs are left out, so a box holding nothing else counts as empty below.
        if (pair->canBeScheduled() && !pair->isDeleted() && progress && !progress->isComplete())
            pairs.push_back({pair, progress});
    }
    // The order by unique id settles which pair of a note stays due and which pairs fill the
    // limit, whatever order the notes came in.
    std::sort(pairs.begin(), pairs.end(),
              [](const Entry &a, const Entry &b) { return a.pair->uniqueId() < b.pair->uniqueId(); });

    auto boxHoldsPairs = [&](int box) {
        return std::any_of(pairs.begin(), pairs.end(),
                           [box](const Entry &e) { return e.progress->boxIndex() == box; });
    };
    // The current box is finished before a lower one is taken up: with pairs in boxes 0 and 2 and
    // the current box 2, study stays in box 2.
    if (!boxHoldsPairs(currentBoxIndex())) {
        // The lowest occupied box; one past the last when none holds a pair.
        const int boxes = numberOfBoxes();
        int box = 0;
        while (box < boxes && !boxHoldsPairs(box))
            ++box;
        setCurrentBoxIndex(std::max(box, 0));
    }
    const int current = currentBoxIndex();

    QList<LKFacetPermutation *> due;
    QSet<const LKNote *> served;
    for (const Entry &e : pairs) {
        if (e.progress->boxIndex() != current || !e.progress->isDueForStudy())
            continue;
        if (served.contains(e.pair->note())) {
            e.progress->setIsDueForStudy(false);
        } else {
            due.append(e.pair);
            served.insert(e.pair->note());
        }
    }

    const quint64 limit = quint32(theCase->maximumNotesDue());
    auto belowLimit = [&] { return limit == 0 || quint64(due.size()) < limit; };
    for (auto it = pairs.begin(); it != pairs.end() && belowLimit(); ++it) {
        if (it->progress->boxIndex() != current || it->progress->isDueForStudy())
            continue;
        // A note that is already due gets no second pair.
        if (!it->pair->note()->isDueForStudy()) {
            due.append(it->pair);
            it->progress->setIsDueForStudy(true);
        }
    }

    // Only pairs due before this run can exceed the limit, since the loop above stops at it. With
    // a limit of 3 and 5 due pairs, entries 3 and 4 lose their due state.
    if (limit != 0) {
        for (qsizetype i = qsizetype(std::min<quint64>(limit, quint64(due.size()))); i < due.size(); ++i)
            due.at(i)->scheduleProgress()->setIsDueForStudy(false);
    }
}

} // namespace lk
