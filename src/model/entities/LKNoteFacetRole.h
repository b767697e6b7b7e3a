#pragma once

#include "model/generated/LKNoteFacetRoleGenerated.h"

namespace lk {

class LKNoteFacetRole : public generated::LKNoteFacetRole
{
public:
    using generated::LKNoteFacetRole::LKNoteFacetRole;
};

} // namespace lk
