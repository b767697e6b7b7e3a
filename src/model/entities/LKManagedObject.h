#pragma once

#include "model/entities/CopyTransformers.h"
#include "sync/core/QSXSynchronizedManagedObject.h"

#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <memory>

namespace lk {

class AttributeDescription;
class LKManagedObjectClass;
class LKUniqueAttributeCache;
class PropertyDescription;
class RelationshipDescription;

// The base of every library entity. Each object gets a `uniqueId` at
// insertion, its stable identity outside sync (templates, default objects,
// duplicates after a merge). The object graph below an object copies to and
// from property lists, driven by the data model's per-property user info:
// "includeInCopy", "excludeFromTemplate", "copyValueTransformerName" and
// "uniqueAttributeForCopy". Copy and paste, templates, facet duplication
// and our own archives all use that one form.
//
// The operations a subclass may override on the class side (merging
// duplicates, repair policy, reading a new object) live on
// LKManagedObjectClass; the ones here are per object.
class LKManagedObject : public QSXSynchronizedManagedObject
{
public:
    static const QString UniqueIdKey;                 // "uniqueId"
    static const QString OrderIndexKey;               // "orderIndex"
    static const QString PropertyListVersionKey;      // "propertyListVersion"
    static const QString IncludeInCopyKey;            // "includeInCopy"
    static const QString ExcludeFromTemplateKey;      // "excludeFromTemplate"
    static const QString CopyValueTransformerNameKey; // "copyValueTransformerName"
    static const QString UniqueAttributeForCopyKey;   // "uniqueAttributeForCopy"

    explicit LKManagedObject(const EntityDescription *entity) : QSXSynchronizedManagedObject(entity) {}
    ~LKManagedObject() override;

    // Registers LKManagedObject under its entity name with the shared entity
    // class registry and its class side, so every library entity that has
    // no class of its own yet behaves as an LKManagedObject. Idempotent.
    static void registerClass();

    QString uniqueId() const;
    void setUniqueId(const QString &uniqueId);

    // The class side of this object's entity (never null for an object made
    // through the registry).
    const LKManagedObjectClass *objectClass() const;

    // A consistent but arbitrary order within one run (by address).
    int compare(const LKManagedObject *other) const;

    // --- Writing the property-list form ---------------------------------
    // {"propertyListVersion": 1, included attributes and relationships}.
    QVariantMap propertyListIncludeContent(bool includeContent, const CopyTransformers &transformers = {}) const;
    // The entity's properties, in the entity's order, marked "includeInCopy"
    // and, without content, not marked "excludeFromTemplate".
    QList<const PropertyDescription *>
    propertyDescriptionsForInclusionInPropertyListIncludeContent(bool includeContent) const;
    // Invalid when the relationship writes nothing (no related object).
    QVariant propertyListForRelationshipDescription(const RelationshipDescription *relationship,
                                                    bool includeContent, const CopyTransformers &transformers = {}) const;
    QVariant propertyListForAttributeDescription(const AttributeDescription *attribute,
                                                 bool includeContent, const CopyTransformers &transformers = {}) const;
    QVariant propertyListForPropertyDescription(const PropertyDescription *property,
                                                bool includeContent, const CopyTransformers &transformers = {}) const;

    // --- Reading ----------------------------------------------------------
    void setValueForRelationshipDescription(const RelationshipDescription *relationship,
                                            const QVariant &propertyList, const CopyTransformers &transformers = {});
    void setValueForAttributeDescription(const AttributeDescription *attribute, const QVariant &propertyList,
                                         const CopyTransformers &transformers = {});
    // Applies a property list onto this existing object: attributes are set,
    // to-many members are matched in order (no member added or removed),
    // to-one relationships with a unique attribute are looked up, other
    // to-one targets are applied to recursively.
    void recursivelySetAttributesWithPropertyList(const QVariantMap &propertyList, const CopyTransformers &transformers = {});

    // --- Hooks the library store calls ------------------------------------
    // After a failed save, with the validation error naming this object (a
    // null Error stands for none): deletes the object when its class deletes
    // invalid objects and the code is 1550, 1570 or 1580.
    virtual void repairForError(const Error &error);
    virtual void reindexChildren() {}
    virtual LKManagedObject *parentForIndexing() const { return nullptr; }
    virtual void performPostMergeUpdate() {}
    virtual bool shouldDelete() const { return false; }

    // --- Helpers shared by the class side ---------------------------------
    // Members of a to-many relationship in copy order: ascending
    // "orderIndex" when the destination has it, else the set's order.
    QList<ManagedObject *> orderedMembers(const RelationshipDescription *relationship) const;
    // Renumbers "orderIndex" 0..n-1 along the list, writing only the objects
    // whose index differs (a missing index reads as 0).
    static void reindexInstances(const QList<ManagedObject *> &objects);
    // Ascending by "orderIndex".
    static const QList<SortDescriptor> &orderIndexSortDescriptors();
    static quint64 orderIndexOf(const ManagedObject *object);
    static bool userInfoFlag(const PropertyDescription *property, const QString &key);

protected:
    void awakeFromInsert() override;

private:
    friend class LKUniqueAttributeCache;
    // The table that lists this object, if any (see LKUniqueAttributeCache).
    std::atomic<LKUniqueAttributeCache *> m_uniqueAttributeCache = nullptr;
};

} // namespace lk
