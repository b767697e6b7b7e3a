/*
 * Finds the keeper by a cross-cast from the context to ManualCaseNotesKeeping; a null context
 * fails the cast as well.
 */
#include "model/entities/ManualCaseNotesKeeper.h"

#include "objectstore/ManagedObjectContext.h"

namespace lk {

ManualCaseNotesKeeper *ManualCaseNotesKeeper::of(const ManagedObjectContext *context)
{
    if (const auto *keeping = dynamic_cast<const ManualCaseNotesKeeping *>(context))
        return &keeping->manualCaseNotesKeeper();
    return nullptr;
}

} // namespace lk
