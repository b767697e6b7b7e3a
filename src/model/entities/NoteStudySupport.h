#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace lk {

class LKFacetPermutation;
class LKManualCase;
class LKNote;
class ManagedObject;
class LKScheduleProgress;
class LKStudyScheduler;

// What notes and facets ask of manual cases, schedulers and prompt/response
// pairs, in one place. The answers follow what those classes promise; each
// function forwards to the class's own operation once that class has it.
namespace NoteStudySupport {

inline constexpr double OneYearInterval = 31536000.0; // 365 days
inline constexpr double OneMonthInterval = 2592000.0; // 30 days

// The current time of the clock of the object's environment (virtual in
// tests); throws when the object has no context.
QDateTime now(const ManagedObject &object);

// --- Schedulers ---------------------------------------------------------------
// The entity of the progress records of the scheduler's study mode
// ("LKLongTermStudyScheduler" keeps "LKLongTermScheduleProgress"); empty
// without a scheduler.
QString scheduleProgressEntityName(const LKStudyScheduler *scheduler);
// A new progress record of the scheduler's mode in the scheduler's context;
// null without a scheduler or context.
LKScheduleProgress *insertNewScheduleProgress(LKStudyScheduler *scheduler);

// --- Pairs ------------------------------------------------------------------
// Replaces the pair's progress by a new one of the scheduler (none when the
// pair cannot be scheduled or there is no scheduler), deletes the old one,
// and clears the counts of the note's cases.
void resetScheduleProgress(LKFacetPermutation *permutation, LKStudyScheduler *scheduler);
// The due date of the pair's progress; null without one (and always under
// the cyclic mode, whose progress has no due date).
QDateTime nextDueForStudyDate(const LKFacetPermutation *permutation);
// The probability that the pair is remembered `interval` seconds from now.
double probabilityOfRetention(const LKFacetPermutation *permutation, double interval);

// --- Manual cases -----------------------------------------------------------
void clearCounts(LKManualCase *manualCase);
void clearCache(LKManualCase *manualCase);
// Places the notes at the index (clamped to the end); a note already in the
// case is skipped; a note placed in its first case becomes primary there and
// its pairs start afresh under that case's scheduler.
void insertNotes(LKManualCase *manualCase, const QList<LKNote *> &notes, int index);

} // namespace NoteStudySupport
} // namespace lk
