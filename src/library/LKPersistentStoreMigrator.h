#pragma once

#include "foundation/Error.h"
#include "objectstore/ObjectID.h"
#include "objectstore/SqliteStore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace lk {

class Environment;
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStore;
class PersistentStoreCoordinator;

// Copies a whole object graph from one SQLite store into another of the
// same model, object by object, saving in batches as it goes so that a
// large library is copied without holding it all in memory.
//
// Relationships can be left out of the copy (snipped) and filled in
// afterwards (stitched) from the table that maps every source object to its
// copy. Order of use: beginMigration(); snipRelationship() for each
// relationship to leave out; migrateEntityWithName() for each entity whose
// objects are roots of the copy; stitchRelationship() for each snipped one;
// endMigration(). The contexts and stores exist only between begin and end.
//
// The source is opened read-only unless its options say otherwise. Threads:
// the thread that made it, throughout.
class LKPersistentStoreMigrator
{
public:
    LKPersistentStoreMigrator(std::shared_ptr<const ManagedObjectModel> model, QString sourceStorePath,
                              QString destinationStorePath, Environment &environment);
    ~LKPersistentStoreMigrator();
    LKPersistentStoreMigrator(const LKPersistentStoreMigrator &) = delete;
    LKPersistentStoreMigrator &operator=(const LKPersistentStoreMigrator &) = delete;

    const QString &sourceStoreURL() const { return m_sourcePath; }
    const QString &destinationStoreURL() const { return m_destinationPath; }
    const SqliteStoreOptions &sourceStoreOptions() const { return m_sourceOptions; }
    void setSourceStoreOptions(const SqliteStoreOptions &options) { m_sourceOptions = options; }
    const SqliteStoreOptions &destinationStoreOptions() const { return m_destinationOptions; }
    void setDestinationStoreOptions(const SqliteStoreOptions &options) { m_destinationOptions = options; }
    std::shared_ptr<const ManagedObjectModel> managedObjectModel() const { return m_model; }

    // Opens both stores. Throws LKException ("Destination Store was nil: ..."
    // or "Source Store was nil: ...", with the store's error) when one cannot
    // be opened.
    void beginMigration();
    void endMigration();

    ManagedObjectContext *sourceContext() const { return m_sourceContext.get(); }
    ManagedObjectContext *destinationContext() const { return m_destinationContext.get(); }

    // Leaves the relationship of the entity out of the deep copy.
    void snipRelationship(const QString &relationshipName, const QString &entityName);
    // Copies every object of the entity and everything it reaches through
    // relationships that are not snipped. With a batch size, saves (when
    // `save`) after every batchSize roots; at the end, saves when `save`.
    bool migrateEntityWithName(const QString &entityName, unsigned batchSize, bool save, Error *error = nullptr);
    // The copy of a source object (made, with everything it reaches, when it
    // has none yet); null for null. Each source object is copied once.
    ManagedObject *migrateRootObject(ManagedObject *source);
    // Fills the snipped relationship of every copied object of the entity
    // from its source. A source object without a copy fails with
    // LKErrorDomain 604; a related object without a copy throws LKException
    // ("A destination object was missing in migration").
    bool stitchRelationship(const QString &relationshipName, const QString &entityName, bool save,
                            Error *error = nullptr);

    // Saves the destination, then resets both contexts.
    bool save(Error *error = nullptr);
    // Gives the new copies permanent ids (so that the map stays valid across
    // resets), then saves the destination context when it has changes.
    bool saveDestinationContext(Error *error = nullptr);

private:
    void setupContexts();
    ManagedObject *copyOf(const ObjectID &sourceID);
    ManagedObject *makeCopy(ManagedObject *source, QList<std::pair<ManagedObject *, ManagedObject *>> &toLink);
    void linkRelationships(ManagedObject *source, ManagedObject *copy,
                           QList<std::pair<ManagedObject *, ManagedObject *>> &toLink);
    bool isSnipped(const QString &entityName, const QString &relationshipName) const;
    QList<ObjectID> sourceIDsOfEntity(const QString &entityName, Error *error);

    Environment &m_environment;
    std::shared_ptr<const ManagedObjectModel> m_model;
    const QString m_sourcePath;
    const QString m_destinationPath;
    SqliteStoreOptions m_sourceOptions;
    SqliteStoreOptions m_destinationOptions;
    QHash<QString, QSet<QString>> m_excludedRelationshipsByEntity;
    QHash<ObjectID, ObjectID> m_migratedIDsBySourceID;
    QList<ObjectID> m_sourceObjectIDsOfUnsavedCounterparts;
    std::shared_ptr<PersistentStoreCoordinator> m_sourceCoordinator;
    std::shared_ptr<PersistentStoreCoordinator> m_destinationCoordinator;
    std::unique_ptr<ManagedObjectContext> m_sourceContext;
    std::unique_ptr<ManagedObjectContext> m_destinationContext;
    PersistentStore *m_sourceStore = nullptr;
    PersistentStore *m_destinationStore = nullptr;
};

} // namespace lk
