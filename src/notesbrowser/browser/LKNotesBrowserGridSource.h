#pragma once

// The notes browser's side of the card grid: the grid data source with
// the browser's drag and drop, and the grid's delegate.
//
// Dragged notes are written as "LKNoteCollectionViewIndexPaths" (the
// source list of cases reads the same data when notes are dropped on a
// stack). A drop on the grid is taken only where the cases controller can
// drop at the place (a stack that owns its notes, unfiltered); Alt copies,
// otherwise the notes move. The drag data is read by the bounded reader:
// malformed or oversized data, or paths naming notes that are gone, refuse
// the drop and nothing moves.
//
// The browser hears of every box whose notes the grid is given (cards,
// facet counts, a selection), so that it keeps those boxes' notes to
// compare at its next refresh and reads no other.
//
// Delegate: the grid's selection goes to the cases controller; an edit
// request opens the note editor; a double click on a header opens that
// case's configuration; the keys the grid leaves and its context menu are
// the browser's.
//
// Threads: main thread only.

#include "notesbrowser/datasource/LKNotesGridDataSource.h"

namespace lk {

class LKNotesCollectionViewController;

class LKNotesBrowserGridSource : public LKNotesGridDataSource, public LKNoteCollectionViewDelegate
{
public:
    explicit LKNotesBrowserGridSource(LKNotesCollectionViewController &browser) : m_browser(browser) {}

    // A box whose notes the grid is given is read by the browser first
    // (LKNotesCollectionViewController::gridReadsBox).
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &view, const IndexPath &notePath) override;
    std::optional<std::vector<std::size_t>> facetCountsInBox(LKNoteCollectionView &view,
                                                             std::size_t box) override;
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &cellPath) override;

    bool writeNotesWithIndexPaths(LKNoteCollectionView &view, const QList<IndexPath> &paths,
                                  QMimeData *data) override;
    Qt::DropActions validateDrop(LKNoteCollectionView &view, const QMimeData *data, Qt::DropActions proposed,
                                 const IndexPath &path) override;
    bool acceptDrop(LKNoteCollectionView &view, const QMimeData *data, Qt::DropAction action,
                    const IndexPath &path) override;

    void noteCollectionViewSelectionDidChange(LKNoteCollectionView &view) override;
    void editNoteAtIndexPath(LKNoteCollectionView &view, const IndexPath &path) override;
    void headerOfBoxWasClicked(LKNoteCollectionView &view, std::size_t box) override;
    bool noteCollectionViewKeyDown(LKNoteCollectionView &view, int key) override;
    void noteCollectionViewContextMenu(LKNoteCollectionView &view,
                                       const LKNoteCollectionContextTarget &target,
                                       const QPoint &globalPosition) override;

    // The dragged paths of drag data, when it is well formed and every
    // path names a note of the cases controller.
    std::optional<QList<IndexPath>> draggedPaths(const QMimeData *data) const;

private:
    LKNotesCollectionViewController &m_browser;
};

} // namespace lk
