#pragma once

#include "model/generated/LKLongTermScheduleProgressGenerated.h"

namespace lk {

class LKLongTermScheduleProgress : public generated::LKLongTermScheduleProgress
{
public:
    using generated::LKLongTermScheduleProgress::LKLongTermScheduleProgress;
};

} // namespace lk
