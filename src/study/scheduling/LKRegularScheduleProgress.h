#pragma once

#include "model/generated/LKRegularScheduleProgressGenerated.h"

namespace lk {

class LKRegularScheduleProgress : public generated::LKRegularScheduleProgress
{
public:
    using generated::LKRegularScheduleProgress::LKRegularScheduleProgress;
};

} // namespace lk
