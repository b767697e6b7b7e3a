#pragma once

#include "study/generated/LKSlideFacetOccurrenceGenerated.h"

namespace lk {

// One note facet placed on a slide, with its role there: the prompt, the
// correct choice, the choice the user picked.
class LKSlideFacetOccurrence : public generated::LKSlideFacetOccurrence
{
public:
    using generated::LKSlideFacetOccurrence::LKSlideFacetOccurrence;

    static void registerEntityClass();

    LKManagedObject *parentForIndexing() const override;
    // Left without its slide or its note facet.
    bool shouldDelete() const override;
};

} // namespace lk
