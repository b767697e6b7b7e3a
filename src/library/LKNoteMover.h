#pragma once

#include "foundation/ext/IndexPath.h"

#include <QList>

#include <optional>

namespace lk {

class LKCase;
class LKManualCase;
class LKNote;

// A note on screen, resolved from its (box, note) index path: the note and
// the leaf case of its box.
struct LKNoteAtPath
{
    IndexPath path;
    LKNote *note = nullptr;
    LKCase *leaf = nullptr;
};

// What a drag would do to the boxes, so that the grid can animate the drop
// before it happens: the paths whose notes leave their box, how many notes
// arrive, and where (an empty path: the target's box is not shown).
struct LKDragPrediction
{
    QList<IndexPath> deletedPaths;
    quint64 insertedCount = 0;
    IndexPath insertionPath; // empty: none
};

// Moving and copying notes into a manual case, and the prediction of a drag.
// Works on notes already resolved from their paths (resolve every path
// before anything moves: the boxes change as soon as notes leave them).
// Main thread, in the target's context.
class LKNoteMover
{
public:
    // Places the distinct notes, in the order first met, at the insertion
    // index of the target: a note already in the target moves there; one
    // from another manual case leaves it unless copying; one from a smart
    // case is copied. A note new to the target gets an occurrence, primary
    // (and its schedule progress reset) when the note has no primary case
    // left. The notes stop being trash. Answers the smart cases the notes
    // came from, to be refreshed once the caller's caches are cleared; none
    // when no note could be resolved (nothing changed).
    static std::optional<QList<LKCase *>> moveNotes(const QList<LKNoteAtPath> &notesAtPaths, LKManualCase &target,
                                                    quint64 insertionIndex, bool useCopyMode);

    // The prediction of dropping the notes on the target at the end of its
    // box. targetBox is the target's box when shown, and targetNotes its
    // notes there (positions in the box are positions among them).
    static LKDragPrediction predictDrag(const QList<LKNoteAtPath> &notesAtPaths, const QList<LKNote *> &targetNotes,
                                        std::optional<quint64> targetBox, bool useCopyMode);
};

} // namespace lk
