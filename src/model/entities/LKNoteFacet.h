#pragma once

#include "model/generated/LKNoteFacetGenerated.h"

namespace lk {

class LKNoteFacet : public generated::LKNoteFacet
{
public:
    using generated::LKNoteFacet::LKNoteFacet;
};

} // namespace lk
