#pragma once

#include "model/generated/LKSlideGenerated.h"

namespace lk {

class LKSlide : public generated::LKSlide
{
public:
    using generated::LKSlide::LKSlide;
};

} // namespace lk
