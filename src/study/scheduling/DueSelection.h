#pragma once

#include "objectstore/ObjectID.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <vector>

namespace lk {

class LKNote;
class LKScheduleProgress;

// The due selection of one case, on what it needs of each pair rather than
// on the pairs themselves, so that it can run on a summary gathered while
// the notes were read in the file's order as well as on a case's loaded
// notes. Only a pair whose progress is due, or could become due today,
// takes part: no other pair can change or decide anything.
namespace dueSelection {

struct Pair
{
    // The pair's note, numbered by the caller: one number per note.
    qsizetype note = 0;
    QString uniqueId;
    QDateTime dueDate;
    // Answers given so far (study events); counted only for a pair not due.
    qsizetype answers = 0;
    bool isDue = false;
    ObjectID progressID;
    LKScheduleProgress *progress = nullptr; // when gathered from loaded notes
};

struct Change
{
    qsizetype pair; // index into the pairs selected over
    bool isDue;
};

// Adds the pairs of `note` that take part (schedulable, not deleted, with a
// progress due or due before `startOfTomorrow`) under the number `number`,
// and adds the number to `dueOtherwise` when a pair that does not take part
// has a due progress all the same (the note is then due whatever the
// selection does).
void gatherPairsOfNote(LKNote *note, qsizetype number, const QDateTime &startOfTomorrow,
                       std::vector<Pair> &into, QSet<qsizetype> &dueOtherwise);

// The changes of due state that select the case's pairs: at most one due
// pair per note (of several, the one first by unique id), then, while the
// case has fewer due notes than `limit` (0: none), the pairs due before
// tomorrow of notes not yet due: more answers first, then the longest
// overdue, then by unique id; a lowered limit leaves the first by unique id
// due. Each change names a pair whose state differs from its `isDue`.
std::vector<Change> select(const std::vector<Pair> &pairs, const QSet<qsizetype> &dueOtherwise, quint64 limit,
                           const QDateTime &startOfTomorrow);

} // namespace dueSelection
} // namespace lk
