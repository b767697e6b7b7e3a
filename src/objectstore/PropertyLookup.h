#pragma once

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectModel.h"

namespace lk {

// A property found by name once per model and thread instead of on every
// call, for typed accessors that name a fixed property:
//
//     QString LKNote::title() const
//     {
//         thread_local PropertyLookup title;
//         return attributeValue(title.attribute(entity(), TitleKey)).toString();
//     }
//
// It relies on the model's promise that an inherited property is one
// description object in every entity of its hierarchy, so that the entry
// holds for every entity that has the property. The entry is keyed by the
// model's serial, never by an address, so a new model never reads a stale
// one. A miss is not kept. Being thread_local, it needs no lock; it is
// constant-initialised and trivially destructible, so reaching it costs no
// initialisation guard.
struct PropertyLookup
{
    quint64 modelSerial = 0; // 0: empty (serials start at 1)
    const PropertyDescription *property = nullptr;

    const AttributeDescription *attribute(const EntityDescription *entity, const QString &name)
    {
        const PropertyDescription *p = find(entity, name);
        return p && p->isAttribute() ? static_cast<const AttributeDescription *>(p) : nullptr;
    }

    const RelationshipDescription *relationship(const EntityDescription *entity, const QString &name)
    {
        const PropertyDescription *p = find(entity, name);
        return p && p->isRelationship() ? static_cast<const RelationshipDescription *>(p) : nullptr;
    }

private:
    const PropertyDescription *find(const EntityDescription *entity, const QString &name)
    {
        const quint64 serial = entity->model()->serial();
        if (serial == modelSerial)
            return property;
        const PropertyDescription *found = entity->propertyNamed(name);
        if (found) {
            property = found;
            modelSerial = serial;
        }
        return found;
    }
};

} // namespace lk
