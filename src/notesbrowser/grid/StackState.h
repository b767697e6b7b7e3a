#pragma once

// How the cards of a stacked row stand: which lie forward (flipped), how
// far each upright one is stood up (squash), which show their faces
// (exposed) and which facet card of a note is lifted next (flap). Plain
// rules over the notes of a box; the grid pushes the results to the cells
// and turns them.
//
// A row is the range [first, end) of its box's notes; maximumNotesPerRow M
// sets the squash steps (1, 1 - 1/M, 1 - 2/M, ... from the front note).
//
// Threads: main thread, with the layout.

#include "notesbrowser/grid/LKNoteCollectionLayoutModel.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace lk {

class StackState
{
public:
    // Lays the notes of the row before target forward and stands target
    // and the notes behind it up. Answers whether any note's flip state
    // changed (the flick plays then). Nothing for a target outside the row.
    static bool flipToNote(std::vector<LKNoteCollectionNote> &notes, std::size_t first, std::size_t end,
                           std::size_t target, std::size_t maximumNotesPerRow);

    // Whether the note at index of its box shows its face, from its own and
    // its row neighbours' flip states.
    static bool exposureOfNote(const std::vector<LKNoteCollectionNote> &notes, std::size_t index,
                               std::size_t maximumNotesPerRow);
    // Sets the exposure of the notes in [first, end); answers the indexes
    // whose exposure changed.
    static std::vector<std::size_t> updateExposure(std::vector<LKNoteCollectionNote> &notes,
                                                   std::size_t first, std::size_t end,
                                                   std::size_t maximumNotesPerRow);

    // Exposed, standing and squashed: the card the user sees in front.
    static bool isAtFront(const LKNoteCollectionNote &note)
    {
        return note.isExposed && !note.isFlipped && note.isSquashed();
    }

    // The next flap of a note whose facet cards are lifted as given (facet
    // order): the index of the card to lift, or nothing when every card is
    // to be lowered (the first facet shows again).
    static std::optional<std::size_t> cardToLift(const std::vector<bool> &flappedUp);
};

} // namespace lk
