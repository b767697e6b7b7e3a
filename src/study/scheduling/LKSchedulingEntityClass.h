#pragma once

#include "model/entities/LKManagedObjectClass.h"

namespace lk {

// The class side shared by the scheduling entities (pairs, study events,
// schedulers, progress records): an invalid one is deleted after a failed
// save rather than blocking every later save of the library.
class LKSchedulingEntityClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

} // namespace lk
