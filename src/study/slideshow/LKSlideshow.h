#pragma once

#include "model/generated/LKSlideshowGenerated.h"

namespace lk {

class LKSlideshow : public generated::LKSlideshow
{
public:
    using generated::LKSlideshow::LKSlideshow;
};

} // namespace lk
