#pragma once

#include "objectstore/ManagedObject.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace lk {

// Calls back after every change along a key path of one object, until it is
// destroyed. "text.content" fires when the note's text changes and when the
// content of the current text changes; when an object along the way is
// replaced, the observation moves over to the new chain and stops hearing
// the old one. A to-many step observes every member ("facets.orderIndex"
// fires for any facet's orderIndex, and when facets are added or removed).
// A collection operator ("facets.@count") ends the observed part of the
// path at the relationship before it.
//
// Keys that the entity class declares as depending on others fire when
// those change; the object itself handles plain dependencies, this class
// adds the declared member paths ("noteFacets.orderIndex").
//
// Nothing along the path is owned: the owner must destroy the observation
// before the root object goes away (objects reached through the path live in
// the same context as the root). The callback may destroy the observation.
class KeyPathObservation
{
public:
    using Callback = std::function<void()>;

    KeyPathObservation(ManagedObject *object, const QString &keyPath, Callback callback);
    ~KeyPathObservation();
    KeyPathObservation(const KeyPathObservation &) = delete;
    KeyPathObservation &operator=(const KeyPathObservation &) = delete;

    ManagedObject *object() const;
    const QString &keyPath() const { return m_keyPath; }

private:
    class Node;

    QString m_keyPath;
    std::unique_ptr<Node> m_root;
};

} // namespace lk
