#pragma once

#include "objectstore/AttributeDescription.h"
#include "objectstore/RelationshipDescription.h"

#include <QHash>
#include <QList>

#include <memory>
#include <vector>

namespace lk {

class ManagedObjectModel;

// One entity of a model. Its class name is its name. It sees every property
// of its parent chain, inherited ones first, so a property has the same slot
// in every entity of one hierarchy.
class EntityDescription
{
public:
    EntityDescription(const EntityDescription &) = delete;
    EntityDescription &operator=(const EntityDescription &) = delete;

    const QString &name() const { return m_name; }
    const QString &managedObjectClassName() const { return m_name; }
    const ManagedObjectModel *model() const { return m_model; }
    const EntityDescription *superentity() const { return m_parent; }
    // The top of the entity's hierarchy: entities of one hierarchy share one
    // table and one key space. A shared base (below) is no hierarchy of its
    // own: each of its sub-entities that is not one itself roots a hierarchy.
    const EntityDescription *rootEntity() const { return m_root; }
    // An abstract entity that only lends attributes to all its sub-entities
    // (no relationships), like the common base of every library entity.
    // Folding everything below it into one table would give one very wide
    // table with every index of the model, so it roots no table itself.
    bool isSharedBase() const { return m_sharedBase; }
    const QList<const EntityDescription *> &subentities() const { return m_subentities; }
    // This entity and all entities below it, this one first.
    const QList<const EntityDescription *> &selfAndDescendants() const { return m_selfAndDescendants; }
    bool isAbstract() const { return m_abstract; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    // Position in the model's entity list.
    int index() const { return m_index; }

    bool isKindOfEntity(const EntityDescription *other) const;

    // All properties, inherited first, each entity's attributes then its
    // relationships in file order.
    const QList<const PropertyDescription *> &properties() const { return m_properties; }
    // Indexed by slot.
    const QList<const AttributeDescription *> &attributes() const { return m_attributes; }
    const QList<const RelationshipDescription *> &relationships() const { return m_relationships; }

    const PropertyDescription *propertyNamed(const QString &name) const { return m_byName.value(name); }
    const AttributeDescription *attributeNamed(const QString &name) const;
    const RelationshipDescription *relationshipNamed(const QString &name) const;

private:
    friend class ModelLoader;
    EntityDescription() = default;

    QString m_name;
    const ManagedObjectModel *m_model = nullptr;
    const EntityDescription *m_parent = nullptr;
    const EntityDescription *m_root = nullptr;
    QList<const EntityDescription *> m_subentities;
    QList<const EntityDescription *> m_selfAndDescendants;
    bool m_abstract = false;
    bool m_sharedBase = false;
    QVariantMap m_userInfo;
    int m_index = -1;
    std::vector<std::unique_ptr<PropertyDescription>> m_ownProperties;
    QList<const PropertyDescription *> m_properties;
    QList<const AttributeDescription *> m_attributes;
    QList<const RelationshipDescription *> m_relationships;
    QHash<QString, const PropertyDescription *> m_byName;
};

} // namespace lk
