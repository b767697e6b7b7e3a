#pragma once

// What the source list needs of the notes browser, which is not built yet:
// the card grid that notes are dragged from, the note commands a drop onto
// a case runs, paste, and showing one note for editing. The browser
// implements it; the tests give a fake grid.
//
// Index paths are the cases controller's (box, note) paths, valid until the
// next change of root cases, filter or notes.
//
// Threads: main thread only.

#include "foundation/ext/IndexPath.h"

#include <QList>

class QWidget;

namespace lk {

class LKCasesController;
class LKManualCase;

class LKNotesBrowsing
{
public:
    virtual ~LKNotesBrowsing() = default;

    // The card grid: drops of notes are taken only from it.
    virtual QWidget *collectionView() const = 0;
    virtual void setCasesController(LKCasesController *controller) = 0;
    // Shows the cases controller's notes again.
    virtual void refresh() = 0;

    virtual void trashNotesAtIndexPaths(const QList<IndexPath> &paths) = 0;
    // Moves (or copies) the notes to the end of the stack; a trashed note
    // leaves the Trash on the way.
    virtual void moveNotesAtIndexPaths(const QList<IndexPath> &paths, LKManualCase *target,
                                       bool useCopyMode) = 0;

    virtual bool canPaste() const { return false; }
    virtual void paste() {}

    // Tab moved the focus from the source list to the grid.
    virtual void selectFirstNoteIfNoSelection() {}

    virtual void editNoteAtIndexPath(const IndexPath &path) = 0;
    virtual void scrollToIndexPath(const IndexPath &path) = 0;
};

} // namespace lk
