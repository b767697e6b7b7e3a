/*
 * Keeps saved rows in hash tables, one per root entity, and answers fetches, loads and saves from
 * them. A save turns each object into a Record, its row plus the key set of each to-many
 * relationship, and reads hand copies of those rows to the caller's sink. Relationships are held
 * as keys of this store, with 0 for a to-one that has no target.
 */
#include "objectstore/InMemoryStore.h"

#include "objectstore/ManagedObject.h"

#include <QUuid>

namespace lk {

InMemoryStore::InMemoryStore(std::shared_ptr<const ManagedObjectModel> model)
    : PersistentStore(std::move(model), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

// Reserves a run of consecutive keys and returns the first. A new root's counter starts at 0, so
// asking for 3 keys returns 1 and leaves the counter at 3, and the next call returns 4. Key 0 is
// not handed out and stays free to mean "no target".
qint64 InMemoryStore::allocateKeys(const EntityDescription *root, qint64 count)
{
    qint64 &next = m_nextKeys[root];
    const qint64 first = next + 1;
    next += count;
    return first;
}

StoreFetchResult InMemoryStore::fetchRows(const StoreFetchRequest &request, const RowSink &sink, Error *)
{
    // Nothing here orders or cuts rows: a window is the caller's to make.
    if (request.windowOnly)
        return {};
    // A cheap shared copy: the walk stays valid even if the sink leads to a save that changes
    // m_tables.
    const Table table = m_tables.value(request.entity->rootEntity());
    for (const Record &record : table) {
        const EntityDescription *e = record.row.entity;
        // Subentities share their root's table, so each row's own entity has to be checked.
        if (e == request.entity || (request.includesSubentities && e->isKindOfEntity(request.entity))) {
            StoreRow copy = record.row;
            sink(std::move(copy));
        }
    }
    // Every row, whole and unordered: the caller does the rest.
    return {};
}

qint64 InMemoryStore::countRows(const StoreFetchRequest &request, Error *error)
{
    // Counts by fetching with a sink that drops the rows, so a windowOnly request counts as 0.
    qint64 n = 0;
    fetchRows(request, [&n](StoreRow &&) { ++n; }, error);
    return n;
}

bool InMemoryStore::loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *)
{
    auto table = m_tables.constFind(root);
    if (table == m_tables.cend())
        return false;
    auto it = table->constFind(key);
    if (it == table->cend())
        return false;
    row = it->row;
    return true;
}

// An unknown entity or key is no failure: the sink gets nothing and the answer is still true.
bool InMemoryStore::loadToMany(const EntityDescription *entity, qint64 key,
                               const RelationshipDescription *relationship, const RowSink &sink, Error *error)
{
    auto table = m_tables.constFind(entity->rootEntity());
    if (table == m_tables.cend())
        return true;
    auto it = table->constFind(key);
    if (it == table->cend())
        return true;
    const QSet<qint64> members = it->toMany[size_t(relationship->slot())];
    const EntityDescription *root = relationship->destinationEntity()->rootEntity();
    for (qint64 member : members) {
        StoreRow row;
        // A delete removes only the object's own record, so a key left in another record's set may
        // find no row and is skipped.
        if (loadRow(root, member, row, error))
            sink(std::move(row));
    }
    return true;
}

InMemoryStore::Record InMemoryStore::recordOf(const ManagedObject *object) const
{
    Record record;
    const EntityDescription *entity = object->entity();
    record.row.entity = entity;
    record.row.key = object->objectID().key();
    record.row.version = object->rowVersion() + 1;
    record.row.attributes.reserve(entity->attributes().size());
    for (const AttributeDescription *a : entity->attributes())
        record.row.attributes.push_back(a->isTransient() ? QVariant() : object->attributeValue(a));
    // Sized for all relationships, so that slots index it directly; to-many and transient slots
    // stay 0.
    record.row.toOneKeys.assign(entity->relationships().size(), 0);
    record.toMany.resize(entity->relationships().size());
    for (const RelationshipDescription *r : entity->relationships()) {
        if (r->isTransient())
            continue;
        if (!r->isToMany()) {
            record.row.toOneKeys[size_t(r->slot())] = object->toOneStoreKey(r);
            continue;
        }
        QSet<qint64> &keys = record.toMany[size_t(r->slot())];
        // Walked as const: a walk of the returned copy would detach it.
        const QSet<ManagedObject *> members = object->toMany(r);
        for (ManagedObject *m : members) {
            // Only a member with a permanent key in this same store can be found again by key.
            if (!m->objectID().isTemporary() && m->objectID().persistentStore() == object->objectID().persistentStore())
                keys.insert(m->objectID().key());
        }
    }
    return record;
}

bool InMemoryStore::save(const StoreSaveRequest &request, Error *)
{
    for (ManagedObject *object : request.deleted)
        m_tables[object->entity()->rootEntity()].remove(object->objectID().key());
    // insert replaces the whole record, so an update needs no merging with the old one.
    for (const auto *list : {&request.inserted, &request.updated}) {
        for (ManagedObject *object : *list)
            m_tables[object->entity()->rootEntity()].insert(object->objectID().key(), recordOf(object));
    }
    return true;
}

} // namespace lk
