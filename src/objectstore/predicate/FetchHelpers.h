#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace lk {

class ManagedObject;
class ManagedObjectContext;
class PersistentStore;

// One-line fetches by entity name (sub-entities included) and attribute
// value. Nothing (std::nullopt) stands for a failed fetch, an unknown
// entity among them; the error itself is not reported. Unsaved changes of
// the context take part as in any fetch. The sync engine's fetches by class
// name are in sync/core/ManagedObjectExtensions.

// All objects of the entity.
std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName);
// All objects of the entity that lie in that one store.
std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName,
                                                                    PersistentStore *store);
// The objects whose attribute equals the value, in no order; an invalid
// value matches the objects whose attribute is nil. The value is bound,
// never read as predicate text.
std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName,
                                                                    const QString &attribute,
                                                                    const QVariant &value);
// The same, sorted by the key in the given direction.
std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName,
                                                                    const QString &attribute,
                                                                    const QVariant &value,
                                                                    const QString &sortKey, bool ascending);
// fetchObjectsForEntityWithName(store) for each name, concatenated in the
// order of the names; nothing when any of them fails.
std::optional<QList<ManagedObject *>> fetchObjectsForEntitiesWithNames(ManagedObjectContext &context,
                                                                       const QStringList &entityNames,
                                                                       PersistentStore *store);
// The objects of every entity of the model in that store, entity by entity:
// an object of a sub-entity is listed once for its own entity and once for
// each entity above it.
std::optional<QList<ManagedObject *>> fetchAllObjectsFromStore(ManagedObjectContext &context,
                                                               PersistentStore *store);

} // namespace lk
