#pragma once

#include "model/generated/LKLongTermStudySchedulerGenerated.h"

namespace lk {

class LKLongTermStudyScheduler : public generated::LKLongTermStudyScheduler
{
public:
    using generated::LKLongTermStudyScheduler::LKLongTermStudyScheduler;
};

} // namespace lk
