#pragma once

#include "model/generated/LKStudySchedulerGenerated.h"

namespace lk {

class LKStudyScheduler : public generated::LKStudyScheduler
{
public:
    using generated::LKStudyScheduler::LKStudyScheduler;
};

} // namespace lk
