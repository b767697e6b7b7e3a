/*
 * Owns the stores of one model and hands out plain pointers to them. Both kinds of store are added
 * through addPersistentStore, which appends, so the order of adding decides which store is first.
 * The methods that read or change the list hold m_mutex while they do. A returned pointer is good
 * until its store is removed or the coordinator is destroyed.
 */
#include "objectstore/PersistentStoreCoordinator.h"

#include "objectstore/InMemoryStore.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/StoreMaintenance.h"

namespace lk {

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : m_model(std::move(model))
{
    // Tests the member because the parameter has already been moved from; model() later
    // dereferences it without a check.
    if (!m_model)
        throw InvalidArgumentException(QStringLiteral("a coordinator needs a model"));
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

PersistentStore *PersistentStoreCoordinator::addSqliteStore(const QString &path, const SqliteStoreOptions &options,
                                                            Error *error)
{
    // The file is opened before addPersistentStore takes the lock, and a failed open leaves the
    // list as it was.
    std::unique_ptr<SqliteStore> store = SqliteStore::open(m_model, path, options, error);
    if (!store)
        return nullptr;
    return addPersistentStore(std::move(store));
}

PersistentStore *PersistentStoreCoordinator::addSqliteStore(const QString &path, Error *error)
{
    return addSqliteStore(path, SqliteStoreOptions(), error);
}

QVariantMap PersistentStoreCoordinator::metadataForSqliteStore(const QString &path, Error *error)
{
    return StoreMaintenance::metadataForSqliteStore(path, error);
}

PersistentStore *PersistentStoreCoordinator::addInMemoryStore()
{
    return addPersistentStore(std::make_unique<InMemoryStore>(m_model));
}

PersistentStore *PersistentStoreCoordinator::addPersistentStore(std::unique_ptr<PersistentStore> store)
{
    std::lock_guard lock(m_mutex);
    m_stores.push_back(std::move(store));
    // The vector may move its unique_ptrs when it grows, but not the stores they point to, so
    // pointers handed out earlier stay valid.
    return m_stores.back().get();
}

bool PersistentStoreCoordinator::removePersistentStore(PersistentStore *store, Error *error)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
        if (it->get() == store) {
            // Destroys the store, so the caller's pointer dangles from here on. The iterator is
            // invalid too, which is why the loop must end at once.
            m_stores.erase(it);
            return true;
        }
    }
    if (error)
        *error = Error::withDescription(ManagedObjectContext::ErrorDomain, ManagedObjectContext::ObjectStoreGeneralError,
                                        QStringLiteral("The store is not in this coordinator."));
    return false;
}

QList<PersistentStore *> PersistentStoreCoordinator::persistentStores() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so the caller can walk it while the list changes, though it does not keep the stores
    // alive.
    QList<PersistentStore *> stores;
    for (const auto &s : m_stores)
        stores.append(s.get());
    return stores;
}

PersistentStore *PersistentStoreCoordinator::firstPersistentStore() const
{
    std::lock_guard lock(m_mutex);
    return m_stores.empty() ? nullptr : m_stores.front().get();
}

PersistentStore *PersistentStoreCoordinator::persistentStoreWithIdentifier(const QString &identifier) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &s : m_stores) {
        // If two stores share an identifier, the one added first is found.
        if (s->identifier() == identifier)
            return s.get();
    }
    return nullptr;
}

} // namespace lk
