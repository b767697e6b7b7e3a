#pragma once

#include "foundation/Error.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ObjectID.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lk {

class ContextQueue;
class Environment;
class IdentityMap;
class MainExecutor;
class NotificationCenter;
struct Notification;
class PersistentStore;
class PersistentStoreCoordinator;
class UndoManager;
struct StoreRow;
class ObjectArena;

// A scratch pad of objects over a coordinator: it tracks inserted, updated
// and deleted objects, keeps one object per row (identity map), saves them
// through the coordinator's stores, and posts the objects-did-change and
// did-save notifications on its environment's notification centre.
//
// Threads: a context and its objects are used on one thread only, given by
// its concurrency type:
//  - Confinement (the plain constructor): the thread that uses it. It
//    processes pending changes at the end of each main event-loop pass only
//    when it was made on the main thread; elsewhere at save time.
//  - MainQueue: the main thread (the environment's main executor); pending
//    changes are processed at the end of each event-loop pass and of each
//    perform block.
//  - PrivateQueue: a serial queue with a thread of its own; use it only
//    inside perform/performAndWait. Pending changes are processed at the end
//    of each block.
// Objects and contexts of other threads are reached through object ids:
// merging a did-save notification from another thread, or a child context.
//
// Parent and child: a child context is made over a parent context instead of
// a coordinator. It reads its parent's current, unsaved state; its save
// pushes its changes into the parent as the parent's own pending changes
// (with the parent's undo registration off) and writes nothing to disk.
// Objects inserted in a child keep their temporary ids in the parent until
// the parent saves; a context still finds an object by a temporary id it had
// before its save.
class ManagedObjectContext
{
public:
    enum class ConcurrencyType
    {
        Confinement,
        MainQueue,
        PrivateQueue,
    };
    // How a save resolves a conflict with the store (the row's version is
    // not the one the object was read at) and how a merge treats unsaved
    // changes of the properties that the merged save also changed.
    enum class MergePolicy
    {
        // Save: fails with ManagedObjectMergeError (133020). Merge: unsaved
        // changes are kept.
        Error,
        // Per property, the store's newer value replaces the unsaved change;
        // unsaved changes of other properties are kept.
        StoreTrumps,
        // Per property, the unsaved change is kept and overwrites the store.
        ObjectTrumps,
    };

    // Notification names and user-info keys, spelled as the platform spells them.
    static const QString ObjectsDidChangeNotification; // "NSManagedObjectContextObjectsDidChangeNotification"
    static const QString WillSaveNotification;         // "NSManagedObjectContextWillSaveNotification"
    static const QString DidSaveNotification;          // "NSManagedObjectContextDidSaveNotification"
    static const QString InsertedObjectsKey;           // "inserted"
    static const QString UpdatedObjectsKey;            // "updated"
    static const QString DeletedObjectsKey;            // "deleted"
    // Did-save extras for contexts that merge the save: QVariantLists of
    // ObjectID, and a map from uriRepresentation() to a QStringList of the
    // keys changed in each updated object. The map is read with toMap() (or
    // value<QVariantMap>()): it is held in a form that builds it, URIs and
    // all, only when read, since a large save is mostly observed by readers
    // that never look at it.
    static const QString InsertedObjectIDsKey; // "insertedObjectIDs"
    static const QString UpdatedObjectIDsKey;  // "updatedObjectIDs"
    static const QString DeletedObjectIDsKey;  // "deletedObjectIDs"
    static const QString ChangedKeysKey;       // "changedKeys"

    // Uses the given environment's notification centre and scheduler. With
    // a scheduler, pending changes are processed at the end of every
    // event-loop pass. Every context is made with its environment: a null
    // one throws InvalidArgumentException (a programming error), there is
    // no process-wide one to fall back on.
    ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator, Environment *environment);
    // A context of the given type over a coordinator.
    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator,
                         Environment *environment);
    // A child context of `parent` (which must outlive it), on the parent's
    // coordinator and environment.
    ManagedObjectContext(ConcurrencyType type, ManagedObjectContext *parent);
    // A private-queue context finishes its queued blocks first. Destroy a
    // queue context from outside its queue.
    virtual ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    PersistentStoreCoordinator *persistentStoreCoordinator() const { return m_coordinator.get(); }
    std::shared_ptr<PersistentStoreCoordinator> sharedPersistentStoreCoordinator() const
    {
        return m_coordinator;
    }
    const ManagedObjectModel &model() const;
    NotificationCenter &notificationCenter() const { return *m_center; }
    // The environment the context was made with: its clock, scheduler,
    // notification centre, user defaults and folders. Its objects reach
    // theirs through it (ManagedObject::environment()).
    Environment &environment() const { return *m_environment; }
    ConcurrencyType concurrencyType() const { return m_concurrencyType; }
    ManagedObjectContext *parentContext() const { return m_parent; }

    // --- Running on the context's thread ---------------------------------
    // Queues block on the context's queue and returns at once. Throws
    // InvalidArgumentException for a confinement context.
    void perform(std::function<void()> block);
    // Runs block on the context's queue and returns when it has run: inline
    // when already on that queue (and always for a confinement context).
    // The main thread pumps its events while it waits for a private queue,
    // so a block there may wait for the main thread in turn. Exceptions
    // thrown by the block are thrown again here.
    void performAndWait(const std::function<void()> &block);

    // --- Merging ------------------------------------------------------
    void setMergePolicy(MergePolicy policy) { m_mergePolicy = policy; }
    MergePolicy mergePolicy() const { return m_mergePolicy; }
    // Brings the changes of another context's save (its did-save
    // notification, on the same coordinator) into this context; call it on
    // this context's thread (e.g. in performAndWait). Updated objects that
    // are registered here take the saved values, keeping unsaved changes by
    // the merge policy; inserted objects are registered (as faults); deleted
    // ones leave the context (readable, with no context). Posts
    // objects-did-change for what it touched. Saves of this context's own
    // children are ignored: their changes are already here.
    void mergeChangesFromContextDidSaveNotification(const Notification &notification);

    // --- Undo -------------------------------------------------------------
    // Every change registers its undo with this manager (none by default).
    // The context processes its pending changes at the manager's checkpoints,
    // so delete propagation lands in the undo group of the delete.
    void setUndoManager(UndoManager *undoManager);
    UndoManager *undoManager() const { return m_undoManager; }
    void undo();
    void redo();
    // For a child made for one edit of the user's (a sheet, a command):
    // its saves register their changes with the parent's undo manager, as
    // the parent's own changes would, so that the edit is one undo step
    // there. Off by default: a child's save is then no edit of the
    // parent's and leaves its undo history alone.
    void setParentRegistersUndo(bool on) { m_parentRegistersUndo = on; }
    bool parentRegistersUndo() const { return m_parentRegistersUndo; }

    // --- Inserting and deleting -----------------------------------------
    // A new object of the entity's registered class, assigned to `store`
    // (the coordinator's first store when null); awakeFromInsert has run.
    // Throws InvalidArgumentException for an unknown or abstract entity.
    ManagedObject *insertNewObject(const QString &entityName, PersistentStore *store = nullptr);
    ManagedObject *insertNewObject(const EntityDescription *entity, PersistentStore *store = nullptr);
    template <class T> T *insert(const QString &entityName, PersistentStore *store = nullptr)
    {
        return dynamic_cast<T *>(insertNewObject(entityName, store));
    }
    void assignObjectToPersistentStore(ManagedObject *object, PersistentStore *store);
    // Marks the object deleted; its delete rules run at the next
    // processPendingChanges. Deleting an unsaved inserted object forgets it.
    void deleteObject(ManagedObject *object);

    // --- Changes ------------------------------------------------------------
    bool hasChanges() const;
    QList<ManagedObject *> insertedObjects() const;
    QList<ManagedObject *> updatedObjects() const;
    QList<ManagedObject *> deletedObjects() const;
    QList<ManagedObject *> registeredObjects() const;

    // Propagates deletes, posts objects-did-change for what changed since the
    // last call and closes the undo group of the current event.
    void processPendingChanges();
    // Saves: willSave on every changed object until nothing more changes,
    // validation, the stores (for a child: its parent), didSave, then the
    // did-save notification, posted on this thread after the store lock is
    // released. A row changed by another context since it was read makes
    // the save fail with ManagedObjectMergeError unless the merge policy
    // resolves it. On failure the context keeps its changes and `error`
    // tells why.
    virtual bool save(Error *error = nullptr);
    // The moment the current save began, by the environment's clock; null
    // outside a save. Objects that stamp modification dates from willSave
    // take it, so that every object of one save carries one date.
    QDateTime saveStartDate() const { return m_saveStartDate; }
    // Drops every unsaved change (objects go back to their committed values).
    void rollback();
    // Forgets every object; pointers to them are no longer valid.
    virtual void reset();
    // Turns the object back into a fault (dropping its unsaved changes) or,
    // with mergeChanges, reloads its saved values under its unsaved ones.
    void refreshObject(ManagedObject *object, bool mergeChanges);

    // --- Looking up objects ---------------------------------------------
    ManagedObject *objectRegisteredForID(const ObjectID &id) const;
    // The registered object, or a fault for the id (loaded on first access).
    ManagedObject *objectWithID(const ObjectID &id);
    // The object if its row exists (loading it), else null with an error.
    ManagedObject *existingObjectWithID(const ObjectID &id, Error *error = nullptr);
    // existingObjectWithID for many ids in one go: the objects not yet
    // loaded here are read together, a few hundred per store read (for a
    // child whose parent is on the stores, in one trip to the parent), and
    // registered. The answer is aligned with `ids`: null where that id has
    // no object (or a deleted one); `error` then tells of the first such id.
    QList<ManagedObject *> existingObjectsWithIDs(const QList<ObjectID> &ids, Error *error = nullptr);
    // An id from "/Entity/p<n>" or a full uriRepresentation(); null when malformed.
    ObjectID objectIDForURIRepresentation(const QString &uri) const;
    bool obtainPermanentIDsForObjects(const QList<ManagedObject *> &objects, Error *error = nullptr);

    // --- Fetching -----------------------------------------------------------
    QList<ManagedObject *> executeFetchRequest(const FetchRequest &request, Error *error = nullptr);
    // The objects between fetchOffset and fetchOffset + fetchLimit of the
    // request's answer, when one store holds every object of the entity and
    // can judge the predicate, order by every sort key and cut the window
    // in one query (rows with equal keys in the order of their keys),
    // nothing of which an unsaved change reaches. std::nullopt when it
    // cannot (nothing is read): the caller fetches the whole answer. An
    // empty list and the error when the fetch fails.
    std::optional<QList<ManagedObject *>> executeWindowedFetchRequest(const FetchRequest &request,
                                                                      Error *error = nullptr);
    // The number of objects the request would fetch, -1 on error.
    qint64 countForFetchRequest(const FetchRequest &request, Error *error = nullptr);
    // The destinations of the to-one relationship `key` of the objects the
    // fetch would answer, in the fetch's order, skipping objects without
    // one, read from the stores' foreign keys in one query: the fetched
    // objects are not made, and a destination not registered comes as a
    // fault (to load it with others, see loadFaultsInBatches). A
    // destination named twice comes twice. std::nullopt (and no error)
    // when only the objects could answer: in a child context, with unsaved
    // changes of the fetched entity, of what the predicate reaches or
    // deletions of the destination's, over several stores, with an order or
    // predicate the store leaves to memory, or for a destination entity with
    // sub-entities; the caller then fetches the objects. Throws
    // InvalidArgumentException when `key` is no to-one of the entity; a
    // failed read answers std::nullopt with `error`.
    std::optional<QList<ManagedObject *>> destinationsOfToOneForFetchRequest(const FetchRequest &request,
                                                                             const QString &key,
                                                                             Error *error = nullptr);
    // Batch reads, for work over many objects: each replaces one read per
    // object, when each is first asked, by one read for them all (for a
    // child context whose parent is on the stores, one trip to the parent
    // in place of one per object). What they load is what the one-by-one
    // reads would have given, unsaved changes of this context and of its
    // parent included.
    //
    // Loads the to-many relationship `key` of each of `objects` and answers
    // their members. Only for a to-many whose inverse is to-one (else throws
    // InvalidArgumentException); faults and deleted objects are skipped, and
    // relationships already loaded are kept. On a failed read it answers
    // nothing, sets `error` and loads nothing.
    QList<ManagedObject *> prefetchToMany(const QList<ManagedObject *> &objects, const QString &key,
                                          Error *error = nullptr);
    // Loads the to-one relationship `key` of each of `objects` (the targets
    // it names). Targets of an entity with sub-entities, whose kind only
    // their row tells, are left to load when asked. Throws
    // InvalidArgumentException when `key` is no to-one; false with `error`
    // when the read fails.
    bool prefetchToOne(const QList<ManagedObject *> &objects, const QString &key, Error *error = nullptr);
    // Fires the faults among `objects` (objects of this context). False with
    // `error` when the read fails; the faults then stay faults.
    bool fireFaults(const QList<ManagedObject *> &objects, Error *error = nullptr);
    // Lets the faults among `objects` (objects of this context) load as the
    // results of a fetch with a batch size do: the first touch of one loads
    // it with the unloaded ones after it in the list, `batchSize` in all
    // (0: the default of 100), and their relationship key paths `prefetch`.
    // For lists a caller built itself of objects it will read in order.
    // Nothing changes in a child context.
    void loadFaultsInBatches(const QList<ManagedObject *> &objects, int batchSize,
                             const QStringList &prefetch = {});

    // Error domain and codes of the object store.
    static const QString ErrorDomain;              // "NSCocoaErrorDomain"
    static const QString ValidationObjectErrorKey; // "NSValidationErrorObject"
    static const QString ValidationKeyErrorKey;    // "NSValidationErrorKey"
    static const QString ValidationValueErrorKey;  // "NSValidationErrorValue"
    static const QString DetailedErrorsKey;        // "NSDetailedErrors"
    // No error, the one error, or several bundled as 1560 with the list
    // under "NSDetailedErrors".
    static Error errorFromValidationErrors(const QList<Error> &errors);
    enum ErrorCode
    {
        ManagedObjectValidationError = 1550,
        ValidationMultipleErrorsError = 1560,
        ValidationMissingMandatoryPropertyError = 1570,
        ValidationRelationshipLacksMinimumCountError = 1580,
        ValidationRelationshipExceedsMaximumCountError = 1590,
        ValidationRelationshipDeniedDeleteError = 1600,
        PersistentStoreSaveError = 134030,
        // A coordinator asked to act on a store it does not hold.
        ObjectStoreGeneralError = 134060,
        // A fetch the stores cannot run (no entity of that name).
        PersistentStoreOperationError = 134070,
        PersistentStoreOpenError = 134080,
        PersistentStoreIncompatibleVersionError = 134100,
        ObjectInaccessibleError = 133000,
        ManagedObjectMergeError = 133020,
        ContextStillDirtyError = 134111,
    };

    // Did-save extra for merging contexts: the saved rows of the updated
    // objects, so that a merge needs no store reads.
    static const QString SavedRowsKey; // "lkSavedRows"
    // Objects-did-change extra of a merge whose save handed over its rows:
    // the whole save as a std::shared_ptr<const MergedSave>
    // (MergedSave::fromNotification). Such a merge posts objects-did-change
    // even when nothing registered here changed.
    static const QString MergedSaveKey; // "lkMergedSave"

protected:
    // Runs between willSave and the stores (for subclasses that record changes).
    virtual void willWriteChanges() {}

private:
    // The context's workings live in internal/ManagedObjectContextPrivate.h.
    friend class ManagedObjectContextPrivate;
    friend class ManagedObject;
    friend class ContextSaver;
    friend class FetchRun;

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    ManagedObjectContext *m_parent = nullptr;
    ConcurrencyType m_concurrencyType = ConcurrencyType::Confinement;
    MergePolicy m_mergePolicy = MergePolicy::Error;
    std::unique_ptr<ContextQueue> m_queue; // private-queue contexts
    Environment *m_environment = nullptr;
    // Children register here so that merging can skip their saves.
    mutable std::mutex m_childrenMutex;
    QSet<const ManagedObjectContext *> m_children;
    // Temporary ids of objects saved here since the last reset, with their
    // permanent ids: an id a window or a URI still holds finds its object
    // (objectRegisteredForID, objectIDForURIRepresentation) until reset.
    QHash<ObjectID, ObjectID> m_formerTemporaryIDs;
    NotificationCenter *m_center = nullptr;
    class Scheduler *m_scheduler = nullptr;
    UndoManager *m_undoManager = nullptr;
    bool m_parentRegistersUndo = false;

    // The identity map: one object per row. Owns the objects.
    std::unique_ptr<IdentityMap> m_registered;
    // Where the objects and their value blocks are made.
    std::unique_ptr<ObjectArena> m_arena;
    // Faults from fetches that asked for them, in the order of each fetch's
    // results: the first touch of one loads the next ones too. A fault knows
    // its place here (ManagedObject::m_faultBatchSlot); `m_faultBatchRuns`
    // holds where each fetch's run ends. Places that no longer hold their
    // fault are stale and are dropped once they are the majority.
    static constexpr size_t FaultBatchSize = 100;
    std::vector<ManagedObject *> m_faultBatchObjects;
    struct FaultBatchRun
    {
        quint32 end = 0;  // where the fetch's run ends
        quint32 size = 0; // faults loaded together
        std::shared_ptr<const QStringList> prefetch;
    };
    std::vector<FaultBatchRun> m_faultBatchRuns;
    size_t m_staleFaultBatchPlaces = 0;
    // How many times an object of ours was marked deleted since the last
    // reset. While none was, no to-many holds a deleted member, and reading
    // one need not look at every member.
    quint64 m_deletionMarks = 0;
    std::vector<ManagedObject *> m_retired; // owns: forgotten but maybe still referenced
    std::vector<ManagedObject *> m_inserted;
    std::vector<ManagedObject *> m_updated;
    std::vector<ManagedObject *> m_deleted;
    // Changes not yet announced by processPendingChanges.
    std::vector<ManagedObject *> m_newlyInserted;
    std::vector<ManagedObject *> m_newlyUpdated;
    std::vector<ManagedObject *> m_newlyDeleted;
    quint32 m_changeCounter = 0;
    // m_changeCounter when processPendingChanges last announced the
    // changes: an object stamped later was inserted or changed since.
    quint32 m_lastPassStamp = 0;
    bool m_processing = false;
    bool m_saving = false;
    QDateTime m_saveStartDate;
    bool m_endOfPassScheduled = false;
};

} // namespace lk
