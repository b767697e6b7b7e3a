#pragma once

#include "model/generated/LKSlideSetGenerated.h"

namespace lk {

class LKSlideSet : public generated::LKSlideSet
{
public:
    using generated::LKSlideSet::LKSlideSet;
};

} // namespace lk
