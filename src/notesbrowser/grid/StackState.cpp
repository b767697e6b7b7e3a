/*
 * Works out how the notes of one stacked row stand, writing the results straight into the caller's
 * vector and keeping no state of its own. flipToNote splits the row at a target into flipped and
 * upright notes, and updateExposure then reads those flags, so it has to run after a flip to be
 * current. cardToLift is separate and works on the cards of a single note.
 */
#include "notesbrowser/grid/StackState.h"

namespace lk {

bool StackState::flipToNote(std::vector<LKNoteCollectionNote> &notes, std::size_t first, std::size_t end,
                            std::size_t target, std::size_t maximumNotesPerRow)
{
    if (first >= end || end > notes.size() || target < first || target >= end)
        return false;
    const auto perRow = static_cast<double>(maximumNotesPerRow);
    bool changed = false;
    std::size_t k = 0;
    for (std::size_t i = first; i < end; ++i) {
        LKNoteCollectionNote &note = notes[i];
        const bool wasFlipped = note.isFlipped;
        if (i < target) {
            note.isFlipped = true;
            note.squashFactor = 0.0;
        } else {
            note.isFlipped = false;
            // k counts from the target, not from the row's start: with 4 per row the target gets
            // 1, then 0.75, 0.5 and 0.25. maximumNotesPerRow must be above zero, since it is the
            // divisor.
            note.squashFactor = 1.0 - static_cast<double>(k) / perRow;
            ++k;
        }
        changed = changed || wasFlipped != note.isFlipped;
    }
    return changed;
}

bool StackState::exposureOfNote(const std::vector<LKNoteCollectionNote> &notes, std::size_t index,
                                std::size_t maximumNotesPerRow)
{
    const LKNoteCollectionNote &note = notes[index];
    const bool hasPrevious = note.indexInRow != 0 && index > 0;
    const bool hasNext = index + 1 < notes.size() && note.indexInRow + 1 < maximumNotesPerRow;
    const bool flipped = note.isFlipped;
    // Inside a row a note shows only beside the change from flipped to upright. For flipped,
    // flipped, upright, upright, the middle two are exposed and both ends are not.
    if (hasPrevious && hasNext)
        return flipped != notes[index - 1].isFlipped || flipped != notes[index + 1].isFlipped;
    if (hasPrevious)
        return flipped || notes[index - 1].isFlipped;
    if (hasNext)
        return !flipped || !notes[index + 1].isFlipped;
    return true;
}

std::vector<std::size_t> StackState::updateExposure(std::vector<LKNoteCollectionNote> &notes,
                                                    std::size_t first, std::size_t end,
                                                    std::size_t maximumNotesPerRow)
{
    std::vector<std::size_t> changed;
    for (std::size_t i = first; i < end && i < notes.size(); ++i) {
        const bool exposed = exposureOfNote(notes, i, maximumNotesPerRow);
        if (notes[i].isExposed != exposed) {
            notes[i].isExposed = exposed;
            changed.push_back(i);
        }
    }
    return changed;
}

std::optional<std::size_t> StackState::cardToLift(const std::vector<bool> &flappedUp)
{
    // Finds the first card still down, unless it is the last: down flags after one lifted card of
    // three give 1, after two give nothing.
    for (std::size_t i = 0; i < flappedUp.size(); ++i)
        if (!flappedUp[i])
            return i + 1 < flappedUp.size() ? std::optional<std::size_t>(i) : std::nullopt;
    return std::nullopt;
}

} // namespace lk
