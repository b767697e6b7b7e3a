#pragma once

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ObjectID.h"
#include "foundation/Error.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace lk {

class Environment;
class NotificationCenter;
class PersistentStore;
class PersistentStoreCoordinator;
class UndoManager;
struct StoreRow;

// A scratch pad of objects over a coordinator: it tracks inserted, updated
// and deleted objects, keeps one object per row (identity map), saves them
// through the coordinator's stores, and posts the objects-did-change and
// did-save notifications on its environment's notification centre. A
// context is used from one thread only.
class ManagedObjectContext
{
public:
    // Notification names and user-info keys, spelled as the platform spells them.
    static const QString ObjectsDidChangeNotification; // "NSManagedObjectContextObjectsDidChangeNotification"
    static const QString WillSaveNotification;         // "NSManagedObjectContextWillSaveNotification"
    static const QString DidSaveNotification;          // "NSManagedObjectContextDidSaveNotification"
    static const QString InsertedObjectsKey;           // "inserted"
    static const QString UpdatedObjectsKey;            // "updated"
    static const QString DeletedObjectsKey;            // "deleted"
    // Did-save extras for contexts that merge the save: QVariantLists of
    // ObjectID, and a map from uriRepresentation() to a QStringList of the
    // keys changed in each updated object.
    static const QString InsertedObjectIDsKey; // "insertedObjectIDs"
    static const QString UpdatedObjectIDsKey;  // "updatedObjectIDs"
    static const QString DeletedObjectIDsKey;  // "deletedObjectIDs"
    static const QString ChangedKeysKey;       // "changedKeys"

    // Uses the given environment's notification centre and scheduler (the
    // current environment when null). With a scheduler, pending changes are
    // processed at the end of every event-loop pass.
    explicit ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                  Environment *environment = nullptr);
    virtual ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    PersistentStoreCoordinator *persistentStoreCoordinator() const { return m_coordinator.get(); }
    const ManagedObjectModel &model() const;
    NotificationCenter &notificationCenter() const { return *m_center; }

    // --- Undo -------------------------------------------------------------
    // Every change registers its undo with this manager (none by default).
    // The context processes its pending changes at the manager's checkpoints,
    // so delete propagation lands in the undo group of the delete.
    void setUndoManager(UndoManager *undoManager);
    UndoManager *undoManager() const { return m_undoManager; }
    void undo();
    void redo();

    // --- Inserting and deleting -----------------------------------------
    // A new object of the entity's registered class, assigned to `store`
    // (the coordinator's first store when null); awakeFromInsert has run.
    // Throws InvalidArgumentException for an unknown or abstract entity.
    ManagedObject *insertNewObject(const QString &entityName, PersistentStore *store = nullptr);
    ManagedObject *insertNewObject(const EntityDescription *entity, PersistentStore *store = nullptr);
    template<class T>
    T *insert(const QString &entityName, PersistentStore *store = nullptr)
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
    // validation, the stores, didSave, then the did-save notification. On
    // failure the context keeps its changes and `error` tells why.
    virtual bool save(Error *error = nullptr);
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
    // An id from "/Entity/p<n>" or a full uriRepresentation(); null when malformed.
    ObjectID objectIDForURIRepresentation(const QString &uri) const;
    bool obtainPermanentIDsForObjects(const QList<ManagedObject *> &objects, Error *error = nullptr);

    // --- Fetching -----------------------------------------------------------
    QList<ManagedObject *> executeFetchRequest(const FetchRequest &request, Error *error = nullptr);
    // The number of objects the request would fetch, -1 on error.
    qint64 countForFetchRequest(const FetchRequest &request, Error *error = nullptr);

    // Error domain and codes of the object store.
    static const QString ErrorDomain;               // "NSCocoaErrorDomain"
    static const QString ValidationObjectErrorKey;  // "NSValidationErrorObject"
    static const QString ValidationKeyErrorKey;     // "NSValidationErrorKey"
    static const QString ValidationValueErrorKey;   // "NSValidationErrorValue"
    static const QString DetailedErrorsKey;         // "NSDetailedErrors"
    // No error, the one error, or several bundled as 1560 with the list
    // under "NSDetailedErrors".
    static Error errorFromValidationErrors(const QList<Error> &errors);
    enum ErrorCode {
        ManagedObjectValidationError = 1550,
        ValidationMultipleErrorsError = 1560,
        ValidationMissingMandatoryPropertyError = 1570,
        ValidationRelationshipLacksMinimumCountError = 1580,
        ValidationRelationshipExceedsMaximumCountError = 1590,
        ValidationRelationshipDeniedDeleteError = 1600,
        PersistentStoreSaveError = 134030,
        PersistentStoreOpenError = 134080,
        PersistentStoreIncompatibleVersionError = 134100,
        ObjectInaccessibleError = 133000,
        ManagedObjectMergeError = 133020,
        ContextStillDirtyError = 134111,
    };

protected:
    // Runs between willSave and the stores (for subclasses that record changes).
    virtual void willWriteChanges() {}

private:
    friend class ManagedObject;
    friend class ContextSaver;
    friend class ObjectMaterializer;

    // Called by objects.
    void objectWillChange(ManagedObject *object);
    void registerUndo(ManagedObject *object, std::function<void()> action);
    bool isUndoRegistrationEnabled() const;
    void fireFault(ManagedObject *object);
    ManagedObject *objectForStoreKey(PersistentStore *store, const EntityDescription *root, qint64 key);
    void loadToMany(ManagedObject *object, const RelationshipDescription *relationship);
    QVariant loadExternalValue(ManagedObject *object, const QVariant &reference);

    ManagedObject *materialize(PersistentStore *store, StoreRow &&row);
    void applyRow(ManagedObject *object, StoreRow &&row);
    void registerObject(ManagedObject *object);
    void retire(ManagedObject *object);
    void propagateDelete(ManagedObject *object, QList<ManagedObject *> &cascade);
    void undoInsert(ManagedObject *object);
    void undoDelete(ManagedObject *object);
    void compactChangeLists();
    void scheduleEndOfPass();
    PersistentStore *defaultStore() const;
    PersistentStore *storeWithIdentifier(const QString &identifier) const;
    QList<PersistentStore *> storesFor(const FetchRequest &request) const;
    const EntityDescription *entityFor(const FetchRequest &request) const;
    bool objectMatches(const ManagedObject *object, const FetchRequest &request,
                       const EntityDescription *entity) const;

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    NotificationCenter *m_center = nullptr;
    class Scheduler *m_scheduler = nullptr;
    UndoManager *m_undoManager = nullptr;

    QHash<ObjectID, ManagedObject *> m_registered; // owns
    std::vector<ManagedObject *> m_retired;        // owns: forgotten but maybe still referenced
    std::vector<ManagedObject *> m_inserted;
    std::vector<ManagedObject *> m_updated;
    std::vector<ManagedObject *> m_deleted;
    // Changes not yet announced by processPendingChanges.
    std::vector<ManagedObject *> m_newlyInserted;
    std::vector<ManagedObject *> m_newlyUpdated;
    std::vector<ManagedObject *> m_newlyDeleted;
    quint32 m_changeCounter = 0;
    bool m_processing = false;
    bool m_saving = false;
    bool m_endOfPassScheduled = false;
};

} // namespace lk
