#pragma once

#include "foundation/Error.h"
#include "sync/core/QSCoreDataFactory.h"

#include "sync/core/QSXLog.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace lk {

class Environment;
class ManagedObject;
class ManagedObjectContext;
class QSXSynchronizedManagedObjectContext;

// The recording half of a document's sync manager: it keeps, for every
// document context it serves, a sync-changes context on the document's
// store of unsynchronised changes ("UnsynchronizedSyncChanges.syncchg" in
// the document's helper folder), into which the objects of that document
// context record their changes while it saves, and it saves those records
// once the document save has succeeded. The document sync manager of the
// sync layer derives from it and adds registration and synchronisation.
//
// Records belong to the save that made them: a document save that fails
// drops the records it made (they would describe changes that never
// happened, or happen differently at the next attempt, which records
// afresh). Records kept from an earlier successful save whose sync-changes
// save failed stay and are saved with the next one.
//
// A failure to store the records of a save is never silent: it is written
// to the system log and reported to the document context's caller (see
// synchronizedMOCDidSave). A record the store refuses outright (the store's
// error names it: a value it cannot hold) would fail every later save as
// well and keep all other records from ever being stored, so it is set
// aside instead: described in the text file SetAsideSyncChangesFileName
// beside the store, logged, and dropped from the pending records; the
// others are then stored. Any other failure (a full disk, a locked file)
// leaves every record pending.
//
// Contexts refer to their manager weakly: a manager detaches every context
// still attached to it when it goes, and a context that goes first is
// forgotten. Used on the thread that saves the document contexts.
class QSXDocumentSyncManagerBase : public QSCoreDataFactoryDelegate
{
public:
    static const QString UnsynchronizedSyncChangesFileName;    // "UnsynchronizedSyncChanges.syncchg"
    static const QString SyncChangeModelName;                  // "QSXSyncChange"
    static const QString SetAsideSyncChangesFileName;          // "SetAsideSyncChanges.log"
    static const QString SyncChangesBeingSynchronizedFileName; // "SyncChangesBeingSynchronized.syncchg"

    // helperFileDirectory: the document's helper folder, which must exist
    // before the first record is saved. The environment gives the contexts
    // their notification centre; a null one throws InvalidArgumentException.
    QSXDocumentSyncManagerBase(const QString &helperFileDirectory, Environment *environment);
    ~QSXDocumentSyncManagerBase() override;
    QSXDocumentSyncManagerBase(const QSXDocumentSyncManagerBase &) = delete;
    QSXDocumentSyncManagerBase &operator=(const QSXDocumentSyncManagerBase &) = delete;

    QString helperFileDirectoryLocation() const { return m_helperFileDirectory; }
    QString unsynchronizedSyncChangesStorePath() const;
    // The records a synchronisation publishes, handed over from the store
    // of unsynchronised changes.
    QString syncChangesBeingSynchronizedStorePath() const;
    // Where records the store refused are described, one block per record.
    QString setAsideSyncChangesPath() const;

    // The stack of the store of unsynchronised changes, made on first use.
    QSCoreDataFactory *coreDataFactory();

    // The sync-changes context of the document context, made (and the
    // manager attached to the document context) when there is none yet.
    // Null only when the store's model cannot be loaded.
    ManagedObjectContext *syncChangesMocForDocumentMoc(QSXSynchronizedManagedObjectContext *documentMoc);
    ManagedObjectContext *addSyncChangesMocForDocumentMoc(QSXSynchronizedManagedObjectContext *documentMoc);

    // The save bracket a recording context runs around its save.
    virtual void synchronizedMOCWillSave(QSXSynchronizedManagedObjectContext *documentMoc);
    // Saves the sync-changes context. False with an error of QSXError's
    // domain, code SyncChangesContextSaveError (the store's error beneath
    // it), when the records could not all be stored: either they wait for
    // the next save, or some were set aside (the error's "NSFilePath" then
    // names the side file). The document's own save has succeeded either way.
    virtual bool synchronizedMOCDidSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                        Error *error = nullptr);
    // Drops the records the failed save made.
    virtual void synchronizedMOCFailedToSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                             const Error &error);

    void coreDataFactoryEncounteredError(QSCoreDataFactory *factory, const Error &error) override;

    // Hands the records of the store of unsynchronised changes to a
    // synchronisation: the store is closed, renamed to
    // SyncChangesBeingSynchronizedFileName and reopened empty, so that later
    // records wait for the next synchronisation. An existing
    // SyncChangesBeingSynchronizedFileName (an earlier run failed, or still
    // waits) is used as it stands and the newer records stay where they are.
    // *mergeLocation: the file the run merges and publishes, empty when there
    // is nothing to publish. False with an error of QSXError's domain when
    // the records cannot be read (FetchError), stored first
    // (SyncChangesContextSaveError), moved (FileManagerError) or the store
    // reopened (SyncChangesContextCreationError); the records then stay in
    // the store of unsynchronised changes.
    //
    // A document save on another thread is let finish first, and one that
    // starts meanwhile waits, so its records land in one of the two files.
    // Called during a save on the same thread (from a save callback), it
    // moves nothing: that save's records are not stored yet.
    bool moveUnsynchronizedSyncChangesToMergeLocation(QSXSynchronizedManagedObjectContext *primaryMoc,
                                                      QString *mergeLocation, Error *error);

    // Book-keeping of the records one object made during the current save:
    // an object whose willSave runs again in the same save (it changed
    // itself while saving) replaces its earlier records instead of adding
    // a second set.
    void syncChangeMade(QSXSynchronizedManagedObjectContext *documentMoc, const ManagedObject *maker,
                        ManagedObject *record);
    void discardSyncChangesMadeInThisSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                          const ManagedObject *maker);

protected:
    // A manager that learns its helper folder only when it registers sets it
    // here, before the first sync-changes context is made.
    void setHelperFileDirectoryLocation(const QString &path) { m_helperFileDirectory = path; }
    // Closes the store of unsynchronised changes and drops every
    // sync-changes context with the records it had not saved; the next
    // request opens the store afresh. Document contexts stay attached.
    void releaseSyncChangesStore();
    // Renames the closed store file; false with the file system's error.
    virtual bool moveSyncChangesStore(const QString &from, const QString &to, Error *error);

private:
    friend class QSXSynchronizedManagedObjectContext;

    struct Entry
    {
        std::shared_ptr<ManagedObjectContext> syncChangesMoc;
        // Unsaved records that were there when the current document save began.
        QSet<ManagedObject *> recordsBeforeSave;
        // Records made during the current save, by the object that made them.
        QHash<const ManagedObject *, QList<ManagedObject *>> recordsByMaker;
    };

    // Called by a document context that stops referring to this manager
    // (detached, attached elsewhere, or destroyed).
    void documentMocDetached(QSXSynchronizedManagedObjectContext *documentMoc);

    // Saves the pending records, setting aside those the store refuses.
    bool saveSyncChanges(ManagedObjectContext &syncChangesMoc, Error *storeError, int *setAsideCount);
    void setAside(ManagedObject *record, const Error &why);

    // Save brackets (will-save to did-save or failed-to-save) open per
    // thread; the hand-over waits until other threads have none open.
    void saveBracketEnded();
    bool otherThreadIsSaving() const;

    QString m_helperFileDirectory;
    Environment *m_environment;
    // "<method> : <message>" in the engine's log at a verbosity.
    const QSXLogWriter log;
    // Guards the save brackets and the table of sync-changes contexts
    // (recursive: the hand-over reopens the store while holding it).
    std::recursive_mutex m_saveMutex;
    std::condition_variable_any m_saveBracketsEnded;
    QHash<Qt::HANDLE, int> m_openSaveBrackets;
    std::unique_ptr<QSCoreDataFactory> m_coreDataFactory;
    // Keyed by the document context's address, never dereferenced.
    QHash<const void *, Entry> m_syncChangesMocs;
    // The document contexts whose documentSyncManager is this manager.
    QSet<QSXSynchronizedManagedObjectContext *> m_attached;
};

} // namespace lk
