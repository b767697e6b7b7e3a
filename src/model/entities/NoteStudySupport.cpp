/*
 * Helpers for study progress and manual cases that accept null pointers and mostly pass the call
 * on. Null gives an empty name, an invalid date, a retention of 0.0 or no action, depending on the
 * function.
 */
#include "model/entities/NoteStudySupport.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <algorithm>

namespace lk::NoteStudySupport {

// Takes the time from the object's environment, so results follow that clock and not the system's
// directly.
QDateTime now(const ManagedObject &object)
{
    return object.environment().clock().now();
}

QString scheduleProgressEntityName(const LKStudyScheduler *scheduler)
{
    return scheduler ? scheduler->scheduleProgressEntityName() : QString();
}

LKScheduleProgress *insertNewScheduleProgress(LKStudyScheduler *scheduler)
{
    // The scheduler's own insertion: the targeted mode plans a new progress
    // for its target.
    return scheduler ? scheduler->insertNewScheduleProgress() : nullptr;
}

// Only the permutation is tested; the scheduler is handed on as it is, null included.
void resetScheduleProgress(LKFacetPermutation *permutation, LKStudyScheduler *scheduler)
{
    if (permutation)
        permutation->resetScheduleProgressForStudyScheduler(scheduler);
}

QDateTime nextDueForStudyDate(const LKFacetPermutation *permutation)
{
    const LKScheduleProgress *progress = permutation ? permutation->scheduleProgress() : nullptr;
    // A progress marked deleted can still hang on the permutation, so it counts as none.
    if (!progress || progress->isDeleted())
        return {};
    return progress->dueDate();
}

// The interval is in seconds from now: 86400.0 becomes 86400000 ms and asks for the retention one
// day ahead. Deleted events are left out, and the rest are sorted by date before the evaluator
// sees them.
double probabilityOfRetention(const LKFacetPermutation *permutation, double interval)
{
    if (!permutation)
        return 0.0;
    RetentionStudyEvents events;
    for (const LKStudyEvent *event : permutation->studyEvents())
        if (!event->isDeleted())
            events.append({event->date(), event->answeredCorrectly()});
    const RetentionStudyEvents sorted = LKMemoryRetentionEvaluator::sortedByDate(std::move(events));
    return LKMemoryRetentionEvaluator::retention(sorted,
                                                 now(*permutation).addMSecs(qint64(interval * 1000.0)));
}

void clearCounts(LKManualCase *manualCase)
{
    if (manualCase)
        manualCase->clearCounts();
}

void clearCache(LKManualCase *manualCase)
{
    if (manualCase)
        manualCase->clearCache();
}

void insertNotes(LKManualCase *manualCase, const QList<LKNote *> &notes, int index)
{
    // Clamped before the cast, as a negative int would turn into a huge unsigned index: -1 becomes
    // 0, while 3 stays 3.
    if (manualCase)
        manualCase->insertNotes(notes, quint64(std::max(index, 0)));
}

} // namespace lk::NoteStudySupport
