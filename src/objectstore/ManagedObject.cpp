/*
 * Holds an object's attribute values and relationships in arrays indexed by slot, and keeps them
 * in step with its context, undo and observers. Reads first fire the fault, then load to-many sets
 * and turn to-one store keys into objects on demand. The setters check their arguments, work out
 * what both ends of a relationship need, and leave the writing to the change functions. Those
 * announce the change, file the earlier value in the snapshot and register the reverse step for
 * undo. Changed and committed values come from comparing the slots with that snapshot.
 */
#include "objectstore/ManagedObject.h"

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"
#include "objectstore/internal/ObjectArena.h"

#include <map>
#include <memory>

namespace lk {

// Made only when the first observer is added, so an unobserved object pays for one pointer. The
// map is ordered by token, so observers of a key are called in the order they were added.
struct ManagedObject::Observers
{
    ObserverToken nextToken = 1;
    std::map<ObserverToken, std::pair<QString, Observer>> byToken;
};

namespace {
// Set per thread: while it is true, objects constructed on this thread get their slot counts but
// no value storage.
thread_local bool t_deferValueStorage = false;
}

// Remembers the earlier setting, so that the end of a nested scope puts back the outer scope's
// choice instead of clearing it.
ManagedObject::DeferredValueStorage::DeferredValueStorage() : m_previous(t_deferValueStorage)
{
    t_deferValueStorage = true;
}

ManagedObject::DeferredValueStorage::~DeferredValueStorage()
{
    t_deferValueStorage = m_previous;
}

// The constructor asks for the current arena again to set m_inArena, so the arena must not change
// between this call and the constructor, or the memory would later be released the wrong way.
void *ManagedObject::operator new(std::size_t size)
{
    if (ObjectArena *arena = ObjectArena::current())
        return arena->allocate(size);
    return ::operator new(size);
}

// As a destroying delete this runs while the object is still alive. Both the arena flag and the
// start of the most derived object must be read before the destructor call, since neither can be
// asked for afterwards. Arena memory is not freed here.
void ManagedObject::operator delete(ManagedObject *object, std::destroying_delete_t)
{
    const bool inArena = object->m_inArena;
    void *memory = dynamic_cast<void *>(object);
    object->~ManagedObject();
    if (!inArena)
        ::operator delete(memory);
}

// Gets bare memory with no object to ask for m_inArena, as after a constructor has thrown, so the
// current arena decides, just as it did in operator new.
void ManagedObject::operator delete(void *memory)
{
    if (!ObjectArena::current())
        ::operator delete(memory);
}

ManagedObject::ManagedObject(const EntityDescription *entity)
    : m_entity(entity), m_inArena(ObjectArena::current() != nullptr)
{
    if (!entity)
        throw InvalidArgumentException(QStringLiteral("a managed object needs an entity"));
    // The relations follow the attribute values in one block without padding. That works only if a
    // Relation needs no stricter alignment than a QVariant and the end of any number of QVariants
    // is a fitting place for one.
    static_assert(alignof(Relation) <= alignof(QVariant) && sizeof(QVariant) % alignof(Relation) == 0);
    static_assert(sizeof(Relation) == 3 * sizeof(void *));
    const size_t attributes = size_t(entity->attributes().size());
    const size_t relations = size_t(entity->relationships().size());
    // The sizes are set even when storage is deferred; only the block and the data pointers are
    // left for later.
    m_attributes.m_size = quint32(attributes);
    m_relations.m_size = quint32(relations);
    if (t_deferValueStorage)
        return;
    // One block for both: an object costs one allocation fewer, and a large
    // insert or fetch makes hundreds of thousands of them.
    const size_t blockSize = attributes * sizeof(QVariant) + relations * sizeof(Relation);
    // With 5 attributes and 2 relationships the block is 5 * sizeof(QVariant) + 2 *
    // sizeof(Relation) bytes, and the first Relation starts right after the fifth QVariant.
    void *block = m_inArena ? ObjectArena::current()->allocate(blockSize) : ::operator new(blockSize);
    m_attributes.m_data = static_cast<QVariant *>(block);
    std::uninitialized_value_construct_n(m_attributes.m_data, attributes);
    m_relations.m_data = reinterpret_cast<Relation *>(m_attributes.m_data + attributes);
    std::uninitialized_value_construct_n(m_relations.m_data, relations);
}

// Throws for an object without a context, so code that takes its clock or defaults from here can
// run only on objects that belong to one.
Environment &ManagedObject::environment() const
{
    if (!m_context)
        throw LKException(QStringLiteral("%1 %2 has no context, so no environment to take its clock, "
                                         "scheduler or defaults from")
                              .arg(m_entity->name(), m_id.uriRepresentation()));
    return m_context->environment();
}

// Only a block this object allocated on the heap is freed. Where the attribute array owns its data
// or the object sits in an arena the pointer is null, and deleting null does nothing. The block
// goes last because the values being released live inside it.
ManagedObject::~ManagedObject()
{
    // The block, when there is one, starts with the attribute values.
    void *block = m_attributes.m_ownsData || m_inArena ? nullptr : static_cast<void *>(m_attributes.m_data);
    m_relations.release();
    m_attributes.release();
    ::operator delete(block);
}

// --- Reading -----------------------------------------------------------

void ManagedObject::fireFaultIfNeeded() const
{
    // Without a context nothing can fill the object, so readers go on with the values it holds.
    if ((m_flags & Fault) && m_context)
        ManagedObjectContextPrivate::fireFault(*m_context, const_cast<ManagedObject *>(this));
}

// Gives a writable Relation even to const readers, because reading caches what it finds: a
// resolved target or a loaded member set.
ManagedObject::Relation &ManagedObject::relation(const RelationshipDescription *r) const
{
    return m_relations[size_t(r->slot())];
}

// An unknown key and an absent to-one both give an invalid QVariant, while an empty to-many gives
// a valid, empty list. Relationships go through toOne and toMany, so deleted objects are left out.
QVariant ManagedObject::valueForKey(const QString &key) const
{
    const PropertyDescription *p = m_entity->propertyNamed(key);
    if (!p)
        return {};
    if (p->isAttribute())
        return attributeValue(static_cast<const AttributeDescription *>(p));
    const auto *r = static_cast<const RelationshipDescription *>(p);
    if (!r->isToMany()) {
        ManagedObject *target = toOne(r);
        return target ? objectVariant(target) : QVariant();
    }
    QVariantList list;
    const QSet<ManagedObject *> members = toMany(r);
    list.reserve(members.size());
    for (ManagedObject *m : members)
        list.append(objectVariant(m));
    return list;
}

QVariant ManagedObject::attributeValue(const AttributeDescription *attribute) const
{
    fireFaultIfNeeded();
    QVariant &v = m_attributes[size_t(attribute->slot())];
    // Large values may sit in the slot as a reference. The first read swaps in the loaded bytes,
    // so later reads do not go to the store again. The slot is written directly and not through
    // changeAttribute, since a read must not count as a change or become an undo step.
    if (v.metaType() == QMetaType::fromType<ExternalDataReference>()) {
        const auto ref = v.value<ExternalDataReference>();
        v = m_id.persistentStore() ? QVariant(m_id.persistentStore()->loadExternalData(ref)) : QVariant();
    }
    return v;
}

// Returns the slot itself, so a later change shows through the reference. Unlike attributeValue it
// loads no external data: a value not read so far comes back as its ExternalDataReference.
const QVariant &ManagedObject::primitiveValue(int attributeSlot) const
{
    fireFaultIfNeeded();
    return m_attributes[size_t(attributeSlot)];
}

ManagedObject *ManagedObject::resolveToOne(const RelationshipDescription *r) const
{
    fireFaultIfNeeded();
    Relation &rel = relation(r);
    // A relation holds either a target or a store key, or neither. With a target, with key 0 or
    // without a context there is nothing to look up. Otherwise a key such as 7 is turned into the
    // context's object for that row.
    if (rel.target || !rel.targetKey || !m_context)
        return rel.target;
    ManagedObject *target = ManagedObjectContextPrivate::objectForStoreKey(
        *m_context, m_id.persistentStore(), r->destinationEntity()->rootEntity(), rel.targetKey);
    if (target) {
        rel.target = target;
        rel.targetKey = 0;
        // The snapshot can hold the same bare key, for example after a change was undone. It gets
        // the resolved target too, so that a later comparison of then and now does not take the
        // lookup for a change.
        if (Relation *then = keptRelation(size_t(r->slot()));
            then && then->targetKey == target->objectID().key())
            *then = rel;
    }
    return target;
}

ManagedObject *ManagedObject::toOne(const RelationshipDescription *relationship) const
{
    ManagedObject *target = resolveToOne(relationship);
    // A reference to an object deleted since reads as absent.
    return target && !target->isDeleted() ? target : nullptr;
}

ManagedObject *ManagedObject::toOne(const QString &key) const
{
    const RelationshipDescription *r = relationshipForKey(key, false);
    return toOne(r);
}

// Makes the member set complete before anyone reads or changes it. Without a context there is
// nothing to load from, and the members held so far are taken as the whole set.
void ManagedObject::loadToManyIfNeeded(const RelationshipDescription *r) const
{
    fireFaultIfNeeded();
    Relation &rel = relation(r);
    if (rel.loaded)
        return;
    if (m_context)
        ManagedObjectContextPrivate::loadToMany(*m_context, const_cast<ManagedObject *>(this), r);
    ManagedObjectContextPrivate::markToManyLoaded(const_cast<ManagedObject *>(this), r);
}

QSet<ManagedObject *> ManagedObject::toMany(const RelationshipDescription *relationship) const
{
    loadToManyIfNeeded(relationship);
    const QSet<ManagedObject *> &members = relation(relationship).members;
    // With no deletion marks in the context no member needs checking, and the set is returned as a
    // shared copy without a walk.
    if (m_context && m_context->m_deletionMarks == 0)
        return members;
    // A filtered set is built only once a deleted member turns up; if none does, the stored set is
    // shared as it is.
    for (ManagedObject *m : members) {
        if (m->isDeleted()) {
            QSet<ManagedObject *> live;
            for (ManagedObject *n : members) {
                if (!n->isDeleted())
                    live.insert(n);
            }
            return live;
        }
    }
    return members;
}

QSet<ManagedObject *> ManagedObject::toMany(const QString &key) const
{
    return toMany(relationshipForKey(key, true));
}

// Throws for an unknown key as well as for one of the wrong kind, so callers get a relationship
// that is never null and fits the call.
const RelationshipDescription *ManagedObject::relationshipForKey(const QString &key, bool toMany) const
{
    const RelationshipDescription *r = m_entity->relationshipNamed(key);
    if (!r || r->isToMany() != toMany)
        throw InvalidArgumentException(QStringLiteral("%1 has no %2 relationship \"%3\"")
                                           .arg(m_entity->name(), toMany ? QStringLiteral("to-many")
                                                                         : QStringLiteral("to-one"),
                                                key));
    return r;
}

// Gives the key a store would write, without resolving the target. A bare key 7 comes back as 7; a
// target that is unsaved or lives in another store gives 0, as does no target.
qint64 ManagedObject::toOneStoreKey(const RelationshipDescription *relationship) const
{
    fireFaultIfNeeded();
    const Relation &rel = relation(relationship);
    if (rel.target) {
        const ObjectID &id = rel.target->objectID();
        return !id.isTemporary() && id.persistentStore() == m_id.persistentStore() ? id.key() : 0;
    }
    return rel.targetKey;
}

namespace {
// The same stored value: same type and equal, and for texts and bytes the
// same choice between null and empty (a store writes NULL for the one and
// an empty value for the other).
bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    if (a.metaType() != b.metaType() || !(a == b))
        return false;
    // Qt's == treats a null and an empty QString as equal, and likewise for QByteArray, so
    // nullness has to be compared separately.
    if (a.metaType() == QMetaType::fromType<QString>())
        return static_cast<const QString *>(a.constData())->isNull() ==
               static_cast<const QString *>(b.constData())->isNull();
    if (a.metaType() == QMetaType::fromType<QByteArray>())
        return static_cast<const QByteArray *>(a.constData())->isNull() ==
               static_cast<const QByteArray *>(b.constData())->isNull();
    return true;
}
} // namespace

// True is the cautious answer, given whenever there is nothing to compare with: an inserted
// object, no snapshot, no property, or a to-many. False means the value now equals the one read.
bool ManagedObject::storedValueMayDifferFromRead(const PropertyDescription *p) const
{
    fireFaultIfNeeded();
    if ((m_flags & Inserted) || !m_committed || !p)
        return true;
    const size_t slot = size_t(p->slot());
    if (p->isAttribute()) {
        if (slot >= m_attributes.size())
            return true;
        return !sameStoredValue(m_attributes[slot], committedAttribute(slot));
    }
    const auto *r = static_cast<const RelationshipDescription *>(p);
    if (r->isToMany() || slot >= m_relations.size())
        return true;
    const Relation &then = committedRelation(slot);
    // To-ones are compared by store key, not by pointer. If key 7 was read and the slot now points
    // to the object with key 7, nothing differs; if that object has key 9, it does. An earlier
    // target without a key in this store cannot be compared and counts as different.
    qint64 readKey = then.targetKey;
    if (then.target) {
        const ObjectID &id = then.target->objectID();
        if (id.isTemporary() || id.persistentStore() != m_id.persistentStore())
            return true;
        readKey = id.key();
    }
    return toOneStoreKey(r) != readKey;
}

// Asks without firing the fault, so the question itself loads nothing; a fault answers false.
bool ManagedObject::isToManyLoaded(const RelationshipDescription *relationship) const
{
    return !(m_flags & Fault) && relation(relationship).loaded;
}

// --- Writing -----------------------------------------------------------

void ManagedObject::setValue(const QVariant &value, const QString &key)
{
    const PropertyDescription *p = m_entity->propertyNamed(key);
    if (!p)
        throw InvalidArgumentException(QStringLiteral("%1 has no property \"%2\"").arg(m_entity->name(), key));
    if (p->isAttribute()) {
        setAttributeValue(static_cast<const AttributeDescription *>(p), value);
        return;
    }
    const auto *r = static_cast<const RelationshipDescription *>(p);
    // An invalid or null variant stands for no object: it clears a to-one and is skipped in a
    // to-many list. Anything else that is not a managed object throws.
    auto toObject = [&](const QVariant &v) -> ManagedObject * {
        if (!v.isValid() || v.isNull())
            return nullptr;
        auto *object = dynamic_cast<ManagedObject *>(objectFromVariant(v));
        if (!object)
            throw InvalidArgumentException(QStringLiteral("%1.%2 takes managed objects").arg(m_entity->name(), key));
        return object;
    };
    if (!r->isToMany()) {
        setToOne(r, toObject(value));
        return;
    }
    // The whole list is converted before setToMany runs, so a wrong element throws before any
    // member has changed.
    QSet<ManagedObject *> members;
    for (const QVariant &v : value.toList()) {
        if (ManagedObject *m = toObject(v))
            members.insert(m);
    }
    setToMany(r, members);
}

void ManagedObject::setAttributeValue(const AttributeDescription *attribute, const QVariant &value)
{
    bool ok = false;
    // The value is converted first, so that the comparison below sees it in the form the slot
    // stores.
    QVariant canonical = attribute->canonicalValue(value, &ok);
    if (!ok)
        throw InvalidArgumentException(QStringLiteral("%1.%2 cannot take a value of type %3")
                                           .arg(m_entity->name(), attribute->name(),
                                                QString::fromLatin1(value.typeName())));
    fireFaultIfNeeded();
    const QVariant &current = m_attributes[size_t(attribute->slot())];
    // Setting an equal value stops here: the context is not told, no undo step is made and no
    // observer is called.
    if (current.isValid() == canonical.isValid() && current == canonical)
        return;
    changeAttribute(attribute, std::move(canonical));
}

void ManagedObject::setToOne(const QString &key, ManagedObject *target)
{
    setToOne(relationshipForKey(key, false), target);
}

void ManagedObject::setToOne(const RelationshipDescription *r, ManagedObject *target)
{
    // Checked before anything is touched, so a target of the wrong entity leaves both ends as they
    // were.
    if (target && !target->entity()->isKindOfEntity(r->destinationEntity()))
        throw InvalidArgumentException(QStringLiteral("%1.%2 cannot point to a %3")
                                           .arg(m_entity->name(), r->name(), target->entity()->name()));
    ManagedObject *old = resolveToOne(r);
    const Relation &rel = relation(r);
    // A key whose object could not be found leaves old null while targetKey is still set. Setting
    // null must then go on, so that changeToOne clears the key; stopping here would keep the
    // dangling reference.
    if (old == target && !(target == nullptr && rel.targetKey))
        return;
    // Both ends are kept in step here: the old target lets go, the new one takes this object in,
    // and this side changes last. The change functions are called directly because the setters
    // would update the inverse again and come back here.
    if (const RelationshipDescription *inverse = r->inverseRelationship()) {
        if (old) {
            if (inverse->isToMany()) {
                old->loadToManyIfNeeded(inverse);
                if (old->relation(inverse).members.contains(this))
                    old->changeToManyRemove(inverse, this);
            } else if (old->resolveToOne(inverse) == this) {
                old->changeToOne(inverse, nullptr);
            }
        }
        if (target) {
            if (inverse->isToMany()) {
                target->loadToManyIfNeeded(inverse);
                target->changeToManyInsert(inverse, this);
            } else {
                // In a one-to-one the target may already belong to another object. If a points to
                // b and c is now set to b, a is cleared first, then b points to c, and the last
                // line points c to b.
                ManagedObject *previous = target->resolveToOne(inverse);
                if (previous && previous != this && previous->resolveToOne(r) == target)
                    previous->changeToOne(r, nullptr);
                target->changeToOne(inverse, this);
            }
        }
    }
    changeToOne(r, target);
}

void ManagedObject::addToMany(const QString &key, ManagedObject *member)
{
    addToMany(relationshipForKey(key, true), member);
}

void ManagedObject::addToMany(const RelationshipDescription *r, ManagedObject *member)
{
    if (!member)
        return;
    if (!member->entity()->isKindOfEntity(r->destinationEntity()))
        throw InvalidArgumentException(QStringLiteral("%1.%2 cannot hold a %3")
                                           .arg(m_entity->name(), r->name(), member->entity()->name()));
    loadToManyIfNeeded(r);
    // Adding a member twice changes nothing and leaves no undo step.
    if (relation(r).members.contains(member))
        return;
    if (const RelationshipDescription *inverse = r->inverseRelationship()) {
        if (inverse->isToMany()) {
            member->loadToManyIfNeeded(inverse);
            member->changeToManyInsert(inverse, this);
        } else {
            // A member with a to-one inverse can have one owner only. Adding m to b while m still
            // points to a takes m out of a first, or m would stand in both sets. The old owner's
            // set is loaded before that, so the removal works on the full set.
            ManagedObject *old = member->resolveToOne(inverse);
            if (old && old != this) {
                old->loadToManyIfNeeded(r);
                old->changeToManyRemove(r, member);
            }
            member->changeToOne(inverse, this);
        }
    }
    changeToManyInsert(r, member);
}

void ManagedObject::removeFromToMany(const QString &key, ManagedObject *member)
{
    removeFromToMany(relationshipForKey(key, true), member);
}

void ManagedObject::removeFromToMany(const RelationshipDescription *r, ManagedObject *member)
{
    if (!member)
        return;
    // The set has to be loaded before the test below, or a member known only to the store would
    // seem absent and stay.
    loadToManyIfNeeded(r);
    if (!relation(r).members.contains(member))
        return;
    if (const RelationshipDescription *inverse = r->inverseRelationship()) {
        if (inverse->isToMany()) {
            member->loadToManyIfNeeded(inverse);
            // The inverse to-many drops this object in the same step, so neither end is left
            // naming the other.
            member->changeToManyRemove(inverse, this);
        } else if (member->resolveToOne(inverse) == this) {
            member->changeToOne(inverse, nullptr);
        }
    }
    changeToManyRemove(r, member);
}

void ManagedObject::setToMany(const QString &key, const QSet<ManagedObject *> &members)
{
    setToMany(relationshipForKey(key, true), members);
}

void ManagedObject::setToMany(const RelationshipDescription *r, const QSet<ManagedObject *> &members)
{
    loadToManyIfNeeded(r);
    // A copy, because the calls below change the member set while this one is being walked.
    const QSet<ManagedObject *> current = relation(r).members;
    // Only the difference is applied. From {a, b} to {b, c} this removes a and adds c; b is not
    // touched and gets no change notice or undo step.
    for (ManagedObject *m : current) {
        if (!members.contains(m))
            removeFromToMany(r, m);
    }
    for (ManagedObject *m : members) {
        if (!current.contains(m))
            addToMany(r, m);
    }
}

// --- Primitive changes ---------------------------------------------------

void ManagedObject::willChange(const PropertyDescription *p)
{
    // The context hears of the change before the slot is written. The change functions look at
    // m_committed only after this call, so a snapshot started during it still receives the old
    // value.
    if (m_context)
        ManagedObjectContextPrivate::objectWillChange(*m_context, this);
    if (m_observers)
        willChangeValueForKey(p->name());
}

void ManagedObject::didChange(const PropertyDescription *p)
{
    if (m_observers)
        didChangeValueForKey(p->name());
}

// The one place that writes a changed attribute; undo comes back through it, so an undone change
// is announced and recorded like any other.
void ManagedObject::changeAttribute(const AttributeDescription *a, QVariant value)
{
    willChange(a);
    QVariant old = std::exchange(m_attributes[size_t(a->slot())], std::move(value));
    // The step captures this as a plain pointer, so it must not run after the object is gone. It
    // copies old, which is why it is registered before keepAttribute moves old away.
    if (m_context && ManagedObjectContextPrivate::isUndoRegistrationEnabled(*m_context))
        ManagedObjectContextPrivate::registerUndo(*m_context, this,
                                                  [this, a, old]() { changeAttribute(a, old); });
    if (m_committed)
        keepAttribute(size_t(a->slot()), std::move(old));
    didChange(a);
}

void ManagedObject::changeToOne(const RelationshipDescription *r, ManagedObject *target)
{
    willChange(r);
    // Must come before the write below, because keepRelation copies the slot as it is at that
    // moment.
    if (m_committed)
        keepRelation(size_t(r->slot()));
    Relation &rel = relation(r);
    ManagedObject *old = rel.target;
    const qint64 oldKey = rel.targetKey;
    rel.target = target;
    rel.targetKey = 0;
    if (m_context && ManagedObjectContextPrivate::isUndoRegistrationEnabled(*m_context)) {
        // changeToOne sets the key to 0, so a relation that was only a key needs it put back
        // afterwards. With no old target and key 7, undo first clears the target and then restores
        // 7.
        ManagedObjectContextPrivate::registerUndo(*m_context, this, [this, r, old, oldKey]() {
            changeToOne(r, old);
            relation(r).targetKey = old ? 0 : oldKey;
        });
    }
    didChange(r);
}

// Changes this side only; callers update the other end themselves. Each end registers its own undo
// step, so the step here reverses just this set.
void ManagedObject::changeToManyInsert(const RelationshipDescription *r, ManagedObject *member)
{
    willChange(r);
    if (m_committed)
        keepRelation(size_t(r->slot()));
    relation(r).members.insert(member);
    if (m_context && ManagedObjectContextPrivate::isUndoRegistrationEnabled(*m_context))
        ManagedObjectContextPrivate::registerUndo(*m_context, this,
                                                  [this, r, member]() { changeToManyRemove(r, member); });
    didChange(r);
}

void ManagedObject::changeToManyRemove(const RelationshipDescription *r, ManagedObject *member)
{
    willChange(r);
    if (m_committed)
        keepRelation(size_t(r->slot()));
    relation(r).members.remove(member);
    if (m_context && ManagedObjectContextPrivate::isUndoRegistrationEnabled(*m_context))
        ManagedObjectContextPrivate::registerUndo(*m_context, this,
                                                  [this, r, member]() { changeToManyInsert(r, member); });
    didChange(r);
}

// The snapshot starts empty and is filled slot by slot as values first change, so its cost follows
// the number of changed properties. An inserted object gets none, as it has no saved state to
// compare with.
void ManagedObject::takeSnapshotIfNeeded()
{
    if (m_committed || (m_flags & Inserted))
        return;
    m_committed = std::make_unique<Snapshot>();
}

namespace {
// Where the slot's entry is, or would go, in a snapshot's run (kept in slot
// order).
template <class Run> auto slotPlace(Run &run, size_t slot)
{
    // A binary search, which relies on the run being sorted. With entries for slots 1 and 4, slot
    // 3 yields the place of 4, where inserting keeps the order; slot 6 yields the end.
    return std::lower_bound(run.begin(), run.end(), slot,
                            [](const auto &entry, size_t s) { return entry.slot < s; });
}

// The kept entry of the slot in a snapshot's run, or null.
template <class Run> auto *keptEntry(Run &run, size_t slot)
{
    auto it = slotPlace(run, slot);
    return it != run.end() && it->slot == slot ? &*it : nullptr;
}

// Files the slot's value of then, made by then(), in a snapshot's run,
// unless it is there already (the slot changed before: the first value is
// the one of then).
template <class Run, class Then> void keepEntry(Run &run, size_t slot, Then &&then)
{
    auto it = slotPlace(run, slot);
    if (it != run.end() && it->slot == slot)
        return;
    run.insert(it, {quint32(slot), then()});
}
} // namespace

// A slot without a kept entry has not changed since the snapshot began, so its present value is
// the committed one.
const QVariant &ManagedObject::committedAttribute(size_t slot) const
{
    if (m_committed) {
        if (const auto *entry = keptEntry(m_committed->attributes, slot))
            return entry->then;
    }
    return m_attributes[slot];
}

const ManagedObject::Relation &ManagedObject::committedRelation(size_t slot) const
{
    if (const Relation *then = keptRelation(slot))
        return *then;
    return m_relations[slot];
}

// Writable although the method is const, so that resolveToOne can fill in a target in the
// snapshot.
ManagedObject::Relation *ManagedObject::keptRelation(size_t slot) const
{
    if (!m_committed)
        return nullptr;
    auto *entry = keptEntry(m_committed->relations, slot);
    return entry ? &entry->then : nullptr;
}

void ManagedObject::keepAttribute(size_t slot, QVariant &&then)
{
    // Needs a snapshot. The value is moved only if the slot has no entry yet, since keepEntry does
    // not call the function otherwise.
    keepEntry(m_committed->attributes, slot, [&then] { return std::move(then); });
}

void ManagedObject::keepRelation(size_t slot)
{
    keepEntry(m_committed->relations, slot, [this, slot] { return m_relations[slot]; });
}

// --- Changes -------------------------------------------------------------

static QVariant relationVariant(const ManagedObject *target)
{
    return target ? objectVariant(target) : QVariant();
}

static QVariant membersVariant(const QSet<ManagedObject *> &members)
{
    QVariantList list;
    list.reserve(members.size());
    for (ManagedObject *m : members)
        list.append(objectVariant(m));
    return list;
}

template<class F> void ManagedObject::forEachChangedProperty(F &&f) const
{
    fireFaultIfNeeded();
    const bool inserted = m_flags & Inserted;
    if (!inserted && !m_committed)
        return;
    // An inserted object has nothing to be compared with, so each property that holds something
    // counts as changed.
    if (inserted) {
        for (const AttributeDescription *a : m_entity->attributes()) {
            if (m_attributes[size_t(a->slot())].isValid())
                f(static_cast<const PropertyDescription *>(a));
        }
        for (const RelationshipDescription *r : m_entity->relationships()) {
            const Relation &now = m_relations[size_t(r->slot())];
            if (r->isToMany() ? !now.members.isEmpty() : (now.target || now.targetKey))
                f(static_cast<const PropertyDescription *>(r));
        }
        return;
    }
    // Only a kept slot can differ from then; the runs are in slot order,
    // which is the entity's order of its attributes and relationships.
    const QList<const AttributeDescription *> &attributes = m_entity->attributes();
    for (const auto &[slot, then] : m_committed->attributes) {
        // A kept slot may have been set back since. Going from 1 to 2 and back to 1 leaves an
        // entry but no difference, so it is not reported.
        if (!(m_attributes[slot] == then))
            f(static_cast<const PropertyDescription *>(attributes[qsizetype(slot)]));
    }
    const QList<const RelationshipDescription *> &relationships = m_entity->relationships();
    for (const auto &[slot, then] : m_committed->relations) {
        const RelationshipDescription *r = relationships[qsizetype(slot)];
        const Relation &now = m_relations[slot];
        // To-many sets are compared only when both were loaded, as an unloaded one does not show
        // its members. For a to-one, then may be the bare key 7 and now the object with key 7 and
        // targetKey 0: both fields differ though the target is the same, which the next test sorts
        // out.
        const bool changed = r->isToMany() ? (now.loaded && then.loaded && now.members != then.members)
                                           : (now.target != then.target || now.targetKey != then.targetKey);
        if (changed && !r->isToMany() && now.target && !then.target && then.targetKey &&
            now.target->objectID().key() == then.targetKey) {
            continue; // the same target, resolved since
        }
        if (changed)
            f(static_cast<const PropertyDescription *>(r));
    }
}

void ManagedObject::appendChangedProperties(std::vector<const PropertyDescription *> &out) const
{
    forEachChangedProperty([&out](const PropertyDescription *p) { out.push_back(p); });
}

QStringList ManagedObject::changedKeys() const
{
    QStringList keys;
    forEachChangedProperty([&keys](const PropertyDescription *p) { keys.append(p->name()); });
    return keys;
}

QVariantMap ManagedObject::changedValues() const
{
    QVariantMap values;
    // Read through valueForKey, so external data is loaded. A to-one changed to an object deleted
    // since is still listed, with an invalid value.
    for (const QString &key : changedKeys())
        values.insert(key, valueForKey(key));
    return values;
}

QVariantMap ManagedObject::committedValues(const QStringList &keys) const
{
    fireFaultIfNeeded();
    QVariantMap values;
    if (m_flags & Inserted)
        return values;
    const QList<const PropertyDescription *> &all = m_entity->properties();
    for (const PropertyDescription *p : all) {
        // An empty key list asks for every property.
        if (!keys.isEmpty() && !keys.contains(p->name()))
            continue;
        // Without a snapshot nothing has changed, so the present values are the committed ones.
        if (!m_committed) {
            values.insert(p->name(), valueForKey(p->name()));
            continue;
        }
        if (p->isAttribute()) {
            QVariant v = committedAttribute(size_t(p->slot()));
            // The bytes are loaded into the local copy only; the snapshot or slot keeps its
            // reference.
            if (v.metaType() == QMetaType::fromType<ExternalDataReference>() && m_id.persistentStore())
                v = m_id.persistentStore()->loadExternalData(v.value<ExternalDataReference>());
            values.insert(p->name(), v);
            continue;
        }
        const auto *r = static_cast<const RelationshipDescription *>(p);
        if (r->isToMany()) {
            values.insert(p->name(), membersVariant(committedToMany(r)));
        } else {
            const Relation &then = committedRelation(size_t(p->slot()));
            ManagedObject *target = then.target;
            // A kept key is looked up for this answer alone, and the snapshot is left as it was.
            if (!target && then.targetKey && m_context)
                target = ManagedObjectContextPrivate::objectForStoreKey(
                    *m_context, m_id.persistentStore(), r->destinationEntity()->rootEntity(), then.targetKey);
            values.insert(p->name(), relationVariant(target));
        }
    }
    return values;
}

QSet<ManagedObject *> ManagedObject::committedToMany(const RelationshipDescription *relationship) const
{
    fireFaultIfNeeded();
    if (m_flags & Inserted)
        return {};
    const Relation *then = keptRelation(size_t(relationship->slot()));
    // A set that was not loaded when kept says nothing about its members, so the present set
    // answers instead. Unlike toMany, this does not leave out deleted members.
    if (!then || !then->loaded) {
        loadToManyIfNeeded(relationship);
        return relation(relationship).members;
    }
    return then->members;
}

// --- Validation ------------------------------------------------------------

static Error validationError(int code, const ManagedObject *object, const QString &key, const QVariant &value,
                             const QString &description)
{
    QVariantMap info{{ManagedObjectContext::ValidationObjectErrorKey, objectVariant(object)},
                     {Error::LocalizedDescriptionKey, description}};
    // Key and value are put in only when there are some, so a reader of the error has to expect
    // either to be missing.
    if (!key.isEmpty())
        info.insert(ManagedObjectContext::ValidationKeyErrorKey, key);
    if (value.isValid())
        info.insert(ManagedObjectContext::ValidationValueErrorKey, value);
    return Error(ManagedObjectContext::ErrorDomain, code, info);
}

// Accepts every value; an empty Error is what validateProperties takes as valid.
Error ManagedObject::validateValueForKey(const QString &, const QVariant &) const
{
    return {};
}

// Collects all errors instead of stopping at the first, so one pass can report every problem. The
// flag is not used: insert and update run the same checks.
Error ManagedObject::validateProperties(bool) const
{
    QList<Error> errors;
    for (const AttributeDescription *a : m_entity->attributes()) {
        const QVariant v = attributeValue(a);
        // A missing required value is reported here and skips the per-key hook. A missing optional
        // one does reach the hook, as an invalid QVariant.
        if (!v.isValid() && !a->isOptional()) {
            errors.append(validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, this,
                                          a->name(), {}, QStringLiteral("%1 is required.").arg(a->name())));
            continue;
        }
        if (Error e = validateValueForKey(a->name(), v))
            errors.append(e);
    }
    for (const RelationshipDescription *r : m_entity->relationships()) {
        if (!r->isToMany()) {
            ManagedObject *target = toOne(r);
            if (!target && !r->isOptional()) {
                errors.append(validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, this,
                                              r->name(), {}, QStringLiteral("%1 is required.").arg(r->name())));
                continue;
            }
            if (Error e = validateValueForKey(r->name(), relationVariant(target)))
                errors.append(e);
            continue;
        }
        // Counts only; the per-key hook sees attributes and to-one values.
        if (!validationCountsMembers(r))
            continue;
        // Loading waits until the count is known to matter, so other to-many sets are not read
        // just to validate.
        loadToManyIfNeeded(r);
        int count = 0;
        // Read-only walk: a non-const walk of an empty set would allocate one.
        for (ManagedObject *m : std::as_const(relation(r).members))
            count += m->isDeleted() ? 0 : 1;
        // Deleted members are not in the count. With a minimum of 2 on an optional relationship, 0
        // passes, 1 is too few and 2 passes; on a required one, 0 is reported as missing instead.
        // A maximum of 0 means no upper limit.
        if (count == 0 && !r->isOptional()) {
            errors.append(validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, this,
                                          r->name(), {}, QStringLiteral("%1 is required.").arg(r->name())));
        } else if (count < r->minCount() && (count > 0 || !r->isOptional())) {
            errors.append(validationError(ManagedObjectContext::ValidationRelationshipLacksMinimumCountError, this,
                                          r->name(), membersVariant(toMany(r)),
                                          QStringLiteral("%1 has too few items.").arg(r->name())));
        } else if (r->maxCount() > 0 && count > r->maxCount()) {
            errors.append(validationError(ManagedObjectContext::ValidationRelationshipExceedsMaximumCountError,
                                          this, r->name(), membersVariant(toMany(r)),
                                          QStringLiteral("%1 has too many items.").arg(r->name())));
        }
    }
    return ManagedObjectContext::errorFromValidationErrors(errors);
}

Error ManagedObject::validateForInsert() const
{
    return validateProperties(true);
}

Error ManagedObject::validateForUpdate() const
{
    return validateProperties(false);
}

Error ManagedObject::validateForDelete() const
{
    for (const RelationshipDescription *r : m_entity->relationships()) {
        if (r->deleteRule() != DeleteRule::Deny)
            continue;
        // toMany and toOne leave out deleted objects, so targets that are already deleted no
        // longer stand in the way. The first relationship that still has one ends the check.
        const bool hasTargets = r->isToMany() ? !toMany(r).isEmpty() : toOne(r) != nullptr;
        if (hasTargets)
            return validationError(ManagedObjectContext::ValidationRelationshipDeniedDeleteError, this, r->name(),
                                   {}, QStringLiteral("%1 still has %2.").arg(m_entity->name(), r->name()));
    }
    return {};
}

// --- Observation -------------------------------------------------------------

ManagedObject::ObserverToken ManagedObject::addObserver(const QString &key, Observer observer)
{
    if (!m_observers)
        m_observers = std::make_unique<Observers>();
    // The counter only goes up, so a token is not reused after removal and an outdated one cannot
    // remove somebody else's observer.
    const ObserverToken token = m_observers->nextToken++;
    m_observers->byToken.emplace(token, std::make_pair(key, std::move(observer)));
    return token;
}

void ManagedObject::removeObserver(ObserverToken token)
{
    if (m_observers)
        m_observers->byToken.erase(token);
}

// Does nothing: observers are called only after a change, from didChangeValueForKey.
void ManagedObject::willChangeValueForKey(const QString &) {}

void ManagedObject::didChangeValueForKey(const QString &key)
{
    if (!m_observers || m_observers->byToken.empty())
        return;
    // The changed key goes first, then the keys the registry lists as depending on it, so
    // observers of a derived value hear of changes to its sources.
    notifyObservers(key);
    for (const QString &dependent : EntityClassRegistry::shared().keysAffectedByKey(m_entity, key))
        notifyObservers(dependent);
}

void ManagedObject::notifyObservers(const QString &key)
{
    // Copy the tokens first: an observer may add or remove observers.
    std::vector<ObserverToken> tokens;
    for (const auto &[token, entry] : m_observers->byToken) {
        if (entry.first == key)
            tokens.push_back(token);
    }
    for (ObserverToken token : tokens) {
        // Looked up again, because an observer called earlier in this round may have removed this
        // one. Observers added during the round have no token in the list and wait for the next
        // change.
        auto it = m_observers->byToken.find(token);
        if (it != m_observers->byToken.end()) {
            // Called through a copy, so that an observer that removes itself does not destroy the
            // function while it is running.
            Observer fn = it->second.second;
            fn(this, key);
        }
    }
}

} // namespace lk
