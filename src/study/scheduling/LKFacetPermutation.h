#pragma once

#include "study/generated/LKFacetPermutationGenerated.h"

#include "study/retention/RetentionStudyEvent.h"

namespace lk {

class LKStudyScheduler;

// A prompt/response pair: the unit the study engine schedules and grades.
// Its note creates and deletes it; it carries one schedule progress of its
// primary case's study mode while it can be scheduled, and the history of
// answers from which its retention is estimated.
class LKFacetPermutation : public generated::LKFacetPermutation
{
public:
    using generated::LKFacetPermutation::LKFacetPermutation;

    static void registerEntityClass();

    // The pairs of notes not in the trash whose progress is due.
    static QList<LKFacetPermutation *>
    facetPermutationsDueForStudyInManagedObjectContext(ManagedObjectContext *context);

    // The distant past when no answer was ever recorded.
    QDateTime mostRecentlyStudiedDate() const;

    // The scheduler of the note's primary case, or null.
    LKStudyScheduler *studyScheduler() const;
    // The progress's due date; null without progress (and always under the
    // cyclic mode).
    QDateTime nextDueForStudyDate() const;
    // nextDueForStudyDate, or the distant future: a sort key.
    QDateTime nextDueForStudySortingDate() const;

    // Estimated probability of recalling the pair one year (365 days) or one
    // month (30 days) from now; 0 without answers before that date.
    double probabilityOfRetentionAfterOneYear() const;
    double probabilityOfRetentionAfterOneMonth() const;
    double retentionOnDate(const QDateTime &date) const;
    // The answers as the retention model takes them, oldest first.
    RetentionStudyEvents retentionStudyEvents() const;

    // Study events oldest first.
    QList<LKStudyEvent *> orderedStudyEvents() const;

    // Replaces the schedule progress with a fresh one of the scheduler's mode
    // (none when the pair cannot be scheduled or there is no scheduler) and
    // deletes the old one.
    void resetScheduleProgressForStudyScheduler(LKStudyScheduler *scheduler);

    // Moves the schedule on for one answer (when the pair can be scheduled
    // and has a scheduler) and always records the answer.
    void updateScheduleForCorrectResponse(bool correct);

    // Records one answer now and refreshes the stored one-year retention,
    // the most recent study date and the note's response counters.
    LKStudyEvent *insertStudyEventForCorrectResponse(bool correct);

protected:
    void awakeFromInsert() override;
};

} // namespace lk
