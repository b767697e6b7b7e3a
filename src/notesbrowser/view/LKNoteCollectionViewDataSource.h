#pragma once

// What the card grid asks of its data source and tells its delegate. Every
// member takes the grid first. Optional members have default bodies that
// answer "not implemented" (an empty optional) or no, as a data source
// without them does: no boxes, headers that keep their texts, no reordering.
//
// Paths: a note path is (box, note), a cell path (box, note, facet), each
// index into the data source's own lists at the time of asking.
//
// Threads: main thread only; the grid asks while it reloads and lays out.

#include "foundation/ext/IndexPath.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <Qt>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace lk {

class LKNoteCollectionView;
class LKNoteCollectionViewCell;

class LKNoteCollectionViewDataSource
{
public:
    virtual ~LKNoteCollectionViewDataSource() = default;

    // Optional: the number of boxes; without it the grid shows none.
    virtual std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &)
    {
        return {};
    }
    virtual std::size_t numberOfNotesInBox(LKNoteCollectionView &view, std::size_t box) = 0;
    virtual std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &view,
                                                      const IndexPath &notePath) = 0;
    // Optional: every note's facet count of a box at once, in note order (a
    // box of 100,000 notes counted by one query instead of one question per
    // note). An answer of another length than the box's note count is not
    // used: the grid then asks note by note.
    virtual std::optional<std::vector<std::size_t>> facetCountsInBox(LKNoteCollectionView &, std::size_t)
    {
        return {};
    }
    // A new cell for the cell path, or null (the note then shows no card
    // for that facet).
    virtual std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                                      const IndexPath &cellPath) = 0;
    // Optional header texts; without them a header keeps what it shows.
    virtual std::optional<QString> titleForBox(LKNoteCollectionView &, std::size_t) { return {}; }
    virtual std::optional<QString> infoStringForBox(LKNoteCollectionView &, std::size_t) { return {}; }
    // Optional, for dragging and dropping notes.
    virtual bool canReorderNotesInBox(LKNoteCollectionView &, std::size_t) { return false; }
    virtual bool writeNotesWithIndexPaths(LKNoteCollectionView &, const QList<IndexPath> &, QMimeData *)
    {
        return false;
    }
    virtual Qt::DropActions validateDrop(LKNoteCollectionView &, const QMimeData *, Qt::DropActions,
                                         const IndexPath &)
    {
        return Qt::IgnoreAction;
    }
    virtual bool acceptDrop(LKNoteCollectionView &, const QMimeData *, Qt::DropAction, const IndexPath &)
    {
        return false;
    }
};

// What lies under the pointer when the grid's context menu is asked for.
struct LKNoteCollectionContextTarget
{
    enum class Kind
    {
        Note,   // a card; box and note name it
        Header, // a box's header; box names it
        Tray,   // a box, outside its cards and header; box names it
        Empty,  // outside every box
    };
    Kind kind = Kind::Empty;
    std::size_t box = 0;
    std::size_t note = 0;
    bool operator==(const LKNoteCollectionContextTarget &) const = default;
};

// Optional members all: an unanswered one is skipped.
class LKNoteCollectionViewDelegate
{
public:
    virtual ~LKNoteCollectionViewDelegate() = default;
    virtual void noteCollectionViewSelectionDidChange(LKNoteCollectionView &) {}
    virtual void editNoteAtIndexPath(LKNoteCollectionView &, const IndexPath &) {}
    virtual void headerOfBoxWasClicked(LKNoteCollectionView &, std::size_t) {}
    // A key the grid does not handle itself (Return with other than one
    // note selected, Backspace, Delete): answer whether it was handled;
    // otherwise it goes up to the grid's parent.
    virtual bool noteCollectionViewKeyDown(LKNoteCollectionView &, int /*key*/) { return false; }
    // The right mouse button over the grid (the grid has the focus and,
    // over an unselected card, that card is selected alone): the delegate
    // shows the menu for the target at the global point, or none.
    virtual void noteCollectionViewContextMenu(LKNoteCollectionView &, const LKNoteCollectionContextTarget &,
                                               const QPoint & /*globalPosition*/)
    {
    }
};

} // namespace lk
