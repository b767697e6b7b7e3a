#pragma once

#include <QDateTime>
#include <QList>

#include <functional>

namespace lk {

class LKFacetPermutation;
class LKManualCase;
class LKNote;
class ManagedObject;
class ManagedObjectContext;
class ObjectID;

// What the schedulers ask of a manual case's primary notes.
namespace noteScheduling {

// The current time of the clock of the object's environment (virtual in
// tests); throws when the object has no context.
QDateTime now(const ManagedObject &object);

// Ids in the order of their rows in the store, unsaved objects (which have
// no rows) last: reads of objects taken in this order cover one stretch of
// a table each.
bool inRowOrder(const ObjectID &x, const ObjectID &y);

// The distinct notes whose primary occurrence lies in the case.
QList<LKNote *> primaryNotesOfCase(const LKManualCase *manualCase);
// The distinct pairs of those notes.
QList<LKFacetPermutation *> facetPermutationsOfPrimaryNotes(const LKManualCase *manualCase);

// Loads, with a few batch reads, what the due selection of the case reads:
// its occurrences, their notes with their occurrences, cases, facets and
// pairs, and the pairs' progress and study events. Without it each of them
// is read on its own when first asked, which for a context whose parent is
// on another thread means one trip to that thread apiece.
void prefetchForDueSelectionOfCase(LKManualCase *manualCase);
// The same for several cases of one context in one go. When stopRequested
// is given it is asked between reads: once it answers true no further read
// starts and the answer is false (what was read stays loaded).
bool prefetchForDueSelectionOfCases(const QList<LKManualCase *> &manualCases,
                                    const std::function<bool()> &stopRequested = {});
// The notes' part of it: their occurrences and cases, facets, pairs, and the
// pairs' progress and study events, for notes of one context in the order
// of their rows in the store (each read then covers one stretch of a table).
bool prefetchNotesForDueSelection(ManagedObjectContext &context, const QList<ManagedObject *> &notes,
                                  const std::function<bool()> &stopRequested = {});

// Fills the manual cases' table with the pair and scheduler operations
// they call (the notes fill in their own).
void registerManualCaseCollaborators();

} // namespace noteScheduling
} // namespace lk
