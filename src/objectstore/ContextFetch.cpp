#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <algorithm>

namespace lk {

const EntityDescription *ManagedObjectContext::entityFor(const FetchRequest &request) const
{
    if (request.entity)
        return request.entity->model() == &model() ? request.entity : nullptr;
    return model().entityNamed(request.entityName);
}

QList<PersistentStore *> ManagedObjectContext::storesFor(const FetchRequest &request) const
{
    const QList<PersistentStore *> all = m_coordinator->persistentStores();
    if (request.affectedStores.isEmpty())
        return all;
    QList<PersistentStore *> chosen;
    for (PersistentStore *s : request.affectedStores) {
        if (all.contains(s))
            chosen.append(s);
    }
    return chosen;
}

bool ManagedObjectContext::objectMatches(const ManagedObject *object, const FetchRequest &request,
                                         const EntityDescription *entity) const
{
    if (object->m_context != this || object->isDeleted())
        return false;
    if (object->m_entity != entity &&
        !(request.includesSubentities && object->m_entity->isKindOfEntity(entity)))
        return false;
    if (!request.affectedStores.isEmpty() && !request.affectedStores.contains(object->m_id.persistentStore()))
        return false;
    if (request.predicate && !request.predicate->evaluate(objectVariant(object)))
        return false;
    return true;
}

namespace {

// The entities whose tables a fetch reads: the entity itself, or for a
// shared base every hierarchy below it.
std::vector<const EntityDescription *> tableEntities(const EntityDescription *entity,
                                                     bool includesSubentities)
{
    if (!entity->isSharedBase())
        return {entity};
    std::vector<const EntityDescription *> list;
    if (!includesSubentities)
        return list;
    for (const EntityDescription *e : entity->selfAndDescendants()) {
        if (e->rootEntity() == e && !e->isSharedBase())
            list.push_back(e);
    }
    return list;
}

// The sort keys a store can apply itself: plain attributes compared by their
// own order (strings by code point, the same as the in-memory comparison).
bool storeSortKeys(const FetchRequest &request, const EntityDescription *entity,
                   std::vector<std::pair<const AttributeDescription *, bool>> &keys)
{
    for (const SortDescriptor &d : request.sortDescriptors) {
        const AttributeDescription *a = entity->attributeNamed(d.key());
        if (!a || d.comparator() != SortDescriptor::Comparator::Compare || d.nilsLast() || a->isTransient() ||
            a->type() == AttributeType::Binary || a->type() == AttributeType::Transformable ||
            a->type() == AttributeType::String)
            return false;
        keys.emplace_back(a, d.ascending());
    }
    return true;
}

} // namespace

QList<ManagedObject *> ManagedObjectContext::executeFetchRequest(const FetchRequest &request, Error *error)
{
    const EntityDescription *entity = entityFor(request);
    if (!entity) {
        if (error)
            *error = Error::withDescription(
                ErrorDomain, 134070, QStringLiteral("No entity named \"%1\".").arg(request.entityName));
        return {};
    }
    const QList<PersistentStore *> stores = storesFor(request);

    // Unsaved changes of this hierarchy decide whether the store's own
    // order and limit can be trusted.
    bool pendingChanges = false;
    for (const auto *list : {&m_inserted, &m_updated, &m_deleted}) {
        for (ManagedObject *o : *list) {
            if (o->m_context == this && o->hasChanges() &&
                (o->m_entity->rootEntity() == entity->rootEntity() || o->m_entity->isKindOfEntity(entity))) {
                pendingChanges = true;
                break;
            }
        }
    }

    const std::vector<const EntityDescription *> tables = tableEntities(entity, request.includesSubentities);
    StoreFetchRequest storeRequest;
    storeRequest.includesSubentities = request.includesSubentities;
    // A predicate may reach related objects whose unsaved values the rows do
    // not show: with unsaved changes the store returns every row and the
    // predicate is judged in memory alone.
    storeRequest.predicate = hasChanges() ? nullptr : request.predicate;
    const bool storeCanSort = storeSortKeys(request, entity, storeRequest.sortKeys);
    storeRequest.storeMayOrderAndLimit = storeCanSort && !pendingChanges && stores.size() == 1 &&
                                         tables.size() == 1 && !request.predicate && !m_parent;
    storeRequest.limit = storeRequest.storeMayOrderAndLimit ? request.fetchLimit : 0;

    QList<ManagedObject *> results;
    auto take = [&](PersistentStore *store, StoreRow &&row) {
        ManagedObject *object = materialize(store, std::move(row));
        // Changed objects are judged below on their current values.
        if (object->hasChanges())
            return;
        if (request.predicate && !request.predicate->evaluate(objectVariant(object)))
            return;
        results.append(object);
    };
    if (m_parent) {
        // A child sees its parent's current objects, unsaved ones included.
        std::vector<std::pair<PersistentStore *, StoreRow>> rows;
        if (!fetchRowsFromParent(request, rows, error))
            return {};
        results.reserve(qsizetype(rows.size()));
        for (auto &[store, row] : rows)
            take(store, std::move(row));
        pendingChanges = true;
    }
    for (PersistentStore *store : m_parent ? QList<PersistentStore *>() : stores) {
        std::vector<StoreRow> rows;
        for (const EntityDescription *table : tables) {
            storeRequest.entity = table;
            bool ok = false;
            {
                std::lock_guard lock(m_coordinator->mutex());
                ok = store->fetchRows(
                    storeRequest, [&rows](StoreRow &&row) { rows.push_back(std::move(row)); }, error);
            }
            if (!ok)
                return {};
        }
        results.reserve(results.size() + qsizetype(rows.size()));
        for (StoreRow &row : rows)
            take(store, std::move(row));
    }
    // Changed objects were left out above: updated ones are judged on their
    // current values, and unsaved inserts join when pending changes count.
    for (const auto *list : {&m_inserted, &m_updated}) {
        const bool insertedList = list == &m_inserted;
        if (insertedList && !request.includesPendingChanges)
            continue;
        for (ManagedObject *o : *list) {
            if (!o->hasChanges() || insertedList != o->isInserted())
                continue;
            if (objectMatches(o, request, entity) && stores.contains(o->m_id.persistentStore()))
                results.append(o);
        }
    }
    if (pendingChanges) {
        std::sort(results.begin(), results.end());
        results.erase(std::unique(results.begin(), results.end()), results.end());
    }
    if (!request.sortDescriptors.isEmpty() && !storeRequest.storeMayOrderAndLimit) {
        std::stable_sort(results.begin(), results.end(), [&request](ManagedObject *a, ManagedObject *b) {
            const QVariant va = objectVariant(a), vb = objectVariant(b);
            for (const SortDescriptor &d : request.sortDescriptors) {
                const int c = d.compareObjects(va, vb);
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    }
    if (request.fetchLimit > 0 && results.size() > request.fetchLimit)
        results.resize(request.fetchLimit);
    if (error)
        *error = Error();
    return results;
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest &request, Error *error)
{
    const EntityDescription *entity = entityFor(request);
    if (!entity) {
        if (error)
            *error = Error::withDescription(
                ErrorDomain, 134070, QStringLiteral("No entity named \"%1\".").arg(request.entityName));
        return -1;
    }
    bool pendingChanges = false;
    for (const auto *list : {&m_inserted, &m_updated, &m_deleted}) {
        for (ManagedObject *o : *list) {
            if (o->m_context == this && o->hasChanges() &&
                (o->m_entity->rootEntity() == entity->rootEntity() || o->m_entity->isKindOfEntity(entity)))
                pendingChanges = true;
        }
    }
    // A predicate may reach related objects of any entity, so the stores
    // count it only while nothing in the context is unsaved.
    if (request.predicate && !hasChanges() && !m_parent) {
        StoreFetchRequest storeRequest;
        storeRequest.entity = entity;
        storeRequest.includesSubentities = request.includesSubentities;
        storeRequest.predicate = request.predicate;
        qint64 total = 0;
        bool counted = true;
        {
            std::lock_guard lock(m_coordinator->mutex());
            for (PersistentStore *store : storesFor(request)) {
                const qint64 n = store->countRowsMatchingPredicate(storeRequest, error);
                if (n == PersistentStore::CannotCount) {
                    counted = false;
                    break;
                }
                if (n < 0)
                    return -1;
                total += n;
            }
        }
        if (counted) {
            if (request.fetchLimit > 0)
                total = std::min<qint64>(total, request.fetchLimit);
            return total;
        }
    }
    if (!pendingChanges && !request.predicate && !m_parent) {
        StoreFetchRequest storeRequest;
        storeRequest.includesSubentities = request.includesSubentities;
        qint64 total = 0;
        std::lock_guard lock(m_coordinator->mutex());
        for (PersistentStore *store : storesFor(request)) {
            for (const EntityDescription *table : tableEntities(entity, request.includesSubentities)) {
                storeRequest.entity = table;
                const qint64 n = store->countRows(storeRequest, error);
                if (n < 0)
                    return -1;
                total += n;
            }
        }
        if (request.fetchLimit > 0)
            total = std::min<qint64>(total, request.fetchLimit);
        return total;
    }
    Error fetchError;
    const QList<ManagedObject *> objects = executeFetchRequest(request, &fetchError);
    if (fetchError) {
        if (error)
            *error = fetchError;
        return -1;
    }
    return objects.size();
}

} // namespace lk
