#pragma once

#include "study/generated/LKCyclicScheduleProgressGenerated.h"

namespace lk {

// Cyclic progress: the pair's box. It has no due date; it may be rescheduled
// while its box is the scheduler's current box or a lower one.
class LKCyclicScheduleProgress : public generated::LKCyclicScheduleProgress
{
public:
    using generated::LKCyclicScheduleProgress::LKCyclicScheduleProgress;

    static void registerEntityClass();

    bool canBeDue() const override;
    // Box 0.
    void reset() override;
};

} // namespace lk
