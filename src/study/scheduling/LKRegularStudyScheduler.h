#pragma once

#include "model/generated/LKRegularStudySchedulerGenerated.h"

namespace lk {

class LKRegularStudyScheduler : public generated::LKRegularStudyScheduler
{
public:
    using generated::LKRegularStudyScheduler::LKRegularStudyScheduler;
};

} // namespace lk
