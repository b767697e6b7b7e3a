// What a child context asks of its parent: rows of the parent's current
// objects, fetches over them, and the push of the child's save.

#include "foundation/UndoManager.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/internal/IdentityMap.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"

#include <thread>

namespace lk {

using PushedObject = ManagedObjectContextPrivate::PushedObject;

// --- The parent's side (runs on the parent's queue) -----------------------------

ManagedObject *ManagedObjectContextPrivate::objectForChild(ManagedObjectContext &c, const ObjectID &id)
{
    if (id.isNull())
        return nullptr;
    if (ManagedObject *object = c.objectRegisteredForID(id))
        return object;
    if (id.isTemporary()) {
        // Our own parent may know it (a grandchild's view of an unsaved object).
        return c.m_parent ? c.existingObjectWithID(id) : nullptr;
    }
    return c.objectWithID(id);
}

void ManagedObjectContextPrivate::rowOfObject(ManagedObjectContext &, ManagedObject *object, StoreRow &row)
{
    object->fireFaultIfNeeded();
    row.entity = object->m_entity;
    row.key = signedKey(object->m_id);
    row.version = object->m_version;
    row.attributes = object->m_attributes;
    row.toOneKeys.assign(object->m_relations.size(), 0);
    row.emptyToMany = 0;
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        if (r->isToMany()) {
            if (heldLoadedAndEmpty(object, r))
                row.emptyToMany |= quint64(1) << r->slot();
        } else {
            row.toOneKeys[size_t(r->slot())] = toOneKeyForChild(object, r);
        }
    }
}

bool ManagedObjectContextPrivate::heldLoadedAndEmpty(const ManagedObject *object, const RelationshipDescription *r)
{
    const ManagedObject::Relation &rel = object->relation(r);
    return rel.loaded && rel.members.isEmpty() && r->slot() < 64;
}

qint64 ManagedObjectContextPrivate::toOneKeyForChild(const ManagedObject *object, const RelationshipDescription *r)
{
    const ManagedObject::Relation &rel = object->relation(r);
    if (rel.target)
        return rel.target->isDeleted() ? 0 : signedKey(rel.target->m_id);
    return rel.targetKey;
}

// --- The child's side ---------------------------------------------------------------

bool ManagedObjectContextPrivate::rowForChild(ManagedObjectContext &c, const ObjectID &id, StoreRow &row)
{
    bool found = false;
    c.m_parent->performAndWait([&] {
        ManagedObject *object = objectForChild(*c.m_parent, id);
        if (object && object->isFault())
            object->fireFaultIfNeeded();
        if (!object || object->isDeleted() || !object->m_context)
            return;
        rowOfObject(*c.m_parent, object, row);
        // The parent may know the object by its permanent id by now.
        row.key = signedKey(id);
        found = true;
    });
    return found;
}

void ManagedObjectContextPrivate::loadToManyFromParent(ManagedObjectContext &c, ManagedObject *object,
                                                       const RelationshipDescription *relationship)
{
    std::vector<StoreRow> rows;
    std::vector<ManagedObject *> taken;
    const ObjectID id = object->m_id;
    PersistentStore *store = id.persistentStore();
    const std::thread::id childThread = std::this_thread::get_id();
    c.m_parent->performAndWait([&] {
        ManagedObject *inParent = objectForChild(*c.m_parent, id);
        if (!inParent || !inParent->m_context)
            return;
        const QSet<ManagedObject *> members = inParent->toMany(relationship);
        // A parent on the child's own thread hands its objects over directly;
        // one on another thread as rows, which the child takes on its own.
        if (std::this_thread::get_id() == childThread) {
            taken.reserve(size_t(members.size()));
            for (ManagedObject *m : members)
                taken.push_back(materializeFromParent(c, store, m));
            return;
        }
        rows.reserve(size_t(members.size()));
        for (ManagedObject *m : members) {
            rows.emplace_back();
            rowOfObject(*c.m_parent, m, rows.back());
        }
    });
    QSet<ManagedObject *> &members = object->relation(relationship).members;
    members.reserve(qsizetype(rows.size() + taken.size()));
    for (StoreRow &row : rows)
        members.insert(materialize(c, store, std::move(row)));
    for (ManagedObject *m : taken)
        members.insert(m);
}

bool ManagedObjectContextPrivate::takeToManyFromParent(ManagedObjectContext &c,
                                                       const std::vector<ToManyLoad> &loads)
{
    if (!c.m_parent || c.m_parent->m_parent || loads.empty())
        return false;
    ManagedObjectContext &parent = *c.m_parent;
    const std::thread::id childThread = std::this_thread::get_id();
    // The members of each load, one run after another, and where each run ends.
    std::vector<ManagedObject *> taken;
    std::vector<size_t> ends;
    bool answered = false;
    // One walk over the parent's objects: a load that cannot be answered
    // stops it, and what was taken until then stays with the child as
    // objects it has read, like those of a fetch.
    parent.performAndWait([&] {
        if (std::this_thread::get_id() != childThread)
            return;
        taken.reserve(loads.size());
        ends.reserve(loads.size());
        for (const ToManyLoad &load : loads) {
            ManagedObject *mine = parent.m_registered->value(load.object->m_id);
            if (!mine || mine->isFault() || mine->isDeleted() || mine->m_context != &parent)
                return;
            const ManagedObject::Relation &rel = mine->relation(load.relationship);
            if (!rel.loaded)
                return;
            PersistentStore *store = load.object->m_id.persistentStore();
            for (ManagedObject *member : std::as_const(rel.members)) {
                if (member->isDeleted()) // as the relationship's readers leave them out
                    continue;
                if (member->isFault())
                    return;
                taken.push_back(materializeFromParent(c, store, member));
            }
            ends.push_back(taken.size());
        }
        answered = true;
    });
    if (!answered)
        return false;
    size_t begin = 0;
    for (size_t i = 0; i < loads.size(); ++i) {
        QSet<ManagedObject *> &members = loads[i].object->relation(loads[i].relationship).members;
        if (ends[i] > begin)
            members.reserve(qsizetype(ends[i] - begin));
        for (; begin < ends[i]; ++begin)
            members.insert(taken[begin]);
    }
    return true;
}

void ManagedObjectContextPrivate::markToManyLoaded(ManagedObject *object, const RelationshipDescription *r)
{
    ManagedObject::Relation &rel = object->relation(r);
    rel.loaded = true;
    if (ManagedObject::Relation *then = object->keptRelation(size_t(r->slot())); then && !then->loaded) {
        then->members = rel.members;
        then->loaded = true;
    }
}

ManagedObject *ManagedObjectContextPrivate::materializeFromParent(ManagedObjectContext &c, PersistentStore *store,
                                                                  ManagedObject *inParent)
{
    inParent->fireFaultIfNeeded();
    const EntityDescription *entity = inParent->m_entity;
    bool fill = false;
    bool made = false;
    ManagedObject *object = objectToFill(c, entity, idForSignedKey(entity, store, signedKey(inParent->m_id)), fill, made);
    if (!fill)
        return object;
    const size_t attributes = inParent->m_attributes.size();
    for (size_t i = 0; i < attributes; ++i)
        object->m_attributes[i] = inParent->m_attributes[i];
    for (const RelationshipDescription *r : entity->relationships()) {
        ManagedObject::Relation &rel = object->m_relations[size_t(r->slot())];
        rel = ManagedObject::Relation();
        if (r->isToMany())
            rel.loaded = heldLoadedAndEmpty(inParent, r);
        else
            rel.targetKey = toOneKeyForChild(inParent, r);
    }
    object->m_version = inParent->m_version;
    object->m_flags &= ~ManagedObject::Fault;
    finishFilling(c, object, made);
    return object;
}

bool ManagedObjectContextPrivate::fetchRowsFromParent(
    ManagedObjectContext &c, const FetchRequest &request,
    std::vector<std::pair<PersistentStore *, StoreRow>> &rows, Error *error)
{
    // The child sorts and limits itself, over its own changes too.
    FetchRequest parentRequest = request;
    parentRequest.sortDescriptors.clear();
    parentRequest.fetchLimit = 0;
    parentRequest.fetchOffset = 0;
    parentRequest.includesPendingChanges = true;
    // Under a parent on the stores, a fetch without a predicate reads their
    // rows here, and the parent only adds its own state, without loading
    // every object into itself as well.
    if (!request.predicate && !c.m_parent->m_parent)
        return rowsForChildFetch(c, parentRequest, rows, error);
    bool ok = true;
    c.m_parent->performAndWait([&] {
        Error fetchError;
        const QList<ManagedObject *> objects = c.m_parent->executeFetchRequest(parentRequest, &fetchError);
        if (fetchError) {
            ok = false;
            if (error)
                *error = fetchError;
            return;
        }
        rows.reserve(size_t(objects.size()));
        for (ManagedObject *o : objects) {
            rows.emplace_back(o->m_id.persistentStore(), StoreRow());
            rowOfObject(*c.m_parent, o, rows.back().second);
        }
    });
    return ok;
}

bool ManagedObjectContextPrivate::pushToParent(ManagedObjectContext &c,
                                               const std::vector<ManagedObject *> &inserted,
                                               const std::vector<ManagedObject *> &updated,
                                               const std::vector<ManagedObject *> &deleted, Error *error)
{
    auto idOf = [](const ManagedObject *o) { return o ? o->m_id : ObjectID(); };
    std::vector<PushedObject> pushed;
    pushed.reserve(inserted.size() + updated.size() + deleted.size());
    std::vector<const PropertyDescription *> changed;
    auto describe = [&](ManagedObject *o, PushedObject::Kind kind) {
        PushedObject p;
        p.kind = kind;
        p.id = o->m_id;
        p.entity = o->m_entity;
        if (kind != PushedObject::Deleted) {
            changed.clear();
            o->appendChangedProperties(changed);
            // Sized once: a new object changes most of its properties, and
            // a large save describes hundreds of thousands of objects.
            p.attributes.reserve(changed.size());
            for (const PropertyDescription *property : changed) {
                if (property->isAttribute()) {
                    const auto *a = static_cast<const AttributeDescription *>(property);
                    p.attributes.emplace_back(a, o->m_attributes[size_t(a->slot())]);
                    continue;
                }
                const auto *r = static_cast<const RelationshipDescription *>(property);
                if (!r->isToMany()) {
                    const ManagedObject::Relation &rel = o->relation(r);
                    ObjectID target =
                        rel.target ? idOf(rel.target)
                                   : (rel.targetKey ? idForSignedKey(r->destinationEntity()->rootEntity(),
                                                                     o->m_id.persistentStore(), rel.targetKey)
                                                    : ObjectID());
                    if (rel.target && rel.target->isDeleted())
                        target = ObjectID();
                    p.toOne.emplace_back(r, target);
                    continue;
                }
                std::vector<ObjectID> members;
                // Walked as const: a walk of the returned copy would detach it.
                const QSet<ManagedObject *> current = o->toMany(r);
                for (ManagedObject *m : current)
                    members.push_back(m->m_id);
                p.toMany.emplace_back(r, std::move(members));
            }
        }
        pushed.push_back(std::move(p));
    };
    for (ManagedObject *o : inserted)
        describe(o, PushedObject::Inserted);
    for (ManagedObject *o : updated)
        describe(o, PushedObject::Updated);
    for (ManagedObject *o : deleted)
        describe(o, PushedObject::Deleted);
    bool ok = true;
    c.m_parent->performAndWait([&] {
        try {
            applyPush(*c.m_parent, pushed, c.m_parentRegistersUndo);
        } catch (const std::exception &e) {
            ok = false;
            if (error)
                *error = Error::withDescription(ManagedObjectContext::ErrorDomain,
                                                ManagedObjectContext::PersistentStoreSaveError,
                                                QStringLiteral("The parent context refused the changes: %1")
                                                    .arg(QString::fromUtf8(e.what())));
        }
    });
    return ok;
}

// On the parent's queue: the child's changes become our pending changes,
// without undo registration (the child's save is not an edit of ours)
// unless the child was made for an edit of the user's (`undoable`).
void ManagedObjectContextPrivate::applyPush(ManagedObjectContext &c, std::vector<PushedObject> &pushed,
                                            bool undoable)
{
    const bool undoWasOn = c.m_undoManager && c.m_undoManager->isUndoRegistrationEnabled();
    if (undoable && undoWasOn) {
        applyPushedChanges(c, pushed);
        return;
    }
    if (undoWasOn) {
        c.processPendingChanges();
        c.m_undoManager->disableUndoRegistration();
    }
    struct UndoBack
    {
        UndoManager *manager;
        ~UndoBack()
        {
            if (manager)
                manager->enableUndoRegistration();
        }
    } undoBack{undoWasOn ? c.m_undoManager : nullptr};
    applyPushedChanges(c, pushed);
}

void ManagedObjectContextPrivate::applyPushedChanges(ManagedObjectContext &c, std::vector<PushedObject> &pushed)
{
    // New objects first, so that relationships among them resolve.
    for (PushedObject &p : pushed) {
        if (p.kind != PushedObject::Inserted || c.objectRegisteredForID(p.id))
            continue;
        // The child already ran awakeFromInsert; its values arrive below.
        ManagedObject *object = makeObject(c, p.entity);
        object->m_context = &c;
        object->m_id = p.id;
        object->m_flags = ManagedObject::Inserted;
        object->m_changeStamp = ++c.m_changeCounter;
        c.m_registered->insert(object);
        c.m_inserted.push_back(object);
        c.m_newlyInserted.push_back(object);
        scheduleEndOfPass(c);
        if (isUndoRegistrationEnabled(c))
            registerUndo(c, object, [&c, object]() { c.deleteObject(object); });
    }
    // The changed objects we hold only as faults are read in one go rather
    // than one row at a time as each change arrives.
    QList<ManagedObject *> faults;
    for (PushedObject &p : pushed) {
        if (p.kind != PushedObject::Updated)
            continue;
        if (ManagedObject *object = objectForChild(c, p.id); object && object->isFault())
            faults.append(object);
    }
    // What a failed batch could not read loads object by object below.
    if (faults.size() > 1)
        c.fireFaults(faults);
    for (PushedObject &p : pushed) {
        if (p.kind == PushedObject::Deleted)
            continue;
        ManagedObject *object = objectForChild(c, p.id);
        if (!object)
            continue;
        object->fireFaultIfNeeded();
        for (auto &[a, value] : p.attributes) {
            const QVariant &current = object->m_attributes[size_t(a->slot())];
            if (!(current.isValid() == value.isValid() && current == value))
                object->changeAttribute(a, std::move(value));
        }
        for (const auto &[r, targetID] : p.toOne) {
            ManagedObject *target = objectForChild(c, targetID);
            const ManagedObject::Relation &rel = object->relation(r);
            if (rel.target != target || (!target && rel.targetKey))
                object->changeToOne(r, target);
        }
        for (const auto &[r, memberIDs] : p.toMany) {
            object->loadToManyIfNeeded(r);
            if (object->relation(r).members.isEmpty()) {
                // Nothing to take out (a new object's set): the members go
                // straight in, into a set sized for them.
                object->relation(r).members.reserve(qsizetype(memberIDs.size()));
                for (const ObjectID &memberID : memberIDs) {
                    if (ManagedObject *m = objectForChild(c, memberID))
                        object->changeToManyInsert(r, m);
                }
                continue;
            }
            QSet<ManagedObject *> wanted;
            for (const ObjectID &memberID : memberIDs) {
                if (ManagedObject *m = objectForChild(c, memberID))
                    wanted.insert(m);
            }
            const QSet<ManagedObject *> current = object->relation(r).members;
            for (ManagedObject *m : current) {
                if (!wanted.contains(m))
                    object->changeToManyRemove(r, m);
            }
            for (ManagedObject *m : std::as_const(wanted)) {
                if (!current.contains(m))
                    object->changeToManyInsert(r, m);
            }
        }
    }
    for (PushedObject &p : pushed) {
        if (p.kind == PushedObject::Deleted)
            c.deleteObject(objectForChild(c, p.id));
    }
    c.processPendingChanges();
}

} // namespace lk
