#pragma once

#include "study/scheduling/LKSchedulingEntityClass.h"

namespace lk {

// The class side of the due-status manager: after a sync merge, duplicates
// made on two devices are merged, the oldest surviving.
class LKScheduleManagerClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;

    void performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const override;
    // Keeps the one with the earlier creation date (the first when equal)
    // and deletes the other.
    LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const override;
};

} // namespace lk
