#include "objectstore/internal/FetchPlan.h"

#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/RelationshipDescription.h"

#include <algorithm>

namespace lk {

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

bool isStoredOrderedValue(const AttributeDescription *a)
{
    if (a->isTransient())
        return false;
    switch (a->type()) {
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Bool:
    case AttributeType::Date:
        return true;
    default:
        return false;
    }
}

namespace {

// The sort keys a store can apply itself: plain attributes compared by their
// own order, and derived keys with a stored order no unsaved change reaches.
// Strings are left to the in-memory comparison, whose order SQLite's does
// not match. Empty when any key is not such a key.
std::vector<StoreSortKey> sortKeysForStore(const FetchRequest &request, const EntityDescription *entity,
                                           const FetchState &state, const StoredOrders &orders, bool *allKeys)
{
    std::vector<StoreSortKey> keys;
    *allKeys = false;
    for (qsizetype i = 0; i < request.sortDescriptors.size(); ++i) {
        const SortDescriptor &d = request.sortDescriptors.at(i);
        if (d.comparator() != SortDescriptor::Comparator::Compare)
            return {};
        if (const AttributeDescription *a = entity->attributeNamed(d.key())) {
            if (d.nilsLast() || !isStoredOrderedValue(a))
                return {};
            keys.push_back({a, nullptr, d.ascending(), false});
            continue;
        }
        const std::shared_ptr<const StoredOrder> &order = orders.at(size_t(i));
        if (!order || state.changesReachOrder)
            return {};
        keys.push_back({nullptr, order, d.ascending(), d.nilsLast()});
    }
    *allKeys = true;
    return keys;
}

} // namespace

std::optional<StoredOrder> StoredOrder::of(const SortDescriptor &descriptor, const EntityDescription *entity)
{
    if (descriptor.comparator() != SortDescriptor::Comparator::Compare || descriptor.key().contains(QLatin1Char('.')))
        return std::nullopt;
    const QString keyPath = EntityClassRegistry::shared().storedOrderKeyPath(entity, descriptor.key());
    if (keyPath.isEmpty())
        return std::nullopt;
    const QStringList components = keyPath.split(QLatin1Char('.'));
    if (components.size() < 3 ||
        (components.at(1) != QLatin1String("@min") && components.at(1) != QLatin1String("@max")))
        return std::nullopt;
    StoredOrder order;
    order.largest = components.at(1) == QLatin1String("@max");
    const RelationshipDescription *toMany = entity->relationshipNamed(components.at(0));
    if (!toMany || !toMany->isToMany() || toMany->isTransient() || !toMany->destinationEntity())
        return std::nullopt;
    order.toMany = toMany;
    const EntityDescription *current = toMany->destinationEntity();
    order.roots.insert(current->rootEntity());
    for (qsizetype i = 2; i + 1 < components.size(); ++i) {
        const RelationshipDescription *toOne = current->relationshipNamed(components.at(i));
        if (!toOne || toOne->isToMany() || toOne->isTransient() || !toOne->destinationEntity())
            return std::nullopt;
        order.toOnes.push_back(toOne);
        current = toOne->destinationEntity();
        order.roots.insert(current->rootEntity());
    }
    // The attribute may belong to entities below the last one (the others
    // answer nil): every one that has it must hold numbers or dates.
    const QString &name = components.last();
    if (const AttributeDescription *a = current->attributeNamed(name)) {
        // Entities below inherit it.
        if (!isStoredOrderedValue(a))
            return std::nullopt;
        order.attribute = a;
        return order;
    }
    for (const EntityDescription *e : current->selfAndDescendants()) {
        const AttributeDescription *a = e->attributeNamed(name);
        if (!a)
            continue;
        if (!isStoredOrderedValue(a))
            return std::nullopt;
        order.attributesBelow.emplace_back(e, a);
    }
    if (order.attributesBelow.empty())
        return std::nullopt;
    return order;
}

StoredOrders StoredOrder::ofEach(const FetchRequest &request, const EntityDescription *entity)
{
    StoredOrders orders;
    orders.reserve(size_t(request.sortDescriptors.size()));
    for (const SortDescriptor &d : request.sortDescriptors) {
        std::optional<StoredOrder> order;
        if (!entity->attributeNamed(d.key()))
            order = of(d, entity);
        orders.push_back(order ? std::make_shared<const StoredOrder>(std::move(*order)) : nullptr);
    }
    return orders;
}

FetchPlan FetchPlan::forFetch(const FetchRequest &request, const EntityDescription *entity,
                              const FetchState &state, const StoredOrders &orders)
{
    FetchPlan plan;
    plan.fromParent = state.childContext;
    plan.tables = tableEntities(entity, request.includesSubentities);
    // A predicate may reach related objects whose unsaved values the rows
    // do not show: the store then hands over every row, and the predicate
    // is judged in memory alone.
    if (!state.changesReachPredicate)
        plan.storePredicate = request.predicate;
    bool storeCanSort = false;
    std::vector<StoreSortKey> sortKeys = sortKeysForStore(request, entity, state, orders, &storeCanSort);
    plan.storeOrders =
        storeCanSort && !state.changesInFetchedEntities && plan.tables.size() == 1 && !state.childContext;
    if (plan.storeOrders)
        plan.storeSortKeys = std::move(sortKeys);
    // The rows skipped are cut here, after the store's limit.
    plan.storeLimit =
        plan.storeOrders && state.storeCount == 1 && !request.predicate && request.fetchLimit > 0
            ? request.fetchLimit + std::max(request.fetchOffset, 0)
            : 0;
    // With a batch size, what is prefetched is prefetched a batch at a
    // time as the faults load.
    const bool batched = request.fetchBatchSize > 0;
    plan.keysOnly = (request.returnsObjectsAsFaults || batched) && !state.childContext &&
                    !state.changesInFetchedEntities && plan.tables.size() == 1 &&
                    (!request.predicate || plan.storePredicate) &&
                    (request.relationshipKeyPathsForPrefetching.isEmpty() || batched) &&
                    (request.sortDescriptors.isEmpty() || plan.storeOrders);
    if (plan.keysOnly && batched) {
        plan.batchSize = request.fetchBatchSize;
        plan.batchPrefetch = request.relationshipKeyPathsForPrefetching;
    }
    plan.mergeDuplicates = state.childContext || state.changesInFetchedEntities;
    plan.prefetch =
        !request.relationshipKeyPathsForPrefetching.isEmpty() && !state.childContext && !plan.keysOnly;
    return plan;
}

StoreFetchRequest FetchPlan::storeRequest(const FetchRequest &request, const EntityDescription *table) const
{
    StoreFetchRequest storeRequest;
    storeRequest.entity = table;
    storeRequest.includesSubentities = request.includesSubentities;
    storeRequest.predicate = storePredicate;
    storeRequest.sortKeys = storeSortKeys;
    storeRequest.storeMayOrderAndLimit = storeOrders;
    storeRequest.limit = storeLimit;
    storeRequest.keysOnly = keysOnly;
    storeRequest.readsWholeTable = request.readsWholeTable;
    return storeRequest;
}

CountPlan CountPlan::forCount(const FetchRequest &request, const EntityDescription *entity,
                              const FetchState &state)
{
    CountPlan plan;
    if (state.childContext || state.changesInFetchedEntities)
        return plan;
    // A predicate may reach related objects of other entities, so the
    // stores count it only while no unsaved change of an entity it reaches
    // can alter the answer.
    if (request.predicate && state.changesReachPredicate)
        return plan;
    plan.method = request.predicate ? Method::StoresCountMatches : Method::StoresCountRows;
    plan.tables = tableEntities(entity, request.includesSubentities);
    return plan;
}

} // namespace lk
