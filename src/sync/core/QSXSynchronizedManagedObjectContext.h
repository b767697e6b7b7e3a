#pragma once

#include "objectstore/ManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

class QSXDocumentSyncManagerBase;

// A context whose saves are recorded as sync changes while a document sync
// manager is attached: every synchronised object records its changes during
// the save, and the manager keeps the records of a successful save and
// drops those of a failed one. Without a manager it saves like any context.
//
// The reference to the manager is weak: the manager detaches itself when it
// goes, and a context that goes first tells its manager.
class QSXSynchronizedManagedObjectContext : public ManagedObjectContext
{
public:
    using ManagedObjectContext::ManagedObjectContext;
    ~QSXSynchronizedManagedObjectContext() override;

    // The sync engine's state of the context's environment (log switches,
    // integrity store, spill folder).
    SyncEnvironment &syncEnvironment() const { return SyncEnvironment::of(environment()); }

    QSXDocumentSyncManagerBase *documentSyncManager() const { return m_documentSyncManager; }
    void setDocumentSyncManager(QSXDocumentSyncManagerBase *manager);

    // Saves, then has the manager store the save's records. When the data
    // is saved but its records are not all stored, answers false with the
    // manager's error (QSXError domain, SyncChangesContextSaveError): the
    // context then has no unsaved changes left, and the records wait for
    // the next save or were set aside.
    bool save(Error *error = nullptr) override;

private:
    friend class QSXDocumentSyncManagerBase;

    QSXDocumentSyncManagerBase *m_documentSyncManager = nullptr;
};

} // namespace lk
