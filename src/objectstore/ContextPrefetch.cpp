// Batch reads: one read for many objects in place of one read each.

#include "foundation/Error.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/internal/IdentityMap.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"

#include <thread>

namespace lk {

bool ManagedObjectContextPrivate::readRowsOfObjectsOrLinkedTo(ManagedObjectContext &c,
                                                              const EntityDescription *entity,
                                                              const RelationshipDescription *link,
                                                              const QList<ManagedObject *> &objects,
                                                              Rows &rows, Error *error, bool loadedByKey)
{
    if (!c.m_parent)
        return rowsOfObjectsOrLinkedTo(c, entity, link, objects, rows, error, loadedByKey);
    // A parent that is a child itself sees rows that the stores do not have.
    if (c.m_parent->m_parent)
        return false;
    ManagedObjectContext &parent = *c.m_parent;
    // A parent that already holds every object asked for (or every owner,
    // with the relationship loaded) answers from memory in one trip: its
    // objects are what the stores would give, with its unsaved state.
    bool answered = false;
    parent.performAndWait([&] {
        const RelationshipDescription *owned = link ? link->inverseRelationship() : nullptr;
        if (link && (!owned || !owned->isToMany()))
            return;
        std::vector<ManagedObject *> found;
        found.reserve(size_t(objects.size()));
        for (const ManagedObject *o : objects) {
            ManagedObject *mine = parent.m_registered->value(o->m_id);
            if (!mine || mine->isFault() || mine->isDeleted() || mine->m_context != &parent)
                return;
            if (owned) {
                const RelationshipDescription *r = mine->m_entity->relationshipNamed(owned->name());
                if (!r || !mine->relation(r).loaded)
                    return;
                // A member not loaded here would have to be read anyway.
                for (const ManagedObject *member : std::as_const(mine->relation(r).members))
                    if (member->isFault())
                        return;
            }
            found.push_back(mine);
        }
        for (ManagedObject *mine : found) {
            if (!owned) {
                if (!mine->m_entity->isKindOfEntity(entity))
                    continue;
                rows.emplace_back(mine->m_id.persistentStore(), StoreRow());
                rowOfObject(parent, mine, rows.back().second);
                continue;
            }
            for (ManagedObject *member : std::as_const(mine->relation(mine->m_entity->relationshipNamed(owned->name())).members)) {
                if (member->isDeleted() || !member->m_entity->isKindOfEntity(entity))
                    continue;
                rows.emplace_back(member->m_id.persistentStore(), StoreRow());
                rowOfObject(parent, member, rows.back().second);
            }
        }
        answered = true;
    });
    if (answered) {
        if (error)
            *error = Error();
        return true;
    }
    // The stores are read here, on this context's thread, under the
    // coordinator's lock; the parent's thread only lays the parent's
    // unsaved state over the rows, so that an object the parent has
    // changed or deleted reads as the parent has it.
    const size_t first = rows.size();
    if (!storedRowsOfObjectsOrLinkedTo(c, entity, link, objects, rows, error, loadedByKey))
        return false;
    parent.performAndWait([&] { layUnsavedStateOver(parent, entity, link, objects, rows, first); });
    if (error)
        *error = Error();
    return true;
}

QList<ManagedObject *> ManagedObjectContext::prefetchToMany(const QList<ManagedObject *> &objects,
                                                            const QString &key, Error *error)
{
    using Private = ManagedObjectContextPrivate;
    if (error)
        *error = Error();
    QList<ManagedObject *> owners;
    // The owners to load, in the caller's order: objects made one after
    // another lie near each other, and a hash's order visits them at random,
    // missing the processor's caches on almost every one.
    std::vector<Private::ToManyLoad> loads;
    QSet<ManagedObject *> unloaded;
    const RelationshipDescription *relationship = Private::ownersToLoad(*this, objects, key, owners, loads, unloaded);
    if (loads.empty()) {
        // Every owner has its members.
    } else if (Private::takeToManyFromParent(*this, loads)) {
        // A parent that holds them all hands over its members directly.
        for (const auto &load : loads)
            Private::markToManyLoaded(load.object, load.relationship);
    } else {
        Error readError;
        if (!Private::loadToManyInOneRead(*this, relationship, loads, unloaded, &readError) && readError) {
            if (error)
                *error = readError;
            return {};
        }
        // Else no batch read applies here: the members load one by one below.
    }

    QList<ManagedObject *> members;
    const EntityDescription *lastEntity = nullptr;
    const RelationshipDescription *lastRelationship = nullptr;
    for (ManagedObject *owner : std::as_const(owners)) {
        if (owner->m_entity != lastEntity) {
            lastEntity = owner->m_entity;
            lastRelationship = lastEntity->relationshipNamed(key);
        }
        const QSet<ManagedObject *> these = owner->toMany(lastRelationship);
        if (members.isEmpty())
            members.reserve(owners.size() * these.size());
        for (ManagedObject *member : these)
            members.append(member);
    }
    return members;
}

const RelationshipDescription *ManagedObjectContextPrivate::ownersToLoad(Context &c,
                                                                         const QList<ManagedObject *> &objects,
                                                                         const QString &key,
                                                                         QList<ManagedObject *> &owners,
                                                                         std::vector<ToManyLoad> &loads,
                                                                         QSet<ManagedObject *> &unloaded)
{
    const RelationshipDescription *relationship = nullptr;
    for (ManagedObject *object : objects) {
        if (!object)
            continue;
        // Each object's own entity describes the relationship (a sub-entity
        // has its own description of an inherited one).
        const RelationshipDescription *r = object->m_entity->relationshipNamed(key);
        const RelationshipDescription *inverse = r ? r->inverseRelationship() : nullptr;
        if (!r || !r->isToMany() || !inverse || inverse->isToMany())
            throw InvalidArgumentException(
                QStringLiteral("%1 has no to-many relationship \"%2\" with a to-one inverse")
                    .arg(object->m_entity->name(), key));
        relationship = r;
        if (object->m_context != &c || object->isFault() || object->isDeleted())
            continue;
        owners.append(object);
        if (!object->relation(r).loaded && !unloaded.contains(object)) {
            unloaded.insert(object);
            loads.push_back({object, r});
        }
    }
    return relationship;
}

bool ManagedObjectContextPrivate::loadToManyInOneRead(Context &c, const RelationshipDescription *relationship,
                                                      const std::vector<ToManyLoad> &loads,
                                                      const QSet<ManagedObject *> &unloaded, Error *error)
{
    QList<ManagedObject *> toLoad;
    toLoad.reserve(qsizetype(loads.size()));
    for (const auto &load : loads)
        toLoad.append(load.object);
    const QString inverseName = relationship->inverseRelationship()->name();
    std::vector<std::pair<PersistentStore *, StoreRow>> rows;
    // Members loaded here already need no row: they are placed by their
    // own current owner below.
    if (!readRowsOfObjectsOrLinkedTo(c, relationship->destinationEntity(), relationship->inverseRelationship(),
                                     toLoad, rows, error, true))
        return false;
    // Our own unsaved state wins over the rows: each member names its
    // owner by its current value here.
    QHash<ManagedObject *, QSet<ManagedObject *>> membersOf;
    membersOf.reserve(unloaded.size());
    // The members come in runs of one entity: its description of
    // the inverse is looked up by name once per run, not per member.
    const EntityDescription *lastEntity = nullptr;
    const RelationshipDescription *lastInverse = nullptr;
    auto place = [&](ManagedObject *member) {
        if (member->isDeleted() || member->m_context != &c)
            return;
        if (member->m_entity != lastEntity) {
            lastEntity = member->m_entity;
            lastInverse = lastEntity->relationshipNamed(inverseName);
        }
        const RelationshipDescription *inverse = lastInverse;
        if (!inverse)
            return;
        const ManagedObject::Relation &link = member->relation(inverse);
        ManagedObject *owner = link.target;
        if (!owner && link.targetKey)
            owner = c.m_registered->value(idForSignedKey(inverse->destinationEntity()->rootEntity(),
                                                         member->m_id.persistentStore(), link.targetKey));
        if (owner && unloaded.contains(owner))
            membersOf[owner].insert(member);
    };
    for (auto &[store, row] : rows)
        place(materialize(c, store, std::move(row)));
    for (const auto *list : {&c.m_inserted, &c.m_updated}) {
        for (ManagedObject *o : *list) {
            if (o->hasChanges() && o->m_entity->isKindOfEntity(relationship->destinationEntity()))
                place(o);
        }
    }
    for (const auto &load : loads) {
        ManagedObject::Relation &rel = load.object->relation(load.relationship);
        if (rel.loaded)
            continue;
        rel.members = membersOf.value(load.object);
        markToManyLoaded(load.object, load.relationship);
    }
    return true;
}

bool ManagedObjectContextPrivate::fillFaultsFromParent(ManagedObjectContext &c,
                                                       const QList<ManagedObject *> &faults)
{
    if (!c.m_parent || c.m_parent->m_parent || faults.isEmpty())
        return false;
    ManagedObjectContext &parent = *c.m_parent;
    const EntityDescription *root = faults.first()->m_entity->rootEntity();
    const std::thread::id childThread = std::this_thread::get_id();
    bool filled = false;
    parent.performAndWait([&] {
        if (std::this_thread::get_id() != childThread)
            return;
        std::vector<ManagedObject *> found;
        found.reserve(size_t(faults.size()));
        for (const ManagedObject *f : faults) {
            ManagedObject *mine = parent.m_registered->value(f->m_id);
            if (!mine || mine->isFault() || mine->isDeleted() || mine->m_context != &parent ||
                !mine->m_entity->isKindOfEntity(root))
                return;
            found.push_back(mine);
        }
        for (size_t i = 0; i < found.size(); ++i)
            materializeFromParent(c, faults.at(qsizetype(i))->m_id.persistentStore(), found[i]);
        filled = true;
    });
    return filled;
}

bool ManagedObjectContextPrivate::loadRowsIntoFaults(ManagedObjectContext &c,
                                                     const QList<ManagedObject *> &faults, Error *error)
{
    if (faults.isEmpty())
        return true;
    if (fillFaultsFromParent(c, faults)) {
        if (error)
            *error = Error();
        return true;
    }
    std::vector<std::pair<PersistentStore *, StoreRow>> rows;
    Error readError;
    if (!readRowsOfObjectsOrLinkedTo(c, faults.first()->m_entity->rootEntity(), nullptr, faults, rows,
                                     &readError)) {
        if (error)
            *error = readError;
        return !readError;
    }
    // A fault takes its row as if it had fired on its own.
    for (auto &[store, row] : rows)
        materialize(c, store, std::move(row));
    return true;
}

bool ManagedObjectContext::prefetchToOne(const QList<ManagedObject *> &objects, const QString &key,
                                         Error *error)
{
    if (error)
        *error = Error();
    QHash<const EntityDescription *, QList<ManagedObject *>> faultsByRoot;
    QSet<ManagedObject *> listed;
    QList<ManagedObject *> made;
    QList<ManagedObject *> sources;
    for (ManagedObject *object : objects) {
        if (!object)
            continue;
        const RelationshipDescription *r = object->m_entity->relationshipNamed(key);
        if (!r || r->isToMany())
            throw InvalidArgumentException(
                QStringLiteral("%1 has no to-one relationship \"%2\"").arg(object->m_entity->name(), key));
        if (object->m_context != this || object->isFault())
            continue;
        const ManagedObject::Relation &rel = object->relation(r);
        ManagedObject *target = rel.target;
        const EntityDescription *root = r->destinationEntity()->rootEntity();
        const RelationshipDescription *back = r->inverseRelationship();
        if (!target && rel.targetKey && back && !back->isToMany()) {
            if (!m_registered->contains(ManagedObjectContextPrivate::idForSignedKey(
                    root, object->m_id.persistentStore(), rel.targetKey)))
                sources.append(object);
        } else if (!target && rel.targetKey) {
            const ObjectID id = ManagedObjectContextPrivate::idForSignedKey(
                root, object->m_id.persistentStore(), rel.targetKey);
            target = m_registered->value(id);
            // A fault of the right class can be made only when the hierarchy
            // has one kind of object.
            if (!target && !id.isTemporary() && !root->isAbstract() &&
                root->selfAndDescendants().size() == 1) {
                target = objectWithID(id);
                made.append(target);
            }
        }
        if (target && target->isFault() && !listed.contains(target)) {
            listed.insert(target);
            faultsByRoot[root].append(target);
        }
    }
    // A one-to-one relationship reads its targets by their link back to the
    // objects, which tells each target's kind as well.
    const RelationshipDescription *any =
        objects.isEmpty() || !objects.first() ? nullptr : objects.first()->m_entity->relationshipNamed(key);
    const RelationshipDescription *inverse = any ? any->inverseRelationship() : nullptr;
    if (inverse && !inverse->isToMany() && !sources.isEmpty()) {
        std::vector<std::pair<PersistentStore *, StoreRow>> rows;
        Error readError;
        if (ManagedObjectContextPrivate::readRowsOfObjectsOrLinkedTo(*this, any->destinationEntity(), inverse,
                                                                     sources, rows, &readError)) {
            for (auto &[store, row] : rows)
                ManagedObjectContextPrivate::materialize(*this, store, std::move(row));
        } else if (readError) {
            if (error)
                *error = readError;
            return false;
        }
    }
    bool ok = true;
    for (const QList<ManagedObject *> &faults : std::as_const(faultsByRoot)) {
        if (!ManagedObjectContextPrivate::loadRowsIntoFaults(*this, faults, error)) {
            ok = false;
            break;
        }
    }
    // A target without a row reads as none, as it would when asked alone:
    // the faults made here for it are forgotten again.
    for (ManagedObject *target : std::as_const(made)) {
        if (target->isFault()) {
            m_registered->remove(target->m_id);
            delete target;
        }
    }
    return ok;
}

bool ManagedObjectContext::fireFaults(const QList<ManagedObject *> &objects, Error *error)
{
    if (error)
        *error = Error();
    QHash<const EntityDescription *, QList<ManagedObject *>> faultsByRoot;
    QList<ManagedObject *> faults;
    for (ManagedObject *object : objects) {
        if (object && object->m_context == this && object->isFault()) {
            faultsByRoot[object->m_entity->rootEntity()].append(object);
            faults.append(object);
        }
    }
    for (const QList<ManagedObject *> &some : std::as_const(faultsByRoot)) {
        if (!ManagedObjectContextPrivate::loadRowsIntoFaults(*this, some, error))
            return false;
    }
    // What no row answered fires alone, as it would have without the batch.
    for (ManagedObject *f : std::as_const(faults))
        f->fireFaultIfNeeded();
    return true;
}

QList<ManagedObject *> ManagedObjectContext::existingObjectsWithIDs(const QList<ObjectID> &ids, Error *error)
{
    if (error)
        *error = Error();
    QList<ManagedObject *> found(ids.size(), nullptr);
    // Faults made here for ids of a certain kind: forgotten again when no
    // row answers, as existingObjectWithID registers nothing for them.
    QSet<ManagedObject *> made;
    QHash<const EntityDescription *, QList<ManagedObject *>> faultsByRoot;
    QSet<ManagedObject *> listed;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const ObjectID &id = ids.at(i);
        if (id.isNull())
            continue;
        ManagedObject *object = objectRegisteredForID(id);
        if (!object && !id.isTemporary() && id.persistentStore() && !id.entity()->isAbstract()) {
            object = objectWithID(id);
            made.insert(object);
        }
        found[i] = object;
        if (object && object->isFault() && !listed.contains(object)) {
            listed.insert(object);
            faultsByRoot[object->m_entity->rootEntity()].append(object);
        }
    }
    for (auto it = faultsByRoot.cbegin(); it != faultsByRoot.cend(); ++it) {
        if (ManagedObjectContextPrivate::fillFaultsFromParent(*this, it.value()))
            continue;
        std::vector<std::pair<PersistentStore *, StoreRow>> rows;
        Error readError;
        if (ManagedObjectContextPrivate::readRowsOfObjectsOrLinkedTo(*this, it.key(), nullptr, it.value(),
                                                                     rows, &readError)) {
            for (auto &[store, row] : rows)
                ManagedObjectContextPrivate::materialize(*this, store, std::move(row));
        } else if (readError) {
            if (error)
                *error = readError;
            for (ManagedObject *object : std::as_const(made)) {
                m_registered->remove(object->m_id);
                delete object;
            }
            return QList<ManagedObject *>(ids.size(), nullptr);
        }
        // Else no batch read applies here: each loads alone below.
    }
    QSet<ManagedObject *> forgotten;
    for (ManagedObject *object : std::as_const(made)) {
        if (object->isFault() && !object->isDeleted()) {
            m_registered->remove(object->m_id);
            forgotten.insert(object);
        }
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        ManagedObject *object = found[i];
        if (forgotten.contains(object))
            object = nullptr;
        // What the batch did not settle goes the single way (a temporary id,
        // an abstract entity, a store read that does not apply here, a fault
        // registered before the call).
        if (!object || object->isFault()) {
            Error single;
            object = existingObjectWithID(ids.at(i), &single);
            if (!object && error && !*error)
                *error = single;
        } else if (object->isDeleted()) {
            if (error && !*error)
                *error = Error(ErrorDomain, ObjectInaccessibleError,
                               {{Error::LocalizedDescriptionKey,
                                 QStringLiteral("The object %1 does not exist.").arg(ids.at(i).uriPath())}});
            object = nullptr;
        }
        found[i] = object;
    }
    qDeleteAll(forgotten);
    return found;
}

void ManagedObjectContext::loadFaultsInBatches(const QList<ManagedObject *> &objects, int batchSize,
                                               const QStringList &prefetch)
{
    // A child's batches would read the stores past its parent's changes:
    // its faults keep loading one at a time through the parent.
    if (m_parent)
        return;
    QList<ManagedObject *> faults;
    faults.reserve(objects.size());
    for (ManagedObject *object : objects)
        if (object && object->m_context == this && object->isFault() && !object->m_id.isTemporary())
            faults.append(object);
    ManagedObjectContextPrivate::registerFaultBatch(*this, faults, batchSize, prefetch);
}

} // namespace lk
