#pragma once

// Where the direction keys lead from a note of the card grid, over the
// layout engine's rows (run the layout data first). Empty boxes are passed
// over; no answer at the ends of the grid.
//
// Stacked mode moves by maximumNotesPerRow notes a row, to the note in the
// same column of the next or previous row (its box's last note when that
// row is shorter). Spread mode moves by rows of slots: the note covering
// the same slot in the row above or below (the row's last note when none
// covers it).
//
// Threads: main thread, with the layout.

#include "notesbrowser/grid/LKNoteCollectionLayout.h"

#include <cstddef>
#include <optional>

namespace lk {

class GridNavigation
{
public:
    explicit GridNavigation(const LKNoteCollectionLayout &layout) : m_layout(layout) {}

    std::optional<LKNoteIndexPath> indexPathAfterIndexPath(const LKNoteIndexPath &path) const;
    std::optional<LKNoteIndexPath> indexPathBeforeIndexPath(const LKNoteIndexPath &path) const;
    std::optional<LKNoteIndexPath> indexPathAboveIndexPath(const LKNoteIndexPath &path) const;
    std::optional<LKNoteIndexPath> indexPathBelowIndexPath(const LKNoteIndexPath &path) const;
    // The note covering slot indexInRow of a row (spread: a wrapped note
    // counts in each row it spans; stacked: a note is one slot); the row's
    // last note when none does; nothing for a row that does not exist or
    // holds no note, or negative numbers.
    std::optional<LKNoteIndexPath> indexPathForIndexInRow(std::ptrdiff_t indexInRow, std::ptrdiff_t row,
                                                          std::ptrdiff_t box) const;

private:
    const LKNoteCollectionNote *note(const LKNoteIndexPath &path) const
    {
        return m_layout.noteAtIndexPath(path);
    }
    std::optional<std::size_t> nextBoxWithNotes(std::size_t box) const;
    std::optional<std::size_t> previousBoxWithNotes(std::size_t box) const;

    const LKNoteCollectionLayout &m_layout;
};

} // namespace lk
