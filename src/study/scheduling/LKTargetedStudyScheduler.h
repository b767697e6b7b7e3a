#pragma once

#include "model/generated/LKTargetedStudySchedulerGenerated.h"

namespace lk {

class LKTargetedStudyScheduler : public generated::LKTargetedStudyScheduler
{
public:
    using generated::LKTargetedStudyScheduler::LKTargetedStudyScheduler;
};

} // namespace lk
