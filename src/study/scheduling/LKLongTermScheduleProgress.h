#pragma once

#include "study/generated/LKLongTermScheduleProgressGenerated.h"

namespace lk {

// Long-term progress: expanding intervals of 1 day, 6 days, then the last
// interval times an ease factor. A new progress is due on the day it is made.
class LKLongTermScheduleProgress : public generated::LKLongTermScheduleProgress
{
public:
    using generated::LKLongTermScheduleProgress::LKLongTermScheduleProgress;

    static void registerEntityClass();

    // Interval 0, ease 2.5, length 1 day, due now.
    void reset() override;

protected:
    void awakeFromInsert() override;
};

} // namespace lk
