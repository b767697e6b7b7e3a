#pragma once

#include "foundation/Error.h"
#include "objectstore/FetchRequest.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace lk {

class ManagedObject;
class ManagedObjectContext;

// ManagedObjectContext::destinationsOfToOneForFetchRequest for two to-ones
// at once: each fetched object's destinations of `key` and of `secondKey`
// side by side, in the fetch's order, skipping objects that lack either,
// from the same rows in one query, the fetched objects not made. On the
// same terms: std::nullopt (and no error) where only the objects could
// answer, for either destination; InvalidArgumentException when either key
// is no to-one of the entity; a failed read answers std::nullopt with
// `error`. A fetch limit counts the rows, those skipped too.
std::optional<QList<std::pair<ManagedObject *, ManagedObject *>>>
destinationPairsOfToOnesForFetchRequest(ManagedObjectContext &context, const FetchRequest &request,
                                        const QString &key, const QString &secondKey, Error *error = nullptr);

// One fetched object of keyedDestinationPairsOfToOnesForFetchRequest: its
// own key (its id's key in the store), its value of the fetch's first sort
// key (none: null) and its two destinations.
struct KeyedDestinationPair
{
    qint64 key = 0;
    std::optional<qint64> firstSortValue;
    ManagedObject *first = nullptr;
    ManagedObject *second = nullptr;
};

// destinationPairsOfToOnesForFetchRequest with each object's key and value
// of the first sort key (an integer attribute, such as an order index), for
// callers that keep the keys of an ordered list and later place changed
// objects in it without reading it again. Also std::nullopt (no error)
// without sort descriptors or with a fetch limit, or where the store cannot
// hand over the values as whole numbers.
std::optional<QList<KeyedDestinationPair>>
keyedDestinationPairsOfToOnesForFetchRequest(ManagedObjectContext &context, const FetchRequest &request,
                                             const QString &key, const QString &secondKey,
                                             Error *error = nullptr);

} // namespace lk
