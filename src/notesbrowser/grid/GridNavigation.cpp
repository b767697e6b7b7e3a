/*
 * Finds the note that a move forward, back, up or down leads to, reading the layout's boxes and
 * rows without changing them. Each move first looks up the starting note and gives no answer if it
 * is missing. A move that leaves the box goes to the nearest box that holds notes. Vertical moves
 * in stacked mode are arithmetic on note indices, while in spread mode they pick a row and let
 * indexPathForIndexInRow search it for the note covering the wanted slot.
 */
#include "notesbrowser/grid/GridNavigation.h"

#include <algorithm>

namespace lk {

std::optional<std::size_t> GridNavigation::nextBoxWithNotes(std::size_t box) const
{
    const auto &boxes = m_layout.boxes();
    for (std::size_t b = box + 1; b < boxes.size(); ++b)
        if (!boxes[b].notes.empty())
            return b;
    return std::nullopt;
}

std::optional<std::size_t> GridNavigation::previousBoxWithNotes(std::size_t box) const
{
    const auto &boxes = m_layout.boxes();
    // b stays one above the index it tests, so the unsigned counter can stop at 0 without
    // wrapping. The min keeps a box number past the end within the list.
    for (std::size_t b = std::min(box, boxes.size()); b > 0; --b)
        if (!boxes[b - 1].notes.empty())
            return b - 1;
    return std::nullopt;
}

std::optional<LKNoteIndexPath> GridNavigation::indexPathAfterIndexPath(const LKNoteIndexPath &path) const
{
    const LKNoteCollectionNote *n = note(path);
    if (!n)
        return std::nullopt;
    const std::size_t count = m_layout.boxes()[path.box].notes.size();
    if (n->indexInBox + 1 >= count) {
        if (const std::optional<std::size_t> next = nextBoxWithNotes(path.box))
            return LKNoteIndexPath{*next, 0};
        return std::nullopt;
    }
    return LKNoteIndexPath{path.box, path.note + 1};
}

std::optional<LKNoteIndexPath> GridNavigation::indexPathBeforeIndexPath(const LKNoteIndexPath &path) const
{
    const LKNoteCollectionNote *n = note(path);
    if (!n)
        return std::nullopt;
    if (n->indexInBox > 0)
        return LKNoteIndexPath{path.box, path.note - 1};
    // The box found holds at least one note, so size() - 1 cannot wrap.
    if (const std::optional<std::size_t> previous = previousBoxWithNotes(path.box))
        return LKNoteIndexPath{*previous, m_layout.boxes()[*previous].notes.size() - 1};
    return std::nullopt;
}

std::optional<LKNoteIndexPath> GridNavigation::indexPathAboveIndexPath(const LKNoteIndexPath &path) const
{
    const LKNoteCollectionNote *n = note(path);
    if (!n)
        return std::nullopt;
    const std::size_t perRow = m_layout.maximumNotesPerRow();
    const std::size_t column = n->indexInRow;
    if (m_layout.viewMode() == LKNoteCollectionViewMode::Spread) {
        if (n->rowIndexInBox == 0) {
            const std::optional<std::size_t> previous = previousBoxWithNotes(path.box);
            if (!previous)
                return std::nullopt;
            // A row count of 0 would make the row -1, which indexPathForIndexInRow answers with
            // nothing.
            const std::size_t rows = m_layout.numberOfRowsInBox(*previous);
            return indexPathForIndexInRow(std::ptrdiff_t(column), std::ptrdiff_t(rows) - 1,
                                          std::ptrdiff_t(*previous));
        }
        return indexPathForIndexInRow(std::ptrdiff_t(column), std::ptrdiff_t(n->rowIndexInBox) - 1,
                                      std::ptrdiff_t(path.box));
    }
    // Rows above are full in stacked mode, so one row up is perRow notes back: with 4 a row, note
    // 6 leads to note 2.
    if (n->indexInBox >= perRow)
        return LKNoteIndexPath{path.box, path.note - perRow};
    const std::optional<std::size_t> previous = previousBoxWithNotes(path.box);
    if (!previous)
        return std::nullopt;
    const std::size_t count = m_layout.boxes()[*previous].notes.size();
    // The start of the last row, which may be short. With 10 notes and 4 a row it is (9 / 4) * 4 =
    // 8, so column 3 asks for note 11 and is held to note 9. perRow must not be 0.
    const std::size_t lastRowStart = ((count - 1) / perRow) * perRow;
    return LKNoteIndexPath{*previous, std::min(lastRowStart + column, count - 1)};
}

std::optional<LKNoteIndexPath> GridNavigation::indexPathBelowIndexPath(const LKNoteIndexPath &path) const
{
    const LKNoteCollectionNote *n = note(path);
    if (!n)
        return std::nullopt;
    const std::size_t perRow = m_layout.maximumNotesPerRow();
    const LKNoteCollectionBox &box = m_layout.boxes()[path.box];
    if (m_layout.viewMode() == LKNoteCollectionViewMode::Spread) {
        const std::size_t column = n->indexInRow;
        // A wrapped note is left from the last row it reaches; counting from its first row could
        // land on the same note again. The column is still that of its first slot.
        const std::size_t last = n->lastRowIndexInBox();
        if (last + 1 >= m_layout.numberOfRowsInBox(path.box)) {
            const std::optional<std::size_t> next = nextBoxWithNotes(path.box);
            if (!next)
                return std::nullopt;
            return indexPathForIndexInRow(std::ptrdiff_t(column), 0, std::ptrdiff_t(*next));
        }
        return indexPathForIndexInRow(std::ptrdiff_t(column), std::ptrdiff_t(last) + 1,
                                      std::ptrdiff_t(path.box));
    }
    if (n->rowIndexInBox + 1 >= box.numberOfRows) {
        const std::optional<std::size_t> next = nextBoxWithNotes(path.box);
        if (!next)
            return std::nullopt;
        const std::size_t count = m_layout.boxes()[*next].notes.size();
        return LKNoteIndexPath{*next, std::min(n->indexInRow, count - 1)};
    }
    // The row below may be short: with 10 notes and 4 a row, note 7 asks for note 11 and gets note
    // 9.
    return LKNoteIndexPath{path.box, std::min(box.notes.size() - 1, path.note + perRow)};
}

std::optional<LKNoteIndexPath> GridNavigation::indexPathForIndexInRow(std::ptrdiff_t indexInRow,
                                                                      std::ptrdiff_t row,
                                                                      std::ptrdiff_t box) const
{
    // The parameters are signed so that a caller can pass row - 1 without a check. Negative values
    // must be turned away before the casts below, which would make them huge.
    if (indexInRow < 0 || row < 0 || box < 0)
        return std::nullopt;
    const auto b = std::size_t(box);
    const auto r = std::size_t(row);
    if (b >= m_layout.boxes().size() || r >= m_layout.boxes()[b].numberOfRows ||
        m_layout.boxes()[b].notes.empty())
        return std::nullopt;
    // The range is half open: endNote is one past the last note. It can start with a note begun in
    // an earlier row, which the loop below allows for.
    const auto [firstNote, endNote] = m_layout.notesInRows(b, r, r);
    if (firstNote >= endNote)
        return std::nullopt;
    const std::size_t perRow = m_layout.maximumNotesPerRow();
    const bool spread = m_layout.viewMode() == LKNoteCollectionViewMode::Spread;
    const auto slot = std::size_t(indexInRow);
    for (std::size_t k = firstNote; k < endNote; ++k) {
        const LKNoteCollectionNote &n = m_layout.boxes()[b].notes[k];
        std::size_t first = n.indexInRow;
        // A note without facets still takes one slot, and the max keeps the subtraction from
        // wrapping. In its first row, last may run past the row's end, which does no harm to the
        // test below.
        std::size_t last = first + (spread ? std::max<std::size_t>(n.numberOfFacets, 1) - 1 : 0);
        // With 8 slots a row, a note of 5 facets starting at slot 6 has last = 10; in the next row
        // it covers slots 0 to 10 - 8 = 2.
        if (n.rowIndexInBox < r) {
            // Begun in an earlier row: what is left of it starts this row.
            last = last >= perRow ? last - perRow : 0;
            first = 0;
        }
        if (first <= slot && slot <= last)
            return LKNoteIndexPath{b, k};
    }
    return LKNoteIndexPath{b, endNote - 1};
}

} // namespace lk
