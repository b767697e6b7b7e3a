#pragma once

#include "study/generated/LKTargetedScheduleProgressGenerated.h"

namespace lk {

// Targeted progress: intervals of 1 day, then the first interval chosen for
// the target, then growing by the ease factor, until the next review would
// fall on or after the target day (complete).
class LKTargetedScheduleProgress : public generated::LKTargetedScheduleProgress
{
public:
    using generated::LKTargetedScheduleProgress::LKTargetedScheduleProgress;

    static void registerEntityClass();

    // Interval 0, ease 2.5, length 1 day, due now, not complete. The
    // scheduler then chooses the ease and first interval for its target.
    void reset() override;

protected:
    void awakeFromInsert() override;
};

} // namespace lk
