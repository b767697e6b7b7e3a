/*
 * Resolves a class name to an entity of the context's model and inserts, counts or fetches its
 * objects. The counting and fetching functions build their requests through
 * fetchRequestWithPredicate(), and the forms that return a list all end in the
 * objectsMatchingPredicate() that takes sort descriptors. Those functions also overwrite the
 * caller's optional error on success, with a null Error, so no earlier failure lingers there.
 */
#include "sync/core/ManagedObjectExtensions.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

namespace lk::ManagedObjectExtensions {

namespace {

void setError(Error *error, const Error &value)
{
    if (error)
        *error = value;
}

} // namespace

const EntityDescription *entityForClassName(const QString &className, const ManagedObjectContext &context)
{
    // Compares the class name, not the entity's own name; if several entities share a class, the
    // first in model order wins.
    for (const EntityDescription *entity : context.model().entities()) {
        if (entity->managedObjectClassName() == className)
            return entity;
    }
    return nullptr;
}

ManagedObject *objectInManagedObjectContext(const QString &className, ManagedObjectContext &context)
{
    const EntityDescription *entity = entityForClassName(className, context);
    // An abstract entity cannot have instances, so it is turned away before the context is asked
    // to insert one.
    if (!entity || entity->isAbstract())
        return nullptr;
    return context.insertNewObject(entity);
}

FetchRequest fetchRequestWithPredicate(const QString &className, std::shared_ptr<const Predicate> predicate,
                                       const ManagedObjectContext &context,
                                       QList<SortDescriptor> sortDescriptors)
{
    FetchRequest request(className, std::move(predicate), std::move(sortDescriptors));
    // An unknown class name leaves the entity null, and no error is reported at this point.
    request.entity = entityForClassName(className, context);
    return request;
}

qint64 numberOfObjectsInManagedObjectContext(const QString &className, ManagedObjectContext &context,
                                             Error *error)
{
    Error failure;
    const qint64 count =
        context.countForFetchRequest(fetchRequestWithPredicate(className, nullptr, context), &failure);
    // Only a negative count passes the failure on: a count of 0 is a success and hands back a null
    // Error.
    setError(error, count < 0 ? failure : Error());
    return count;
}

std::optional<QList<ManagedObject *>>
objectsMatchingPredicate(const QString &className, std::shared_ptr<const Predicate> predicate,
                         ManagedObjectContext &context, QList<SortDescriptor> sortDescriptors, Error *error)
{
    Error failure;
    const QList<ManagedObject *> objects = context.executeFetchRequest(
        fetchRequestWithPredicate(className, std::move(predicate), context, std::move(sortDescriptors)),
        &failure);
    setError(error, failure);
    // Success is judged by the error, not by the list, so a fetch that matches nothing returns an
    // empty list rather than nullopt.
    if (!failure.isNull())
        return std::nullopt;
    return objects;
}

std::optional<QList<ManagedObject *>>
objectsMatchingPredicate(const QString &className, std::shared_ptr<const Predicate> predicate,
                         ManagedObjectContext &context, const QString &sortKey, bool ascending, Error *error)
{
    QList<SortDescriptor> sort;
    // An empty key adds no descriptor, which leaves the fetch unsorted whatever ascending says.
    if (!sortKey.isEmpty())
        sort.append(SortDescriptor(sortKey, ascending));
    return objectsMatchingPredicate(className, std::move(predicate), context, sort, error);
}

std::optional<QList<ManagedObject *>> allObjectsInManagedObjectContext(const QString &className,
                                                                       ManagedObjectContext &context,
                                                                       QList<SortDescriptor> sortDescriptors,
                                                                       Error *error)
{
    return objectsMatchingPredicate(className, nullptr, context, std::move(sortDescriptors), error);
}

ManagedObject *firstObjectMatchingPredicate(const QString &className,
                                            std::shared_ptr<const Predicate> predicate,
                                            ManagedObjectContext &context, Error *error)
{
    FetchRequest request = fetchRequestWithPredicate(className, std::move(predicate), context);
    // At most one object is fetched however many match; with no sort order, callers must not rely
    // on which one it is.
    request.fetchLimit = 1;
    Error failure;
    const QList<ManagedObject *> objects = context.executeFetchRequest(request, &failure);
    setError(error, failure);
    return failure.isNull() && !objects.isEmpty() ? objects.first() : nullptr;
}

ManagedObject *firstObjectInManagedObjectContext(const QString &className, ManagedObjectContext &context,
                                                 Error *error, const QString &predicateFormat,
                                                 const QVariantList &arguments)
{
    Error failure;
    const PredicatePtr predicate = Predicate::parse(predicateFormat, arguments, &failure);
    // A format that does not parse ends here with the parser's error. Passing the null predicate
    // on would mean a fetch without a condition, which could return an unrelated object.
    if (!predicate) {
        setError(error, failure);
        return nullptr;
    }
    return firstObjectMatchingPredicate(className, predicate, context, error);
}

} // namespace lk::ManagedObjectExtensions
