#pragma once

#include "model/generated/LKCyclicScheduleProgressGenerated.h"

namespace lk {

class LKCyclicScheduleProgress : public generated::LKCyclicScheduleProgress
{
public:
    using generated::LKCyclicScheduleProgress::LKCyclicScheduleProgress;
};

} // namespace lk
