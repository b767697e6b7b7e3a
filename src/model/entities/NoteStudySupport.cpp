#include "model/entities/NoteStudySupport.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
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

QDateTime now()
{
    return Environment::current().clock().now();
}

QString scheduleProgressEntityName(const LKStudyScheduler *scheduler)
{
    if (!scheduler)
        return {};
    QString name = scheduler->entity()->name();
    name.replace(QStringLiteral("StudyScheduler"), QStringLiteral("ScheduleProgress"));
    return name;
}

LKScheduleProgress *insertNewScheduleProgress(LKStudyScheduler *scheduler)
{
    ManagedObjectContext *context = scheduler ? scheduler->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    const QString entityName = scheduleProgressEntityName(scheduler);
    const EntityDescription *entity = context->model().entityNamed(entityName);
    if (!entity || entity->isAbstract())
        return nullptr;
    return dynamic_cast<LKScheduleProgress *>(context->insertNewObject(entity));
}

void resetScheduleProgress(LKFacetPermutation *permutation, LKStudyScheduler *scheduler)
{
    if (!permutation)
        return;
    LKScheduleProgress *previous = permutation->scheduleProgress();
    LKScheduleProgress *next = permutation->canBeScheduled() ? insertNewScheduleProgress(scheduler) : nullptr;
    permutation->setScheduleProgress(next);
    if (previous && previous->managedObjectContext())
        previous->managedObjectContext()->deleteObject(previous);
    if (LKNote *note = permutation->note())
        for (LKManualCase *manualCase : note->manualCases())
            clearCounts(manualCase);
}

QDateTime nextDueForStudyDate(const LKFacetPermutation *permutation)
{
    const LKScheduleProgress *progress = permutation ? permutation->scheduleProgress() : nullptr;
    if (!progress || progress->isDeleted())
        return {};
    return progress->valueForKey(QStringLiteral("dueDate")).toDateTime();
}

double probabilityOfRetention(const LKFacetPermutation *permutation, double interval)
{
    if (!permutation)
        return 0.0;
    RetentionStudyEvents events;
    for (const LKStudyEvent *event : permutation->studyEvents())
        if (!event->isDeleted())
            events.append({event->date(), event->answeredCorrectly()});
    const RetentionStudyEvents sorted = LKMemoryRetentionEvaluator::sortedByDate(std::move(events));
    return LKMemoryRetentionEvaluator::retention(sorted, now().addMSecs(qint64(interval * 1000.0)));
}

void clearCounts(LKManualCase *)
{
    // Manual cases keep no cached counts yet.
}

void clearCache(LKManualCase *)
{
    // Manual cases keep no cached occurrence list yet.
}

void insertNotes(LKManualCase *manualCase, const QList<LKNote *> &notes, int index)
{
    ManagedObjectContext *context = manualCase ? manualCase->managedObjectContext() : nullptr;
    if (!context)
        return;
    context->processPendingChanges();
    QList<LKNoteOccurrence *> occurrences = manualCase->noteOccurrences();
    std::stable_sort(occurrences.begin(), occurrences.end(), [](LKNoteOccurrence *a, LKNoteOccurrence *b) {
        return a->orderIndex() < b->orderIndex();
    });
    int position = std::clamp(index, 0, int(occurrences.size()));
    const int shift = int(notes.size());
    for (int k = 0; k < occurrences.size(); ++k) {
        const int wanted = k < position ? k : k + shift;
        if (occurrences.at(k)->orderIndex() != wanted)
            occurrences.at(k)->setOrderIndex(wanted);
    }
    for (LKNote *note : notes) {
        if (!note || note->noteOccurrenceForManualCase(manualCase))
            continue;
        const bool first = note->noteOccurrences().isEmpty();
        auto *occurrence = context->insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
        occurrence->setNote(note);
        occurrence->setManualCase(manualCase);
        occurrence->setOrderIndex(position);
        occurrence->setManualCaseIsPrimary(first);
        context->processPendingChanges();
        if (first)
            note->resetScheduleProgresses();
        ++position;
    }
    context->processPendingChanges();
    clearCounts(manualCase);
    clearCache(manualCase);
}

} // namespace lk::NoteStudySupport
