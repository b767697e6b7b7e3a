#pragma once

#include "objectstore/EntityDescription.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ObjectID.h"
#include "foundation/Error.h"

#include <QList>
#include <QSet>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

namespace lk {

class Environment;
class ManagedObjectContext;
class PersistentStore;

// One object of the graph. Values are reached by key (valueForKey,
// setValue) or through the typed accessors that entity classes write on top
// of attributeValue()/setAttributeValue()/toOne()/toMany(). Every setter keeps the inverse
// relationship in step, marks both sides changed, registers undo and tells
// observers. Objects belong to their context, which frees them when it is
// reset or destroyed; an object whose deletion has been saved stays readable
// with no context until then.
class ManagedObject : public KeyValueCoding
{
public:
    explicit ManagedObject(const EntityDescription *entity);

    // While one lives on a thread, objects made there get no value block
    // until their values are first used: a fetch that lists a long run of
    // faults, most of which are never loaded, makes them with one.
    class DeferredValueStorage
    {
    public:
        DeferredValueStorage();
        ~DeferredValueStorage();
        DeferredValueStorage(const DeferredValueStorage &) = delete;
        DeferredValueStorage &operator=(const DeferredValueStorage &) = delete;

    private:
        bool m_previous;
    };
    ~ManagedObject() override;
    ManagedObject(const ManagedObject &) = delete;
    // Objects a context makes come from the context's arena (see
    // ObjectArena), and go back with it; any other object is the heap's.
    static void *operator new(std::size_t size);
    static void operator delete(ManagedObject *object, std::destroying_delete_t);
    // For a constructor that throws.
    static void operator delete(void *memory);
    ManagedObject &operator=(const ManagedObject &) = delete;

    const EntityDescription *entity() const { return m_entity; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    // The environment of the object's context (its clock, scheduler, user
    // defaults ...). Throws LKException naming the object when it has no
    // context (never inserted, or its deletion saved): there is no process
    // default to fall back to.
    Environment &environment() const;
    const ObjectID &objectID() const { return m_id; }

    bool isInserted() const { return m_flags & Inserted; }
    bool isUpdated() const { return (m_flags & Updated) && !(m_flags & (Inserted | Deleted)); }
    bool isDeleted() const { return m_flags & Deleted; }
    bool hasChanges() const { return m_flags & (Inserted | Updated | Deleted); }
    bool isFault() const { return m_flags & Fault; }

    // --- Key-value access ----------------------------------------------
    // Attributes give their value (invalid when nil); a to-one relationship
    // gives objectVariant(target) (invalid when empty or when the target has
    // been deleted); a to-many gives a QVariantList of object variants.
    // Unknown keys give an invalid QVariant.
    QVariant valueForKey(const QString &key) const override;
    // Sets an attribute or relationship by name; throws
    // InvalidArgumentException for an unknown key or a value of the wrong type.
    void setValue(const QVariant &value, const QString &key);

    // The same by description, for typed accessors (no name lookup).
    QVariant attributeValue(const AttributeDescription *attribute) const;
    void setAttributeValue(const AttributeDescription *attribute, const QVariant &value);

    ManagedObject *toOne(const QString &key) const;
    ManagedObject *toOne(const RelationshipDescription *relationship) const;
    void setToOne(const QString &key, ManagedObject *target);
    void setToOne(const RelationshipDescription *relationship, ManagedObject *target);

    // Members of a to-many relationship (deleted members of a relationship
    // without inverse are left out).
    QSet<ManagedObject *> toMany(const QString &key) const;
    QSet<ManagedObject *> toMany(const RelationshipDescription *relationship) const;
    void addToMany(const QString &key, ManagedObject *member);
    void addToMany(const RelationshipDescription *relationship, ManagedObject *member);
    void removeFromToMany(const QString &key, ManagedObject *member);
    void removeFromToMany(const RelationshipDescription *relationship, ManagedObject *member);
    void setToMany(const QString &key, const QSet<ManagedObject *> &members);
    void setToMany(const RelationshipDescription *relationship, const QSet<ManagedObject *> &members);

    // --- Changes ------------------------------------------------------
    // Properties whose value differs from the committed one (for an inserted
    // object: every property that has a value), by name.
    QVariantMap changedValues() const;
    QStringList changedKeys() const;
    // The values at the last save or fetch, for the given keys (all when
    // empty); empty for an inserted object.
    QVariantMap committedValues(const QStringList &keys = {}) const;
    QSet<ManagedObject *> committedToMany(const RelationshipDescription *relationship) const;

    // --- Observation ---------------------------------------------------
    using ObserverToken = quint64;
    using Observer = std::function<void(ManagedObject *object, const QString &key)>;
    // Calls the observer after every change of the key, and of keys that
    // the key depends on (declared with the entity class).
    ObserverToken addObserver(const QString &key, Observer observer);
    void removeObserver(ObserverToken token);
    // Manual change brackets; setters call them themselves.
    void willChangeValueForKey(const QString &key);
    void didChangeValueForKey(const QString &key);

    // --- Store-facing access (stores, merging, migration) ----------------
    // The value as held, without loading external data.
    const QVariant &primitiveValue(int attributeSlot) const;
    // The key of a to-one target in this object's store, 0 when none.
    qint64 toOneStoreKey(const RelationshipDescription *relationship) const;
    // Whether the value a store writes for the attribute or to-one
    // relationship `p` may differ from the one in the row this object's
    // changes started from. Answers true when in doubt (no record of that
    // row, an inserted object, values of different types, a null against
    // an empty text): a store may skip writing only what this denies.
    bool storedValueMayDifferFromRead(const PropertyDescription *p) const;
    bool isToManyLoaded(const RelationshipDescription *relationship) const;
    qint64 rowVersion() const { return m_version; }

protected:
    // Hooks for entity classes; call the inherited implementation.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void didSave() {}
    virtual void willTurnIntoFault() {}
    virtual void didTurnIntoFault() {}
    virtual void prepareForDeletion() {}
    // Per-key validation of attributes and to-one relationships: a null
    // Error when the value is acceptable.
    virtual Error validateValueForKey(const QString &key, const QVariant &value) const;
    // Whole-object validation; the base checks every property (optional,
    // counts, per-key validation) and bundles several errors as 1560.
    virtual Error validateForInsert() const;
    virtual Error validateForUpdate() const;
    virtual Error validateForDelete() const;

private:
    friend class ManagedObjectContext;
    friend class ContextSaver;
    friend class ManagedObjectContextPrivate;

    enum Flag : quint16 {
        Inserted = 1,
        Updated = 2,
        Deleted = 4,
        Fault = 8,
        InUpdatedList = 16,   // in the context's updated list
        NewlyUpdated = 32,    // in the context's not-yet-announced updates
        DeletePropagated = 64,
    };

    // The key and the flag share one word: an object holds one relation per
    // relationship of its entity, and a library holds hundreds of
    // thousands of objects. Keys stay far below 2^62.
    struct Relation
    {
        ManagedObject *target = nullptr; // to-one, resolved
        qint64 targetKey : 63 = 0;       // to-one, a row not yet materialised
        bool loaded : 1 = true;          // to-many members are in `members`
        QSet<ManagedObject *> members;   // to-many
    };
    // What the object held at its last save or fetch, kept from its first
    // change on. Only the slots changed since are kept, by slot in ascending
    // order: every other slot still holds its value of then. A change
    // commonly touches a slot or two of many, and a large save would
    // otherwise copy every value of each object it changes.
    template <class T> struct Kept
    {
        quint32 slot = 0;
        T then;
    };
    struct Snapshot
    {
        QVarLengthArray<Kept<QVariant>, 2> attributes;
        QVarLengthArray<Kept<Relation>, 1> relations;
    };
    // A run of values inside the object's one value block, one per
    // attribute or relationship slot: indexed, iterated, and assigned from
    // or copied out to a vector of the same length (store rows).
    // A fault made by a fetch has no block until its values are first used;
    // its runs are then made one at a time, each owning its own array.
    template<class T>
    class Slots
    {
    public:
        Slots() = default;
        // The slots belong to one object: a copy would alias its values.
        Slots(const Slots &) = delete;
        Slots &operator=(const Slots &) = delete;
        size_t size() const { return m_size; }
        T &operator[](size_t i) { return data()[i]; }
        const T &operator[](size_t i) const { return data()[i]; }
        T *begin() { return data(); }
        T *end() { return data() + m_size; }
        const T *begin() const { return data(); }
        const T *end() const { return data() + m_size; }
        // Slots beyond the vector's length are cleared.
        Slots &operator=(std::vector<T> &&values)
        {
            T *d = data();
            const size_t n = std::min(size_t(m_size), values.size());
            std::move(values.begin(), values.begin() + qsizetype(n), d);
            std::fill(d + n, d + m_size, T());
            return *this;
        }
        Slots &operator=(const std::vector<T> &values)
        {
            T *d = data();
            const size_t n = std::min(size_t(m_size), values.size());
            std::copy(values.begin(), values.begin() + qsizetype(n), d);
            std::fill(d + n, d + m_size, T());
            return *this;
        }
        operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    private:
        friend class ManagedObject;
        T *data() const
        {
            if (!m_data && m_size != 0) {
                m_data = new T[m_size]();
                m_ownsData = true;
            }
            return m_data;
        }
        // Destroys the values; frees them where they are not in the block.
        void release()
        {
            if (m_ownsData)
                delete[] m_data;
            else if (m_data)
                std::destroy_n(m_data, m_size);
            m_data = nullptr;
        }
        mutable T *m_data = nullptr;
        quint32 m_size = 0;
        mutable bool m_ownsData = false;
    };
    struct Observers;

    // Calls f(property) for each property changedKeys() names, in its order.
    template<class F> void forEachChangedProperty(F &&f) const;
    // The same properties, appended to `out`, for callers that need no names.
    void appendChangedProperties(std::vector<const PropertyDescription *> &out) const;

    // Whether validation counts the members of to-many `r`. An optional
    // relationship without a maximum, needing at most one member, accepts
    // any count: its members need not be read for it.
    static bool validationCountsMembers(const RelationshipDescription *r)
    {
        return !(r->isOptional() && r->minCount() <= 1 && r->maxCount() <= 0);
    }

    void fireFaultIfNeeded() const;
    Relation &relation(const RelationshipDescription *r) const;
    ManagedObject *resolveToOne(const RelationshipDescription *r) const;
    void loadToManyIfNeeded(const RelationshipDescription *r) const;
    const RelationshipDescription *relationshipForKey(const QString &key, bool toMany) const;

    // Primitive changes with tracking, undo and observation, no inverse upkeep.
    void changeAttribute(const AttributeDescription *a, QVariant value);
    void changeToOne(const RelationshipDescription *r, ManagedObject *target);
    void changeToManyInsert(const RelationshipDescription *r, ManagedObject *member);
    void changeToManyRemove(const RelationshipDescription *r, ManagedObject *member);
    void willChange(const PropertyDescription *p);
    void didChange(const PropertyDescription *p);
    void notifyObservers(const QString &key);
    Error validateProperties(bool forInsert) const;
    void takeSnapshotIfNeeded();
    // The value of the slot at the last save or fetch.
    const QVariant &committedAttribute(size_t slot) const;
    const Relation &committedRelation(size_t slot) const;
    // The kept value of then of a changed slot; null for a slot unchanged
    // since (or no snapshot).
    Relation *keptRelation(size_t slot) const;
    // Keeps the slot's value of then, before its first change since.
    void keepAttribute(size_t slot, QVariant &&then);
    void keepRelation(size_t slot);

    const EntityDescription *m_entity;
    ManagedObjectContext *m_context = nullptr;
    ObjectID m_id;
    // Attribute values and relations share one allocation (the values
    // first), taken from the arena with the object itself when it has
    // one; the object builds and destroys them.
    mutable Slots<QVariant> m_attributes;
    mutable Slots<Relation> m_relations;
    std::unique_ptr<Snapshot> m_committed;
    std::unique_ptr<Observers> m_observers;
    qint64 m_version = 0;
    quint32 m_changeStamp = 0;
    quint32 m_willSaveStamp = 0;
    mutable quint16 m_flags = 0;
    // The object and its value block live in its context's arena.
    const bool m_inArena;
    // 1 + the fault's place in its context's fault batches, or 0. It fills
    // padding the flags leave, so it costs no memory.
    quint32 m_faultBatchSlot = 0;
};

// dynamic_cast with the common case answered first: an object that is of
// exactly the class asked for. Model accessors cast every object they hand
// out, and across a class chain as deep as ours dynamic_cast walks the
// whole chain each time; comparing the two type ids costs a load.
template <typename T>
T *managedObjectCast(ManagedObject *object)
{
    if (!object)
        return nullptr;
    if (typeid(*object) == typeid(T))
        return static_cast<T *>(object);
    return dynamic_cast<T *>(object);
}

} // namespace lk
