#pragma once

#include <QDateTime>
#include <QList>

namespace lk {

class LKFacetPermutation;
class LKManualCase;
class LKNote;

// What the schedulers ask of a manual case's primary notes.
namespace noteScheduling {

// The current time of the environment's clock (virtual in tests).
QDateTime now();

// The distinct notes whose primary occurrence lies in the case.
QList<LKNote *> primaryNotesOfCase(const LKManualCase *manualCase);
// The distinct pairs of those notes.
QList<LKFacetPermutation *> facetPermutationsOfPrimaryNotes(const LKManualCase *manualCase);

// Fills the manual cases' table with the pair and scheduler operations
// they call (the notes fill in their own).
void registerManualCaseCollaborators();

} // namespace noteScheduling
} // namespace lk
