#include "objectstore/internal/FetchPlan.h"

#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"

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

namespace {

// The sort keys a store can apply itself: plain attributes compared by their
// own order. Strings are left to the in-memory comparison, whose order
// SQLite's does not match. Empty when any key is not such an attribute.
std::vector<std::pair<const AttributeDescription *, bool>>
sortKeysForStore(const FetchRequest &request, const EntityDescription *entity, bool *allKeys)
{
    std::vector<std::pair<const AttributeDescription *, bool>> keys;
    for (const SortDescriptor &d : request.sortDescriptors) {
        const AttributeDescription *a = entity->attributeNamed(d.key());
        if (!a || d.comparator() != SortDescriptor::Comparator::Compare || d.nilsLast() || a->isTransient() ||
            a->type() == AttributeType::Binary || a->type() == AttributeType::Transformable ||
            a->type() == AttributeType::String) {
            *allKeys = false;
            return {};
        }
        keys.emplace_back(a, d.ascending());
    }
    *allKeys = true;
    return keys;
}

} // namespace

FetchPlan FetchPlan::forFetch(const FetchRequest &request, const EntityDescription *entity,
                              const FetchState &state)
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
    std::vector<std::pair<const AttributeDescription *, bool>> sortKeys =
        sortKeysForStore(request, entity, &storeCanSort);
    plan.storeOrders =
        storeCanSort && !state.changesInFetchedEntities && plan.tables.size() == 1 && !state.childContext;
    if (plan.storeOrders)
        plan.storeSortKeys = std::move(sortKeys);
    plan.storeLimit =
        plan.storeOrders && state.storeCount == 1 && !request.predicate ? request.fetchLimit : 0;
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
