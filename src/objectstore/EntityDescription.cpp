/*
 * Tests kinship along the parent links and narrows a named property to an attribute or
 * relationship, giving null for an unknown name or the other kind.
 */
#include "objectstore/EntityDescription.h"

namespace lk {

bool EntityDescription::isKindOfEntity(const EntityDescription *other) const
{
    for (const EntityDescription *e = this; e; e = e->m_parent) {
        // Compares identity, not names; an entity is a kind of itself.
        if (e == other)
            return true;
    }
    return false;
}

const AttributeDescription *EntityDescription::attributeNamed(const QString &name) const
{
    const PropertyDescription *p = m_byName.value(name);
    return p && p->isAttribute() ? static_cast<const AttributeDescription *>(p) : nullptr;
}

const RelationshipDescription *EntityDescription::relationshipNamed(const QString &name) const
{
    const PropertyDescription *p = m_byName.value(name);
    return p && p->isRelationship() ? static_cast<const RelationshipDescription *>(p) : nullptr;
}

} // namespace lk
