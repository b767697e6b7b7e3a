#pragma once

#include "model/generated/LKTagGenerated.h"

namespace lk {

class LKTag : public generated::LKTag
{
public:
    using generated::LKTag::LKTag;
};

} // namespace lk
