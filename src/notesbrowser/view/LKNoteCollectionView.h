#pragma once

// The card grid: a box per leaf case, each a header over rows of cards in
// trays, stacked (tilted cards, maximumNotesPerRow a row) or spread (every
// facet side by side). A scrolling layer view: its root layer is the grid's
// own layer, as wide as the viewport (never narrower than 700 points; a
// narrower viewport scrolls across) and as tall as the content, and the
// view's scroll bars and viewport are the scroll view around it. No widget
// is ever as tall as the content: at 100,000 notes that is past Qt's widget
// size limit; the scene rectangle is a number.
//
// What is shown: the layout engine (LKNoteCollectionLayout) keeps the boxes
// and notes; a layout pass, asked for by updateLayout() and run when the
// layer transaction commits (at the end of the event-loop pass), makes
// cells (asked of the data source) for the notes in the visible rectangle
// and one screen-height above and below it, places and turns them, drops
// the cells of notes that left that band, and tiles the trays and headers
// of the band. Cells are never reused. Visible cells draw their fronts at
// once, the neighbouring ones on the render queue.
//
// Stacking: in stacked mode a note draws over the later notes of its row,
// a flipped (laid forward) note over the earlier flipped ones, and a note's
// facet cells front to back; spread cells stack by slot; trays sit at -100
// and headers at -200, behind every cell.
//
// Notes are addressed by LKNoteIndexPath (box, note); note pointers from
// noteAtIndexPath stay valid until the next change of the content.
//
// Keys and commands: the grid answers "selectAll:" along the responder
// chain (Edit > Select All, Ctrl+A) when it holds a note; the keys it does
// not use itself go to its delegate first (the notes browser opens or
// trashes notes with them). A grid without notes takes no focus. The right
// mouse button asks the delegate for the menu of what is under the
// pointer: a card (selected alone first unless it is selected already), a
// header, a box's trays, or nothing.
//
// Threads: main thread only.

#include "foundation/Environment.h"
#include "foundation/ext/IndexPath.h"
#include "notesbrowser/grid/BatchUpdate.h"
#include "notesbrowser/grid/CellTransforms.h"
#include "notesbrowser/grid/GridNavigation.h"
#include "notesbrowser/grid/GridSelection.h"
#include "notesbrowser/grid/LKNoteCollectionLayout.h"
#include "notesbrowser/view/LKNoteCollectionViewDataSource.h"
#include "ui/kit/Responder.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QImage>
#include <QRectF>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class QMimeData;

namespace lk {

class ShortSounds;
class LKNoteCollectionViewBoxHeaderLayer;
class LKNoteCollectionViewRowLayer;

// A row of a box, as the rectangle queries answer it.
struct LKNoteCollectionRowIndex
{
    std::size_t box = 0;
    std::size_t row = 0;
    bool operator==(const LKNoteCollectionRowIndex &) const = default;
};

class LKNoteCollectionView : public LKLayerView, public Responder, private LKLayerDelegate
{
public:
    // The narrowest the grid gets; a narrower viewport scrolls across.
    static constexpr double MinimumWidth = 700.0;
    // Seconds after lowering flapped cards before their extra cells go.
    static constexpr double RemoveHiddenCellsDelay = 0.2;

    explicit LKNoteCollectionView(Environment &environment, QWidget *parent = nullptr);
    ~LKNoteCollectionView() override;

    // --- Data source and delegate (not owned) ------------------------------
    LKNoteCollectionViewDataSource *dataSource() const { return m_dataSource; }
    // A new data source asks for a reload at the next layout pass.
    void setDataSource(LKNoteCollectionViewDataSource *dataSource);
    LKNoteCollectionViewDelegate *collectionViewDelegate() const { return m_delegate; }
    void setCollectionViewDelegate(LKNoteCollectionViewDelegate *delegate) { m_delegate = delegate; }

    // --- Properties ------------------------------------------------------------
    // Most only mark the layout data stale; the next layout pass applies them.
    LKNoteCollectionViewMode viewMode() const { return m_layout.viewMode(); }
    void setViewMode(LKNoteCollectionViewMode mode);
    std::size_t maximumNotesPerRow() const { return m_layout.maximumNotesPerRow(); }
    // Below 2 is stored as 2.
    void setMaximumNotesPerRow(std::size_t count) { m_layout.setMaximumNotesPerRow(count); }
    bool automaticallyAdjustNotesPerRow() const { return m_layout.automaticallyAdjustNotesPerRow(); }
    void setAutomaticallyAdjustNotesPerRow(bool adjust)
    {
        m_layout.setAutomaticallyAdjustNotesPerRow(adjust);
    }
    const LKNoteCollectionLayoutMetrics &metrics() const { return m_layout.metrics(); }
    void setMetrics(const LKNoteCollectionLayoutMetrics &metrics) { m_layout.setMetrics(metrics); }
    bool showBoxHeaders() const { return m_layout.metrics().showBoxHeaders; }
    void setShowBoxHeaders(bool show);
    // The render size of a cell (twice the on-screen size, fixed); the
    // setters set the on-screen size.
    double noteWidth() const { return m_layout.noteWidth(); }
    double noteHeight() const { return m_layout.noteHeight(); }
    void setNoteWidth(double onscreenWidth) { m_layout.setNoteWidth(onscreenWidth); }
    void setNoteHeight(double onscreenHeight) { m_layout.setNoteHeight(onscreenHeight); }
    bool needsReload() const { return m_needsReload; }
    void setNeedsReload(bool needsReload);
    bool layoutDataNeedsUpdate() const { return m_layout.layoutDataNeedsUpdate(); }
    void setLayoutDataNeedsUpdate(bool stale) { m_layout.setLayoutDataNeedsUpdate(stale); }
    // Always false: nothing flips the whole grid.
    bool isFlipping() const { return false; }

    // The layout engine, for queries (rectangles, rows, hit test).
    LKNoteCollectionLayout &layout() { return m_layout; }
    const LKNoteCollectionLayout &layout() const { return m_layout; }

    // --- Frame and layout pass -----------------------------------------------
    // The grid's frame: the root layer's rectangle, (0, 0, width, height).
    QRectF frame() const { return m_layout.frame(); }
    void setFrame(const QRectF &frame);
    // Asks for a layout pass at the end of this event-loop pass.
    void updateLayout();
    // Runs a pending layout pass now (reload, layout data, cells, trays).
    void layoutIfNeeded();
    void updateLayoutData();
    void clearLayoutData() { m_layout.clearLayoutData(); }
    // The part of the grid the viewport shows, in grid coordinates.
    QRectF visibleDocumentRect() const;
    // The visible rectangle grown by its own height above and below.
    QRectF renderedRect() const;
    QSizeF calculateContentSize();
    // Gives the grid its content's size (at least the viewport's width)
    // once the boxes are loaded.
    void updateContentSize();

    // --- Content ---------------------------------------------------------------
    std::size_t numberOfBoxes() const { return m_layout.boxes().size(); }
    // The notes the grid holds in the box (0 past the boxes).
    std::size_t numberOfNotesInBox(std::size_t box) const
    {
        return box < numberOfBoxes() ? m_layout.boxes()[box].notes.size() : 0;
    }
    void reloadData();
    // An index past the boxes changes nothing.
    void reloadBox(std::size_t box);
    // reloadBox of each, the selection and the layout brought up to date
    // once for all of them.
    void reloadBoxes(const std::vector<std::size_t> &boxes);
    // Indexes in ascending order, each past the end at its turn is skipped.
    void insertBoxesAtIndexes(const std::vector<std::size_t> &indexes);
    void reloadNotesAtIndexPaths(const QList<IndexPath> &notePaths);
    void reloadHeaderForBox(std::size_t box);
    void reloadAllBoxHeaders();
    QString titleForBox(std::size_t box) const;
    std::size_t numberOfRowsInBox(std::size_t box) const { return m_layout.numberOfRowsInBox(box); }

    // --- Queries -----------------------------------------------------------------
    std::vector<LKNoteCollectionRowIndex> rowIndexesInRect(const QRectF &rect);
    std::vector<std::size_t> boxHeaderIndexesInRect(const QRectF &rect);
    // The notes of the rows meeting rect (a wrapped note in every row it
    // spans), by box and note, each once.
    std::vector<LKNoteIndexPath> notesInRect(const QRectF &rect);
    // The notes of a row in order; empty past the rows or in an empty box.
    std::vector<LKNoteIndexPath> notesInRow(std::size_t row, std::size_t box) const;
    LKNoteCollectionNote *noteAtIndexPath(const LKNoteIndexPath &path)
    {
        return m_layout.noteAtIndexPath(path);
    }
    LKNoteCollectionNote *noteAtIndexPath(const IndexPath &path);
    // The note whose card is under a point of the grid, front to back.
    std::optional<LKNoteIndexPath> noteAtPoint(const QPointF &point);
    // The cell of facet path.facet of the note at path, or null.
    LKNoteCollectionViewCell *facetCellAtIndexPath(const IndexPath &cellPath);
    std::vector<LKNoteCollectionViewCell *> noteCellsAtIndexPath(const IndexPath &notePath);
    // Every note's path, box by box (for callers that walk the grid; a
    // large box makes this large).
    std::vector<LKNoteIndexPath> allNotes() const;
    // The notes that have cells after the last layout pass.
    const std::vector<LKNoteIndexPath> &lastRenderedNotes() const { return m_lastRenderedNotes; }

    // --- Cells -------------------------------------------------------------------
    // Makes the missing cells of the notes (only the first unless
    // allFacets) and answers the notes that got cells.
    std::vector<LKNoteIndexPath> makeCellsForNotes(const std::vector<LKNoteIndexPath> &notes, bool allFacets,
                                                   bool highPriority);
    void removeCellsForNotes(const std::vector<LKNoteIndexPath> &notes);
    void removeCellsForBox(std::size_t box);
    void updatePositionsOfCellsForNotes(const std::vector<LKNoteIndexPath> &notes, bool animated);
    void updateTransformOfCellsForNotes(const std::vector<LKNoteIndexPath> &notes, bool animated);
    // Drops every cell, tray and header (the boxes too).
    void removeAllSublayers();
    // Drops the cells of every note outside the visible rectangle.
    void didReceiveMemoryWarning();

    // --- Note state (pushed to the note's cells) ------------------------------
    static void updateCells(LKNoteCollectionNote &note);
    static void setNoteIsFlipped(LKNoteCollectionNote &note, bool flipped);
    static void setNoteSquashFactor(LKNoteCollectionNote &note, double factor);
    static void setNoteIsExposed(LKNoteCollectionNote &note, bool exposed);
    static void setNoteSelectionState(LKNoteCollectionNote &note, int state);
    static bool noteIsFlapped(const LKNoteCollectionNote &note);

    // --- Resets and exposure -------------------------------------------------------
    void updateExposureOfNotes();
    void unflipCells();
    void unsquashCells();
    void unflapCells();
    void removeHiddenCells();

    // --- Trays and headers ---------------------------------------------------------
    void layoutRowLayers();
    void layoutBoxHeaderLayers();
    LKNoteCollectionViewBoxHeaderLayer *boxHeaderLayerForBoxAtIndex(std::size_t box) const;
    const std::vector<LKNoteCollectionViewRowLayer *> &rowLayers() const { return m_rowLayers; }
    const std::vector<LKNoteCollectionViewBoxHeaderLayer *> &boxHeaderLayers() const
    {
        return m_boxHeaderLayers;
    }

    // --- Flip, flap, exposure, editing ---------------------------------------------
    // Stacked mode only; nothing for a path that finds no note.
    void flipToNote(const LKNoteIndexPath &path);
    void flapNoteAtIndexPath(const LKNoteIndexPath &path);
    void flapNote(const LKNoteIndexPath &path);
    // Asks the delegate to open the note.
    void editNote(const LKNoteIndexPath &path);
    // Flaps an exposed note every second until it is hidden or a mouse
    // event cancels the view's requests.
    void rotateFacetsOfNote(const LKNoteIndexPath &path);
    // The card flick, through the environment's short sounds.
    void playFlickSound();
    // What a key or click that leads nowhere does; QApplication::beep by
    // default.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // --- Selection ------------------------------------------------------------------
    std::vector<LKNoteIndexPath> selectedNotes() const { return m_selection.selectedNotes(); }
    // The selected notes' paths in grid order.
    QList<IndexPath> selectionIndexPaths() const;
    // Programmatic: never tells the delegate.
    void setSelectionIndexPaths(const QList<IndexPath> &paths);
    void clearSelection();
    void setNotesSelected(bool selected, const LKNoteIndexPath &from, const LKNoteIndexPath &to);
    void setNotesSelected(bool selected, const IndexPath &from, const IndexPath &to);
    void selectFirstNoteIfNoSelection();
    // Selects every note and tells the delegate; nothing without notes.
    void selectAll();
    void notifyDelegateOfSelectionChange();
    std::optional<LKNoteIndexPath> firstNoteInShiftSelection() const
    {
        return m_selection.firstNoteInShiftSelection();
    }
    std::optional<LKNoteIndexPath> lastNoteInShiftSelection() const
    {
        return m_selection.lastNoteInShiftSelection();
    }
    // The grid has the keyboard focus and the application is active:
    // selected notes show the active look (state 1), otherwise 2.
    bool colorAsFirstResponder() const;
    void updateSelectionAppearance();
    // Whether the grid takes the keyboard focus: only when it holds a note.
    bool acceptsFirstResponder() const;
    // What lies under a point of the grid, for its context menu.
    LKNoteCollectionContextTarget contextTargetAtPoint(const QPointF &point);
    // Where the direction keys lead (layout data brought up to date first).
    std::optional<LKNoteIndexPath> indexPathAfterIndexPath(const LKNoteIndexPath &path);
    std::optional<LKNoteIndexPath> indexPathBeforeIndexPath(const LKNoteIndexPath &path);
    std::optional<LKNoteIndexPath> indexPathAboveIndexPath(const LKNoteIndexPath &path);
    std::optional<LKNoteIndexPath> indexPathBelowIndexPath(const LKNoteIndexPath &path);
    std::optional<LKNoteIndexPath> indexPathForIndexInRow(std::ptrdiff_t indexInRow, std::ptrdiff_t row,
                                                          std::ptrdiff_t box);

    // --- Batch updates, moves, scrolling -----------------------------------------------
    // beginUpdates, deletions (paths before the batch) and insertions
    // (paths after the deletions), endUpdates; the data source already
    // shows the new contents at endUpdates. A begin inside an open batch
    // joins it (applied at the outer end); deletions and insertions
    // outside a batch are refused with a log line. The selection is empty
    // after the batch until the caller sets it.
    void beginUpdates();
    void deleteNotesAtIndexPaths(const QList<IndexPath> &paths);
    void insertNotesAtIndexPaths(const QList<IndexPath> &paths);
    void endUpdates();
    // Moves layout notes (with their cells) between paths; throws
    // NSInternalInconsistencyException, changing nothing, for unequal,
    // repeated or out-of-range paths. Asks for no layout pass.
    void moveNotesAtIndexPaths(const QList<IndexPath> &from, const QList<IndexPath> &to);
    void scrollToNotesAtIndexPaths(const QList<IndexPath> &paths);

    // --- Mouse, swipe, drag and drop ------------------------------------------------------
    static constexpr double ClickAndHoldDelay = 0.5;
    static constexpr double FlapDelay = 0.15;
    static constexpr double EditDelay = 0.15;
    static constexpr double RotationDelay = 1.0;
    static constexpr double AutoscrollInterval = 0.02;
    // Farther than this in either direction from the press starts a drag.
    static constexpr double DragThreshold = 10.0;
    // The drag data of dragged notes.
    static const QString NoteIndexPathsMimeType; // "LKNoteCollectionViewIndexPaths"
    std::optional<LKNoteIndexPath> mouseDownNote() const { return m_mouseDownNote; }
    QPointF mouseDownPoint() const { return m_mouseDownPoint; }
    // Sideways two-finger swipes leaf through stacks (on by default).
    bool swipeLeafsThroughStacks() const { return m_swipeEnabled; }
    void setSwipeLeafsThroughStacks(bool enabled) { m_swipeEnabled = enabled; }
    void handleClickAndHold(const LKNoteIndexPath &path);
    bool writeSelectedNotesToPasteboard(QMimeData *data);
    // The place a drop at a grid point goes to; none outside every box.
    std::optional<LKNoteIndexPath> dropIndexPathForPoint(const QPointF &point);
    void showDropCursorForIndexPath(const std::optional<LKNoteIndexPath> &path);
    void showDropCursorForPoint(const QPointF &point);
    void hideDropCursor();
    // The insertion cursor while a drop is over the grid, or null.
    LKLayer *dropCursorLayer() const { return m_dropCursor; }
    // Pictures of our own: the dragged notes and the insertion cursor.
    static QImage draggedNotesImage();
    static QImage dropCursorImage();

    // How many layout passes ran (for tests and benchmarks).
    int layoutPassCount() const { return m_layoutPasses; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // LKLayerDelegate.
    LKLayerAction actionForLayer(LKLayer *layer, const QString &key) override;
    void layoutSublayers(LKLayer *layer) override;

    void layoutPass();
    void followViewportWidth();
    // The facet counts of a box's notes for the layout: unknown while
    // stacked (see LKNoteCollectionNote::UnknownFacetCount).
    std::vector<std::size_t> facetCountsOfBox(std::size_t box);
    std::vector<std::size_t> knownFacetCountsOfBox(std::size_t box, std::size_t count);
    // Spread, every note's facets take room: the counts not asked yet are.
    void askUnknownFacetCounts();
    void removeCells(LKNoteCollectionNote &note);
    void placeCells(const LKNoteIndexPath &path, LKNoteCollectionNote &note);
    void turnCells(const LKNoteIndexPath &path, LKNoteCollectionNote &note);
    double stackedZPosition(const LKNoteCollectionNote &note, std::size_t facet) const;
    std::vector<LKNoteIndexPath> notesWithCellsIn(const QRectF &rect);
    void cancelRequests();
    void beep();
    // Takes the focus only when it holds a note; gives up the focus policy otherwise.
    void updateFocusPolicy();
    int selectingState() const { return colorAsFirstResponder() ? 1 : 2; }
    void scheduleSelectionAppearance();
    QPointF gridPoint(const QPointF &viewportPoint) const;
    // The row of a note as a range of its box's notes.
    std::pair<std::size_t, std::size_t> rowRange(const LKNoteIndexPath &path) const;
    void updateExposureOfRow(const LKNoteIndexPath &path);
    void moveSelectionWithKey(int key, bool extend, bool bringToFront);
    void startDraggingSelection();
    void autoscrollDuringDrag();
    Qt::DropAction dropOperation(QDropEvent *event, std::optional<LKNoteIndexPath> *path);
    bool acceptsDragFrom(const QDropEvent *event) const;
    void forgetNotePaths();
    void rebuildRenderedNotes(const std::vector<std::size_t> &boxes,
                              const std::map<std::size_t, std::size_t> *reach);
    void swipe(QWheelEvent *event, double dx);

    LKNoteCollectionLayout m_layout;
    LKCellTransformParameters m_transformParameters = LKCellTransformParameters::defaults();
    LKNoteCollectionViewDataSource *m_dataSource = nullptr;
    LKNoteCollectionViewDelegate *m_delegate = nullptr;
    bool m_needsReload = true;
    std::vector<LKNoteIndexPath> m_lastRenderedNotes;
    std::vector<LKNoteCollectionViewRowLayer *> m_rowLayers;
    std::vector<LKNoteCollectionViewBoxHeaderLayer *> m_boxHeaderLayers;
    bool m_inLayoutPass = false;
    int m_layoutPasses = 0;

    GridSelection m_selection;
    std::unique_ptr<ShortSounds> m_sounds; // made on the first flick
    std::function<void()> m_beep;
    int m_batchDepth = 0;
    std::unique_ptr<BatchUpdate> m_batch;
    std::optional<LKNoteIndexPath> m_mouseDownNote;
    QPointF m_mouseDownPoint;
    int m_clickCount = 0;
    bool m_dragging = false;
    bool m_swipeEnabled = true;
    bool m_swipeTracking = false;
    bool m_swipeDone = false;
    LKLayer *m_dropCursor = nullptr; // owned by the root layer
    // After a batch or move: the next layout pass turns the cells too.
    bool m_turnAfterLayout = false;
    QPointF m_lastDragPoint;
    QMetaObject::Connection m_appStateConnection;
};

} // namespace lk
