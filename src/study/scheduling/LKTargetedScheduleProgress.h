#pragma once

#include "model/generated/LKTargetedScheduleProgressGenerated.h"

namespace lk {

class LKTargetedScheduleProgress : public generated::LKTargetedScheduleProgress
{
public:
    using generated::LKTargetedScheduleProgress::LKTargetedScheduleProgress;
};

} // namespace lk
