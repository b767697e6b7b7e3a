#pragma once

// How many notes each stack holds, for a card grid that lays its boxes out
// before it reads their notes: one grouped count of the occurrences by
// stack for the whole library, made by the stores (objectstore/
// GroupedCounts.h) and kept until the end of the event-loop pass, so that a
// reload of a hundred stacks asks the store once and reads no note.
//
//     LKStackNoteCounts counts(library);
//     if (std::optional<quint64> n = counts.savedCountOfNotes(*stack))
//         ...                                  // else read the stack's notes
//
// A stack's count is what its ordered notes would hold: one note per
// occurrence (an occurrence always has its note; deleting a note deletes its
// occurrences). The stores see the last save: while the main context holds
// unsaved notes or occurrences, and for a stack never saved, there is no
// answer, and the caller counts the notes it reads. A store that cannot
// count so gives no answer either; a failed read is logged.
//
// Threads: main thread, main context of the library.

#include "objectstore/GroupedCounts.h"

#include <QList>
#include <QtGlobal>

#include <optional>

namespace lk {

class LKLibrary;
class LKManualCase;

class LKStackNoteCounts
{
public:
    explicit LKStackNoteCounts(LKLibrary &library);
    ~LKStackNoteCounts();
    LKStackNoteCounts(const LKStackNoteCounts &) = delete;
    LKStackNoteCounts &operator=(const LKStackNoteCounts &) = delete;

    std::optional<quint64> savedCountOfNotes(const LKManualCase &stack);
    // Counts these stacks alone, each on its own, where this pass has not
    // counted every stack: a refresh after a change to a few stacks reads
    // their occurrences, not the library's.
    void countStacks(const QList<const LKManualCase *> &stacks);
    // Drops what was read; the next question reads again.
    void forget();

private:
    // The counts of this pass; null when the stores cannot tell them.
    const GroupedCounts *counts();
    void forgetAtEndOfPass();

    LKLibrary &m_library;
    // Unset: not read in this pass.
    std::optional<std::optional<GroupedCounts>> m_counts;
    // The stacks counted alone in this pass (countStacks), by store and key.
    GroupedCounts m_stackCounts;
    bool m_forgetScheduled = false;
};

} // namespace lk
