#pragma once

#include "study/generated/LKRegularStudySchedulerGenerated.h"

namespace lk {

// Regular study (mode 4): due again timePeriodInDays (fractions allowed)
// after a right answer, and at once after a wrong one.
class LKRegularStudyScheduler : public generated::LKRegularStudyScheduler
{
public:
    using generated::LKRegularStudyScheduler::LKRegularStudyScheduler;

    static void registerEntityClass();

    static QString progressEntityName();
    int studyMode() const override { return RegularStudyMode; }
    QString scheduleProgressEntityName() const override { return progressEntityName(); }
    LKScheduleProgress *insertNewScheduleProgress() override;
    void updateScheduleProgress(LKScheduleProgress *progress, bool userResponseWasCorrect) override;
};

} // namespace lk
