#pragma once

#include "objectstore/ManagedObjectContext.h"

namespace lk {

// The context in which a synchronisation run applies the changes of other
// devices. Its saves reach the library only through the document sync
// manager's delegate, never through the library's merge of other contexts'
// saves, so the library tells it apart by its class.
//
// Its deletions are the run's, not the user's: each deleted object's id goes
// into the change-integrity store of the context's own device (its
// environment's SyncEnvironment), so that the deletion is not recorded again
// when the library's recording context merges and saves it.
class QSXSynchronizationOperationManagedObjectContext : public ManagedObjectContext
{
public:
    using ManagedObjectContext::ManagedObjectContext;

    // Records the object's id, then deletes it.
    void deleteObject(ManagedObject *object);
    // Records the id of an object deleted otherwise (a cascade).
    void recordDeletion(const ManagedObject *object);
};

} // namespace lk
