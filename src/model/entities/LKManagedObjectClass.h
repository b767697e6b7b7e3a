#pragma once

#include "model/entities/CopyTransformers.h"
#include "objectstore/predicate/Predicate.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace lk {

class EntityDescription;
class LKManagedObject;
class ManagedObject;
class ManagedObjectContext;

// The class side of an LKManagedObject class: what the library asks of a
// class rather than of one object (fetches of its entity, reading objects
// from property lists, merging duplicates, the repair policy). A subclass
// that changes a class operation derives from this and registers an
// instance under its class name with registerEntityClass. Every operation
// works on the entity named like the class in the given context's model.
class LKManagedObjectClass
{
public:
    explicit LKManagedObjectClass(QString className) : m_className(std::move(className)) {}
    virtual ~LKManagedObjectClass() = default;
    LKManagedObjectClass(const LKManagedObjectClass &) = delete;
    LKManagedObjectClass &operator=(const LKManagedObjectClass &) = delete;

    const QString &className() const { return m_className; }

    // --- Registration (one table per process, like the class table) -------
    // Registers the class side and, with the shared EntityClassRegistry, the
    // object factory under the class name.
    using ClassMaker = std::function<std::shared_ptr<const LKManagedObjectClass>(const QString &entityName)>;
    template <class Object, class Class = LKManagedObjectClass>
    // The keys and derived keys are those of EntityClassRegistry::registerClass.
    static void registerEntityClass(const QString &className,
                                    QHash<QString, QStringList> keysAffectingKey = {},
                                    QStringList derivedKeys = {})
    {
        registerEntityClass(
            className, [](const QString &entityName) { return std::make_shared<const Class>(entityName); },
            [](const EntityDescription *e) -> ManagedObject * { return new Object(e); },
            std::move(keysAffectingKey), std::move(derivedKeys));
    }
    static void registerEntityClass(const QString &className, ClassMaker maker,
                                    std::function<ManagedObject *(const EntityDescription *)> factory,
                                    QHash<QString, QStringList> keysAffectingKey = {},
                                    QStringList derivedKeys = {});
    // The class side for the entity: the class registered for it or for its
    // nearest registered ancestor, working on this entity (an entity without
    // a class of its own behaves as its ancestor's class under its own
    // name). Null when no ancestor is registered (not a library entity).
    // The answer stays valid for the life of the process.
    static const LKManagedObjectClass *forEntity(const EntityDescription *entity);

    // The entity named like the class in the context's model; null without
    // a context or when the model has none.
    const EntityDescription *entityInContext(ManagedObjectContext *context) const;

    // --- Overridable class operations -------------------------------------
    virtual bool deletesInvalidObjectsAfterFailedSave() const { return false; }
    virtual bool reindexParentlessInstances() const { return false; }
    virtual void reindexParentlessInstancesInManagedObjectContext(ManagedObjectContext *context) const;
    // Runs once per class of the objects a sync merge touched.
    virtual void performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const;
    // Keeps one of two duplicates and answers it; the base deletes the second.
    virtual LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const;
    // Inserts a new object of the class's entity and fills it from the
    // property list; null when the context has no such entity.
    virtual LKManagedObject *managedObjectFromPropertyList(const QVariantMap &propertyList,
                                                           ManagedObjectContext *context,
                                                           const CopyTransformers &transformers = {}) const;

    int propertyListVersion() const { return 1; }

    // --- Fetch helpers (fetch errors answer null or nothing) ----------------
    // The last object with the unique id, or null.
    LKManagedObject *objectWithUniqueId(const QString &uniqueId, ManagedObjectContext *context) const;
    // The first object whose attribute equals the value, or null.
    LKManagedObject *fetchObjectWithAttribute(const QString &attributeName, const QVariant &value,
                                              ManagedObjectContext *context) const;
    // Objects without unsaved changes that match turn back into faults.
    void refreshAllInManagedObjectContext(ManagedObjectContext *context) const;
    void refreshObjectsMatchingPredicate(const PredicatePtr &predicate, ManagedObjectContext *context) const;

    // --- Reading with reuse -----------------------------------------------
    // Without a unique attribute: a new object. With one: the object cached
    // or found in the context whose attribute equals the list's value for it
    // (returned unchanged), else a new object read from the list.
    LKManagedObject *managedObjectFromPropertyList(const QVariantMap &propertyList,
                                                   const QString &uniqueAttributeName,
                                                   ManagedObjectContext *context, const CopyTransformers &transformers = {}) const;
    LKManagedObject *existingObjectForUniqueAttribute(const QString &attributeName, const QVariant &value,
                                                      ManagedObjectContext *context) const;
    void setExistingObject(LKManagedObject *object, const QString &attributeName) const;
    // Empties the table of the context's environment.
    static void clearExistingObjectsByUniqueAttributeCache(const ManagedObjectContext *context);

    // --- Merging duplicates -----------------------------------------------
    void enforceUniquenessOfKey(const QString &key, ManagedObjectContext *context) const;
    void enforceUniquenessOfKey(const QString &key, const QList<ManagedObject *> &objects) const;

protected:
    // Fills a freshly inserted object from a property list: attributes and
    // relationships named by its keys, others ignored.
    void fillFromPropertyList(LKManagedObject *object, const QVariantMap &propertyList,
                              const CopyTransformers &transformers = {}) const;

private:
    QList<ManagedObject *> fetch(const PredicatePtr &predicate, ManagedObjectContext *context,
                                 int limit = 0) const;

    QString m_className;
};

} // namespace lk
