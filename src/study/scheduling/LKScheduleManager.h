#pragma once

#include "model/generated/LKScheduleManagerGenerated.h"

namespace lk {

class LKScheduleManager : public generated::LKScheduleManager
{
public:
    using generated::LKScheduleManager::LKScheduleManager;
};

} // namespace lk
