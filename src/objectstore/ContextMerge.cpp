// Merging another context's save, and settling unsaved changes against a
// newer row (merges and save conflicts).

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/MergedSave.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/internal/ContextSaver.h"
#include "objectstore/internal/IdentityMap.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"

#include <algorithm>
#include <map>

namespace lk {

namespace {
// Brings objects held by one context up to date with rows another context has saved.
// mergeChangesFromContextDidSaveNotification takes deletions first, then updates, then insertions,
// and posts a single change notification for all of them. An updated object without unsaved
// changes simply takes the row in refreshWithRow, while one with changes goes through
// rebaseObject, a three-way merge of the values first read, the values now and the row. A
// SaveToMerge carries the incoming save through these steps and filters out ids of stores this
// context's coordinator does not have. Key-value observers are told only once an object's values
// and version are all in place.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Validity is compared as well, so a slot with no value never equals one that holds a value.
    return a.isValid() == b.isValid() && a == b;
}

// The key of a to-one relation's target, negative for a temporary id.
template <class Relation> qint64 relationKey(const Relation &rel)
{
    // With no target object at hand the stored key is the answer, and 0 stands for no target.
    if (!rel.target)
        return rel.targetKey;
    const ObjectID &id = rel.target->objectID();
    // The sign keeps the two kinds of id apart in one number: key 7 gives 7 for a permanent id and
    // -7 for a temporary one.
    return id.isTemporary() ? -id.key() : id.key();
}

void notifyKeys(ManagedObject *object, const QStringList &keys)
{
    for (const QString &key : keys)
        object->didChangeValueForKey(key);
}
} // namespace

QSet<ManagedObject *> ManagedObjectContextPrivate::storedMembers(ManagedObjectContext &c,
                                                                 ManagedObject *object,
                                                                 const RelationshipDescription *relationship)
{
    // loadToMany fills the relation itself: let it fill a blank one.
    ManagedObject::Relation &rel = object->relation(relationship);
    // rel refers to the object's own slot, so the current members, with their unsaved changes, are
    // set aside here and put back once the stored ones have been taken out.
    ManagedObject::Relation kept = std::exchange(rel, ManagedObject::Relation());
    rel.loaded = false;
    loadToMany(c, object, relationship);
    QSet<ManagedObject *> members = std::move(rel.members);
    rel = std::move(kept);
    return members;
}

// Meant for an object without unsaved changes, since it overwrites values without asking what was
// changed here. Attributes are found by comparison; relationships are narrowed by changedKeys,
// where an empty list means that every stored relationship is looked at, not that none changed.
void ManagedObjectContextPrivate::refreshWithRow(ManagedObjectContext &, ManagedObject *object,
                                                 const StoreRow &row, const QStringList &changedKeys)
{
    // Only an observed object needs to know which keys moved; the others
    // just take the values that differ.
    const bool observed = object->m_observers != nullptr;
    QStringList touched;
    // A row may have fewer slots than the object; attributes beyond its end keep the value they
    // hold.
    const size_t attributeCount = std::min(object->m_attributes.size(), row.attributes.size());
    for (const AttributeDescription *a : object->m_entity->attributes()) {
        const size_t slot = size_t(a->slot());
        if (slot >= attributeCount || a->isTransient())
            continue;
        QVariant &held = object->m_attributes[slot];
        const QVariant &fresh = row.attributes[slot];
        if (!sameValue(held, fresh)) {
            held = fresh;
            if (observed)
                touched.append(a->name());
        }
    }
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        if (r->isTransient() || (!changedKeys.isEmpty() && !changedKeys.contains(r->name())))
            continue;
        ManagedObject::Relation &rel = object->relation(r);
        if (r->isToMany()) {
            // The row carries no members for a to-many relation, so there is nothing to compare:
            // the members are dropped and read again when next needed.
            rel = ManagedObject::Relation();
            rel.loaded = false;
        } else {
            const qint64 key =
                size_t(r->slot()) < row.toOneKeys.size() ? row.toOneKeys[size_t(r->slot())] : 0;
            // An unchanged key keeps the relation as it is, including a target object already
            // resolved.
            if (relationKey(rel) == key)
                continue;
            // The whole relation is replaced so that the old target does not remain beside the new
            // key.
            rel = ManagedObject::Relation();
            rel.targetKey = key;
        }
        if (observed)
            touched.append(r->name());
    }
    object->m_version = row.version;
    notifyKeys(object, touched);
}

// Merges per property. Say a value was read as A and changed here to B. If the row has C,
// StoreTrumps takes C and any other policy keeps B; if the row still has A, B stays under both.
// Afterwards the row is the committed state, so what remains changed is measured against it.
void ManagedObjectContextPrivate::rebaseObject(ManagedObjectContext &c, ManagedObject *object, StoreRow &&row,
                                               MergePolicy policy)
{
    // The slots are read directly below, so a fault has to load its values first.
    object->fireFaultIfNeeded();
    // Taken before any slot is written, because the loops below overwrite current values.
    const QStringList local = object->hasChanges() ? object->changedKeys() : QStringList();
    // What the object was read at: the row the unsaved changes started from.
    struct
    {
        std::vector<QVariant> attributes;
        std::vector<ManagedObject::Relation> relations;
    } before, committed;
    // The old base is copied out now, since m_committed is replaced at the end.
    for (size_t slot = 0; slot < object->m_attributes.size(); ++slot)
        before.attributes.push_back(object->committedAttribute(slot));
    for (size_t slot = 0; slot < object->m_relations.size(); ++slot)
        before.relations.push_back(object->committedRelation(slot));
    // Only the attributes are moved out of the row; its to-one keys and version are still read
    // further down.
    committed.attributes = std::move(row.attributes);
    // Slots the row lacks become invalid values, so here a short row counts as having no value for
    // them.
    committed.attributes.resize(object->m_attributes.size());
    committed.relations.resize(object->m_relations.size());
    const bool storeWins = policy == MergePolicy::StoreTrumps;
    QStringList touched;

    for (const AttributeDescription *a : object->m_entity->attributes()) {
        const size_t slot = size_t(a->slot());
        if (a->isTransient()) {
            // The store knows nothing of a transient attribute, so its earlier base carries over
            // into the new snapshot.
            committed.attributes[slot] = before.attributes[slot];
            continue;
        }
        const QVariant &fresh = committed.attributes[slot];
        const bool changedHere = local.contains(a->name());
        const bool changedThere = !sameValue(fresh, before.attributes[slot]);
        // The last test avoids a needless write and notification when both sides already hold the
        // same value.
        if ((!changedHere || (storeWins && changedThere)) && !sameValue(object->m_attributes[slot], fresh)) {
            object->m_attributes[slot] = fresh;
            touched.append(a->name());
        }
    }
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        const size_t slot = size_t(r->slot());
        ManagedObject::Relation &now = object->m_relations[slot];
        ManagedObject::Relation &then = committed.relations[slot];
        const bool changedHere = local.contains(r->name());
        if (r->isTransient()) {
            then = before.relations[slot];
            continue;
        }
        if (!r->isToMany()) {
            // A slot missing from the row counts as 0, no target.
            then.targetKey = slot < row.toOneKeys.size() ? row.toOneKeys[slot] : 0;
            const bool changedThere = then.targetKey != relationKey(before.relations[slot]);
            // With key 3 when read and 5 now, a row with 9 gives 9 under StoreTrumps and leaves 5
            // otherwise. A row with 3 leaves 5 under both, as the store did not change it.
            if ((!changedHere || (storeWins && changedThere)) && relationKey(now) != then.targetKey) {
                now = then;
                touched.append(r->name());
            }
            continue;
        }
        if (!changedHere) {
            // Loaded again on first access.
            then.loaded = false;
            // A relation that was never loaded has shown no members to anyone, so it needs neither
            // a reset nor a notification.
            if (now.loaded) {
                now = ManagedObject::Relation();
                now.loaded = false;
                touched.append(r->name());
            }
            continue;
        }
        // The next save writes the difference between the members now and
        // the stored ones, so the stored members must be known.
        then.members = storedMembers(c, object, r);
        then.loaded = true;
        // Sets are replaced whole, not combined. Read as {a, b}, now {a, b, c} and stored as {a,
        // d}, StoreTrumps gives {a, d}; otherwise {a, b, c} stays and the next save adds b and c
        // and removes d. If the members were not loaded when read, no change in the store can be
        // told, and the local set stays.
        if (storeWins && before.relations[slot].loaded && then.members != before.relations[slot].members) {
            now.members = then.members;
            touched.append(r->name());
        }
    }
    // Every slot is kept: the row may differ from what is held in any of them.
    auto snapshot = std::make_unique<ManagedObject::Snapshot>();
    for (size_t slot = 0; slot < committed.attributes.size(); ++slot)
        snapshot->attributes.push_back({quint32(slot), std::move(committed.attributes[slot])});
    for (size_t slot = 0; slot < committed.relations.size(); ++slot)
        snapshot->relations.push_back({quint32(slot), std::move(committed.relations[slot])});
    object->m_committed = std::move(snapshot);
    object->m_version = row.version;
    // Asked again with the new snapshot in place: when the row already holds what was changed
    // here, or the store won everywhere, nothing is left to save and the object stops counting as
    // updated. Inserted and deleted objects keep their state regardless.
    if (!object->isInserted() && !object->isDeleted() && object->changedKeys().isEmpty()) {
        object->m_flags &= ~ManagedObject::Updated;
        object->m_committed.reset();
    }
    notifyKeys(object, touched);
}

// Another context's save as this context merges it.
struct ManagedObjectContextPrivate::SaveToMerge
{
    // A reference into the notification, so a SaveToMerge must not outlive the merge call.
    const QVariantMap &info;
    // Null when the save brought no rows; each updated object is then read from its store.
    std::shared_ptr<const SavedRows> savedRows;
    // Only needed for saves that carry no rows.
    QVariantMap changedKeys;
    QList<PersistentStore *> stores;

    // The null test comes first because a null id has no store to ask for.
    bool ours(const ObjectID &id) const { return !id.isNull() && stores.contains(id.persistentStore()); }
};

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification &notification)
{
    // This context already holds what it saved itself.
    if (notification.object == this)
        return;
    {
        // The lock covers just the lookup and is released before the merge, which calls observers.
        // The cast pointer serves only for comparison with the known children.
        std::lock_guard lock(m_childrenMutex);
        if (m_children.contains(static_cast<const ManagedObjectContext *>(notification.object)))
            return;
    }
    using Private = ManagedObjectContextPrivate;
    const QVariantMap &info = notification.userInfo;
    const auto savedRows = info.value(SavedRowsKey).value<std::shared_ptr<const SavedRows>>();
    const Private::SaveToMerge save{info, savedRows, savedRows ? QVariantMap() : info.value(ChangedKeysKey).toMap(),
                                    m_coordinator->persistentStores()};
    // Our own changes are announced on their own.
    processPendingChanges();

    QVariantList inserted, updated, deleted;
    // The whole save, for observers that keep what rows told them.
    QList<ObjectID> savedInserted, savedDeleted;
    Private::mergeDeletions(*this, save, deleted, savedDeleted);
    // Narrowed to two outcomes: unsaved changes here survive unless the context's policy is
    // StoreTrumps.
    const MergePolicy policy =
        m_mergePolicy == MergePolicy::StoreTrumps ? MergePolicy::StoreTrumps : MergePolicy::ObjectTrumps;
    if (savedRows) {
        // The rows of every updated object are here: walk them, with no
        // list of ids to decode and look up again.
        updated.reserve(qsizetype(savedRows->rows.size()));
        for (const SavedRows::Row &saved : savedRows->rows) {
            ManagedObject *object = Private::mergeUpdate(*this, save, saved.id, &saved.row, &saved.changedKeys, policy);
            if (object)
                updated.append(objectVariant(object));
        }
    } else {
        const QList<QVariant> updatedIDs = info.value(UpdatedObjectIDsKey).toList();
        updated.reserve(updatedIDs.size());
        for (const QVariant &v : updatedIDs) {
            // With neither row nor keys passed, mergeUpdate reads the row itself and looks the
            // keys up in save.changedKeys.
            ManagedObject *object = Private::mergeUpdate(*this, save, v.value<ObjectID>(), nullptr, nullptr, policy);
            if (object)
                updated.append(objectVariant(object));
        }
    }
    Private::mergeInsertions(*this, save, inserted, savedInserted);
    // True even when this context holds none of the saved objects, so observers that work from
    // rows still hear of the save.
    const bool savedAnything =
        savedRows && (!savedInserted.isEmpty() || !savedDeleted.isEmpty() ||
                      std::any_of(savedRows->rows.cbegin(), savedRows->rows.cend(),
                                  [&save](const SavedRows::Row &row) { return save.ours(row.id); }));
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty() && !savedAnything)
        return;
    QVariantMap changes;
    // Both id lists are moved away here and are empty afterwards.
    if (savedAnything)
        changes.insert(MergedSaveKey, QVariant::fromValue(std::make_shared<const MergedSave>(
                                          std::move(savedInserted), std::move(savedDeleted), savedRows, save.stores)));
    if (!inserted.isEmpty())
        changes.insert(InsertedObjectsKey, inserted);
    if (!updated.isEmpty())
        changes.insert(UpdatedObjectsKey, updated);
    if (!deleted.isEmpty())
        changes.insert(DeletedObjectsKey, deleted);
    m_center->post(ObjectsDidChangeNotification, this, changes);
}

void ManagedObjectContextPrivate::mergeDeletions(Context &c, const SaveToMerge &save, QVariantList &deleted,
                                                 QList<ObjectID> &savedDeleted)
{
    QSet<ManagedObject *> gone;
    for (const QVariant &v : save.info.value(Context::DeletedObjectIDsKey).toList()) {
        const ObjectID id = v.value<ObjectID>();
        // Recorded before the lookup below, so ids of objects not registered here are included.
        if (save.savedRows && save.ours(id))
            savedDeleted.append(id);
        ManagedObject *object = c.objectRegisteredForID(id);
        if (!object)
            continue;
        // Gone from the store: readable, out of the context.
        object->m_flags |= ManagedObject::Deleted;
        ++c.m_deletionMarks;
        // The delete is already in the store, so the object must not count as a pending insert or
        // update as well.
        object->m_flags &= ~(ManagedObject::Updated | ManagedObject::Inserted | ManagedObject::InUpdatedList);
        retire(c, object);
        gone.insert(object);
        deleted.append(objectVariant(object));
    }
    // One pass over each list with a set lookup, in place of a search for each deleted object. A
    // pointer left in any of them would still be treated as a pending change.
    if (!gone.isEmpty()) {
        for (auto *list : {&c.m_inserted, &c.m_updated, &c.m_deleted, &c.m_newlyInserted, &c.m_newlyUpdated,
                           &c.m_newlyDeleted})
            std::erase_if(*list, [&gone](ManagedObject *o) { return gone.contains(o); });
    }
}

// Returns the object when it took the row, and null when there is nothing to announce. The saved
// row and its keys are passed together or are both null.
ManagedObject *ManagedObjectContextPrivate::mergeUpdate(Context &c, const SaveToMerge &save, const ObjectID &id,
                                                        const StoreRow *saved, const QStringList *savedKeys,
                                                        MergePolicy policy)
{
    ManagedObject *object = c.m_registered->value(id);
    // A fault loads the new values itself.
    if (!object || object->isFault() || (object->isDeleted() && object->isInserted()) || !save.ours(id))
        return nullptr;
    StoreRow loaded;
    if (!saved) {
        if (!loadRow(c, id.persistentStore(), id.entity()->rootEntity(), signedKey(id), loaded))
            return nullptr;
        saved = &loaded;
    }
    // Slots are numbered per entity, so a row of another entity cannot be laid over this object.
    if (saved->entity != object->m_entity)
        return nullptr;
    if (object->isDeleted()) {
        takeSavedValuesIntoPendingDelete(object, *saved);
        return nullptr;
    }
    if (object->hasChanges()) {
        // Copied because rebaseObject moves values out of its row, while the saved rows are shared
        // and const.
        rebaseObject(c, object, StoreRow(*saved), policy);
    } else {
        // Which relationships the save changed; attributes are compared.
        QStringList keys;
        // Building the lookup string is spared for entities without relationships. An id with no
        // entry gives an empty list, which makes refreshWithRow look at them all.
        if (!object->m_entity->relationships().isEmpty())
            keys = savedKeys ? *savedKeys : save.changedKeys.value(id.uriRepresentation()).toStringList();
        refreshWithRow(c, object, *saved, keys);
    }
    return object;
}

// A pending delete stays one, but its values follow the store's, except
// those it changed here: undoing the delete must bring back what was saved
// last, not what this context read before another one wrote.
void ManagedObjectContextPrivate::takeSavedValuesIntoPendingDelete(ManagedObject *object, const StoreRow &row)
{
    const QStringList local = object->changedKeys();
    const size_t attributeCount = std::min(object->m_attributes.size(), row.attributes.size());
    for (const AttributeDescription *a : object->m_entity->attributes()) {
        const size_t slot = size_t(a->slot());
        // Only attributes follow the row; relationships stay as they are, and nobody is notified.
        if (slot < attributeCount && !a->isTransient() && !local.contains(a->name()))
            object->m_attributes[slot] = row.attributes[slot];
    }
    object->m_version = row.version;
}

void ManagedObjectContextPrivate::mergeInsertions(Context &c, const SaveToMerge &save, QVariantList &inserted,
                                                  QList<ObjectID> &savedInserted)
{
    // A large save (an import) registers its objects here as faults,
    // most of which are never read: they get their value blocks when
    // they load, and load a batch of their entity at a time when an
    // observer walks them, rather than one store read each.
    const ManagedObject::DeferredValueStorage deferred;
    // Grouped by root entity, so that faults of sub-entities share a batch with their relatives.
    std::map<const EntityDescription *, QList<ManagedObject *>> faultsByEntity;
    for (const QVariant &v : save.info.value(Context::InsertedObjectIDsKey).toList()) {
        const ObjectID id = v.value<ObjectID>();
        if (id.isTemporary() || !save.ours(id))
            continue;
        // Recorded before the registration check, so the list covers the whole save and not just
        // the objects new to this context.
        if (save.savedRows)
            savedInserted.append(id);
        if (c.m_registered->contains(id))
            continue;
        if (ManagedObject *object = c.objectWithID(id)) {
            inserted.append(objectVariant(object));
            if (object->isFault())
                faultsByEntity[object->entity()->rootEntity()].append(object);
        }
    }
    for (const auto &[entity, faults] : faultsByEntity) {
        // A lone fault gains nothing from a batch. For a context with a parent the call returns at
        // once, and its faults load one at a time through the parent.
        if (faults.size() > 1)
            c.loadFaultsInBatches(faults, 0);
    }
}

} // namespace lk
