#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "objectstore/DestinationPairs.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/GroupedCounts.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/internal/FetchPlan.h"
#include "objectstore/internal/IdentityMap.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"
#include "objectstore/internal/PredicateKeys.h"
#include "objectstore/predicate/Expression.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

namespace lk {

const EntityDescription *ManagedObjectContextPrivate::entityFor(const ManagedObjectContext &c,
                                                                const FetchRequest &request)
{
    if (request.entity)
        return request.entity->model() == &c.model() ? request.entity : nullptr;
    return c.model().entityNamed(request.entityName);
}

QList<PersistentStore *> ManagedObjectContextPrivate::storesFor(const ManagedObjectContext &c,
                                                                const FetchRequest &request)
{
    const QList<PersistentStore *> all = c.m_coordinator->persistentStores();
    if (request.affectedStores.isEmpty())
        return all;
    QList<PersistentStore *> chosen;
    for (PersistentStore *s : request.affectedStores) {
        if (all.contains(s))
            chosen.append(s);
    }
    return chosen;
}

bool ManagedObjectContextPrivate::objectMatches(const ManagedObjectContext &c, const ManagedObject *object,
                                                const FetchRequest &request, const EntityDescription *entity,
                                                const EvaluationContext &evaluation)
{
    if (object->m_context != &c || object->isDeleted())
        return false;
    if (object->m_entity != entity &&
        !(request.includesSubentities && object->m_entity->isKindOfEntity(entity)))
        return false;
    if (!request.affectedStores.isEmpty() && !request.affectedStores.contains(object->m_id.persistentStore()))
        return false;
    if (request.predicate && !request.predicate->evaluate(objectVariant(object), evaluation))
        return false;
    return true;
}

// Runs a fetch plan on a context: reads the rows (from the stores or the
// parent), makes or finds their objects, joins the changed objects, and
// orders and cuts the answer.
class FetchRun
{
public:
    FetchRun(ManagedObjectContext &context, const FetchRequest &request, const EntityDescription *entity,
             const PredicateKeys &keys, QList<PersistentStore *> stores, bool window = false)
        : m_context(context), m_request(request), m_entity(entity), m_stores(std::move(stores)),
          m_window(window), m_plan(planFor(context, request, entity, keys, m_stores)),
          m_evaluation{{}, request.predicate ? context.environment().clock().now() : QDateTime()}
    {
    }

    // The entity a request fetches, and what its predicate names; null with
    // an error when the request names an entity or a key the model does not
    // have (such a key would silently match nothing).
    static const EntityDescription *resolve(const ManagedObjectContext &context, const FetchRequest &request,
                                            PredicateKeys &keys, Error *error);
    // What the context's unsaved changes mean for a fetch or a count.
    // `orders`: the request's stored orders (StoredOrder::ofEach), none for
    // a count, which orders nothing.
    static FetchState stateOf(const ManagedObjectContext &context, const FetchRequest &request,
                              const EntityDescription *entity, const PredicateKeys &keys,
                              const QList<PersistentStore *> &stores, const StoredOrders &orders);
    // The plan of a fetch, its stored orders worked out once for the state
    // and the plan alike.
    static FetchPlan planFor(const ManagedObjectContext &context, const FetchRequest &request,
                             const EntityDescription *entity, const PredicateKeys &keys,
                             const QList<PersistentStore *> &stores)
    {
        const StoredOrders orders = StoredOrder::ofEach(request, entity);
        return FetchPlan::forFetch(request, entity, stateOf(context, request, entity, keys, stores, orders),
                                   orders);
    }

    QList<ManagedObject *> run(Error *error)
    {
        if (m_plan.fromParent ? !readFromParent(error) : !readFromStores(error))
            return {};
        addChangedObjects();
        finish();
        if (error)
            *error = Error();
        return std::move(m_results);
    }

    // A window the one store cuts itself, or nothing (std::nullopt) when it
    // cannot: nothing in memory may add to, judge or order its rows.
    std::optional<QList<ManagedObject *>> runWindow(Error *error)
    {
        const bool storeDecidesAll = !m_plan.fromParent && m_plan.storeOrders && m_stores.size() == 1 &&
                                     (!m_request.predicate || m_plan.storePredicate) &&
                                     m_request.fetchLimit > 0 && m_request.fetchOffset >= 0;
        if (!storeDecidesAll)
            return std::nullopt;
        if (!readFromStores(error))
            return QList<ManagedObject *>();
        if (!m_windowApplied)
            return std::nullopt;
        finish();
        if (error)
            *error = Error();
        return std::move(m_results);
    }

private:
    // Whether an unsaved change of an object other than the fetched ones
    // could make the stored rows answer the predicate differently from the
    // objects in memory: a change in a hierarchy that the predicate reaches
    // through a relationship (any change, when the predicate may read
    // anything).
    static bool changesReachPredicate(const ManagedObjectContext &context, const FetchRequest &request,
                                      const PredicateKeys &keys);

    bool readFromParent(Error *error);
    bool readFromStores(Error *error);
    // One row read: its object joins the results unless it has changes (it
    // is judged on its current values later) or fails a predicate the store
    // has not judged.
    void take(PersistentStore *store, StoreRow &&row);
    void addChangedObjects();
    void finish();

    ManagedObjectContext &m_context;
    const FetchRequest &m_request;
    const EntityDescription *m_entity;
    const QList<PersistentStore *> m_stores;
    // The store is asked for the request's window alone (runWindow).
    const bool m_window;
    const FetchPlan m_plan;
    // One moment for the whole fetch, from the context's clock: the rows a
    // store selects and the objects judged here agree on relative dates.
    const EvaluationContext m_evaluation;

    QList<ManagedObject *> m_results;
    // What the stores did with the rows read so far.
    bool m_predicateApplied = false;
    bool m_rowsAreKeys = false;
    bool m_rowsInStoreOrder = true;
    int m_storesWithRows = 0;
    bool m_madeFaults = false;
    // The store cut the window itself.
    bool m_windowApplied = false;
    // The class of the last fault made, looked up once per entity.
    const EntityDescription *m_factoryEntity = nullptr;
    EntityClassRegistry::Factory m_factory;
};

const EntityDescription *FetchRun::resolve(const ManagedObjectContext &context, const FetchRequest &request,
                                           PredicateKeys &keys, Error *error)
{
    const EntityDescription *entity = ManagedObjectContextPrivate::entityFor(context, request);
    if (!entity) {
        if (error)
            *error = Error::withDescription(
                ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOperationError,
                QStringLiteral("No entity named \"%1\".").arg(request.entityName));
        return nullptr;
    }
    if (!request.predicate)
        return entity;
    keys = PredicateKeys::of(*request.predicate, entity, EntityClassRegistry::shared());
    if (keys.unknownKeyPath.isEmpty())
        return entity;
    if (error) {
        const QString what =
            keys.unknownKeyEntity
                ? QStringLiteral("%1 has no attribute, relationship or derived key named \"%2\"")
                      .arg(keys.unknownKeyEntity->name(), keys.unknownKey)
                : QStringLiteral("\"%1\" is no collection operator").arg(keys.unknownKey);
        *error = Error::withDescription(
            ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOperationError,
            QStringLiteral("The predicate of a fetch of %1 names the key path \"%2\", "
                           "but %3.")
                .arg(entity->name(), keys.unknownKeyPath, what));
    }
    return nullptr;
}

bool FetchRun::changesReachPredicate(const ManagedObjectContext &context, const FetchRequest &request,
                                     const PredicateKeys &keys)
{
    if (!request.predicate || !context.hasChanges())
        return false;
    if (keys.readsAnything)
        return true;
    const QSet<const EntityDescription *> &roots = keys.reachedRoots;
    const QSet<const EntityDescription *> &identityRoots = keys.identityRoots;
    if (roots.isEmpty() && identityRoots.isEmpty())
        return false;
    for (const auto *list : {&context.m_inserted, &context.m_updated, &context.m_deleted}) {
        for (const ManagedObject *o : *list) {
            if (o->managedObjectContext() != &context || !o->hasChanges())
                continue;
            const EntityDescription *root = o->entity()->rootEntity();
            if (roots.contains(root))
                return true;
            // An object only compared by identity: its new or changed
            // values answer nothing, and a new one is pointed to by changed
            // objects alone, which are judged in memory anyway.
            if (o->isDeleted() && identityRoots.contains(root))
                return true;
        }
    }
    return false;
}

FetchState FetchRun::stateOf(const ManagedObjectContext &context, const FetchRequest &request,
                             const EntityDescription *entity, const PredicateKeys &keys,
                             const QList<PersistentStore *> &stores, const StoredOrders &orders)
{
    FetchState state;
    state.childContext = context.m_parent != nullptr;
    state.storeCount = stores.size();
    for (const auto *list : {&context.m_inserted, &context.m_updated, &context.m_deleted}) {
        for (const ManagedObject *o : *list) {
            if (o->managedObjectContext() == &context && o->hasChanges() &&
                (o->entity()->rootEntity() == entity->rootEntity() || o->entity()->isKindOfEntity(entity))) {
                state.changesInFetchedEntities = true;
                break;
            }
        }
        if (state.changesInFetchedEntities)
            break;
    }
    state.changesReachPredicate = changesReachPredicate(context, request, keys);
    // A stored order reads its members' rows, which do not show their
    // unsaved values (nor a member added, removed or deleted here).
    QSet<const EntityDescription *> orderRoots;
    for (const std::shared_ptr<const StoredOrder> &order : orders) {
        if (order)
            orderRoots.unite(order->roots);
    }
    if (!orderRoots.isEmpty() && context.hasChanges()) {
        for (const auto *list : {&context.m_inserted, &context.m_updated, &context.m_deleted}) {
            for (const ManagedObject *o : *list) {
                if (o->managedObjectContext() == &context && o->hasChanges() &&
                    orderRoots.contains(o->entity()->rootEntity())) {
                    state.changesReachOrder = true;
                    break;
                }
            }
            if (state.changesReachOrder)
                break;
        }
    }
    return state;
}

bool FetchRun::readFromParent(Error *error)
{
    // A child sees its parent's current objects, unsaved ones included.
    std::vector<std::pair<PersistentStore *, StoreRow>> rows;
    if (!ManagedObjectContextPrivate::fetchRowsFromParent(m_context, m_request, rows, error))
        return false;
    m_results.reserve(qsizetype(rows.size()));
    for (auto &[store, row] : rows)
        take(store, std::move(row));
    return true;
}

bool FetchRun::readFromStores(Error *error)
{
    for (PersistentStore *store : m_stores) {
        std::vector<StoreRow> rows;
        // Several tables: a table whose rows the store did not filter is
        // judged here, so the rows are judged together unless every one was.
        bool allApplied = true;
        for (const EntityDescription *table : m_plan.tables) {
            StoreFetchRequest storeRequest = m_plan.storeRequest(m_request, table);
            storeRequest.now = m_evaluation.now;
            storeRequest.expectRows = [&rows](size_t n) { rows.reserve(rows.size() + n); };
            if (m_window) {
                storeRequest.windowOnly = true;
                storeRequest.offset = m_request.fetchOffset;
                storeRequest.limit = m_request.fetchLimit;
            }
            StoreFetchResult result;
            {
                std::lock_guard lock(m_context.m_coordinator->mutex());
                result = store->fetchRows(
                    storeRequest, [&rows](StoreRow &&row) { rows.push_back(std::move(row)); }, error);
            }
            if (!result)
                return false;
            if (m_window) {
                m_windowApplied = result.windowApplied;
                if (!m_windowApplied)
                    return true;
            }
            allApplied = allApplied && result.predicateApplied;
            if (!result.orderApplied && !rows.empty())
                m_rowsInStoreOrder = false;
            // One kind of row per store: the plan asks for keys only when
            // the store's tables all take the same path.
            m_rowsAreKeys = result.keysOnly;
        }
        m_predicateApplied = allApplied && m_plan.storePredicate;
        if (!rows.empty())
            ++m_storesWithRows;
        m_results.reserve(m_results.size() + qsizetype(rows.size()));
        if (m_rowsAreKeys) {
            m_context.m_registered->reserve(size_t(m_context.m_registered->size()) + rows.size());
            const ManagedObject::DeferredValueStorage deferred;
            constexpr size_t Ahead = 8;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (i + Ahead < rows.size())
                    m_context.m_registered->prefetch(ManagedObjectContextPrivate::idForSignedKey(
                        rows[i + Ahead].entity, store, rows[i + Ahead].key));
                take(store, std::move(rows[i]));
            }
        } else {
            for (StoreRow &row : rows)
                take(store, std::move(row));
        }
    }
    return true;
}

void FetchRun::take(PersistentStore *store, StoreRow &&row)
{
    ManagedObject *object = nullptr;
    if (m_rowsAreKeys) {
        if (row.entity != m_factoryEntity) {
            m_factory = EntityClassRegistry::shared().factoryFor(row.entity);
            m_factoryEntity = row.entity;
        }
        object = ManagedObjectContextPrivate::registeredOrFault(m_context, store, row, m_factory);
        m_madeFaults = m_madeFaults || object->isFault();
    } else {
        object = ManagedObjectContextPrivate::materialize(m_context, store, std::move(row));
    }
    if (object->hasChanges())
        return;
    if (m_request.predicate && !m_predicateApplied &&
        !m_request.predicate->evaluate(objectVariant(object), m_evaluation))
        return;
    m_results.append(object);
}

void FetchRun::addChangedObjects()
{
    // Updated objects are judged on their current values, and unsaved
    // inserts join when pending changes count.
    for (const auto *list : {&m_context.m_inserted, &m_context.m_updated}) {
        const bool insertedList = list == &m_context.m_inserted;
        if (insertedList && !m_request.includesPendingChanges)
            continue;
        for (ManagedObject *o : *list) {
            if (!o->hasChanges() || insertedList != o->isInserted())
                continue;
            if (ManagedObjectContextPrivate::objectMatches(m_context, o, m_request, m_entity, m_evaluation) &&
                m_stores.contains(o->objectID().persistentStore()))
                m_results.append(o);
        }
    }
}

void FetchRun::finish()
{
    if (m_plan.mergeDuplicates) {
        std::sort(m_results.begin(), m_results.end());
        m_results.erase(std::unique(m_results.begin(), m_results.end()), m_results.end());
    }
    // Before sorting, which may read the prefetched relationships.
    if (m_plan.prefetch)
        ManagedObjectContextPrivate::prefetchRelationships(m_context, m_results,
                                                           m_request.relationshipKeyPathsForPrefetching);
    const bool storeOrdered = m_plan.storeOrders && m_storesWithRows <= 1 && m_rowsInStoreOrder;
    if (!m_request.sortDescriptors.isEmpty() && !storeOrdered && m_results.size() > 1) {
        // Every key is read once, then the objects are sorted by the keys.
        QVariantList objects;
        objects.reserve(m_results.size());
        for (ManagedObject *o : std::as_const(m_results))
            objects.append(objectVariant(o));
        objects = SortDescriptor::sorted(objects, m_request.sortDescriptors);
        for (qsizetype i = 0; i < objects.size(); ++i)
            m_results[i] = static_cast<ManagedObject *>(objectFromVariant(objects.at(i)));
    }
    if (!m_windowApplied) {
        if (m_request.fetchOffset > 0)
            m_results.remove(0, std::min<qsizetype>(m_request.fetchOffset, m_results.size()));
        if (m_request.fetchLimit > 0 && m_results.size() > m_request.fetchLimit)
            m_results.resize(m_request.fetchLimit);
    }
    if (m_madeFaults)
        ManagedObjectContextPrivate::registerFaultBatch(m_context, m_results, m_plan.batchSize,
                                                        m_plan.batchPrefetch);
}

QList<ManagedObject *> ManagedObjectContext::executeFetchRequest(const FetchRequest &request, Error *error)
{
    PredicateKeys keys;
    const EntityDescription *entity = FetchRun::resolve(*this, request, keys, error);
    if (!entity)
        return {};
    return FetchRun(*this, request, entity, keys, ManagedObjectContextPrivate::storesFor(*this, request))
        .run(error);
}

namespace {
QList<PersistentStore *> storesWithRowsOf(ManagedObjectContext &c, const EntityDescription *entity,
                                          const FetchRequest &request);
} // namespace

std::optional<QList<ManagedObject *>>
ManagedObjectContext::executeWindowedFetchRequest(const FetchRequest &request, Error *error)
{
    PredicateKeys keys;
    const EntityDescription *entity = FetchRun::resolve(*this, request, keys, error);
    if (!entity)
        return QList<ManagedObject *>();
    // The in-memory store beside a library's file holds no notes: the one
    // store that holds rows of the entity answers alone.
    return FetchRun(*this, request, entity, keys, storesWithRowsOf(*this, entity, request), true)
        .runWindow(error);
}

namespace {

// The stores of a fetch that hold rows of its entity. A store without any
// adds nothing to the answer (the in-memory store beside a library's file
// holds no notes), so that the rows of the one store that has them are the
// whole answer. A store that cannot count stays; with no rows anywhere the
// first store answers, with nothing.
QList<PersistentStore *> storesWithRowsOf(ManagedObjectContext &c, const EntityDescription *entity,
                                          const FetchRequest &request)
{
    QList<PersistentStore *> stores = ManagedObjectContextPrivate::storesFor(c, request);
    if (stores.size() < 2)
        return stores;
    StoreFetchRequest countRequest;
    countRequest.entity = entity;
    countRequest.includesSubentities = request.includesSubentities;
    QList<PersistentStore *> holding;
    {
        std::lock_guard lock(c.persistentStoreCoordinator()->mutex());
        for (PersistentStore *store : std::as_const(stores))
            if (store->holdsRows(countRequest))
                holding.append(store);
    }
    if (holding.isEmpty())
        holding.append(stores.front());
    return holding;
}

} // namespace

std::optional<QList<ManagedObject *>>
ManagedObjectContext::destinationsOfToOneForFetchRequest(const FetchRequest &request, const QString &key,
                                                         Error *error)
{
    std::optional<std::vector<ManagedObject *>> read =
        ManagedObjectContextPrivate::destinationsOfToOnes(*this, request, {key}, error);
    if (!read)
        return std::nullopt;
    return QList<ManagedObject *>(read->begin(), read->end());
}

std::optional<QList<std::pair<ManagedObject *, ManagedObject *>>>
destinationPairsOfToOnesForFetchRequest(ManagedObjectContext &context, const FetchRequest &request,
                                        const QString &key, const QString &secondKey, Error *error)
{
    const std::optional<std::vector<ManagedObject *>> read =
        ManagedObjectContextPrivate::destinationsOfToOnes(context, request, {key, secondKey}, error);
    if (!read)
        return std::nullopt;
    QList<std::pair<ManagedObject *, ManagedObject *>> pairs;
    pairs.reserve(qsizetype(read->size() / 2));
    for (size_t i = 0; i + 1 < read->size(); i += 2)
        pairs.emplaceBack((*read)[i], (*read)[i + 1]);
    return pairs;
}

std::optional<QList<KeyedDestinationPair>>
keyedDestinationPairsOfToOnesForFetchRequest(ManagedObjectContext &context, const FetchRequest &request,
                                             const QString &key, const QString &secondKey, Error *error)
{
    ManagedObjectContextPrivate::RowKeys rowKeys;
    const std::optional<std::vector<ManagedObject *>> read =
        ManagedObjectContextPrivate::destinationsOfToOnes(context, request, {key, secondKey}, error,
                                                          &rowKeys);
    if (!read)
        return std::nullopt;
    QList<KeyedDestinationPair> pairs;
    pairs.reserve(qsizetype(rowKeys.keys.size()));
    for (size_t i = 0; i < rowKeys.keys.size() && 2 * i + 1 < read->size(); ++i)
        pairs.append({rowKeys.keys[i], rowKeys.firstSortValues[i], (*read)[2 * i], (*read)[2 * i + 1]});
    return pairs;
}

std::optional<GroupedCounts> storedCountsGroupedByToOne(ManagedObjectContext &context,
                                                        const FetchRequest &request, const QString &groupKey,
                                                        Error *error, const std::function<bool()> &shouldStop)
{
    if (error)
        *error = Error();
    PredicateKeys keys;
    const EntityDescription *entity = FetchRun::resolve(context, request, keys, error);
    if (!entity)
        return std::nullopt;
    const RelationshipDescription *toOne = entity->relationshipNamed(groupKey);
    if (!toOne || toOne->isToMany())
        throw InvalidArgumentException(
            QStringLiteral("%1 has no to-one relationship named \"%2\"").arg(entity->name(), groupKey));
    // A child's answer includes its parent's changes, which no store holds.
    if (context.parentContext())
        return std::nullopt;
    StoreFetchRequest storeRequest;
    storeRequest.includesSubentities = request.includesSubentities;
    storeRequest.predicate = request.predicate;
    storeRequest.now = request.predicate ? context.environment().clock().now() : QDateTime();
    // Each hierarchy in its own table, as fetches read them.
    const std::vector<const EntityDescription *> tables = tableEntities(entity, request.includesSubentities);
    GroupedCounts counts;
    for (PersistentStore *store : ManagedObjectContextPrivate::storesFor(context, request)) {
        QHash<qint64, quint64> &ofStore = counts[store];
        for (const EntityDescription *table : tables) {
            storeRequest.entity = table;
            // Without the coordinator's lock: a store that counts so reads
            // apart from the context's other reads.
            Error failure;
            std::optional<QHash<qint64, quint64>> counted = store->countRowsGroupedByToOne(
                storeRequest, table->relationshipNamed(groupKey), &failure, shouldStop);
            if (!counted) {
                if (!failure.isNull()) {
                    if (error)
                        *error = failure;
                    return std::nullopt;
                }
                // A store that holds none of these objects has nothing to
                // count (the in-memory store beside a library's file).
                StoreFetchRequest any;
                any.entity = table;
                any.includesSubentities = request.includesSubentities;
                std::lock_guard lock(context.persistentStoreCoordinator()->mutex());
                if (store->holdsRows(any))
                    return std::nullopt;
                continue;
            }
            if (ofStore.isEmpty()) {
                ofStore = std::move(*counted);
                continue;
            }
            for (auto it = counted->cbegin(); it != counted->cend(); ++it)
                ofStore[it.key()] += it.value();
        }
        if (ofStore.isEmpty())
            counts.remove(store);
    }
    return counts;
}

namespace {

// The to-ones named `keyNames` of the entity; InvalidArgumentException for
// a name that is none.
std::vector<const RelationshipDescription *> toOnesNamed(const EntityDescription *entity,
                                                         const QStringList &keyNames)
{
    std::vector<const RelationshipDescription *> toOnes;
    for (const QString &key : keyNames) {
        const RelationshipDescription *toOne = entity->relationshipNamed(key);
        if (!toOne || toOne->isToMany())
            throw InvalidArgumentException(
                QStringLiteral("%1 has no to-one relationship named \"%2\"").arg(entity->name(), key));
        toOnes.push_back(toOne);
    }
    return toOnes;
}

// The destination entity of each to-one; std::nullopt when one may hold
// objects of several entities, which only their own rows tell apart.
std::optional<std::vector<const EntityDescription *>>
singleDestinations(const std::vector<const RelationshipDescription *> &toOnes)
{
    std::vector<const EntityDescription *> destinations;
    for (const RelationshipDescription *toOne : toOnes) {
        const EntityDescription *destination = toOne->destinationEntity();
        if (!destination || destination->isAbstract() || destination->selfAndDescendants().size() != 1)
            return std::nullopt;
        destinations.push_back(destination);
    }
    return destinations;
}

} // namespace

// The keys a key fetch read, row after row: the foreign key of each to-one
// (0 for none), and with the rows' own keys, each row's key and value of
// the first sort key.
struct ManagedObjectContextPrivate::ToOneKeys
{
    size_t width = 0;
    std::vector<qint64> targets;
    std::vector<qint64> sources;
    std::vector<std::optional<qint64>> sortValues;
    bool rowsHoldTargets = true;
};

std::optional<std::vector<ManagedObject *>>
ManagedObjectContextPrivate::destinationsOfToOnes(Context &c, const FetchRequest &request,
                                                  const QStringList &keyNames, Error *error, RowKeys *rowKeys)
{
    if (error)
        *error = Error();
    PredicateKeys keys;
    const EntityDescription *entity = FetchRun::resolve(c, request, keys, nullptr);
    if (!entity)
        return std::nullopt; // the fetch itself says what is wrong
    const std::vector<const RelationshipDescription *> toOnes = toOnesNamed(entity, keyNames);
    if (toOnes.empty() || toOnes.size() > 2)
        return std::nullopt;
    // A child sees its parent's changes, which the rows do not show; a
    // destination whose kind only its own row tells cannot be named from a
    // foreign key.
    if (c.m_parent)
        return std::nullopt;
    const std::optional<std::vector<const EntityDescription *>> destinations = singleDestinations(toOnes);
    if (!destinations)
        return std::nullopt;
    const QList<PersistentStore *> stores = storesWithRowsOf(c, entity, request);
    if (stores.size() != 1)
        return std::nullopt;
    const StoredOrders orders = StoredOrder::ofEach(request, entity);
    const FetchState state = FetchRun::stateOf(c, request, entity, keys, stores, orders);
    if (state.changesInFetchedEntities || state.changesReachPredicate)
        return std::nullopt;
    // A destination deleted but not yet processed is still named by the
    // rows; what the objects answer then is left to them.
    for (const EntityDescription *destination : *destinations) {
        const EntityDescription *destinationRoot = destination->rootEntity();
        for (const ManagedObject *o : std::as_const(c.m_deleted))
            if (o->m_context == &c && o->m_entity->rootEntity() == destinationRoot)
                return std::nullopt;
    }

    FetchRequest keysRequest = request;
    keysRequest.returnsObjectsAsFaults = true;
    keysRequest.fetchBatchSize = 0;
    keysRequest.relationshipKeyPathsForPrefetching.clear();
    const FetchPlan plan = FetchPlan::forFetch(keysRequest, entity, state, orders);
    if (plan.fromParent || !plan.keysOnly || plan.tables.size() != 1 ||
        (!request.sortDescriptors.isEmpty() && !plan.storeOrders))
        return std::nullopt;
    if (rowKeys && (request.sortDescriptors.isEmpty() || request.fetchLimit > 0))
        return std::nullopt;
    if (request.fetchOffset > 0)
        return std::nullopt;
    StoreFetchRequest storeRequest = plan.storeRequest(keysRequest, plan.tables.front());
    storeRequest.now = request.predicate ? c.environment().clock().now() : QDateTime();
    storeRequest.keysOnlyToOne = toOnes.front();
    storeRequest.keysOnlySecondToOne = toOnes.size() > 1 ? toOnes.back() : nullptr;
    PersistentStore *store = stores.front();
    ToOneKeys read;
    const StoreFetchResult result =
        readToOneKeys(c, store, storeRequest, toOnes, rowKeys != nullptr, read, error);
    if (!result)
        return std::nullopt;
    if (!result.keysOnly || !result.toOneKeyRead || !read.rowsHoldTargets ||
        (request.predicate && !result.predicateApplied) ||
        (!request.sortDescriptors.isEmpty() && !result.orderApplied) ||
        (rowKeys && (!result.firstSortValuesRead || read.sortValues.size() != read.sources.size())))
        return std::nullopt;
    size_t rows = read.targets.size() / read.width;
    if (request.fetchLimit > 0 && rows > size_t(request.fetchLimit))
        rows = size_t(request.fetchLimit);
    return faultsForToOneKeys(c, store, *destinations, read, rows, rowKeys);
}

StoreFetchResult
ManagedObjectContextPrivate::readToOneKeys(Context &c, PersistentStore *store,
                                           StoreFetchRequest &storeRequest,
                                           const std::vector<const RelationshipDescription *> &toOnes,
                                           bool withRowKeys, ToOneKeys &read, Error *error)
{
    read.width = toOnes.size();
    storeRequest.expectRows = [&read, withRowKeys](size_t n) {
        read.targets.reserve(read.targets.size() + n * read.width);
        if (withRowKeys) {
            read.sources.reserve(read.sources.size() + n);
            read.sortValues.reserve(read.sortValues.size() + n);
        }
    };
    if (withRowKeys)
        storeRequest.keysOnlyFirstSortValue = [&read](std::optional<qint64> value) {
            read.sortValues.push_back(value);
        };
    std::lock_guard lock(c.m_coordinator->mutex());
    return store->fetchRows(
        storeRequest,
        [&](StoreRow &&row) {
            if (withRowKeys)
                read.sources.push_back(row.key);
            for (const RelationshipDescription *toOne : toOnes) {
                const size_t slot = size_t(toOne->slot());
                if (slot < row.toOneKeys.size()) {
                    read.targets.push_back(row.toOneKeys[slot]);
                } else {
                    read.rowsHoldTargets = false;
                    read.targets.push_back(0);
                }
            }
        },
        error);
}

std::vector<ManagedObject *>
ManagedObjectContextPrivate::faultsForToOneKeys(Context &c, PersistentStore *store,
                                                const std::vector<const EntityDescription *> &destinations,
                                                const ToOneKeys &read, size_t rows, RowKeys *rowKeys)
{
    const size_t width = read.width;
    std::vector<ManagedObject *> answer;
    answer.reserve(rows * width);
    std::vector<EntityClassRegistry::Factory> factories;
    std::vector<StoreRow> faultRows(width);
    for (size_t i = 0; i < width; ++i) {
        factories.push_back(EntityClassRegistry::shared().factoryFor(destinations[i]));
        faultRows[i].entity = destinations[i];
    }
    // Most destinations of a long read are named, never loaded: they get
    // their value blocks when first read, as a fetch's faults do.
    c.m_registered->reserve(size_t(c.m_registered->size()) + rows);
    const ManagedObject::DeferredValueStorage deferred;
    for (size_t r = 0; r < rows; ++r) {
        const qint64 *row = read.targets.data() + r * width;
        if (std::any_of(row, row + width, [](qint64 target) { return target <= 0; }))
            continue;
        if (rowKeys) {
            rowKeys->keys.push_back(read.sources[r]);
            rowKeys->firstSortValues.push_back(read.sortValues[r]);
        }
        for (size_t i = 0; i < width; ++i) {
            faultRows[i].key = row[i];
            answer.push_back(registeredOrFault(c, store, faultRows[i], factories[i]));
        }
    }
    return answer;
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest &request, Error *error)
{
    PredicateKeys keys;
    const EntityDescription *entity = FetchRun::resolve(*this, request, keys, error);
    if (!entity)
        return -1;
    const QList<PersistentStore *> stores = ManagedObjectContextPrivate::storesFor(*this, request);
    const CountPlan plan =
        CountPlan::forCount(request, entity, FetchRun::stateOf(*this, request, entity, keys, stores, {}));
    qint64 total = 0;
    switch (plan.method) {
    case CountPlan::Method::StoresCountMatches: {
        StoreFetchRequest storeRequest;
        storeRequest.includesSubentities = request.includesSubentities;
        storeRequest.predicate = request.predicate;
        storeRequest.now = environment().clock().now();
        // Each store and table counts up to the end of the window (the
        // offset's rows are counted before being taken off below), and
        // the sum is cut to it.
        storeRequest.limit =
            request.fetchLimit > 0
                ? int(std::min<qint64>(qint64(request.fetchLimit) + std::max(request.fetchOffset, 0),
                                       std::numeric_limits<int>::max()))
                : 0;
        QList<PersistentStore *> uncounted;
        {
            std::lock_guard lock(m_coordinator->mutex());
            for (PersistentStore *store : stores) {
                // A shared base has no table of its own: each hierarchy
                // below it is counted in its own table, as fetches read them.
                qint64 counted = 0;
                for (const EntityDescription *table : plan.tables) {
                    storeRequest.entity = table;
                    const qint64 n = store->countRowsMatchingPredicate(storeRequest, error);
                    if (n == PersistentStore::CannotCount) {
                        counted = n;
                        break;
                    }
                    if (n < 0)
                        return -1;
                    counted += n;
                }
                if (counted == PersistentStore::CannotCount)
                    uncounted.append(store);
                else
                    total += counted;
            }
        }
        // A store that cannot count (the in-memory one) has its objects
        // fetched and counted, without the others' rows.
        if (!uncounted.isEmpty()) {
            FetchRequest rest = request;
            rest.affectedStores = uncounted;
            rest.fetchLimit = 0;
            rest.fetchOffset = 0;
            rest.sortDescriptors.clear();
            rest.relationshipKeyPathsForPrefetching.clear();
            Error fetchError;
            const qsizetype n = executeFetchRequest(rest, &fetchError).size();
            if (fetchError) {
                if (error)
                    *error = fetchError;
                return -1;
            }
            total += n;
        }
        break;
    }
    case CountPlan::Method::StoresCountRows: {
        StoreFetchRequest storeRequest;
        storeRequest.includesSubentities = request.includesSubentities;
        std::lock_guard lock(m_coordinator->mutex());
        for (PersistentStore *store : stores) {
            for (const EntityDescription *table : plan.tables) {
                storeRequest.entity = table;
                const qint64 n = store->countRows(storeRequest, error);
                if (n < 0)
                    return -1;
                total += n;
            }
        }
        break;
    }
    case CountPlan::Method::FetchAndCount: {
        Error fetchError;
        const QList<ManagedObject *> objects = executeFetchRequest(request, &fetchError);
        if (fetchError) {
            if (error)
                *error = fetchError;
            return -1;
        }
        return objects.size();
    }
    }
    if (request.fetchOffset > 0)
        total = std::max<qint64>(total - request.fetchOffset, 0);
    if (request.fetchLimit > 0)
        total = std::min<qint64>(total, request.fetchLimit);
    return total;
}

void ManagedObjectContextPrivate::prefetchRelationships(ManagedObjectContext &c,
                                                        const QList<ManagedObject *> &objects,
                                                        const QStringList &keyPaths)
{
    for (const QString &keyPath : keyPaths) {
        std::vector<ManagedObject *> level(objects.begin(), objects.end());
        for (const QString &name : keyPath.split(QLatin1Char('.'))) {
            if (level.empty())
                break;
            const RelationshipDescription *r = level.front()->m_entity->relationshipNamed(name);
            if (!r || r->isTransient())
                break;
            // A to-many is found through its members' foreign key.
            if (r->isToMany() && (!r->inverseRelationship() || r->inverseRelationship()->isToMany()))
                break;
            level = prefetchStep(c, level, r);
        }
    }
}

// Loads the relationship for every source that has not loaded it yet, a few
// hundred sources per store query (a to-many by its members' foreign key, a
// to-one by its targets' keys), and answers the objects the relationship
// leads to from all the sources.
std::vector<ManagedObject *> ManagedObjectContextPrivate::prefetchStep(
    ManagedObjectContext &c, const std::vector<ManagedObject *> &sources, const RelationshipDescription *r)
{
    const RelationshipDescription *inverse = r->isToMany() ? r->inverseRelationship() : nullptr;
    const EntityDescription *destinationRoot = r->destinationEntity()->rootEntity();
    const std::vector<const EntityDescription *> tables = tableEntities(r->destinationEntity(), true);

    struct Pending
    {
        std::vector<ManagedObject *> owners;
        std::vector<qint64> keys;
    };
    // Whether an entity has the relationship, asked by name once per run of
    // sources of one entity rather than once per source.
    const EntityDescription *askedEntity = nullptr;
    bool askedHas = false;
    auto hasRelationship = [&](const EntityDescription *entity) {
        if (entity != askedEntity) {
            askedEntity = entity;
            askedHas = entity->relationshipNamed(r->name()) == r;
        }
        return askedHas;
    };
    QHash<PersistentStore *, Pending> pending;
    for (ManagedObject *o : sources) {
        PersistentStore *store = o->m_id.persistentStore();
        if (o->m_context != &c || o->isFault() || o->m_id.isTemporary() || !store ||
            !hasRelationship(o->m_entity))
            continue;
        const ManagedObject::Relation &rel = o->relation(r);
        if (r->isToMany()) {
            if (!rel.loaded) {
                pending[store].owners.push_back(o);
                pending[store].keys.push_back(signedKey(o->m_id));
            }
        } else if (!rel.target && rel.targetKey > 0 &&
                   !c.m_registered->contains(idForSignedKey(destinationRoot, store, rel.targetKey))) {
            pending[store].keys.push_back(rel.targetKey);
        }
    }

    for (auto it = pending.begin(); it != pending.end(); ++it) {
        PersistentStore *store = it.key();
        Pending &wanted = it.value();
        std::sort(wanted.keys.begin(), wanted.keys.end());
        wanted.keys.erase(std::unique(wanted.keys.begin(), wanted.keys.end()), wanted.keys.end());
        std::vector<StoreRow> rows;
        bool ok = true;
        {
            std::lock_guard lock(c.m_coordinator->mutex());
            for (const EntityDescription *table : tables) {
                Error error;
                ok = ok && store->fetchRowsWithKeys(
                               table, inverse, wanted.keys,
                               [&rows](StoreRow &&row) { rows.push_back(std::move(row)); }, &error);
            }
        }
        if (!ok)
            continue; // the objects load their own on first touch
        if (!r->isToMany()) {
            for (StoreRow &row : rows)
                materialize(c, store, std::move(row));
            continue;
        }
        const size_t inverseSlot = size_t(inverse->slot());
        QHash<qint64, QSet<ManagedObject *>> members;
        for (StoreRow &row : rows) {
            const qint64 owner = inverseSlot < row.toOneKeys.size() ? row.toOneKeys[inverseSlot] : 0;
            members[owner].insert(materialize(c, store, std::move(row)));
        }
        for (ManagedObject *owner : wanted.owners) {
            ManagedObject::Relation &rel = owner->relation(r);
            if (rel.loaded)
                continue;
            rel.members = members.value(signedKey(owner->m_id));
            markToManyLoaded(owner, r);
        }
    }

    std::vector<ManagedObject *> next;
    for (ManagedObject *o : sources) {
        if (!hasRelationship(o->m_entity))
            continue;
        if (r->isToMany()) {
            // Walked as const: a walk of the returned copy would detach it.
            const QSet<ManagedObject *> members = o->toMany(r);
            for (ManagedObject *member : members)
                next.push_back(member);
        } else if (ManagedObject *target = o->toOne(r)) {
            next.push_back(target);
        }
    }
    return next;
}

bool ManagedObjectContextPrivate::rowsForChildFetch(ManagedObjectContext &c, const FetchRequest &request,
                                                    Rows &rows, Error *error)
{
    const EntityDescription *entity = entityFor(c, request);
    if (!entity) {
        if (error)
            *error = Error::withDescription(
                ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOperationError,
                QStringLiteral("No entity named \"%1\".").arg(request.entityName));
        return false;
    }
    // The stores are read here, on the child's thread, under the
    // coordinator's lock.
    const QList<PersistentStore *> stores = storesFor(c, request);
    // The parent judges its objects at the child's moment (a child shares
    // its parent's environment, so one clock either way).
    const EvaluationContext evaluation{{}, request.predicate ? c.environment().clock().now() : QDateTime()};
    StoreFetchRequest storeRequest;
    storeRequest.includesSubentities = request.includesSubentities;
    Rows stored;
    for (PersistentStore *store : stores) {
        for (const EntityDescription *table : tableEntities(entity, request.includesSubentities)) {
            storeRequest.entity = table;
            std::lock_guard lock(c.m_coordinator->mutex());
            if (!store->fetchRows(
                    storeRequest,
                    [&stored, store](StoreRow &&row) { stored.emplace_back(store, std::move(row)); }, error))
                return false;
        }
    }
    // The parent, on its thread, lays its own state over them: an object it
    // has loaded answers its current state (unsaved changes included); a
    // fault or an object never loaded is the stored row itself.
    ManagedObjectContext &parent = *c.m_parent;
    parent.performAndWait([&] {
        rows.reserve(rows.size() + stored.size());
        for (auto &[store, row] : stored) {
            ManagedObject *mine = parent.m_registered->value(idForSignedKey(row.entity, store, row.key));
            if (mine && !mine->isFault()) {
                if (!objectMatches(parent, mine, request, entity, evaluation))
                    continue;
                StoreRow current;
                rowOfObject(parent, mine, current);
                rows.emplace_back(store, std::move(current));
                continue;
            }
            if (mine && mine->isDeleted())
                continue;
            rows.emplace_back(store, std::move(row));
        }
        // Objects inserted there and not saved yet.
        for (ManagedObject *o : parent.m_inserted) {
            if (o->isInserted() && objectMatches(parent, o, request, entity, evaluation) &&
                stores.contains(o->m_id.persistentStore())) {
                rows.emplace_back(o->m_id.persistentStore(), StoreRow());
                rowOfObject(parent, o, rows.back().second);
            }
        }
    });
    if (error)
        *error = Error();
    return true;
}

bool ManagedObjectContextPrivate::rowsOfObjectsOrLinkedTo(ManagedObjectContext &c,
                                                          const EntityDescription *entity,
                                                          const RelationshipDescription *link,
                                                          const QList<ManagedObject *> &objects, Rows &rows,
                                                          Error *error, bool loadedByKey)
{
    const size_t first = rows.size();
    if (!storedRowsOfObjectsOrLinkedTo(c, entity, link, objects, rows, error, loadedByKey))
        return false;
    layUnsavedStateOver(c, entity, link, objects, rows, first);
    if (error)
        *error = Error();
    return true;
}

bool ManagedObjectContextPrivate::storedRowsOfObjectsOrLinkedTo(const ManagedObjectContext &c,
                                                                const EntityDescription *entity,
                                                                const RelationshipDescription *link,
                                                                const QList<ManagedObject *> &objects,
                                                                Rows &rows, Error *error, bool loadedByKey)
{
    const EntityDescription *root = entity->rootEntity();
    for (PersistentStore *store : c.m_coordinator->persistentStores()) {
        // Saved objects of this store are found by their keys; a temporary
        // one has no row, and no row names it.
        std::vector<qint64> keys;
        for (const ManagedObject *o : objects) {
            if (!o->m_id.isTemporary() && o->m_id.persistentStore() == store)
                keys.push_back(o->m_id.key());
        }
        if (keys.empty())
            continue;
        const PersistentStore::RowSink sink = [&rows, store](StoreRow &&row) {
            rows.emplace_back(store, std::move(row));
        };
        std::lock_guard lock(c.m_coordinator->mutex());
        if (link && loadedByKey) {
            const auto known = [&c, root, store](qint64 key) -> const EntityDescription * {
                const ManagedObject *o = c.m_registered->value(idForSignedKey(root, store, key));
                return o && !o->isFault() && o->m_context == &c ? o->m_entity : nullptr;
            };
            if (!store->fetchRowsLinkedTo(entity, link, keys, known, sink, error))
                return false;
        } else if (!store->fetchRowsWithKeys(entity, link, keys, sink, error)) {
            return false;
        }
    }
    return true;
}

void ManagedObjectContextPrivate::layUnsavedStateOver(ManagedObjectContext &c,
                                                      const EntityDescription *entity,
                                                      const RelationshipDescription *link,
                                                      const QList<ManagedObject *> &objects, Rows &rows,
                                                      size_t first)
{
    // The store kept only matching rows, each once; they are sifted in
    // place. An object changed here is judged on its current values below
    // instead.
    size_t kept = first;
    for (size_t i = first; i < rows.size(); ++i) {
        auto &[store, row] = rows[i];
        ManagedObject *mine = c.m_registered->value(idForSignedKey(row.entity, store, row.key));
        if (!mine || mine->isFault()) {
            if (mine && mine->isDeleted())
                continue;
        } else if (!mine->hasChanges() && mine->m_context == &c) {
            StoreRow current;
            rowOfObject(c, mine, current);
            row = std::move(current);
        } else {
            continue;
        }
        if (kept != i)
            rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.erase(rows.begin() + std::ptrdiff_t(kept), rows.end());
    // Objects changed or inserted here, by their current values (read off
    // the object: there may be many, and few of them match). The objects
    // lend only their ids, which never change, and only when needed.
    std::optional<QSet<ObjectID>> ids;
    auto idsOfObjects = [&]() -> const QSet<ObjectID> & {
        if (!ids) {
            ids.emplace();
            ids->reserve(objects.size());
            for (const ManagedObject *o : objects)
                ids->insert(o->m_id);
        }
        return *ids;
    };
    const QString linkName = link ? link->name() : QString();
    auto currentlyMatches = [&](ManagedObject *o) {
        if (!link)
            return idsOfObjects().contains(o->m_id);
        const RelationshipDescription *r = o->m_entity->relationshipNamed(linkName);
        if (!r)
            return false;
        const ManagedObject::Relation &rel = o->relation(r);
        if (rel.target)
            return !rel.target->isDeleted() && idsOfObjects().contains(rel.target->m_id);
        return rel.targetKey != 0 &&
               idsOfObjects().contains(idForSignedKey(r->destinationEntity()->rootEntity(),
                                                      o->m_id.persistentStore(), rel.targetKey));
    };
    for (const auto *list : {&c.m_inserted, &c.m_updated}) {
        const bool insertedList = list == &c.m_inserted;
        for (ManagedObject *o : *list) {
            // Each object once: an inserted one only from its own list.
            if (!o->m_entity->isKindOfEntity(entity) || o->m_context != &c || o->isDeleted() ||
                !o->hasChanges() || insertedList != o->isInserted() || !currentlyMatches(o))
                continue;
            rows.emplace_back(o->m_id.persistentStore(), StoreRow());
            rowOfObject(c, o, rows.back().second);
        }
    }
}

// --- Faults from fetches ----------------------------------------------------------

ManagedObject *ManagedObjectContextPrivate::registeredOrFault(ManagedObjectContext &c, PersistentStore *store,
                                                              const StoreRow &row,
                                                              const EntityClassRegistry::Factory &factory)
{
    const ObjectID id = idForSignedKey(row.entity, store, row.key);
    return c.m_registered->valueOrInsert(id, [&] {
        ManagedObject *object = makeObject(c, row.entity, factory);
        object->m_context = &c;
        object->m_id = id;
        object->m_flags = ManagedObject::Fault;
        return object;
    });
}

void ManagedObjectContextPrivate::registerFaultBatch(ManagedObjectContext &c,
                                                     const QList<ManagedObject *> &results, int batchSize,
                                                     const QStringList &prefetch)
{
    if (c.m_staleFaultBatchPlaces > 4096 && c.m_staleFaultBatchPlaces * 2 > c.m_faultBatchObjects.size())
        compactFaultBatches(c);
    // Places are 32-bit: a context that would pass that many simply stops
    // batching until its earlier faults have been loaded or dropped.
    if (c.m_faultBatchObjects.size() + size_t(results.size()) >= std::numeric_limits<quint32>::max())
        return;
    const size_t before = c.m_faultBatchObjects.size();
    for (ManagedObject *o : results) {
        if (!o->isFault())
            continue;
        if (o->m_faultBatchSlot != 0)
            ++c.m_staleFaultBatchPlaces; // its earlier place goes stale
        c.m_faultBatchObjects.push_back(o);
        o->m_faultBatchSlot = quint32(c.m_faultBatchObjects.size());
    }
    if (c.m_faultBatchObjects.size() == before)
        return;
    FaultBatchRun run;
    run.end = quint32(c.m_faultBatchObjects.size());
    run.size = batchSize > 0 ? quint32(batchSize) : quint32(FaultBatchSize);
    if (!prefetch.isEmpty())
        run.prefetch = std::make_shared<const QStringList>(prefetch);
    c.m_faultBatchRuns.push_back(std::move(run));
}

void ManagedObjectContextPrivate::compactFaultBatches(ManagedObjectContext &c)
{
    std::vector<ManagedObject *> objects;
    std::vector<FaultBatchRun> runs;
    size_t begin = 0;
    for (FaultBatchRun &run : c.m_faultBatchRuns) {
        const size_t end = run.end;
        for (size_t i = begin; i < end; ++i) {
            ManagedObject *o = c.m_faultBatchObjects[i];
            if (!o || o->m_faultBatchSlot != i + 1)
                continue;
            if (o->m_context != &c || !o->isFault()) {
                o->m_faultBatchSlot = 0;
                continue;
            }
            objects.push_back(o);
            o->m_faultBatchSlot = quint32(objects.size());
        }
        if (runs.empty() ? !objects.empty() : runs.back().end != objects.size()) {
            run.end = quint32(objects.size());
            runs.push_back(std::move(run));
        }
        begin = end;
    }
    c.m_faultBatchObjects = std::move(objects);
    c.m_faultBatchRuns = std::move(runs);
    c.m_staleFaultBatchPlaces = 0;
}

bool ManagedObjectContextPrivate::fireFaultWithBatch(ManagedObjectContext &c, ManagedObject *object)
{
    const size_t position = object->m_faultBatchSlot - 1;
    if (position >= c.m_faultBatchObjects.size() || c.m_faultBatchObjects[position] != object) {
        object->m_faultBatchSlot = 0;
        return false;
    }
    const auto run = std::upper_bound(c.m_faultBatchRuns.begin(), c.m_faultBatchRuns.end(), quint32(position),
                                      [](quint32 p, const FaultBatchRun &r) { return p < r.end; });
    const size_t end = run->end;
    const size_t batchSize = run->size;
    const std::shared_ptr<const QStringList> prefetch = run->prefetch;
    PersistentStore *store = object->m_id.persistentStore();
    const EntityDescription *root = object->m_entity->rootEntity();
    std::vector<qint64> keys;
    for (size_t i = position; i < end && keys.size() < batchSize; ++i) {
        ManagedObject *o = c.m_faultBatchObjects[i];
        if (!o || o->m_faultBatchSlot != i + 1)
            continue;
        if (o->m_context != &c || !o->isFault() || o->m_id.persistentStore() != store ||
            o->m_entity->rootEntity() != root)
            continue;
        o->m_faultBatchSlot = 0;
        c.m_faultBatchObjects[i] = nullptr;
        ++c.m_staleFaultBatchPlaces;
        keys.push_back(signedKey(o->m_id));
    }
    if (!store || keys.empty())
        return false;
    std::vector<StoreRow> rows;
    Error error;
    bool ok = false;
    {
        std::lock_guard lock(c.m_coordinator->mutex());
        ok = store->fetchRowsWithKeys(
            root, nullptr, keys, [&rows](StoreRow &&row) { rows.push_back(std::move(row)); }, &error);
    }
    if (!ok)
        return false;
    QList<ManagedObject *> loaded;
    loaded.reserve(qsizetype(rows.size()));
    for (StoreRow &row : rows)
        loaded.append(materialize(c, store, std::move(row)));
    if (prefetch)
        prefetchRelationships(c, loaded, *prefetch);
    // A row that is missing or of another entity: the single load reports it.
    return !object->isFault();
}

} // namespace lk
