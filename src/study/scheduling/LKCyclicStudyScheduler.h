#pragma once

#include "model/generated/LKCyclicStudySchedulerGenerated.h"

namespace lk {

class LKCyclicStudyScheduler : public generated::LKCyclicStudyScheduler
{
public:
    using generated::LKCyclicStudyScheduler::LKCyclicStudyScheduler;
};

} // namespace lk
