#pragma once

#include "model/generated/LKFacetPermutationGenerated.h"

namespace lk {

class LKFacetPermutation : public generated::LKFacetPermutation
{
public:
    using generated::LKFacetPermutation::LKFacetPermutation;
};

} // namespace lk
