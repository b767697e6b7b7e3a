#pragma once

// The card grid's layout engine: which row each note stands in and where,
// the rectangles of boxes, headers, rows and row contents, the hit test of
// a point and the content size. Plain C++ over the layout model; the grid
// view owns one, feeds it the data source's boxes and its own frame, and
// draws what it answers.
//
// Geometry is in points, y growing downward from the top of the first box.
//
// Staleness: only what changes rows or rectangles marks the layout data
// stale (a change of width, of the notes, of a metric, of the mode or of
// the notes per row); a frame that only grows taller, as the content size
// gives it after every layout, keeps the layout. updateLayoutData() then
// does the work once, whatever the number of changes before it.
//
// Scale: a box may hold 100,000 notes. The layout pass walks every note
// once; every query after it is arithmetic on the rows (stacked rows are
// index ranges, spread rows a binary search on rowIndexInBox) or a look-up
// of the boxes' cached rectangles, never a walk of a box's notes.
//
// Threads: main thread only.

#include "notesbrowser/grid/LKNoteCollectionLayoutModel.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace lk {

enum class LKNoteCollectionViewMode : int
{
    Stacked = 0, // one tilted card per note, maximumNotesPerRow a row
    Spread = 1,  // every facet side by side, rows filled from the left
};

// The grid's spacing, in points. Equal metrics keep the layout.
struct LKNoteCollectionLayoutMetrics
{
    double onscreenNoteWidth = 150.0;
    double onscreenNoteHeight = 210.0;
    double noteMarginTopBottom = 10.0;
    double noteMarginLeft = 35.0;
    double noteMarginRight = 80.0;
    double rowMarginTop = 30.0;
    double rowMarginBottom = 118.0;
    double rowMarginLeftStacked = 70.0;
    double rowMarginRightStacked = 60.0;
    double rowMarginLeftSpread = 70.0;
    double rowMarginRightSpread = 60.0;
    double rowPadding = 13.0;
    double heightOfBoxHeader = 100.0;
    bool showBoxHeaders = true;

    bool operator==(const LKNoteCollectionLayoutMetrics &) const = default;
};

// Where a point falls: a box and a row of it, or NotFound for both.
struct LKNoteCollectionHit
{
    std::size_t box;
    std::size_t row;
    bool operator==(const LKNoteCollectionHit &) const = default;
};

class LKNoteCollectionLayout
{
public:
    // The largest signed integer, as the grid's callers expect.
    static constexpr std::size_t NotFound =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    static constexpr double SpreadFacetStep = 125.0;
    static constexpr double SpreadNoteGap = 30.0;
    static constexpr double RenderScale = 2.0;
    static constexpr std::size_t DefaultMaximumNotesPerRow = 10;

    LKNoteCollectionLayout();

    // Content. reloadData makes the boxes afresh, one per entry, each note
    // with its facet count; reloadBox makes one box's notes afresh and
    // answers false, changing nothing, for an index past the boxes.
    void reloadData(const std::vector<std::vector<std::size_t>> &facetCountsOfBoxes);
    bool reloadBox(std::size_t boxIndex, const std::vector<std::size_t> &facetCounts);
    // Inserts a box at index (made with these facet counts) and numbers the
    // boxes again; answers false, changing nothing, for an index past the
    // end.
    bool insertBox(std::size_t boxIndex, const std::vector<std::size_t> &facetCounts);
    // The header texts of a box; nothing for an index past the boxes.
    void setBoxTexts(std::size_t boxIndex, const QString &title, const QString &infoString);
    const std::vector<LKNoteCollectionBox> &boxes() const { return m_boxes; }
    // A box's notes, for a change of their look (flip, squash, exposure,
    // selection) that keeps the layout; null past the boxes.
    std::vector<LKNoteCollectionNote> *notesOfBox(std::size_t boxIndex)
    {
        return boxIndex < m_boxes.size() ? &m_boxes[boxIndex].notes : nullptr;
    }
    // The boxes, for a change of their notes (a batch update, a move):
    // marks the layout data stale and forgets the box rectangles. The
    // caller keeps each note's indexInBox equal to its place.
    std::vector<LKNoteCollectionBox> &boxesForChange()
    {
        clearLayoutData();
        markStale();
        return m_boxes;
    }
    // The note at a path, or null past the boxes or the box's notes. The
    // look of a note (flipped, exposed, squash, selection) may be changed
    // through it; its layout fields belong to this engine.
    LKNoteCollectionNote *noteAtIndexPath(const LKNoteIndexPath &path);
    const LKNoteCollectionNote *noteAtIndexPath(const LKNoteIndexPath &path) const;

    // The view's frame; the bounds are (0, 0, width, height). Only a new
    // width or x discards the layout.
    void setFrame(const QRectF &frame);
    QRectF frame() const { return m_frame; }
    QRectF bounds() const { return QRectF(0, 0, m_frame.width(), m_frame.height()); }

    LKNoteCollectionViewMode viewMode() const { return m_viewMode; }
    void setViewMode(LKNoteCollectionViewMode mode);
    // At least 2: the stacked offsets divide by one less, so 0 and 1 are
    // stored as 2.
    std::size_t maximumNotesPerRow() const { return m_maximumNotesPerRow; }
    void setMaximumNotesPerRow(std::size_t count);
    bool automaticallyAdjustNotesPerRow() const { return m_automaticallyAdjustNotesPerRow; }
    void setAutomaticallyAdjustNotesPerRow(bool adjust);
    const LKNoteCollectionLayoutMetrics &metrics() const { return m_metrics; }
    void setMetrics(const LKNoteCollectionLayoutMetrics &metrics);
    // The render size of a facet cell, fixed at construction (twice the
    // default on-screen size); assigning sets the on-screen size instead.
    double noteWidth() const { return m_noteWidth; }
    double noteHeight() const { return m_noteHeight; }
    void setNoteWidth(double onscreenWidth);
    void setNoteHeight(double onscreenHeight);

    bool layoutDataNeedsUpdate() const { return m_layoutDataNeedsUpdate; }
    void setLayoutDataNeedsUpdate(bool stale) { m_layoutDataNeedsUpdate = stale; }

    // The notes per row the width gives, when adjusted automatically.
    static std::size_t automaticNotesPerRow(double width, LKNoteCollectionViewMode mode);

    // Recomputes rows and offsets when stale. Answers true when the
    // automatic notes per row changed, after which the grid unflaps,
    // unsquashes and unflips its cards.
    bool updateLayoutData();
    // Forgets every box rectangle; they are computed again on request.
    void clearLayoutData();

    std::size_t numberOfRowsInBox(std::size_t boxIndex) const;
    // The height of a row: the on-screen card and its margins.
    double rowHeight() const;
    // The width a row gives to cards in the current mode.
    double availableRowWidth() const;

    // Rectangles, integral. A box index past the boxes gives the zero
    // rectangle (and rows computed from it).
    QRectF rectForBox(std::size_t boxIndex);
    QRectF rectForHeaderInBox(std::size_t boxIndex);
    QRectF rectForRow(std::size_t row, std::size_t boxIndex);
    QRectF contentRectForRow(std::size_t row, std::size_t boxIndex);
    // The middle of the left edge of the note's card in its row; the origin
    // for a note that does not exist.
    QPointF positionOfNote(std::size_t noteIndex, std::size_t boxIndex);

    // The box and row under a point; NotFound for both in a header, a
    // margin, between rows or outside the boxes.
    LKNoteCollectionHit boxIndexAndRowIndexForPoint(const QPointF &point);

    // The union of the box rectangles, (bounds width, 1) without boxes. Runs
    // a stale layout first.
    QSizeF calculateContentSize();

    // Whether two rectangles meet, edges included (rectangles that only
    // touch meet, as the grid's queries count them).
    static bool meets(const QRectF &a, const QRectF &b);
    // The boxes whose rectangles meet rect, as a range [first, second).
    std::pair<std::size_t, std::size_t> boxesInRect(const QRectF &rect);
    // The rows of a box whose rectangles meet rect, as a range [first,
    // second); empty past the boxes.
    std::pair<std::size_t, std::size_t> rowsInRect(std::size_t boxIndex, const QRectF &rect);

    // The notes of a box with a facet in rows first to last (inclusive), as
    // a range [first, second) of indexes in the box; empty past the box.
    std::pair<std::size_t, std::size_t> notesInRows(std::size_t boxIndex, std::size_t firstRow,
                                                    std::size_t lastRow) const;

private:
    void markStale();
    void layOutStacked(LKNoteCollectionBox &box, double contentWidth);
    void layOutSpread(LKNoteCollectionBox &box, double available) const;
    QRectF rowRectInBox(const QRectF &box, std::size_t row) const;
    QRectF contentRectInRow(const QRectF &row) const;
    double rowMarginLeft() const;
    double rowMarginRight() const;
    // Computes every box rectangle not yet known.
    void computeBoxFrames();

    std::vector<LKNoteCollectionBox> m_boxes;
    QRectF m_frame;
    LKNoteCollectionViewMode m_viewMode = LKNoteCollectionViewMode::Stacked;
    std::size_t m_maximumNotesPerRow = DefaultMaximumNotesPerRow;
    bool m_automaticallyAdjustNotesPerRow = false;
    LKNoteCollectionLayoutMetrics m_metrics;
    double m_noteWidth;
    double m_noteHeight;
    bool m_layoutDataNeedsUpdate = false;
    std::vector<double> m_stackedOffsets;
};

} // namespace lk
