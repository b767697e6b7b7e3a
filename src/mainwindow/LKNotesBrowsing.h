#pragma once

// What the source list needs of the notes browser: the card grid that notes
// are dragged from, the note commands a drop onto a case runs, paste,
// showing one note for editing, and the quick note and screen grab. The
// browser (src/notesbrowser) implements it; the tests give a fake grid.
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
class LKNoteTemplate;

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

    // Adds a note made from the template where notes are added now (the
    // quick note: into Loose Notes once the source list chose it) and opens
    // it for editing; nothing when notes cannot be added there.
    virtual void addNoteBasedOnTemplate(LKNoteTemplate *) {}
    // Whether the editor can grab the screen into the new note.
    virtual bool canCaptureQuickly() const { return false; }
    virtual void quickScreenGrab() {}
};

} // namespace lk
