/*
 * Wraps each save in calls to the attached document sync manager: one before it, and one after it
 * for success or for failure, an exception included. Attaching and detaching keep two sides in
 * step, the context's pointer and the manager's set of attached contexts.
 */
#include "sync/core/QSXSynchronizedManagedObjectContext.h"

#include "sync/core/QSXDocumentSyncManagerBase.h"

namespace lk {

QSXSynchronizedManagedObjectContext::~QSXSynchronizedManagedObjectContext()
{
    // Goes through the setter so that the manager learns of the context's end while the context
    // can still be passed to it.
    setDocumentSyncManager(nullptr);
}

void QSXSynchronizedManagedObjectContext::setDocumentSyncManager(QSXDocumentSyncManagerBase *manager)
{
    if (manager == m_documentSyncManager)
        return;
    QSXDocumentSyncManagerBase *previous = m_documentSyncManager;
    // The pointer changes before the old manager is told, so its callback already finds the
    // context without it.
    m_documentSyncManager = manager;
    if (previous)
        previous->documentMocDetached(this);
    if (manager)
        manager->m_attached.insert(this);
}

bool QSXSynchronizedManagedObjectContext::save(Error *error)
{
    Error localError;
    // The manager is given the failure even when the caller passed no error pointer.
    Error *saveError = error ? error : &localError;
    if (QSXDocumentSyncManagerBase *manager = m_documentSyncManager)
        manager->synchronizedMOCWillSave(this);
    bool saved = false;
    try {
        saved = ManagedObjectContext::save(saveError);
    } catch (...) {
        if (QSXDocumentSyncManagerBase *manager = m_documentSyncManager)
            manager->synchronizedMOCFailedToSave(
                this, Error::withDescription(ErrorDomain, PersistentStoreSaveError,
                                             QStringLiteral("The save was interrupted by an exception.")));
        throw;
    }
    if (QSXDocumentSyncManagerBase *manager = m_documentSyncManager) {
        if (!saved) {
            manager->synchronizedMOCFailedToSave(this, *saveError);
        } else if (Error recordError; !manager->synchronizedMOCDidSave(this, &recordError)) {
            // The data is saved; the caller still learns that its changes
            // will not reach other machines yet (or, for a record set
            // aside, not at all).
            *saveError = recordError;
            return false;
        }
    }
    return saved;
}

} // namespace lk
