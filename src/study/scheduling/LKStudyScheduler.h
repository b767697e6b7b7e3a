#pragma once

#include "study/generated/LKStudySchedulerGenerated.h"

namespace lk {

class LKFacetPermutation;
class LKScheduleProgress;

// The study schedule of one manual case's primary notes; its entity is the
// case's study mode. It moves a pair's progress on when the pair is
// answered, and chooses which pairs are due now: at most one pair per note
// and at most the case's maximumNotesDue notes (0: no limit), pairs already
// due keeping their place.
class LKStudyScheduler : public generated::LKStudyScheduler
{
public:
    using generated::LKStudyScheduler::LKStudyScheduler;

    enum StudyMode
    {
        NoStudyMode = 0,
        LongTermStudyMode = 1,
        TargetedStudyMode = 2,
        CyclicStudyMode = 3,
        RegularStudyMode = 4,
    };

    static void registerEntityClass();

    // A new scheduler of the mode's entity; null (and nothing inserted) for
    // any other mode or without a context.
    static LKStudyScheduler *insertNewSchedulerForStudyMode(int mode, ManagedObjectContext *context);

    // Every mode answers these; the abstract base (never instantiated: its
    // entity is abstract) answers no mode, no progress and ignores answers.
    virtual int studyMode() const { return NoStudyMode; }
    // The name of the mode's progress entity.
    virtual QString scheduleProgressEntityName() const { return {}; }
    // A new progress of the mode, in this scheduler's context.
    virtual LKScheduleProgress *insertNewScheduleProgress() { return nullptr; }
    // Applies one answer to a progress of this mode (null does nothing).
    virtual void updateScheduleProgress(LKScheduleProgress *, bool /*userResponseWasCorrect*/) {}

    // The pairs of every note whose primary occurrence is in the case.
    QList<LKFacetPermutation *> facetPermutations() const;

    // The due selection for the case, on this scheduler's context. Refreshes
    // the notes' pairs first. Exceptions reach the caller.
    virtual void updateNotes();
    // Whether updateNotes is this scheduler's own rather than the common
    // selection above. The daily update runs the common selection for all
    // its cases at once from what it read of their notes in the file's
    // order, and calls updateNotes only for a scheduler that has its own.
    virtual bool hasOwnDueSelection() const { return false; }

    bool shouldDelete() const override { return manualCase() == nullptr; }
};

} // namespace lk
