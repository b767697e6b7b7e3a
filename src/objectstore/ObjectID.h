#pragma once

#include "objectstore/EntityDescription.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

namespace lk {

class PersistentStore;

// The identity of one object. Temporary until the object is first saved
// (numbered by the coordinator, unique across its contexts), then permanent:
// the row key in its store, never reused within the store's life. Equal ids
// name the same row; the hierarchy's root entity, not the concrete entity,
// takes part in the comparison, so an id read from a foreign key equals the
// id of the object it points to.
class ObjectID
{
public:
    ObjectID() = default;
    // Keys are positive; a temporary id keeps its key negated, which keeps
    // the id small enough to travel inside a QVariant without allocating.
    ObjectID(const EntityDescription *entity, PersistentStore *store, qint64 key, bool temporary)
        : m_entity(entity), m_store(store), m_key(temporary ? -key : key)
    {
    }

    bool isNull() const { return m_entity == nullptr; }
    const EntityDescription *entity() const { return m_entity; }
    PersistentStore *persistentStore() const { return m_store; }
    qint64 key() const { return m_key < 0 ? -m_key : m_key; }
    bool isTemporary() const { return m_key < 0; }

    // "/Entity/p<n>" for a permanent id, "/Entity/t<n>" for a temporary one.
    QString uriPath() const;
    // The path prefixed by the store: "x-lkstore://<store identifier>/Entity/p<n>".
    QString uriRepresentation() const;

    friend bool operator==(const ObjectID &a, const ObjectID &b)
    {
        return a.m_key == b.m_key && a.m_store == b.m_store &&
               (a.m_entity == b.m_entity ||
                (a.m_entity && b.m_entity && a.m_entity->rootEntity() == b.m_entity->rootEntity()));
    }
    friend bool operator!=(const ObjectID &a, const ObjectID &b) { return !(a == b); }
    friend size_t qHash(const ObjectID &id, size_t seed = 0)
    {
        return qHashMulti(seed, id.m_key, id.m_store,
                          id.m_entity ? id.m_entity->rootEntity() : nullptr);
    }

private:
    const EntityDescription *m_entity = nullptr;
    PersistentStore *m_store = nullptr;
    qint64 m_key = 0;
};

} // namespace lk

Q_DECLARE_METATYPE(lk::ObjectID)
