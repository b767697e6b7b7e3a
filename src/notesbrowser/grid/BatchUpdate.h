#pragma once

// The changes of one batch update of the card grid, recorded between its
// begin and end and applied to the boxes at the end at once: deletions in
// the numbering before the batch, insertions (in call order) in the
// numbering after the deletions. Surviving notes keep their cells; every
// note whose index changes is stood up (its flip state forgotten).
//
// Skipped: a deletion whose box or note does not exist, an insertion whose
// box does not exist; dropped: an insertion more than one past its box's
// last note (its box still counts as touched).
//
// Moves of notes between paths are checked whole before anything changes:
// unequal lengths, a source that finds no note, a path given twice or a
// destination past its box's end (after the removals and the earlier
// insertions) raise NSInternalInconsistencyException and change nothing.
//
// Threads: main thread, with the layout.

#include "notesbrowser/grid/GridSelection.h"
#include "notesbrowser/grid/LKNoteCollectionLayoutModel.h"

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

namespace lk {

class BatchUpdate
{
public:
    // What the grid does to a note leaving the boxes (drop its cells).
    using NoteRemoval = std::function<void(LKNoteCollectionNote &)>;
    // The facet count of a new note at its path (after the batch).
    using FacetCount = std::function<std::size_t(const LKNoteIndexPath &)>;

    void deleteNotes(const std::vector<LKNoteIndexPath> &paths)
    {
        m_deleted.insert(paths.begin(), paths.end());
        m_straighten = true;
    }
    void insertNotes(const std::vector<LKNoteIndexPath> &paths)
    {
        m_inserted.insert(m_inserted.end(), paths.begin(), paths.end());
        m_straighten = true;
    }
    const std::set<LKNoteIndexPath, LKNoteIndexPathLess> &deleted() const { return m_deleted; }
    const std::vector<LKNoteIndexPath> &inserted() const { return m_inserted; }
    // Whether a deletion or insertion was recorded (the stacks straighten).
    bool straightenCells() const { return m_straighten; }

    // Applies the batch; answers the boxes touched, ascending, each once.
    std::vector<std::size_t> apply(std::vector<LKNoteCollectionBox> &boxes, const NoteRemoval &remove,
                                   const FacetCount &facets) const;

    // Throws NSInternalInconsistencyException, before any change, for a
    // move that cannot be made whole.
    static void checkMove(const std::vector<LKNoteCollectionBox> &boxes,
                          const std::vector<LKNoteIndexPath> &from, const std::vector<LKNoteIndexPath> &to);
    // Moves the note at the i-th smallest source to the i-th smallest
    // destination (checkMove first). Notes shifted by the move are
    // deselected; moved notes keep their state and cells. Answers the
    // boxes touched, ascending.
    static std::vector<std::size_t> move(std::vector<LKNoteCollectionBox> &boxes,
                                         const std::vector<LKNoteIndexPath> &from,
                                         const std::vector<LKNoteIndexPath> &to);

private:
    std::set<LKNoteIndexPath, LKNoteIndexPathLess> m_deleted;
    std::vector<LKNoteIndexPath> m_inserted;
    bool m_straighten = false;
};

} // namespace lk
