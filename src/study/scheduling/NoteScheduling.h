#pragma once

#include <QDateTime>
#include <QList>

namespace lk {

class LKFacetPermutation;
class LKManualCase;
class LKNote;
class LKNoteFacet;
class LKNoteOccurrence;
class LKStudyScheduler;

// What scheduling needs of notes and manual cases, written on their
// generated accessors. The notes' own class will answer the same questions;
// until then the study engine asks here.
namespace noteScheduling {

// The current time of the environment's clock (virtual in tests).
QDateTime now();

// The first occurrence found that is marked primary, or null.
LKNoteOccurrence *primaryNoteOccurrence(const LKNote *note);
LKManualCase *primaryManualCase(const LKNote *note);
// The manual cases of the note's occurrences, oldest membership first.
QList<LKManualCase *> manualCases(const LKNote *note);
// The distinct notes whose primary occurrence lies in the case.
QList<LKNote *> primaryNotesOfCase(const LKManualCase *manualCase);
// The distinct pairs of those notes.
QList<LKFacetPermutation *> facetPermutationsOfPrimaryNotes(const LKManualCase *manualCase);

// YES when the schedule progress of any of the note's pairs is due.
bool isDueForStudy(const LKNote *note);

// Recomputes the note's response counters from the study events of all its
// pairs, writing only the values that changed.
void updateUserResponseMetrics(LKNote *note);

// Keeps the note's pairs in step with its facets: one pair per eligible
// prompt and response (and prompt against all others), scheduled as the
// note's studyResponseFacetsSeparately says, each schedulable pair carrying
// a progress of its primary case's scheduler; pairs no longer wanted are
// deleted.
void updateFacetPermutations(LKNote *note);

// The pair with exactly that prompt and response (null matches only null).
LKFacetPermutation *facetPermutation(const LKNote *note, const LKNoteFacet *prompt,
                                     const LKNoteFacet *response);

} // namespace noteScheduling
} // namespace lk
