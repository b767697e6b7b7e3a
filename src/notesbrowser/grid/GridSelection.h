#pragma once

// The card grid's selection: the selected notes (kept as a set of paths,
// read in grid order: by box, then by note) and the anchor pair of range
// selection. The notes' own selectionState is set through a setter given
// by the grid, which passes it on to the cells.
//
// States: 0 not selected, 1 selected and shown active, 2 selected and
// shown inactive (the grid has no focus or the application is inactive).
//
// Clicks:
//     toggle (Ctrl-click): the note flips between 0 and 1 and becomes the
//         anchor when selected; the far end is forgotten;
//     extend (Shift-click): the previous range anchor..far end is
//         deselected and anchor..clicked selected; the far end becomes the
//         clicked note (with no anchor, the selection's first and last
//         notes serve).
//
// Paths held here are paths of the grid's current notes: the grid clears
// the selection before its notes change (reload, batch update) and reads
// it again from the notes after a move.
//
// Threads: main thread, with the layout.

#include "notesbrowser/grid/LKNoteCollectionLayout.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace lk {

struct LKNoteIndexPathLess
{
    bool operator()(const LKNoteIndexPath &a, const LKNoteIndexPath &b) const
    {
        return a.box < b.box || (a.box == b.box && a.note < b.note);
    }
};

class GridSelection
{
public:
    using StateSetter = std::function<void(LKNoteCollectionNote &, int)>;

    GridSelection(LKNoteCollectionLayout &layout, StateSetter setState)
        : m_layout(layout), m_setState(std::move(setState))
    {
    }

    // The selected notes in grid order.
    std::vector<LKNoteIndexPath> selectedNotes() const { return {m_selected.begin(), m_selected.end()}; }
    std::size_t count() const { return m_selected.size(); }
    bool isEmpty() const { return m_selected.empty(); }
    std::optional<LKNoteIndexPath> first() const;
    std::optional<LKNoteIndexPath> last() const;

    std::optional<LKNoteIndexPath> firstNoteInShiftSelection() const { return m_anchor; }
    std::optional<LKNoteIndexPath> lastNoteInShiftSelection() const { return m_farEnd; }
    void setAnchors(std::optional<LKNoteIndexPath> anchor, std::optional<LKNoteIndexPath> farEnd)
    {
        m_anchor = anchor;
        m_farEnd = farEnd;
    }

    // Every note to 0, both anchors forgotten.
    void clear();
    // Clears, then selects the notes found at the paths (others skipped)
    // with state; the anchors become the first and last path given that
    // found a note.
    void setSelectionIndexPaths(const std::vector<LKNoteIndexPath> &paths, int state);
    // Sets every note from a to b in grid order (either way round) to
    // state, 0 to deselect; nothing when either end finds no note.
    void setNotesSelected(int state, const LKNoteIndexPath &a, const LKNoteIndexPath &b);
    // One note's state.
    void setNoteState(const LKNoteIndexPath &path, int state);
    // Ctrl-click and Shift-click; false (nothing changed) without a note
    // at the path.
    bool toggle(const LKNoteIndexPath &path);
    bool extend(const LKNoteIndexPath &path, int state);
    // Gives every selected note state (the active or inactive look).
    void setStateOfSelected(int state);
    // Reads the set again from the notes' states (after notes moved), and
    // forgets the anchors.
    void readFromNotes();
    // Forgets the set and anchors without touching the notes (their notes
    // are gone).
    void forget();
    // Forgets the selected notes of these boxes (given new notes) and the
    // anchors; the other boxes' notes did not move.
    void forgetBoxes(const std::vector<std::size_t> &boxes);

private:
    LKNoteCollectionLayout &m_layout;
    StateSetter m_setState;
    std::set<LKNoteIndexPath, LKNoteIndexPathLess> m_selected;
    std::optional<LKNoteIndexPath> m_anchor;
    std::optional<LKNoteIndexPath> m_farEnd;
};

} // namespace lk
