/*
 * Joins a pair's schedule to its history of answers. For an answer,
 * updateScheduleForCorrectResponse first has the scheduler move the progress on, then
 * insertStudyEventForCorrectResponse records the event and refreshes the values stored from the
 * history. Retention queries gather the pair's events afresh, sort them by date and evaluate them
 * for the date asked. The scheduler is reached through the note and its primary case, so a pair
 * lacking either has none.
 */
#include "study/scheduling/LKFacetPermutation.h"

#include "foundation/Dates.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"
#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/scheduling/NoteScheduling.h"

#include <algorithm>

namespace lk {

void LKFacetPermutation::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKFacetPermutation, LKSchedulingEntityClass>(EntityName);
}

QList<LKFacetPermutation *>
LKFacetPermutation::facetPermutationsDueForStudyInManagedObjectContext(ManagedObjectContext *context)
{
    QList<LKFacetPermutation *> pairs;
    if (!context)
        return pairs;
    // Built once, on the first call with a context, and reused by later calls.
    static const PredicatePtr due =
        Predicate::withFormat(QStringLiteral("note.isTrash = NO AND scheduleProgress.isDueForStudy = YES"));
    const FetchRequest request(EntityName, due);
    for (ManagedObject *object : context->executeFetchRequest(request)) {
        if (auto *pair = dynamic_cast<LKFacetPermutation *>(object))
            pairs.append(pair);
    }
    return pairs;
}

void LKFacetPermutation::awakeFromInsert()
{
    generated::LKFacetPermutation::awakeFromInsert();
    setDateOfLastUpdate(noteScheduling::now(*this));
    setMostRecentlyStudiedDate(Dates::distantPast());
}

QDateTime LKFacetPermutation::mostRecentlyStudiedDate() const
{
    // An invalid stored date becomes the distant past, so callers can compare and sort without a
    // check of their own.
    const QDateTime stored = generated::LKFacetPermutation::mostRecentlyStudiedDate();
    return stored.isValid() ? stored : Dates::distantPast();
}

LKStudyScheduler *LKFacetPermutation::studyScheduler() const
{
    LKManualCase *manualCase = (note() ? note()->primaryManualCase() : nullptr);
    return manualCase ? manualCase->studyScheduler() : nullptr;
}

QDateTime LKFacetPermutation::nextDueForStudyDate() const
{
    LKScheduleProgress *progress = scheduleProgress();
    return progress ? progress->dueDate() : QDateTime();
}

QDateTime LKFacetPermutation::nextDueForStudySortingDate() const
{
    // Pairs without a due date sort after the dated ones.
    const QDateTime due = nextDueForStudyDate();
    return due.isValid() ? due : Dates::distantFuture();
}

RetentionStudyEvents LKFacetPermutation::retentionStudyEvents() const
{
    RetentionStudyEvents events;
    for (LKStudyEvent *event : studyEvents())
        events.append({event->date(), event->answeredCorrectly()});
    return LKMemoryRetentionEvaluator::sortedByDate(std::move(events));
}

double LKFacetPermutation::retentionOnDate(const QDateTime &date) const
{
    // Each caller evaluates its own events: nothing is shared between pairs
    // or threads.
    return LKMemoryRetentionEvaluator::retention(retentionStudyEvents(), date);
}

double LKFacetPermutation::probabilityOfRetentionAfterOneYear() const
{
    // The interval is in seconds and addMSecs takes milliseconds, hence the factor 1000: 365 days
    // are 31,536,000 seconds, or 31,536,000,000 milliseconds, which needs the 64-bit type.
    return retentionOnDate(
        noteScheduling::now(*this).addMSecs(qint64(LKMemoryRetentionEvaluator::oneYearInterval * 1000)));
}

double LKFacetPermutation::probabilityOfRetentionAfterOneMonth() const
{
    return retentionOnDate(
        noteScheduling::now(*this).addMSecs(qint64(LKMemoryRetentionEvaluator::oneMonthInterval * 1000)));
}

QList<LKStudyEvent *> LKFacetPermutation::orderedStudyEvents() const
{
    QList<LKStudyEvent *> events = studyEvents();
    // The sort is stable, so events with equal dates keep the order in which studyEvents gave
    // them.
    std::stable_sort(events.begin(), events.end(),
                     [](LKStudyEvent *a, LKStudyEvent *b) { return a->date() < b->date(); });
    return events;
}

void LKFacetPermutation::resetScheduleProgressForStudyScheduler(LKStudyScheduler *scheduler)
{
    // The old progress is held here because setScheduleProgress replaces the pair's reference to
    // it, and it still has to be deleted afterwards.
    LKScheduleProgress *previous = scheduleProgress();
    LKScheduleProgress *fresh =
        canBeScheduled() && scheduler ? scheduler->insertNewScheduleProgress() : nullptr;
    // The new progress, or null, is in place before the old one is deleted, so the pair does not
    // refer to a deleted object in between.
    setScheduleProgress(fresh);
    // A progress that has no context or is already deleted must not be deleted again.
    if (previous && previous->managedObjectContext() && !previous->isDeleted())
        previous->managedObjectContext()->deleteObject(previous);
    // A replaced progress can change the due state, so the counts of every case holding the note
    // are cleared, not just those of the primary case.
    if (LKNote *owner = note()) {
        for (LKManualCase *manualCase : owner->manualCases())
            manualCase->clearCounts();
    }
}

void LKFacetPermutation::updateScheduleForCorrectResponse(bool correct)
{
    // A pair that cannot be scheduled, or has no scheduler, skips this step, but its answer is
    // still recorded below.
    if (canBeScheduled()) {
        if (LKStudyScheduler *scheduler = studyScheduler())
            scheduler->updateScheduleProgress(scheduleProgress(), correct);
    }
    insertStudyEventForCorrectResponse(correct);
}

LKStudyEvent *LKFacetPermutation::insertStudyEventForCorrectResponse(bool correct)
{
    ManagedObjectContext *context = managedObjectContext();
    // Without a context no event can be made, and the pair's stored values stay as they were.
    if (!context)
        return nullptr;
    auto *event = context->insert<LKStudyEvent>(LKStudyEvent::EntityName);
    // The pair and the answer are set on the event before the retention is worked out, because
    // that calculation reads the pair's events and whether each was answered correctly.
    event->setFacetPermutation(this);
    event->setAnsweredCorrectly(correct);
    setOneYearRetentionAtLastUpdate(probabilityOfRetentionAfterOneYear());
    setDateOfLastUpdate(noteScheduling::now(*this));
    // Taken from the event rather than from the clock again, so that the two dates agree.
    setMostRecentlyStudiedDate(event->date());
    if (LKNote *owner = note())
        owner->updateUserResponseMetrics();
    return event;
}

} // namespace lk
