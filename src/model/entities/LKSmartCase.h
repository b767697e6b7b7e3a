#pragma once

#include "model/generated/LKSmartCaseGenerated.h"

namespace lk {

class LKSmartCase : public generated::LKSmartCase
{
public:
    using generated::LKSmartCase::LKSmartCase;
};

} // namespace lk
