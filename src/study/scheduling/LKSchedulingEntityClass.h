#pragma once

#include "model/entities/LKManagedObjectClass.h"

namespace lk {

// The class side shared by pairs, study events and schedulers: an invalid
// one is deleted after a failed save rather than blocking every later save
// of the library. Schedule progress is left out on purpose: it carries the
// user's interval, ease and box, which a deletion would lose, and none of
// its properties is mandatory, so no validation error can name it.
class LKSchedulingEntityClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

} // namespace lk
