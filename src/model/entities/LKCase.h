#pragma once

#include "model/generated/LKCaseGenerated.h"

namespace lk {

class LKCase : public generated::LKCase
{
public:
    using generated::LKCase::LKCase;
};

} // namespace lk
