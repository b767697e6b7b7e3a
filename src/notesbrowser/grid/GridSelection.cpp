/*
 * Keeps the set of selected paths in step with the states of the notes, and applies clicks and
 * range selection to both. Single changes go through setNoteState, which calls the state setter
 * and then updates the set; ranges and toggles are built on it. The anchor and far end remember
 * the last range, so that the next extension can take it back first. Paths are looked up in the
 * layout at each use, so they must be dropped or read again when notes move.
 */
#include "notesbrowser/grid/GridSelection.h"

#include <algorithm>

namespace lk {

std::optional<LKNoteIndexPath> GridSelection::first() const
{
    if (m_selected.empty())
        return std::nullopt;
    return *m_selected.begin();
}

std::optional<LKNoteIndexPath> GridSelection::last() const
{
    if (m_selected.empty())
        return std::nullopt;
    return *m_selected.rbegin();
}

void GridSelection::setNoteState(const LKNoteIndexPath &path, int state)
{
    LKNoteCollectionNote *note = m_layout.noteAtIndexPath(path);
    if (!note)
        return;
    m_setState(*note, state);
    if (state != 0)
        m_selected.insert(path);
    else
        m_selected.erase(path);
}

void GridSelection::clear()
{
    // Calls the setter directly: setNoteState would erase from the set while this loop walks it.
    for (const LKNoteIndexPath &path : m_selected)
        if (LKNoteCollectionNote *note = m_layout.noteAtIndexPath(path))
            m_setState(*note, 0);
    m_selected.clear();
    m_anchor.reset();
    m_farEnd.reset();
}

void GridSelection::forget()
{
    m_selected.clear();
    m_anchor.reset();
    m_farEnd.reset();
}

void GridSelection::forgetBoxes(const std::vector<std::size_t> &boxes)
{
    std::erase_if(m_selected, [&](const LKNoteIndexPath &path) {
        return std::find(boxes.cbegin(), boxes.cend(), path.box) != boxes.cend();
    });
    m_anchor.reset();
    m_farEnd.reset();
}

void GridSelection::setSelectionIndexPaths(const std::vector<LKNoteIndexPath> &paths, int state)
{
    clear();
    for (const LKNoteIndexPath &path : paths) {
        if (!m_layout.noteAtIndexPath(path))
            continue;
        setNoteState(path, state);
        if (!m_anchor)
            m_anchor = path;
        m_farEnd = path;
    }
}

void GridSelection::setNotesSelected(int state, const LKNoteIndexPath &a, const LKNoteIndexPath &b)
{
    if (!m_layout.noteAtIndexPath(a) || !m_layout.noteAtIndexPath(b))
        return;
    // The ends are put in grid order first, because the loops below only count upward.
    const bool aFirst = LKNoteIndexPathLess()(a, b) || a == b;
    LKNoteIndexPath from = aFirst ? a : b;
    const LKNoteIndexPath to = aFirst ? b : a;
    const auto &boxes = m_layout.boxes();
    for (std::size_t box = from.box; box <= to.box; ++box) {
        // From box 1 note 3 to box 3 note 1, this covers box 1 from note 3 on, all of box 2, and
        // notes 0 and 1 of box 3.
        const std::size_t begin = box == from.box ? from.note : 0;
        const std::size_t end = box == to.box ? to.note + 1 : boxes[box].notes.size();
        for (std::size_t n = begin; n < end; ++n)
            setNoteState({box, n}, state);
    }
}

bool GridSelection::toggle(const LKNoteIndexPath &path)
{
    const LKNoteCollectionNote *note = m_layout.noteAtIndexPath(path);
    if (!note)
        return false;
    const bool select = !note->isSelected();
    setNoteState(path, select ? 1 : 0);
    m_anchor = select ? std::optional<LKNoteIndexPath>(path) : std::nullopt;
    m_farEnd.reset();
    return true;
}

bool GridSelection::extend(const LKNoteIndexPath &path, int state)
{
    if (!m_layout.noteAtIndexPath(path))
        return false;
    // Without an anchor the whole span of the selection stands in for the previous range: with
    // notes 2 and 5 selected, extending to 8 deselects 2 to 5 and then selects 2 to 8.
    if (!m_anchor && !m_selected.empty()) {
        m_anchor = first();
        m_farEnd = last();
    }
    // Must come before the new range is set, since the two overlap: from anchor 2, going back from
    // 8 to 5 leaves 2 to 5. After a toggle there is no far end, so nothing is deselected.
    if (m_anchor && m_farEnd)
        setNotesSelected(0, *m_anchor, *m_farEnd);
    // With nothing selected and no anchor, the clicked note alone is the range. The anchor stays
    // unset, and the next extension takes it from the set.
    setNotesSelected(state, m_anchor.value_or(path), path);
    m_farEnd = path;
    return true;
}

void GridSelection::setStateOfSelected(int state)
{
    // The set stays as it is, so state is expected to be nonzero.
    for (const LKNoteIndexPath &path : m_selected)
        if (LKNoteCollectionNote *note = m_layout.noteAtIndexPath(path))
            m_setState(*note, state);
}

void GridSelection::readFromNotes()
{
    // clear() would not do here: it sets the notes to 0 and so wipes the states about to be read.
    forget();
    const auto &boxes = m_layout.boxes();
    for (std::size_t b = 0; b < boxes.size(); ++b)
        for (std::size_t n = 0; n < boxes[b].notes.size(); ++n)
            if (boxes[b].notes[n].isSelected())
                m_selected.insert({b, n});
}

} // namespace lk
