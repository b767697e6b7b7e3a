#pragma once

#include "model/generated/LKCollectionCaseGenerated.h"

namespace lk {

class LKCollectionCase : public generated::LKCollectionCase
{
public:
    using generated::LKCollectionCase::LKCollectionCase;
};

} // namespace lk
