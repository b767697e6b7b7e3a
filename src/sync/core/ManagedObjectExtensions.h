#pragma once

#include "foundation/Error.h"
#include "objectstore/FetchRequest.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace lk {

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;

// Inserting and fetching the objects of the entity whose class is named,
// for the sync engine's own stores. The entity is the first of the context's
// model whose class name is className; a name the model lacks gives no
// object and a failed fetch.
namespace ManagedObjectExtensions {

const EntityDescription *entityForClassName(const QString &className, const ManagedObjectContext &context);

// A new object of the entity inserted into context; null when the model has
// no such entity (or it is abstract).
ManagedObject *objectInManagedObjectContext(const QString &className, ManagedObjectContext &context);

// A request for the entity with the optional predicate and sort order.
FetchRequest fetchRequestWithPredicate(const QString &className, std::shared_ptr<const Predicate> predicate,
                                       const ManagedObjectContext &context,
                                       QList<SortDescriptor> sortDescriptors = {});

// The number of objects of the entity; -1 with the context's error on failure.
qint64 numberOfObjectsInManagedObjectContext(const QString &className, ManagedObjectContext &context,
                                             Error *error = nullptr);

// The fetched objects; nothing (and the error) on failure, an empty list
// when none match.
std::optional<QList<ManagedObject *>> objectsMatchingPredicate(const QString &className,
                                                               std::shared_ptr<const Predicate> predicate,
                                                               ManagedObjectContext &context,
                                                               QList<SortDescriptor> sortDescriptors,
                                                               Error *error = nullptr);
std::optional<QList<ManagedObject *>> objectsMatchingPredicate(const QString &className,
                                                               std::shared_ptr<const Predicate> predicate,
                                                               ManagedObjectContext &context,
                                                               const QString &sortKey, bool ascending,
                                                               Error *error = nullptr);
std::optional<QList<ManagedObject *>>
allObjectsInManagedObjectContext(const QString &className, ManagedObjectContext &context,
                                 QList<SortDescriptor> sortDescriptors = {}, Error *error = nullptr);

// The first object of the unsorted fetch; null when none matches (no error)
// or when the fetch fails (with the error).
ManagedObject *firstObjectMatchingPredicate(const QString &className,
                                            std::shared_ptr<const Predicate> predicate,
                                            ManagedObjectContext &context, Error *error = nullptr);
// The same with a predicate built from a format and its arguments (bound as
// values, never spliced into the format).
ManagedObject *firstObjectInManagedObjectContext(const QString &className, ManagedObjectContext &context,
                                                 Error *error, const QString &predicateFormat,
                                                 const QVariantList &arguments = {});

} // namespace ManagedObjectExtensions
} // namespace lk
