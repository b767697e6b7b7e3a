#include "sync/core/QSXSynchronizationOperationManagedObjectContext.h"

#include "objectstore/ManagedObject.h"
#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

void QSXSynchronizationOperationManagedObjectContext::deleteObject(ManagedObject *object)
{
    recordDeletion(object);
    ManagedObjectContext::deleteObject(object);
}

void QSXSynchronizationOperationManagedObjectContext::recordDeletion(const ManagedObject *object)
{
    // An object inserted by this run has no row yet, and so nothing to guard.
    if (!object || object->objectID().isTemporary())
        return;
    SyncEnvironment::of(environment())
        .changeIntegrityStore()
        .addObjectIDToDeletionIntegrityStore(object->objectID());
}

} // namespace lk
