#pragma once

#include "foundation/Error.h"
#include "objectstore/SqliteStore.h"

#include <QString>

#include <memory>

namespace lk {

class Environment;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
class QSCoreDataFactory;

class QSCoreDataFactoryDelegate
{
public:
    virtual ~QSCoreDataFactoryDelegate() = default;
    // Told of every failure of the factory (a store that cannot be opened, a
    // store folder that cannot be made, a model that cannot be loaded).
    virtual void coreDataFactoryEncounteredError(QSCoreDataFactory *, const Error &) {}
};

// Builds a whole object-store stack (model, coordinator with one store,
// context) for one of the sync engine's own stores: a document's sync-change
// store, the change-set registers. Each part is made on first use unless it
// was set before.
//
// Failures never throw: they are kept as mostRecentError() and told to the
// delegate, once per failed set-up. A store that cannot be opened still
// gives a coordinator (without a store) and a context, whose saves then
// fail.
//
// A factory and its context belong to the thread that made them.
class QSCoreDataFactory
{
public:
    static const QString SQLiteStoreType;   // "SQLite"
    static const QString InMemoryStoreType; // "InMemory"

    // momdName names a model file ":/models/<name>.json"; without one (or
    // when there is no such file) the model is every model of the program
    // merged. The environment gives the folders and the contexts'
    // notification centre; a null one throws InvalidArgumentException.
    QSCoreDataFactory(const QString &momdName, Environment *environment);
    ~QSCoreDataFactory();
    QSCoreDataFactory(const QSCoreDataFactory &) = delete;
    QSCoreDataFactory &operator=(const QSCoreDataFactory &) = delete;

    static std::unique_ptr<QSCoreDataFactory> coreDataFactory(Environment &environment);
    static std::unique_ptr<QSCoreDataFactory> coreDataFactoryWithMomdName(const QString &momdName,
                                                                          Environment &environment);

    QSCoreDataFactoryDelegate *delegate() const { return m_delegate; }
    void setDelegate(QSCoreDataFactoryDelegate *delegate) { m_delegate = delegate; }

    QString momdName() const { return m_momdName; }
    void setMomdName(const QString &momdName) { m_momdName = momdName; }

    // Null only when no model could be loaded (told to the delegate).
    std::shared_ptr<const ManagedObjectModel> managedObjectModel();
    void setManagedObjectModel(std::shared_ptr<const ManagedObjectModel> model);

    // Null only when there is no model.
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator();
    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);

    // The factory's context; callers may keep it beyond the factory's life
    // (it keeps its coordinator). Null only when there is no coordinator.
    std::shared_ptr<ManagedObjectContext> managedObjectContext();
    void setManagedObjectContext(std::shared_ptr<ManagedObjectContext> context);
    // A new context on the same coordinator at every call, not kept by the
    // factory (for work apart from the factory's own context, such as
    // another thread's). Null only when there is no coordinator.
    std::shared_ptr<ManagedObjectContext> secondaryManagedObjectContext();

    // SQLite by default.
    QString persistentStoreType() const { return m_storeType; }
    void setPersistentStoreType(const QString &type) { m_storeType = type; }

    // Default: the program's folder in Application Support followed by
    // persistentStoreDataFileName(); that folder is made (without parents)
    // when missing.
    QString persistentStoreDataPath();
    void setPersistentStoreDataPath(const QString &path) { m_storePath = path; }

    // Default: "Larkspan.sqlite" for the SQLite type, "Larkspan" otherwise.
    QString persistentStoreDataFileName() const;
    void setPersistentStoreDataFileName(const QString &fileName) { m_storeFileName = fileName; }

    // Default: rollback journal mode DELETE, so a store is one file between
    // saves.
    SqliteStoreOptions persistentStoreOptions() const { return m_storeOptions; }
    void setPersistentStoreOptions(const SqliteStoreOptions &options) { m_storeOptions = options; }

    Error mostRecentError() const { return m_mostRecentError; }

private:
    void fail(const Error &error);
    std::shared_ptr<const ManagedObjectModel> loadModel();

    Environment *m_environment;
    QSCoreDataFactoryDelegate *m_delegate = nullptr;
    QString m_momdName;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::shared_ptr<ManagedObjectContext> m_context;
    QString m_storeType;
    QString m_storePath;
    QString m_storeFileName;
    SqliteStoreOptions m_storeOptions;
    Error m_mostRecentError;
};

} // namespace lk
