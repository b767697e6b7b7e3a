#pragma once

#include "objectstore/PropertyDescription.h"

namespace lk {

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

class RelationshipDescription : public PropertyDescription
{
public:
    RelationshipDescription() : PropertyDescription(Kind::Relationship) {}

    const EntityDescription *destinationEntity() const { return m_destination; }
    // Null for a relationship without an inverse: setting it changes only
    // the object that holds it.
    const RelationshipDescription *inverseRelationship() const { return m_inverse; }
    bool isToMany() const { return m_toMany; }
    DeleteRule deleteRule() const { return m_deleteRule; }
    int minCount() const { return m_minCount; }
    // 0 means no limit.
    int maxCount() const { return m_maxCount; }

private:
    friend class ModelLoader;

    const EntityDescription *m_destination = nullptr;
    const RelationshipDescription *m_inverse = nullptr;
    bool m_toMany = false;
    DeleteRule m_deleteRule = DeleteRule::Nullify;
    int m_minCount = 0;
    int m_maxCount = 0;
};

} // namespace lk
