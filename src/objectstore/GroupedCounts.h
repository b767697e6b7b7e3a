#pragma once

#include "foundation/Error.h"
#include "objectstore/FetchRequest.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace lk {

class ManagedObjectContext;
class PersistentStore;

// What storedCountsGroupedByToOne answers: for each store, the key there of
// each destination that has objects, and how many.
using GroupedCounts = QHash<PersistentStore *, QHash<qint64, quint64>>;

// How many objects matching `request` stand with each destination of its
// entity's to-one `groupKey` (the notes of each stack, the facets of each
// note), counted by the stores themselves in one grouped query each, for
// screens that show counts of a whole library and never need the objects.
//
// What the stores hold: the last save, whatever the context has unsaved and
// whatever includesPendingChanges says (a caller with unsaved changes counts
// the objects they touch itself). Objects with no destination are not
// counted; sort descriptors, a fetch limit and prefetching are ignored. A
// SQLite store counts on a read-only connection of its own, so that a long
// count holds up no read of the context or of another one on the same
// coordinator; `shouldStop`, asked now and then while it runs, ends it early
// (as a failure) when it answers true.
//
// std::nullopt without an error where the stores cannot count so (a store
// that keeps no foreign keys, a predicate one cannot judge itself, a child
// context): count otherwise. std::nullopt with `error` when a read fails or
// was stopped. InvalidArgumentException when `groupKey` is no to-one of the
// entity.
std::optional<GroupedCounts> storedCountsGroupedByToOne(ManagedObjectContext &context,
                                                        const FetchRequest &request, const QString &groupKey,
                                                        Error *error = nullptr,
                                                        const std::function<bool()> &shouldStop = {});

} // namespace lk
