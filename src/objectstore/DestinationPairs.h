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

} // namespace lk
