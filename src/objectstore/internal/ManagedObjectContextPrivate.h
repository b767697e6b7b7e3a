#pragma once

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ObjectID.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lk {

class MainExecutor;
class PersistentStore;
class RelationshipDescription;
struct StoreFetchRequest;
struct StoreFetchResult;
struct StoreRow;

// The context's own workings, kept out of the header its users read. Each
// function works on the context it is given, on that context's thread; they
// are a friend of ManagedObjectContext and reach its state directly.
class ManagedObjectContextPrivate
{
public:
    using Context = ManagedObjectContext;
    using Rows = std::vector<std::pair<PersistentStore *, StoreRow>>;
    using ConcurrencyType = Context::ConcurrencyType;
    using MergePolicy = Context::MergePolicy;
    using FaultBatchRun = Context::FaultBatchRun;
    static constexpr size_t FaultBatchSize = Context::FaultBatchSize;

    // A change of a child's save as it travels to the parent.
    struct PushedObject
    {
        enum Kind
        {
            Inserted,
            Updated,
            Deleted
        };
        Kind kind = Updated;
        ObjectID id;
        const EntityDescription *entity = nullptr;
        std::vector<std::pair<const AttributeDescription *, QVariant>> attributes;
        std::vector<std::pair<const RelationshipDescription *, ObjectID>> toOne;
        std::vector<std::pair<const RelationshipDescription *, std::vector<ObjectID>>> toMany;
    };

    static void setUp(Context &c, Environment &environment);
    static void runBlock(Context &c, const std::function<void()> &block);
    static MainExecutor &mainExecutor(const Context &c);

    // Rows: from the stores, or for a child from its parent. Keys are
    // signed: negative for a temporary id (an object the parent has not
    // saved yet).
    static qint64 signedKey(const ObjectID &id) { return id.isTemporary() ? -id.key() : id.key(); }
    static ObjectID idForSignedKey(const EntityDescription *entity, PersistentStore *store, qint64 key)
    {
        return ObjectID(entity, store, key < 0 ? -key : key, key < 0);
    }
    static bool loadRow(Context &c, PersistentStore *store, const EntityDescription *root, qint64 key,
                        StoreRow &row);
    // The permanent id a temporary id became when its object was saved in
    // this context; a null id for any other id.
    static ObjectID formerTemporaryIDTarget(const Context &c, const ObjectID &id)
    {
        return id.isTemporary() ? c.m_formerTemporaryIDs.value(id) : ObjectID();
    }
    // For a child: the parent's object for an id (also a former temporary id).
    static ManagedObject *objectForChild(Context &c, const ObjectID &id);
    static bool rowForChild(Context &c, const ObjectID &id, StoreRow &row);
    static void rowOfObject(Context &c, ManagedObject *object, StoreRow &row);
    static bool fetchRowsFromParent(Context &c, const FetchRequest &request, Rows &rows, Error *error);
    // On a context without parent: the rows, as this context sees them, of
    // the objects of `entity` (sub-entities included) that are `objects`
    // themselves (no link) or whose to-one `link` names one of `objects`.
    // With `loadedByKey` and a link, an object this context has loaded
    // comes as its entity and key alone, its row unread: for callers that
    // only place the objects found, which a loaded object answers itself.
    static bool rowsOfObjectsOrLinkedTo(Context &c, const EntityDescription *entity,
                                        const RelationshipDescription *link,
                                        const QList<ManagedObject *> &objects, Rows &rows, Error *error,
                                        bool loadedByKey = false);
    // The stores' part of those rows, appended to `rows` on the calling
    // thread under the coordinator's lock. It reads only the objects' ids
    // (and, with `loadedByKey`, this context's own identity map), so a child
    // reads its own objects' rows this way without its parent.
    static bool storedRowsOfObjectsOrLinkedTo(const Context &c, const EntityDescription *entity,
                                              const RelationshipDescription *link,
                                              const QList<ManagedObject *> &objects, Rows &rows,
                                              Error *error, bool loadedByKey = false);
    // This context's part, on its own thread: the stored rows from `first`
    // on become the rows as this context sees them (an object it has loaded
    // by its current state, none it has deleted), and its changed and
    // inserted objects that match by their current values are added. Of
    // `objects` (maybe another context's) only the ids are read.
    static void layUnsavedStateOver(Context &c, const EntityDescription *entity,
                                    const RelationshipDescription *link,
                                    const QList<ManagedObject *> &objects, Rows &rows, size_t first);
    // The same rows for this context's reads: its own, or its parent's when
    // the parent is on the stores. False without error when neither applies.
    static bool readRowsOfObjectsOrLinkedTo(Context &c, const EntityDescription *entity,
                                            const RelationshipDescription *link,
                                            const QList<ManagedObject *> &objects, Rows &rows, Error *error,
                                            bool loadedByKey = false);
    // Reads the rows of faults of one hierarchy in one batch into them;
    // faults without a row stay faults.
    static bool loadRowsIntoFaults(Context &c, const QList<ManagedObject *> &faults, Error *error);
    // A child's fetch without a predicate under a parent on the stores: rows
    // straight from the stores, read on the child's thread, with the
    // parent's own state for the objects it has loaded or changed, and
    // without registering the others in the parent.
    static bool rowsForChildFetch(Context &c, const FetchRequest &request, Rows &rows, Error *error);
    static void loadToManyFromParent(Context &c, ManagedObject *object,
                                     const RelationshipDescription *relationship);
    // For many objects at once (each with its own entity's description of
    // the relationship), what loadToManyFromParent would give, in one trip:
    // only from a parent on the child's own thread that holds every object
    // with the relationship and its members loaded, so that the parent
    // loads nothing for it. False, loading nothing, otherwise. Does not mark
    // the relationships loaded: the caller does, as after loadToMany.
    struct ToManyLoad
    {
        ManagedObject *object;
        const RelationshipDescription *relationship;
    };
    static bool takeToManyFromParent(Context &c, const std::vector<ToManyLoad> &loads);
    // The steps of prefetchToMany: the owners among `objects` (ours,
    // loaded, not deleted) and those whose `key` is still to load, answering
    // the relationship (InvalidArgumentException when `key` is no to-many
    // with a to-one inverse); then the members of `loads` from one read of
    // their rows, our unsaved state laid over them. False when no such read
    // applies here, or with `error` when it failed.
    static const RelationshipDescription *ownersToLoad(Context &c, const QList<ManagedObject *> &objects,
                                                       const QString &key, QList<ManagedObject *> &owners,
                                                       std::vector<ToManyLoad> &loads,
                                                       QSet<ManagedObject *> &unloaded);
    static bool loadToManyInOneRead(Context &c, const RelationshipDescription *relationship,
                                    const std::vector<ToManyLoad> &loads, const QSet<ManagedObject *> &unloaded,
                                    Error *error);
    // A child whose parent is on the same thread and holds every one of
    // `faults` (of one root entity) loaded fills them straight from the
    // parent's objects, as the rows of readRowsOfObjectsOrLinkedTo would,
    // without the rows. False, filling nothing, where that does not apply.
    static bool fillFaultsFromParent(Context &c, const QList<ManagedObject *> &faults);
    // Marks `object`'s to-many `r` loaded, and its saved state's too when
    // that has not loaded it: both then hold the members just loaded.
    static void markToManyLoaded(ManagedObject *object, const RelationshipDescription *r);
    // How a parent hands one relationship of its object to a child: whether
    // it holds the to-many loaded and empty, and the key of the to-one's
    // target (0 for none or a deleted one).
    static bool heldLoadedAndEmpty(const ManagedObject *object, const RelationshipDescription *r);
    static qint64 toOneKeyForChild(const ManagedObject *object, const RelationshipDescription *r);
    static bool pushToParent(Context &c, const std::vector<ManagedObject *> &inserted,
                             const std::vector<ManagedObject *> &updated,
                             const std::vector<ManagedObject *> &deleted, Error *error);
    static void applyPush(Context &c, std::vector<PushedObject> &pushed, bool undoable);
    static void applyPushedChanges(Context &c, std::vector<PushedObject> &pushed);
    // Brings an object with unsaved changes onto a newer row: the row
    // becomes its committed state, and each unsaved change is kept unless
    // the policy gives the store's newer value precedence.
    static void rebaseObject(Context &c, ManagedObject *object, StoreRow &&row, MergePolicy policy);
    // The steps of merging another context's save: the objects it deleted
    // leave this context; one it updated takes its row as saved (or as the
    // store holds it, with `saved` null) and is answered, or null when it
    // has nothing to take; the objects it inserted are registered, as faults
    // read in batches.
    struct SaveToMerge;
    static void mergeDeletions(Context &c, const SaveToMerge &save, QVariantList &deleted,
                               QList<ObjectID> &savedDeleted);
    static ManagedObject *mergeUpdate(Context &c, const SaveToMerge &save, const ObjectID &id, const StoreRow *saved,
                                      const QStringList *savedKeys, MergePolicy policy);
    static void mergeInsertions(Context &c, const SaveToMerge &save, QVariantList &inserted,
                                QList<ObjectID> &savedInserted);
    static void takeSavedValuesIntoPendingDelete(ManagedObject *object, const StoreRow &row);
    // An object without unsaved changes takes a newer row; relationships
    // not named in changedKeys (when given) keep their loaded state.
    static void refreshWithRow(Context &c, ManagedObject *object, const StoreRow &row,
                               const QStringList &changedKeys);
    static QSet<ManagedObject *> storedMembers(Context &c, ManagedObject *object,
                                               const RelationshipDescription *relationship);

    // Called by objects.
    static void objectWillChange(Context &c, ManagedObject *object);
    // Queues the object for the next pass's "updated" list.
    static void announceUpdate(Context &c, ManagedObject *object);
    static void registerUndo(Context &c, ManagedObject *object, std::function<void()> action);
    static bool isUndoRegistrationEnabled(const Context &c);
    static void fireFault(Context &c, ManagedObject *object);
    static ManagedObject *objectForStoreKey(Context &c, PersistentStore *store, const EntityDescription *root,
                                            qint64 key);
    static void loadToMany(Context &c, ManagedObject *object, const RelationshipDescription *relationship);
    static QVariant loadExternalValue(Context &c, ManagedObject *object, const QVariant &reference);

    // A new object of the entity's class, made in the context's arena; by
    // the given factory for a caller that looked the class up once for many.
    static ManagedObject *makeObject(Context &c, const EntityDescription *entity);
    static ManagedObject *makeObject(Context &c, const EntityDescription *entity,
                                     const EntityClassRegistry::Factory &factory);
    static ManagedObject *materialize(Context &c, PersistentStore *store, StoreRow &&row);
    static void applyRow(Context &c, ManagedObject *object, StoreRow &&row);
    // What materialize does around filling an object: the context's object
    // for the id, or a new one (`made`) when there is none. It is to be
    // filled when it is new or a fault of the entity (`fill`), and then
    // finishFilling() registers a new one and wakes it.
    static ManagedObject *objectToFill(Context &c, const EntityDescription *entity, const ObjectID &id, bool &fill,
                                       bool &made);
    static void finishFilling(Context &c, ManagedObject *object, bool made);
    // A child's object straight from its parent's object, when the parent
    // runs on the child's thread: materialize of rowOfObject's row, without
    // the row.
    static ManagedObject *materializeFromParent(Context &c, PersistentStore *store, ManagedObject *inParent);
    static void registerObject(Context &c, ManagedObject *object);
    static void retire(Context &c, ManagedObject *object);
    static void destroyObjects(Context &c);
    static void propagateDelete(Context &c, ManagedObject *object, QList<ManagedObject *> &cascade);
    static void undoInsert(Context &c, ManagedObject *object);
    static void undoDelete(Context &c, ManagedObject *object);
    static void compactChangeLists(Context &c);
    static void scheduleEndOfPass(Context &c);
    static PersistentStore *defaultStore(const Context &c);
    static PersistentStore *storeWithIdentifier(const Context &c, const QString &identifier);
    static QList<PersistentStore *> storesFor(const Context &c, const FetchRequest &request);
    static const EntityDescription *entityFor(const Context &c, const FetchRequest &request);
    // The destinations of one or two to-ones of each fetched row, row after
    // row (rows lacking any skipped), read from the rows' foreign keys
    // (destinationsOfToOneForFetchRequest, destinationPairsOfToOnes...).
    // With `rowKeys`: each kept row's own key and its value of the first
    // sort key as well (std::nullopt when the store cannot tell them).
    struct RowKeys
    {
        std::vector<qint64> keys;
        std::vector<std::optional<qint64>> firstSortValues;
    };
    static std::optional<std::vector<ManagedObject *>>
    destinationsOfToOnes(Context &c, const FetchRequest &request, const QStringList &keyNames, Error *error,
                         RowKeys *rowKeys = nullptr);
    // Its steps: the foreign keys (and with `withRowKeys` the rows' keys)
    // read under the coordinator's lock, then the destinations of the first
    // `rows` rows as registered objects or faults.
    struct ToOneKeys;
    static StoreFetchResult readToOneKeys(Context &c, PersistentStore *store, StoreFetchRequest &storeRequest,
                                          const std::vector<const RelationshipDescription *> &toOnes,
                                          bool withRowKeys, ToOneKeys &read, Error *error);
    static std::vector<ManagedObject *> faultsForToOneKeys(Context &c, PersistentStore *store,
                                                           const std::vector<const EntityDescription *> &destinations,
                                                           const ToOneKeys &read, size_t rows, RowKeys *rowKeys);
    static ManagedObject *registeredOrFault(Context &c, PersistentStore *store, const StoreRow &row,
                                            const EntityClassRegistry::Factory &factory);
    static void registerFaultBatch(Context &c, const QList<ManagedObject *> &results, int batchSize,
                                   const QStringList &prefetch);
    static bool fireFaultWithBatch(Context &c, ManagedObject *object);
    static void compactFaultBatches(Context &c);
    static void prefetchRelationships(Context &c, const QList<ManagedObject *> &objects,
                                      const QStringList &keyPaths);
    static std::vector<ManagedObject *> prefetchStep(Context &c, const std::vector<ManagedObject *> &sources,
                                                     const RelationshipDescription *relationship);
    // `evaluation.now`: the moment the fetch measures relative dates from.
    static bool objectMatches(const Context &c, const ManagedObject *object, const FetchRequest &request,
                              const EntityDescription *entity, const EvaluationContext &evaluation);
};

} // namespace lk
