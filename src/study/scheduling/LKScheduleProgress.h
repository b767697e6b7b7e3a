#pragma once

#include "model/generated/LKScheduleProgressGenerated.h"

namespace lk {

class LKScheduleProgress : public generated::LKScheduleProgress
{
public:
    using generated::LKScheduleProgress::LKScheduleProgress;
};

} // namespace lk
