#pragma once

#include "objectstore/PersistentStore.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lk {

class AttributeDescription;
class EntityDescription;
class Predicate;
class RelationshipDescription;
class SortDescriptor;
struct FetchRequest;

// What a context knows of itself when a fetch or a count begins, as far as
// it decides how to go about it.
struct FetchState
{
    // A child context asks its parent, never the stores.
    bool childContext = false;
    // The stores the request reads.
    qsizetype storeCount = 1;
    // An unsaved change of an object of the fetched hierarchy (or of a kind
    // of the fetched entity): the stores' rows are not the whole answer.
    bool changesInFetchedEntities = false;
    // An unsaved change of an object the predicate reaches through a
    // relationship (or of anything, when the predicate may read anything):
    // the stores' rows cannot judge the predicate.
    bool changesReachPredicate = false;
    // An unsaved change of an object that a stored order (StoredOrder)
    // of the request reads: the stores cannot order by it.
    bool changesReachOrder = false;
};

// A sort key that a store may order by in place of a derived key: the
// stored key path its class declares (EntityClassRegistry::
// registerStoredOrder), resolved in the model, with the hierarchies that
// path reads.
struct StoredOrder
{
    // "<toMany>.@min|@max.<toOnes>...<attribute>".
    const RelationshipDescription *toMany = nullptr;
    bool largest = false; // @max rather than @min
    std::vector<const RelationshipDescription *> toOnes;
    // The attribute every member reached reads, when the last entity of the
    // path has it; otherwise each entity below that one which has an
    // attribute of that name, with its own (members of the others read nil).
    const AttributeDescription *attribute = nullptr;
    std::vector<std::pair<const EntityDescription *, const AttributeDescription *>> attributesBelow;
    // The hierarchies the path reads.
    QSet<const EntityDescription *> roots;

    // The stored order of a descriptor of `entity`: a key its class
    // declares one for, compared by its own order, whose path has the shape
    // "<to-many>.@min|@max.<to-one>...<attribute>" in the model (the
    // attribute a number or a date of the last entity or of entities below
    // it). Empty otherwise.
    static std::optional<StoredOrder> of(const SortDescriptor &descriptor, const EntityDescription *entity);
    // The stored order of each sort descriptor of a fetch of `entity`, null
    // where one has none (a plain attribute has none). Worked out once per
    // fetch: the context's state and the plan both read it.
    static std::vector<std::shared_ptr<const StoredOrder>> ofEach(const FetchRequest &request,
                                                                  const EntityDescription *entity);
};

using StoredOrders = std::vector<std::shared_ptr<const StoredOrder>>;

// How a fetch is done: what it asks of the stores (or of the parent), and
// what is left to do in memory once the rows are in. Made from the request
// and the context's state alone; the fetch then runs it.
struct FetchPlan
{
    // A child reads its parent's current objects instead of the stores.
    bool fromParent = false;
    // The tables read in each store: the fetched entity's, or for a shared
    // base those of every hierarchy below it (none without sub-entities).
    std::vector<const EntityDescription *> tables;
    // The predicate the stores may judge by themselves (null when they must
    // hand over every row, or there is none).
    std::shared_ptr<const Predicate> storePredicate;
    // Each store orders its rows (and applies `storeLimit`): no unsaved
    // change can alter its answer, the order is of plain attributes and
    // one table holds the rows. Rows of several stores are merged in memory.
    bool storeOrders = false;
    std::vector<StoreSortKey> storeSortKeys;
    // The store stops after this many rows (0: all): only with one store
    // and nothing judged after it.
    int storeLimit = 0;
    // The stores may hand over keys alone, of which faults are made:
    // nothing in memory needs the values (no judging, ordering or
    // prefetching here).
    bool keysOnly = false;
    // Changed objects join the rows, so an object may come twice.
    bool mergeDuplicates = false;
    // The relationships to prefetch are loaded here (a child leaves that to
    // its objects' first touch).
    bool prefetch = false;
    // Faults load this many at a time (0: the context's default), each
    // batch with these relationships prefetched.
    int batchSize = 0;
    QStringList batchPrefetch;

    // `orders`: StoredOrder::ofEach of the request, as the state was worked
    // out with.
    static FetchPlan forFetch(const FetchRequest &request, const EntityDescription *entity,
                              const FetchState &state, const StoredOrders &orders);

    // The request to one store for one of `tables`.
    StoreFetchRequest storeRequest(const FetchRequest &request, const EntityDescription *table) const;
};

// How a count is done.
struct CountPlan
{
    enum class Method
    {
        // The stores count the rows satisfying the predicate (a store that
        // cannot has its objects fetched and counted).
        StoresCountMatches,
        // The stores count every row of the tables.
        StoresCountRows,
        // The objects are fetched as a fetch would and counted.
        FetchAndCount,
    };
    Method method = Method::FetchAndCount;
    std::vector<const EntityDescription *> tables;

    static CountPlan forCount(const FetchRequest &request, const EntityDescription *entity,
                              const FetchState &state);
};

// The entities whose tables a fetch of `entity` reads: the entity itself,
// or for a shared base every hierarchy below it (none when sub-entities are
// left out).
std::vector<const EntityDescription *> tableEntities(const EntityDescription *entity,
                                                     bool includesSubentities);

// Whether SQLite orders the attribute's stored values as memory does: a
// stored number, truth value or date. Strings are not (their collation
// differs), nor are values kept as bytes.
bool isStoredOrderedValue(const AttributeDescription *a);

} // namespace lk
