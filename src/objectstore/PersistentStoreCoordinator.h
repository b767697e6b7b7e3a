#pragma once

#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStore.h"

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lk {

class SqliteStore;
struct SqliteStoreOptions;

// Holds the stores of one model side by side (the library's SQLite store and
// its in-memory store) and serialises access to them. Contexts share one
// coordinator; it numbers their temporary object ids.
class PersistentStoreCoordinator
{
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator &) = delete;
    PersistentStoreCoordinator &operator=(const PersistentStoreCoordinator &) = delete;

    const ManagedObjectModel &model() const { return *m_model; }
    const std::shared_ptr<const ManagedObjectModel> &sharedModel() const { return m_model; }

    // Opens (creating when missing) an SQLite store at path; null with the
    // error set when it cannot be opened.
    PersistentStore *addSqliteStore(const QString &path, const SqliteStoreOptions &options, Error *error = nullptr);
    PersistentStore *addSqliteStore(const QString &path, Error *error = nullptr);
    PersistentStore *addInMemoryStore();
    // A store file's metadata ("modelVersion", "storeIdentifier" ...) read
    // without adding, creating or migrating it.
    static QVariantMap metadataForSqliteStore(const QString &path, Error *error = nullptr);
    PersistentStore *addPersistentStore(std::unique_ptr<PersistentStore> store);
    // Closes the store; objects of it in contexts must be forgotten first
    // (reset the contexts).
    bool removePersistentStore(PersistentStore *store, Error *error = nullptr);
    QList<PersistentStore *> persistentStores() const;
    // The first store added (where objects go unless assigned), or null.
    PersistentStore *firstPersistentStore() const;
    PersistentStore *persistentStoreWithIdentifier(const QString &identifier) const;

    qint64 nextTemporaryKey() { return ++m_temporaryKeys; }

    // Held around every store call.
    std::recursive_mutex &mutex() { return m_mutex; }

private:
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::vector<std::unique_ptr<PersistentStore>> m_stores;
    std::atomic<qint64> m_temporaryKeys{0};
    mutable std::recursive_mutex m_mutex;
};

} // namespace lk
