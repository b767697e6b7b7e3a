#pragma once

#include "model/generated/LKManualCaseGenerated.h"

namespace lk {

class LKManualCase : public generated::LKManualCase
{
public:
    using generated::LKManualCase::LKManualCase;
};

} // namespace lk
