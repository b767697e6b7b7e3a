#pragma once

// What changed in a box of notes between two readings of the same box:
// the notes that left it (their places before), the notes that came (their
// places after), and whether the notes that stayed kept their order. A
// batch that deletes the former and then inserts the latter, in ascending
// order, turns the old box into the new one whenever the order was kept;
// a box whose staying notes changed order is reloaded whole instead.
//
// A note is known by its object and its id. The same object under another
// id is the same note only when the old id was temporary (the note was
// saved meanwhile); any other change of id is a new note at that place.
//
// Threads: any (pure functions).

#include "objectstore/ObjectID.h"

#include <QList>

#include <cstddef>
#include <vector>

namespace lk::notesbrowser {

struct ShownNote
{
    // Compared, never followed: the note may be gone.
    const void *object = nullptr;
    ObjectID id;
};

struct BoxChanges
{
    std::vector<std::size_t> deleted;  // places before, ascending
    std::vector<std::size_t> inserted; // places after, ascending
    // The notes in both kept their relative order: the batch above is exact.
    bool orderKept = true;
    bool isEmpty() const { return deleted.empty() && inserted.empty() && orderKept; }
};

bool isSameNote(const ShownNote &before, const ShownNote &after);
BoxChanges changesOfBox(const QList<ShownNote> &before, const QList<ShownNote> &after);

} // namespace lk::notesbrowser
