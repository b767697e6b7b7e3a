/*
 * Wraps context fetches so that callers get either a list or nothing. The variants differ only in
 * the request they build; each single-entity fetch ends in one function that turns a reported
 * error into std::nullopt. The fetches over several entities repeat the single-entity,
 * single-store fetch and give up at the first failure.
 */
#include "objectstore/predicate/FetchHelpers.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/predicate/Expression.h"
#include "objectstore/predicate/Predicate.h"

namespace lk {

namespace {

// Success is judged by the error alone. A fetch that finds nothing returns an empty list, which
// callers must keep apart from std::nullopt: testing the optional does not tell whether there are
// objects.
std::optional<QList<ManagedObject *>> run(ManagedObjectContext &context, const FetchRequest &request)
{
    Error error;
    QList<ManagedObject *> objects = context.executeFetchRequest(request, &error);
    if (!error.isNull())
        return std::nullopt;
    return objects;
}

// The value is normalised on its way into the constant, so int 5 and qlonglong 5 build the same
// condition. The attribute goes through the key path parser, so a dotted name is read as a path of
// several keys.
FetchRequest attributeRequest(const QString &entityName, const QString &attribute, const QVariant &value)
{
    // Built as a tree, not from text: neither the attribute name nor the
    // value can change the meaning of the condition.
    const PredicatePtr predicate = Predicate::comparison(
        Expression::forKeyPath(attribute), Predicate::Operator::EqualTo, Expression::forConstant(value));
    return FetchRequest(entityName, predicate);
}

} // namespace

std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName)
{
    return run(context, FetchRequest(entityName));
}

std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName,
                                                                    PersistentStore *store)
{
    FetchRequest request(entityName);
    if (!store)
        return std::nullopt; // no store would mean every store
    // Limits the fetch to this store; the request keeps only a pointer to it.
    request.affectedStores = {store};
    return run(context, request);
}

std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName,
                                                                    const QString &attribute,
                                                                    const QVariant &value)
{
    return run(context, attributeRequest(entityName, attribute, value));
}

std::optional<QList<ManagedObject *>> fetchObjectsForEntityWithName(ManagedObjectContext &context,
                                                                    const QString &entityName,
                                                                    const QString &attribute,
                                                                    const QVariant &value,
                                                                    const QString &sortKey, bool ascending)
{
    FetchRequest request = attributeRequest(entityName, attribute, value);
    request.includesSubentities = true;
    // This is the only sort descriptor, so the request sets no order among objects with equal
    // keys.
    request.sortDescriptors = {SortDescriptor(sortKey, ascending)};
    return run(context, request);
}

std::optional<QList<ManagedObject *>> fetchObjectsForEntitiesWithNames(ManagedObjectContext &context,
                                                                       const QStringList &entityNames,
                                                                       PersistentStore *store)
{
    // Results are collected locally and returned only when each name has succeeded, so a caller
    // never sees part of them. With no names the loop does not run and the result is an empty
    // list, even when the store is null.
    QList<ManagedObject *> all;
    for (const QString &name : entityNames) {
        std::optional<QList<ManagedObject *>> objects = fetchObjectsForEntityWithName(context, name, store);
        if (!objects)
            return std::nullopt;
        all.append(*objects);
    }
    return all;
}

std::optional<QList<ManagedObject *>> fetchAllObjectsFromStore(ManagedObjectContext &context,
                                                               PersistentStore *store)
{
    QStringList names;
    // The order of the model's entities becomes the order of the groups in the result. Nothing
    // removes duplicates afterwards, so callers that need each object once must do that
    // themselves.
    for (const EntityDescription *entity : context.model().entities())
        names.append(entity->name());
    return fetchObjectsForEntitiesWithNames(context, names, store);
}

} // namespace lk
