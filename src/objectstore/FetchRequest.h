#pragma once

#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace lk {

class EntityDescription;
class PersistentStore;

// What to fetch: objects of an entity (and, by default, its sub-entities)
// that satisfy an optional predicate, in the order of the sort descriptors,
// after skipping the first fetchOffset of them, at most fetchLimit of them
// (0: all). Unsaved changes of the context take
// part by default: inserted objects are found, deleted ones are not, and
// updated ones are matched on their current values.
struct FetchRequest
{
    FetchRequest() = default;
    explicit FetchRequest(QString entity, std::shared_ptr<const Predicate> predicate = nullptr,
                          QList<SortDescriptor> sort = {}, int limit = 0)
        : entityName(std::move(entity)), predicate(std::move(predicate)), sortDescriptors(std::move(sort)),
          fetchLimit(limit)
    {
    }

    QString entityName;
    const EntityDescription *entity = nullptr; // used instead of entityName when set
    std::shared_ptr<const Predicate> predicate;
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;
    int fetchOffset = 0;
    bool includesSubentities = true;
    bool includesPendingChanges = true;
    // Empty: every store of the coordinator.
    QList<PersistentStore *> affectedStores;
    // Relationship key paths ("facetPermutations.scheduleProgress") whose
    // objects are loaded for all the results together, a few store queries
    // per step, rather than one query per object on first touch. Each step
    // needs an inverse that is a to-one; the walk stops at a step without.
    QStringList relationshipKeyPathsForPrefetching;
    // When the stores alone decide which objects match and in what order,
    // the results come as faults: only their keys are read, and the first
    // touch of one loads it together with up to 100 unloaded results after
    // it. For long lists of which only a part is read (a screenful of a
    // large case). Ignored with prefetching and in child contexts.
    bool returnsObjectsAsFaults = false;
    // Above 0: the results come as faults as with returnsObjectsAsFaults
    // (prefetching or not), and the first touch of one loads it with the
    // unloaded results after it, this many in all, together with their
    // relationships to prefetch. A list of thousands of which the first
    // screen is read then costs that screen. Where the stores alone cannot
    // decide (unsaved changes, a child context, an order by strings) the
    // objects are loaded and prefetched whole, as without it.
    int fetchBatchSize = 0;
    // A hint that the predicate selects a large share of the rows, spread
    // over the store's table (a quarter of the cases' occurrences): a store
    // reads the table through once, judging every row, rather than looking
    // each match up through an index, which costs a page read per row once
    // the table outgrows the store's cache. The answer is the same.
    bool readsWholeTable = false;
};

} // namespace lk
