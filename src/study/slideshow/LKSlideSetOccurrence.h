#pragma once

#include "study/generated/LKSlideSetOccurrenceGenerated.h"

namespace lk {

// One place of a slide set in a session; a set occurs again when a wrongly
// answered note is repeated.
class LKSlideSetOccurrence : public generated::LKSlideSetOccurrence
{
public:
    using generated::LKSlideSetOccurrence::LKSlideSetOccurrence;

    static void registerEntityClass();

    LKManagedObject *parentForIndexing() const override;
    // Left without its slideshow or its slide set.
    bool shouldDelete() const override;
};

} // namespace lk
