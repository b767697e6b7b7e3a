#pragma once

#include "study/generated/LKCyclicStudySchedulerGenerated.h"

namespace lk {

// Cyclic study (mode 3): numbered boxes. A right answer moves a pair one box
// up (the last box completes it), a wrong one back to box 0; study works
// through the current box, then moves to the lowest box that holds pairs.
class LKCyclicStudyScheduler : public generated::LKCyclicStudyScheduler
{
public:
    using generated::LKCyclicStudyScheduler::LKCyclicStudyScheduler;

    static void registerEntityClass();

    static QString progressEntityName();
    int studyMode() const override { return CyclicStudyMode; }
    QString scheduleProgressEntityName() const override { return progressEntityName(); }
    LKScheduleProgress *insertNewScheduleProgress() override;
    void updateScheduleProgress(LKScheduleProgress *progress, bool userResponseWasCorrect) override;

    // The due selection by box; no due dates, and the notes' pairs are not
    // refreshed first.
    void updateNotes() override;
    bool hasOwnDueSelection() const override { return true; }
};

} // namespace lk
