/*
 * Keeps a process-wide table of class sides by entity name and carries out their work: fetching
 * objects of an entity, filling new objects from property lists and merging duplicates.
 * Registration stores a maker; forEntity later runs the nearest maker up the entity's ancestry and
 * keeps the result for the next call. Reading with reuse goes from the unique-attribute cache to a
 * fetch and, failing both, to a new object filled from the list. Entities are looked up by the
 * class side's own name in the model of the context passed in, so one class side serves many
 * contexts.
 */
#include "model/entities/LKManagedObjectClass.h"

#include "model/entities/LKManagedObject.h"
#include "model/entities/LKUniqueAttributeCache.h"

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <algorithm>
#include <mutex>

namespace lk {

namespace {

// The mutex guards the other members; registerEntityClass and forEntity hold it while they touch
// them.
struct ClassTable
{
    std::mutex mutex;
    QHash<QString, LKManagedObjectClass::ClassMaker> makers;
    // Class sides made for entities, by entity name; emptied when a class
    // registers, but kept alive so that earlier answers stay valid.
    QHash<QString, std::shared_ptr<const LKManagedObjectClass>> byEntity;
    // Callers of forEntity hold raw pointers, so the class sides dropped from byEntity are parked
    // here instead of being freed.
    std::vector<std::shared_ptr<const LKManagedObjectClass>> retired;
};

// Built on the first call, so a class may register during static initialization, whatever the
// order of the source files.
ClassTable &classTable()
{
    static ClassTable table;
    return table;
}

// An invalid QVariant and a typed null both count as a missing value.
bool hasValue(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

} // namespace

void LKManagedObjectClass::registerEntityClass(
    const QString &className, ClassMaker maker,
    std::function<ManagedObject *(const EntityDescription *)> factory,
    QHash<QString, QStringList> keysAffectingKey, QStringList derivedKeys)
{
    {
        ClassTable &table = classTable();
        std::lock_guard lock(table.mutex);
        table.makers.insert(className, std::move(maker));
        // A cached class side may come from an ancestor's maker. If B was answered through its
        // parent A and B now registers, the old entry would keep hiding B's own class, so the
        // answers are dropped and made again on demand.
        for (const auto &made : std::as_const(table.byEntity))
            table.retired.push_back(made);
        table.byEntity.clear();
    }
    // Runs after the lock is released, so the table's mutex is not held while the shared registry
    // does its work.
    EntityClassRegistry::shared().registerClass(className, std::move(factory), std::move(keysAffectingKey),
                                                std::move(derivedKeys));
}

// The maker runs under the non-recursive mutex, so it must not call forEntity or
// registerEntityClass itself. A null answer is not stored, and the next call walks the ancestry
// again.
const LKManagedObjectClass *LKManagedObjectClass::forEntity(const EntityDescription *entity)
{
    if (!entity)
        return nullptr;
    ClassTable &table = classTable();
    std::lock_guard lock(table.mutex);
    if (auto made = table.byEntity.constFind(entity->name()); made != table.byEntity.cend())
        return made->get();
    for (const EntityDescription *e = entity; e; e = e->superentity()) {
        auto it = table.makers.constFind(e->name());
        if (it != table.makers.cend()) {
            // The maker gets the name of the entity asked for, not of the ancestor it was
            // registered under. With B below a registered A, A's class is made with the name "B",
            // and its fetches and insertions then work on B.
            std::shared_ptr<const LKManagedObjectClass> cls = (*it)(entity->name());
            table.byEntity.insert(entity->name(), cls);
            return cls.get();
        }
    }
    return nullptr;
}

const EntityDescription *LKManagedObjectClass::entityInContext(ManagedObjectContext *context) const
{
    return context ? context->model().entityNamed(m_className) : nullptr;
}

// A failed fetch gives the same empty list as one without a match, so callers cannot tell the two
// apart.
QList<ManagedObject *> LKManagedObjectClass::fetch(const PredicatePtr &predicate,
                                                   ManagedObjectContext *context, int limit) const
{
    const EntityDescription *entity = entityInContext(context);
    if (!entity)
        return {};
    FetchRequest request;
    request.entity = entity;
    request.entityName = entity->name();
    request.predicate = predicate;
    request.fetchLimit = limit;
    Error error;
    QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
    return error.isNull() ? objects : QList<ManagedObject *>();
}

// --- Class operations --------------------------------------------------------------

void LKManagedObjectClass::reindexParentlessInstancesInManagedObjectContext(
    ManagedObjectContext *context) const
{
    Q_UNUSED(context);
}

void LKManagedObjectClass::performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const
{
    Q_UNUSED(context);
}

// An override must answer the object that survives, because enforceUniquenessOfKey merges the
// following duplicates into that answer. A second object without a context is left as it is.
LKManagedObject *LKManagedObjectClass::mergeObject(LKManagedObject *first, LKManagedObject *second) const
{
    if (second && second->managedObjectContext())
        second->managedObjectContext()->deleteObject(second);
    return first;
}

// An abstract entity has no instances, so it answers null before anything is inserted.
LKManagedObject *LKManagedObjectClass::managedObjectFromPropertyList(const QVariantMap &propertyList,
                                                                     ManagedObjectContext *context,
                                                                     const CopyTransformers &transformers) const
{
    const EntityDescription *entity = entityInContext(context);
    if (!entity || entity->isAbstract())
        return nullptr;
    auto *object = dynamic_cast<LKManagedObject *>(context->insertNewObject(entity));
    if (!object)
        return nullptr;
    fillFromPropertyList(object, propertyList, transformers);
    return object;
}

// A QVariantMap is walked in ascending key order, so properties are set in the order of their
// names and not in that of the model. No setter may count on another property having been set
// already, unless its name sorts earlier.
void LKManagedObjectClass::fillFromPropertyList(LKManagedObject *object, const QVariantMap &propertyList,
                                                const CopyTransformers &transformers) const
{
    for (auto it = propertyList.cbegin(); it != propertyList.cend(); ++it) {
        if (it.key() == LKManagedObject::PropertyListVersionKey)
            continue;
        // Looked up on the object's own entity, so an object of a sub-entity also takes the keys
        // which that entity adds.
        const PropertyDescription *property = object->entity()->propertyNamed(it.key());
        if (!property)
            continue;
        if (property->isRelationship())
            object->setValueForRelationshipDescription(static_cast<const RelationshipDescription *>(property),
                                                       it.value(), transformers);
        else
            object->setValueForAttributeDescription(static_cast<const AttributeDescription *>(property),
                                                    it.value(), transformers);
    }
}

// --- Fetch helpers -----------------------------------------------------------------

LKManagedObject *LKManagedObjectClass::objectWithUniqueId(const QString &uniqueId,
                                                          ManagedObjectContext *context) const
{
    const QList<ManagedObject *> objects =
        fetch(Predicate::withFormat(QStringLiteral("uniqueId == %@"), {uniqueId}), context);
    return objects.isEmpty() ? nullptr : dynamic_cast<LKManagedObject *>(objects.last());
}

LKManagedObject *LKManagedObjectClass::fetchObjectWithAttribute(const QString &attributeName,
                                                                const QVariant &value,
                                                                ManagedObjectContext *context) const
{
    // The name goes in as a key path argument, never as format text.
    const QList<ManagedObject *> objects =
        fetch(Predicate::withFormat(QStringLiteral("%K == %@"), {attributeName, value}), context, 1);
    return objects.isEmpty() ? nullptr : dynamic_cast<LKManagedObject *>(objects.first());
}

void LKManagedObjectClass::refreshAllInManagedObjectContext(ManagedObjectContext *context) const
{
    refreshObjectsMatchingPredicate(Predicate::truePredicate(), context);
}

void LKManagedObjectClass::refreshObjectsMatchingPredicate(const PredicatePtr &predicate,
                                                           ManagedObjectContext *context) const
{
    for (ManagedObject *object : fetch(predicate, context)) {
        // Objects with unsaved edits are passed over, since turning them back into faults would
        // lose those edits.
        if (!object->hasChanges())
            context->refreshObject(object, false);
    }
}

// --- Reading with reuse --------------------------------------------------------------

LKManagedObject *LKManagedObjectClass::existingObjectForUniqueAttribute(const QString &attributeName,
                                                                        const QVariant &value,
                                                                        ManagedObjectContext *context) const
{
    if (!context)
        return nullptr;
    // The cache is reached through a reference to the context, so a null context has to be stopped
    // before this.
    LKUniqueAttributeCache &cache = LKUniqueAttributeCache::of(*context);
    LKManagedObject *object =
        cache.object(LKUniqueAttributeCache::key(context, m_className, attributeName, value));
    if (object && object->managedObjectContext() != context) {
        // A context freed and another made at its address: nothing cached
        // can be trusted any more.
        cache.clear();
        return nullptr;
    }
    return object;
}

// The key is built from the attribute's current value, so the attribute must be set before this
// call. The class name is part of the key too: a lookup through another entity's class side does
// not find this entry.
void LKManagedObjectClass::setExistingObject(LKManagedObject *object, const QString &attributeName) const
{
    if (!object || !object->managedObjectContext())
        return;
    LKUniqueAttributeCache::of(*object->managedObjectContext())
        .insert(LKUniqueAttributeCache::key(object->managedObjectContext(), m_className, attributeName,
                                            object->valueForKey(attributeName)),
                object);
}

void LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(const ManagedObjectContext *context)
{
    if (context)
        LKUniqueAttributeCache::of(*context).clear();
}

// An object that is reused is returned without applying the rest of the list. Only an object found
// by fetching is entered in the cache here.
LKManagedObject *LKManagedObjectClass::managedObjectFromPropertyList(const QVariantMap &propertyList,
                                                                     const QString &uniqueAttributeName,
                                                                     ManagedObjectContext *context,
                                                                     const CopyTransformers &transformers) const
{
    if (uniqueAttributeName.isEmpty())
        return managedObjectFromPropertyList(propertyList, context, transformers);
    const QVariant value = propertyList.value(uniqueAttributeName);
    if (LKManagedObject *cached = existingObjectForUniqueAttribute(uniqueAttributeName, value, context))
        return cached;
    if (LKManagedObject *found = fetchObjectWithAttribute(uniqueAttributeName, value, context)) {
        setExistingObject(found, uniqueAttributeName);
        return found;
    }
    // This overload is virtual, so a subclass's own way of reading a new object also applies when
    // a unique attribute was given.
    return managedObjectFromPropertyList(propertyList, context, transformers);
}

// --- Merging duplicates --------------------------------------------------------------

void LKManagedObjectClass::enforceUniquenessOfKey(const QString &key, ManagedObjectContext *context) const
{
    enforceUniquenessOfKey(key, fetch(nullptr, context));
}

// The order of the list decides what the base class keeps: for equal A, B and C it merges B into
// A, then C into A, and A stays. An object must not be in the list twice, as it would match itself
// and the base mergeObject would delete it.
void LKManagedObjectClass::enforceUniquenessOfKey(const QString &key,
                                                  const QList<ManagedObject *> &objects) const
{
    // Buckets by the value's text, then exact equality inside a bucket; all
    // missing values form one value of their own.
    struct Kept
    {
        QVariant value;
        LKManagedObject *object;
    };
    QHash<QString, QList<Kept>> kept;
    for (ManagedObject *candidate : objects) {
        auto *object = dynamic_cast<LKManagedObject *>(candidate);
        if (!object)
            continue;
        const QVariant value = object->valueForKey(key);
        const bool present = hasValue(value);
        // The prefix keeps a real value whose text is "nil" (bucket "v:nil") apart from the
        // missing values (bucket "nil").
        QList<Kept> &bucket = kept[present ? QStringLiteral("v:") + value.toString() : QStringLiteral("nil")];
        auto match = std::find_if(bucket.begin(), bucket.end(), [&](const Kept &k) {
            return present ? hasValue(k.value) && k.value == value : !hasValue(k.value);
        });
        if (match == bucket.end())
            bucket.append({value, object});
        else
            match->object = mergeObject(match->object, object);
    }
}

} // namespace lk
