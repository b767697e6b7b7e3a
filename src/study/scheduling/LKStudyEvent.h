#pragma once

#include "model/generated/LKStudyEventGenerated.h"

namespace lk {

class LKStudyEvent : public generated::LKStudyEvent
{
public:
    using generated::LKStudyEvent::LKStudyEvent;
};

} // namespace lk
