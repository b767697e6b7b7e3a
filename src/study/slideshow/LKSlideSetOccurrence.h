#pragma once

#include "model/generated/LKSlideSetOccurrenceGenerated.h"

namespace lk {

class LKSlideSetOccurrence : public generated::LKSlideSetOccurrence
{
public:
    using generated::LKSlideSetOccurrence::LKSlideSetOccurrence;
};

} // namespace lk
