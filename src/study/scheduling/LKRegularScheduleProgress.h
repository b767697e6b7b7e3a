#pragma once

#include "study/generated/LKRegularScheduleProgressGenerated.h"

namespace lk {

// Regular progress: a fixed period after a right answer, due again at once
// after a wrong one. A new progress is due on the day it is made.
class LKRegularScheduleProgress : public generated::LKRegularScheduleProgress
{
public:
    using generated::LKRegularScheduleProgress::LKRegularScheduleProgress;

    static void registerEntityClass();

    // Due now.
    void reset() override;

protected:
    void awakeFromInsert() override;
};

} // namespace lk
