/*
 * Answers a folder's questions by asking its children, which may be folders too, so a call works
 * its way down the tree. The order lives in each child's orderIndex: setOrderedCases, addCase and
 * reindex write it, and orderedCases reads it back for the listings. The sums walk the children
 * unsorted, since order cannot change them.
 */
#include "model/entities/LKCollectionCase.h"

#include "model/entities/LKNote.h"

#include "foundation/Error.h"

#include <QSet>

#include <algorithm>

namespace lk {

void LKCollectionCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKCollectionCase, LKCaseClass>(EntityName);
}

QList<LKCase *> LKCollectionCase::orderedCases() const
{
    QList<LKCase *> children = cases();
    std::stable_sort(children.begin(), children.end(), [](const LKCase *a, const LKCase *b) {
        // Equal indexes (children not yet renumbered) keep one order per run.
        return a->orderIndex() != b->orderIndex() ? a->orderIndex() < b->orderIndex() : a < b;
    });
    return children;
}

void LKCollectionCase::setOrderedCases(const QList<LKCase *> &ordered)
{
    // QList<LKCase *> does not convert to a list of base pointers, so it is rebuilt from the
    // iterators.
    LKManagedObject::reindexInstances(QList<ManagedObject *>(ordered.cbegin(), ordered.cend()));
    setCases(ordered);
}

QList<LKCase *> LKCollectionCase::casesForWiFiSyncing() const
{
    QList<LKCase *> result;
    for (LKCase *c : orderedCases())
        if (c->entity()->name() != QLatin1String("LKSmartCase"))
            result.append(c);
    return result;
}

void LKCollectionCase::addCase(LKCase *aCase)
{
    if (!aCase || aCase->collection() == this)
        return;
    // The descendents include the case itself, so this also refuses adding a collection to itself.
    if (aCase->canContainDescendentCases() && aCase->descendentCases().contains(this))
        throw LKException(QStringLiteral("Attempt to create case hierarchy cycle"));
    // Read before the move, so the newcomer is not counted: beside children 0, 1 and 2 it gets 3.
    // That is the last place only while the children are numbered without gaps.
    aCase->setOrderIndex(int(cases().size()));
    aCase->changeCollection(this);
}

void LKCollectionCase::reindex()
{
    const QList<LKCase *> children = orderedCases();
    LKManagedObject::reindexInstances(QList<ManagedObject *>(children.cbegin(), children.cend()));
}

QList<LKNote *> LKCollectionCase::notes() const
{
    QList<LKNote *> result;
    // A note takes the place of its first appearance: children holding (n1, n2) and (n2, n3) give
    // n1, n2, n3, while countOfNotes says 4.
    QSet<LKNote *> seen;
    for (LKCase *child : orderedCases()) {
        for (LKNote *note : child->notes()) {
            if (!seen.contains(note)) {
                seen.insert(note);
                result.append(note);
            }
        }
    }
    return result;
}

quint64 LKCollectionCase::countOfNotes() const
{
    quint64 sum = 0;
    for (const LKCase *child : cases())
        sum += child->countOfNotes();
    return sum;
}

quint64 LKCollectionCase::countOfNotesDueForStudy() const
{
    quint64 sum = 0;
    for (const LKCase *child : cases())
        sum += child->countOfNotesDueForStudy();
    return sum;
}

std::optional<std::pair<quint64, quint64>> LKCollectionCase::knownCounts() const
{
    // Without children the answer is a known 0 and 0, not an empty optional.
    std::pair<quint64, quint64> sum{0, 0};
    for (const LKCase *child : cases()) {
        const auto counts = child->knownCounts();
        if (!counts)
            return std::nullopt;
        sum.first += counts->first;
        sum.second += counts->second;
    }
    return sum;
}

QList<LKCase *> LKCollectionCase::descendentCases() const
{
    // A set: the order is not part of the answer.
    return orderedDescendentCases();
}

QList<LKCase *> LKCollectionCase::orderedDescendentCases() const
{
    // Each child's list starts with the child, so appending whole lists gives pre-order: F holding
    // A (with A1) and B yields F, A, A1, B. The recursion relies on the tree having no cycles.
    QList<LKCase *> result{const_cast<LKCollectionCase *>(this)};
    for (const LKCase *child : orderedCases())
        result += child->orderedDescendentCases();
    return result;
}

} // namespace lk
