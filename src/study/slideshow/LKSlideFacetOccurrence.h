#pragma once

#include "model/generated/LKSlideFacetOccurrenceGenerated.h"

namespace lk {

class LKSlideFacetOccurrence : public generated::LKSlideFacetOccurrence
{
public:
    using generated::LKSlideFacetOccurrence::LKSlideFacetOccurrence;
};

} // namespace lk
