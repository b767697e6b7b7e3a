// Merging another context's save, and settling unsaved changes against a
// newer row (merges and save conflicts).

#include "foundation/NotificationCenter.h"
#include "objectstore/ContextSaver.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"

namespace lk {

namespace {
bool sameValue(const QVariant &a, const QVariant &b)
{
    return a.isValid() == b.isValid() && a == b;
}

// The key of a to-one relation's target, negative for a temporary id.
template <class Relation> qint64 relationKey(const Relation &rel)
{
    if (!rel.target)
        return rel.targetKey;
    const ObjectID &id = rel.target->objectID();
    return id.isTemporary() ? -id.key() : id.key();
}

void notifyKeys(ManagedObject *object, const QStringList &keys)
{
    for (const QString &key : keys)
        object->didChangeValueForKey(key);
}
} // namespace

QSet<ManagedObject *> ManagedObjectContext::storedMembers(ManagedObject *object,
                                                          const RelationshipDescription *relationship)
{
    // loadToMany fills the relation itself: let it fill a blank one.
    ManagedObject::Relation &rel = object->relation(relationship);
    ManagedObject::Relation kept = std::exchange(rel, ManagedObject::Relation());
    rel.loaded = false;
    loadToMany(object, relationship);
    QSet<ManagedObject *> members = std::move(rel.members);
    rel = std::move(kept);
    return members;
}

void ManagedObjectContext::refreshWithRow(ManagedObject *object, StoreRow &&row,
                                          const QStringList &changedKeys)
{
    QStringList touched;
    for (const AttributeDescription *a : object->m_entity->attributes()) {
        const size_t slot = size_t(a->slot());
        if (a->isTransient() || slot >= row.attributes.size())
            continue;
        if (!sameValue(object->m_attributes[slot], row.attributes[slot])) {
            object->m_attributes[slot] = std::move(row.attributes[slot]);
            touched.append(a->name());
        }
    }
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        if (r->isTransient() || (!changedKeys.isEmpty() && !changedKeys.contains(r->name())))
            continue;
        ManagedObject::Relation &rel = object->relation(r);
        if (r->isToMany()) {
            rel = ManagedObject::Relation();
            rel.loaded = false;
        } else {
            const qint64 key =
                size_t(r->slot()) < row.toOneKeys.size() ? row.toOneKeys[size_t(r->slot())] : 0;
            if (relationKey(rel) == key)
                continue;
            rel = ManagedObject::Relation();
            rel.targetKey = key;
        }
        touched.append(r->name());
    }
    object->m_version = row.version;
    notifyKeys(object, touched);
}

void ManagedObjectContext::rebaseObject(ManagedObject *object, StoreRow &&row, MergePolicy policy)
{
    object->fireFaultIfNeeded();
    const QStringList local = object->hasChanges() ? object->changedKeys() : QStringList();
    // What the object was read at: the row the unsaved changes started from.
    ManagedObject::Snapshot before;
    if (object->m_committed) {
        before.attributes = object->m_committed->attributes;
        before.relations = object->m_committed->relations;
    } else {
        before.attributes = object->m_attributes;
        before.relations = object->m_relations;
    }
    auto committed = std::make_unique<ManagedObject::Snapshot>();
    committed->attributes = row.attributes;
    committed->attributes.resize(object->m_attributes.size());
    committed->relations.resize(object->m_relations.size());
    const bool storeWins = policy == MergePolicy::StoreTrumps;
    QStringList touched;

    for (const AttributeDescription *a : object->m_entity->attributes()) {
        const size_t slot = size_t(a->slot());
        if (a->isTransient()) {
            committed->attributes[slot] = before.attributes[slot];
            continue;
        }
        const QVariant &fresh = committed->attributes[slot];
        const bool changedHere = local.contains(a->name());
        const bool changedThere = !sameValue(fresh, before.attributes[slot]);
        if ((!changedHere || (storeWins && changedThere)) && !sameValue(object->m_attributes[slot], fresh)) {
            object->m_attributes[slot] = fresh;
            touched.append(a->name());
        }
    }
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        const size_t slot = size_t(r->slot());
        ManagedObject::Relation &now = object->m_relations[slot];
        ManagedObject::Relation &then = committed->relations[slot];
        const bool changedHere = local.contains(r->name());
        if (r->isTransient()) {
            then = before.relations[slot];
            continue;
        }
        if (!r->isToMany()) {
            then.targetKey = slot < row.toOneKeys.size() ? row.toOneKeys[slot] : 0;
            const bool changedThere = then.targetKey != relationKey(before.relations[slot]);
            if ((!changedHere || (storeWins && changedThere)) && relationKey(now) != then.targetKey) {
                now = then;
                touched.append(r->name());
            }
            continue;
        }
        if (!changedHere) {
            // Loaded again on first access.
            then.loaded = false;
            if (now.loaded) {
                now = ManagedObject::Relation();
                now.loaded = false;
                touched.append(r->name());
            }
            continue;
        }
        // The next save writes the difference between the members now and
        // the stored ones, so the stored members must be known.
        then.members = storedMembers(object, r);
        then.loaded = true;
        if (storeWins && before.relations[slot].loaded && then.members != before.relations[slot].members) {
            now.members = then.members;
            touched.append(r->name());
        }
    }
    object->m_committed = std::move(committed);
    object->m_version = row.version;
    if (!object->isInserted() && !object->isDeleted() && object->changedKeys().isEmpty()) {
        object->m_flags &= ~ManagedObject::Updated;
        object->m_committed.reset();
    }
    notifyKeys(object, touched);
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification &notification)
{
    if (notification.object == this)
        return;
    {
        std::lock_guard lock(m_childrenMutex);
        if (m_children.contains(static_cast<const ManagedObjectContext *>(notification.object)))
            return;
    }
    const QVariantMap &info = notification.userInfo;
    const auto savedRows = info.value(SavedRowsKey).value<std::shared_ptr<const SavedRows>>();
    // Only needed for saves that carry no rows.
    const QVariantMap changedKeys = savedRows ? QVariantMap() : info.value(ChangedKeysKey).toMap();
    const QList<PersistentStore *> stores = m_coordinator->persistentStores();
    auto ours = [&stores](const ObjectID &id) {
        return !id.isNull() && stores.contains(id.persistentStore());
    };
    // Our own changes are announced on their own.
    processPendingChanges();

    QVariantList inserted, updated, deleted;
    QSet<ManagedObject *> gone;
    for (const QVariant &v : info.value(DeletedObjectIDsKey).toList()) {
        ManagedObject *object = objectRegisteredForID(v.value<ObjectID>());
        if (!object)
            continue;
        // Gone from the store: readable, out of the context.
        object->m_flags |= ManagedObject::Deleted;
        object->m_flags &= ~(ManagedObject::Updated | ManagedObject::Inserted | ManagedObject::InUpdatedList);
        retire(object);
        gone.insert(object);
        deleted.append(objectVariant(object));
    }
    if (!gone.isEmpty()) {
        for (auto *list :
             {&m_inserted, &m_updated, &m_deleted, &m_newlyInserted, &m_newlyUpdated, &m_newlyDeleted})
            std::erase_if(*list, [&gone](ManagedObject *o) { return gone.contains(o); });
    }
    const MergePolicy policy =
        m_mergePolicy == MergePolicy::StoreTrumps ? MergePolicy::StoreTrumps : MergePolicy::ObjectTrumps;
    const QList<QVariant> updatedIDs = info.value(UpdatedObjectIDsKey).toList();
    updated.reserve(updatedIDs.size());
    for (const QVariant &v : updatedIDs) {
        const ObjectID id = v.value<ObjectID>();
        ManagedObject *object = m_registered.value(id);
        // A fault loads the new values itself; a pending delete stays one.
        if (!object || object->isFault() || object->isDeleted() || !ours(id))
            continue;
        StoreRow row;
        const StoreRow *saved = nullptr;
        if (savedRows) {
            auto it = savedRows->rows.constFind(id);
            if (it != savedRows->rows.cend())
                saved = &it.value();
        }
        QStringList keys;
        if (saved) {
            row = *saved;
            keys = savedRows->changedKeys.value(id);
        } else {
            if (!loadRow(id.persistentStore(), id.entity()->rootEntity(), signedKey(id), row))
                continue;
            keys = changedKeys.value(id.uriRepresentation()).toStringList();
        }
        if (row.entity != object->m_entity)
            continue;
        if (object->hasChanges())
            rebaseObject(object, std::move(row), policy);
        else
            refreshWithRow(object, std::move(row), keys);
        updated.append(objectVariant(object));
    }
    for (const QVariant &v : info.value(InsertedObjectIDsKey).toList()) {
        const ObjectID id = v.value<ObjectID>();
        if (id.isTemporary() || !ours(id) || m_registered.contains(id))
            continue;
        if (ManagedObject *object = objectWithID(id))
            inserted.append(objectVariant(object));
    }
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    QVariantMap changes;
    if (!inserted.isEmpty())
        changes.insert(InsertedObjectsKey, inserted);
    if (!updated.isEmpty())
        changes.insert(UpdatedObjectsKey, updated);
    if (!deleted.isEmpty())
        changes.insert(DeletedObjectsKey, deleted);
    m_center->post(ObjectsDidChangeNotification, this, changes);
}

} // namespace lk
