/*
 * Works out where the cards of the grid stand and answers geometry questions about them. Setters
 * and content changes only mark the layout stale; updateLayoutData() then walks the notes once,
 * giving each its row and offset, stacked or spread according to the view mode, and each box its
 * row count. Box rectangles are a second, lazy stage: clearLayoutData() drops them and
 * computeBoxFrames() stacks them again from the top when a query needs them. Row, content and note
 * positions are derived from a box rectangle by arithmetic. Queries other than
 * calculateContentSize() do not run a stale layout, so updateLayoutData() must come first or they
 * answer from the previous pass.
 */
#include "notesbrowser/grid/LKNoteCollectionLayout.h"

#include "notesbrowser/grid/GridRects.h"

#include <algorithm>
#include <cmath>

namespace lk {

using gridrects::containsPoint;
using gridrects::integral;

// Reads m_metrics, which works because the class declares it before m_noteWidth and m_noteHeight.
// With the default metrics this gives 300 by 420.
LKNoteCollectionLayout::LKNoteCollectionLayout()
    : m_noteWidth(m_metrics.onscreenNoteWidth * RenderScale),
      m_noteHeight(m_metrics.onscreenNoteHeight * RenderScale)
{
}

// Content ------------------------------------------------------------------

namespace {

// Every other field takes its default, so flips, selection, squash and the list of cells are lost
// along with the old rows.
std::vector<LKNoteCollectionNote> freshNotes(const std::vector<std::size_t> &facetCounts)
{
    std::vector<LKNoteCollectionNote> notes(facetCounts.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].indexInBox = i;
        notes[i].numberOfFacets = facetCounts[i];
    }
    return notes;
}

} // namespace

void LKNoteCollectionLayout::reloadData(const std::vector<std::vector<std::size_t>> &facetCountsOfBoxes)
{
    // Clearing before the resize makes every box new; a resize alone would keep old titles and
    // rectangles in the boxes that stay. Titles have to be set again through setBoxTexts.
    m_boxes.clear();
    m_boxes.resize(facetCountsOfBoxes.size());
    for (std::size_t b = 0; b < m_boxes.size(); ++b) {
        m_boxes[b].index = b;
        m_boxes[b].notes = freshNotes(facetCountsOfBoxes[b]);
    }
    markStale();
}

bool LKNoteCollectionLayout::reloadBox(std::size_t boxIndex, const std::vector<std::size_t> &facetCounts)
{
    if (boxIndex >= m_boxes.size())
        return false;
    // The box keeps its title, index and last rectangle; the rectangle is dropped when the stale
    // layout is next updated.
    m_boxes[boxIndex].notes = freshNotes(facetCounts);
    markStale();
    return true;
}

bool LKNoteCollectionLayout::insertBox(std::size_t boxIndex, const std::vector<std::size_t> &facetCounts)
{
    // An index equal to the number of boxes is allowed and appends.
    if (boxIndex > m_boxes.size())
        return false;
    LKNoteCollectionBox box;
    box.notes = freshNotes(facetCounts);
    m_boxes.insert(m_boxes.begin() + static_cast<std::ptrdiff_t>(boxIndex), std::move(box));
    // The index must match the place again before the next layout, because updateLayoutData and
    // computeBoxFrames look up row counts through box.index.
    for (std::size_t b = 0; b < m_boxes.size(); ++b)
        m_boxes[b].index = b;
    // The boxes below move down.
    clearLayoutData();
    markStale();
    return true;
}

// Does not mark the layout stale: header height comes from the metrics, not from the texts.
void LKNoteCollectionLayout::setBoxTexts(std::size_t boxIndex, const QString &title,
                                         const QString &infoString)
{
    if (boxIndex >= m_boxes.size())
        return;
    m_boxes[boxIndex].title = title;
    m_boxes[boxIndex].infoString = infoString;
}

// The pointer goes into the box's vector, so it is valid only until the boxes or that box's notes
// are next remade, inserted into or moved.
LKNoteCollectionNote *LKNoteCollectionLayout::noteAtIndexPath(const LKNoteIndexPath &path)
{
    if (path.box >= m_boxes.size() || path.note >= m_boxes[path.box].notes.size())
        return nullptr;
    return &m_boxes[path.box].notes[path.note];
}

const LKNoteCollectionNote *LKNoteCollectionLayout::noteAtIndexPath(const LKNoteIndexPath &path) const
{
    // The non-const overload only reads, so casting const away here changes nothing; the result is
    // const again for the caller.
    return const_cast<LKNoteCollectionLayout *>(this)->noteAtIndexPath(path);
}

// Properties -----------------------------------------------------------------

void LKNoteCollectionLayout::markStale()
{
    m_layoutDataNeedsUpdate = true;
}

void LKNoteCollectionLayout::setFrame(const QRectF &frame)
{
    // Rows and offsets follow the width, box rectangles the width and x; a
    // new height alone (the content size given back) changes neither.
    const bool newWidth = frame.width() != m_frame.width();
    const bool newX = frame.x() != m_frame.x();
    m_frame = frame;
    // A new x alone leaves rows and offsets valid, so only the rectangles go. A new width needs
    // both steps.
    if (newWidth || newX)
        clearLayoutData();
    if (newWidth)
        markStale();
}

void LKNoteCollectionLayout::setViewMode(LKNoteCollectionViewMode mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    markStale();
}

void LKNoteCollectionLayout::setMaximumNotesPerRow(std::size_t count)
{
    // Raised before the comparison, so asking for 0 or 1 when 2 is already stored counts as no
    // change. While automatic adjustment is on, the next update replaces this count with the one
    // the width gives.
    count = std::max<std::size_t>(count, 2);
    if (count == m_maximumNotesPerRow)
        return;
    m_maximumNotesPerRow = count;
    markStale();
}

void LKNoteCollectionLayout::setAutomaticallyAdjustNotesPerRow(bool adjust)
{
    if (adjust == m_automaticallyAdjustNotesPerRow)
        return;
    // Turning the adjustment off keeps the last automatic count, so the rows stay as they are.
    m_automaticallyAdjustNotesPerRow = adjust;
    // The count it gives depends on the width: take it at the next update.
    if (adjust)
        markStale();
}

void LKNoteCollectionLayout::setMetrics(const LKNoteCollectionLayoutMetrics &metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    markStale();
}

void LKNoteCollectionLayout::setNoteWidth(double onscreenWidth)
{
    // Goes through setMetrics so that an unchanged value keeps the layout. The render size in
    // m_noteWidth is not touched.
    LKNoteCollectionLayoutMetrics metrics = m_metrics;
    metrics.onscreenNoteWidth = onscreenWidth;
    setMetrics(metrics);
}

void LKNoteCollectionLayout::setNoteHeight(double onscreenHeight)
{
    LKNoteCollectionLayoutMetrics metrics = m_metrics;
    metrics.onscreenNoteHeight = onscreenHeight;
    setMetrics(metrics);
}

std::size_t LKNoteCollectionLayout::automaticNotesPerRow(double width, LKNoteCollectionViewMode mode)
{
    if (mode == LKNoteCollectionViewMode::Spread) {
        const double q = width / 155.0;
        return q > 5 ? static_cast<std::size_t>(q) : 5;
    }
    const double q = width / 80.0;
    // Written as a negated comparison so that a NaN width also ends at 10 instead of reaching the
    // integer conversion.
    if (!(q > 10))
        return 10;
    // Rounds to an even count: 12.5 becomes 13 and then 12, while 13.1 becomes 14 and stays 14.
    const auto count = static_cast<std::size_t>(q) + 1;
    return count - count % 2;
}

double LKNoteCollectionLayout::rowMarginLeft() const
{
    return m_viewMode == LKNoteCollectionViewMode::Spread ? m_metrics.rowMarginLeftSpread
                                                          : m_metrics.rowMarginLeftStacked;
}

double LKNoteCollectionLayout::rowMarginRight() const
{
    return m_viewMode == LKNoteCollectionViewMode::Spread ? m_metrics.rowMarginRightSpread
                                                          : m_metrics.rowMarginRightStacked;
}

double LKNoteCollectionLayout::rowHeight() const
{
    // With the default metrics, 2 * 10 + 210 = 230.
    return 2 * m_metrics.noteMarginTopBottom + m_metrics.onscreenNoteHeight;
}

double LKNoteCollectionLayout::availableRowWidth() const
{
    // With the default metrics and a width of 1000, 1000 - (70 + 60 + 35 + 80) = 755. A narrow
    // view can make this negative; nothing here clamps it.
    return bounds().width() -
           (rowMarginLeft() + rowMarginRight() + m_metrics.noteMarginLeft + m_metrics.noteMarginRight);
}

// Layout data ----------------------------------------------------------------

bool LKNoteCollectionLayout::updateLayoutData()
{
    if (!m_layoutDataNeedsUpdate)
        return false;
    m_layoutDataNeedsUpdate = false;

    bool countChanged = false;
    if (m_automaticallyAdjustNotesPerRow) {
        const std::size_t count = automaticNotesPerRow(bounds().width(), m_viewMode);
        if (count != m_maximumNotesPerRow) {
            // Taken at once by the walk below: no second pass for it.
            m_maximumNotesPerRow = count;
            countChanged = true;
        }
    }

    // Row counts change with the rows, and the rectangles with them.
    clearLayoutData();
    // Measured through the same two functions that later place the cards, so the offsets fit the
    // rounded width of the real rows. Only the width is used; the zero height and row 0 do not
    // matter.
    const double contentWidth =
        contentRectInRow(rowRectInBox(QRectF(bounds().x(), 0, bounds().width(), 0), 0)).width();
    const double available = availableRowWidth();
    // Old offsets depend on the previous width and notes per row. layOutStacked only ever extends
    // this table, so it has to start empty in each pass.
    m_stackedOffsets.clear();
    for (LKNoteCollectionBox &box : m_boxes) {
        if (m_viewMode == LKNoteCollectionViewMode::Spread)
            layOutSpread(box, available);
        else
            layOutStacked(box, contentWidth);
        // Must follow the layout of the box: in spread mode the count is read from the row just
        // given to the last note.
        box.numberOfRows = numberOfRowsInBox(box.index);
    }
    return countChanged;
}

// Fills rows in index order, perRow notes to a row, and spreads the places evenly so that the last
// place of a full row starts at the right edge of the content rectangle. With a content width of
// 755 and 10 per row the step is 755 / 9, giving offsets 0, 83, 167 and so on up to 755. A partly
// filled row uses the same places and is not stretched.
void LKNoteCollectionLayout::layOutStacked(LKNoteCollectionBox &box, double contentWidth)
{
    const std::size_t perRow = m_maximumNotesPerRow;
    // The offsets of the places of a row, the same in every row; made once
    // for the places that some box fills.
    const std::size_t places = std::min(perRow, box.notes.size());
    // A later box with more notes extends the table from where an earlier, shorter one stopped;
    // places already there are kept.
    if (m_stackedOffsets.size() < places) {
        const std::size_t from = m_stackedOffsets.size();
        m_stackedOffsets.resize(places);
        for (std::size_t place = from; place < places; ++place) {
            const double offset = static_cast<double>(place) * contentWidth / static_cast<double>(perRow - 1);
            // Narrowing to float first lets a value that falls a hair short of a whole number in
            // double arithmetic round up to it, so the floor does not lose a point.
            m_stackedOffsets[place] = static_cast<double>(std::floor(static_cast<float>(offset)));
        }
    }
    std::size_t row = 0;
    std::size_t place = 0;
    for (LKNoteCollectionNote &note : box.notes) {
        note.isWrapped = false;
        note.rowIndexInBox = row;
        note.indexInRow = place;
        note.offsetInRow = m_stackedOffsets[place];
        if (++place == perRow) {
            place = 0;
            ++row;
        }
    }
}

// Places notes left to right, 125 points per facet and 30 between notes. With 755 available, notes
// of 2, 3 and 1 facets go as follows: the first at 0 in row 0, the second at 280 in row 0 (280 +
// 375 = 655 fits), the third at 0 in row 1 (685 + 125 = 810 does not). Facet counts must be known
// before this runs, since they set the widths and the wrapping loop takes one step per facet.
void LKNoteCollectionLayout::layOutSpread(LKNoteCollectionBox &box, double available) const
{
    double x = 0;      // points used in the current row
    std::size_t r = 0; // the current row
    std::size_t k = 0; // facet slots used in the current row
    for (LKNoteCollectionNote &note : box.notes) {
        note.isWrapped = false;
        const std::size_t facets = note.numberOfFacets;
        const double w = SpreadFacetStep * static_cast<double>(facets);
        // Only the note itself has to fit; the gap after it may run past the end of the row. A
        // note without facets always fits where x is within the row and uses up just a gap.
        if (x + w <= available) {
            note.indexInRow = k;
            note.rowIndexInBox = r;
            note.offsetInRow = x;
            x += w + SpreadNoteGap;
            k += facets;
        } else if (w <= available) {
            ++r;
            note.indexInRow = 0;
            note.rowIndexInBox = r;
            note.offsetInRow = 0;
            x = w + SpreadNoteGap;
            k = facets;
        } else {
            // Wider than a row: from the start of a row, its facets go on
            // over the next rows.
            double offset = x;
            // Slots, not points, decide whether the row is taken: notes without facets leave k at
            // 0 but have moved x, and then the wide note starts in this row at that x.
            if (k > 0) {
                ++r;
                offset = 0;
            }
            note.indexInRow = 0;
            note.rowIndexInBox = r;
            note.offsetInRow = offset;
            note.isWrapped = true;
            note.lastFacetRowIndexInBox = r;
            k = 0;
            double p = offset;
            // Finds where the last facet lands. With 755 available, 8 facets from offset 0 put six
            // in the first row (up to 750) and two in the next, so p ends at 250 and the following
            // note may start at 280 in that same row.
            for (std::size_t f = 0; f < facets; ++f) {
                if (p + SpreadFacetStep > available) {
                    ++r;
                    note.lastFacetRowIndexInBox = r;
                    p = SpreadFacetStep;
                    k = 1;
                } else {
                    p += SpreadFacetStep;
                    ++k;
                }
            }
            x = p + SpreadNoteGap;
        }
    }
}

// An empty box still has one row, so it keeps the height of a row. Spread reads the last note's
// stored row and so needs a finished layout; stacked counts from the number of notes alone: with
// 10 per row, 20 notes give 19 / 10 + 1 = 2 rows and 21 give 3.
std::size_t LKNoteCollectionLayout::numberOfRowsInBox(std::size_t boxIndex) const
{
    if (boxIndex >= m_boxes.size())
        return 0;
    const LKNoteCollectionBox &box = m_boxes[boxIndex];
    if (m_viewMode == LKNoteCollectionViewMode::Spread) {
        if (box.notes.empty())
            return 1;
        return 1 + box.notes.back().lastRowIndexInBox();
    }
    const std::size_t n = box.notes.size();
    return (n > 0 ? n - 1 : 0) / m_maximumNotesPerRow + 1;
}

// All rectangles go together because the top of each box is the bottom of the one before it;
// dropping only a changed box would leave those below at old positions.
void LKNoteCollectionLayout::clearLayoutData()
{
    for (LKNoteCollectionBox &box : m_boxes)
        box.frame.reset();
}

// Rectangles -----------------------------------------------------------------

void LKNoteCollectionLayout::computeBoxFrames()
{
    const double width = bounds().width();
    const double h = rowHeight();
    double top = 0;
    for (LKNoteCollectionBox &box : m_boxes) {
        if (!box.frame) {
            const auto n = static_cast<double>(numberOfRowsInBox(box.index));
            // Row padding lies on both sides of the space between rows but not above the first or
            // below the last, hence 2n - 2. With the default metrics, 3 rows give 690 + 100 + 52 +
            // 30 + 118 = 990.
            const double height = n * h + m_metrics.heightOfBoxHeader + (2 * n - 2) * m_metrics.rowPadding +
                                  m_metrics.rowMarginTop + m_metrics.rowMarginBottom;
            box.frame = integral(QRectF(bounds().x(), top, width, height));
        }
        // Taken from the rounded rectangle, not from top + height, so neighbouring boxes share an
        // edge and rounding errors do not add up down the view.
        top = box.frame->bottom();
    }
}

QRectF LKNoteCollectionLayout::rectForBox(std::size_t boxIndex)
{
    if (boxIndex >= m_boxes.size())
        return QRectF(0, 0, 0, 0);
    if (!m_boxes[boxIndex].frame)
        computeBoxFrames();
    return *m_boxes[boxIndex].frame;
}

QRectF LKNoteCollectionLayout::rectForHeaderInBox(std::size_t boxIndex)
{
    // Hiding headers only empties this rectangle; row positions and box heights still include
    // heightOfBoxHeader.
    if (!m_metrics.showBoxHeaders)
        return QRectF(0, 0, 0, 0);
    const QRectF box = rectForBox(boxIndex);
    return integral(QRectF(box.x(), box.y(), box.width(), m_metrics.heightOfBoxHeader));
}

// The row index is not checked: a row past the end gives the rectangle it would have. With the
// default metrics and a box at the top, row 0 starts at 130 and row 1 at 130 + 256 = 386.
QRectF LKNoteCollectionLayout::rowRectInBox(const QRectF &box, std::size_t row) const
{
    const double h = rowHeight();
    const double y = box.y() + m_metrics.heightOfBoxHeader + m_metrics.rowMarginTop +
                     static_cast<double>(row) * (2 * m_metrics.rowPadding + h);
    return integral(
        QRectF(box.x() + rowMarginLeft(), y, box.width() - rowMarginLeft() - rowMarginRight(), h));
}

QRectF LKNoteCollectionLayout::contentRectInRow(const QRectF &row) const
{
    return integral(QRectF(row.x() + m_metrics.noteMarginLeft, row.y() + m_metrics.noteMarginTopBottom,
                           row.width() - m_metrics.noteMarginLeft - m_metrics.noteMarginRight,
                           row.height() - 2 * m_metrics.noteMarginTopBottom));
}

QRectF LKNoteCollectionLayout::rectForRow(std::size_t row, std::size_t boxIndex)
{
    return rowRectInBox(rectForBox(boxIndex), row);
}

QRectF LKNoteCollectionLayout::contentRectForRow(std::size_t row, std::size_t boxIndex)
{
    return contentRectInRow(rectForRow(row, boxIndex));
}

QPointF LKNoteCollectionLayout::positionOfNote(std::size_t noteIndex, std::size_t boxIndex)
{
    const LKNoteCollectionNote *note = noteAtIndexPath({boxIndex, noteIndex});
    if (!note)
        return QPointF();
    const QRectF content = contentRectForRow(note->rowIndexInBox, boxIndex);
    // With the default metrics and a width of 1000, the second stacked note of the first box lies
    // at x = 105 + 83 = 188 and y = 140 + 105 = 245.
    return QPointF(content.x() + note->offsetInRow, std::floor(content.y() + content.height() / 2));
}

// Hit test and content size --------------------------------------------------

LKNoteCollectionHit LKNoteCollectionLayout::boxIndexAndRowIndexForPoint(const QPointF &point)
{
    const LKNoteCollectionHit notFound{NotFound, NotFound};
    if (m_boxes.empty())
        return notFound;
    // The search below dereferences every frame it compares, so all must be present first.
    computeBoxFrames();
    // Boxes follow one another down the view: the last whose top is at or
    // above the point is the only one that can hold it.
    const auto after =
        std::upper_bound(m_boxes.begin(), m_boxes.end(), point.y(),
                         [](double y, const LKNoteCollectionBox &box) { return y < box.frame->top(); });
    if (after == m_boxes.begin())
        return notFound;
    const LKNoteCollectionBox &box = *(after - 1);
    // Still needed after the search, which compares only y: the point may lie to the side of the
    // box or below the last one.
    if (!containsPoint(*box.frame, point))
        return notFound;

    const double pitch = 2 * m_metrics.rowPadding + rowHeight();
    const double firstRowTop = box.frame->y() + m_metrics.heightOfBoxHeader + m_metrics.rowMarginTop;
    std::size_t from = 0;
    std::size_t to = box.numberOfRows; // exclusive
    if (pitch > 0) {
        // Rounding to whole points moves a row's edges by less than a point:
        // the row the arithmetic names and its two neighbours are enough.
        const double estimate = std::floor((point.y() - firstRowTop) / pitch);
        // Also keeps the conversions to unsigned below in range: past this check the estimate is
        // at least -1, so estimate + 2 is positive.
        if (estimate + 1 < 0 || estimate - 1 >= static_cast<double>(box.numberOfRows))
            return notFound;
        from = estimate > 1 ? static_cast<std::size_t>(estimate) - 1 : 0;
        // For y = 400 in a box at the top, (400 - 130) / 256 floors to 1, so rows 0 to 2 are tried
        // and row 1 holds the point.
        to = std::min(to, static_cast<std::size_t>(estimate + 2));
    }
    for (std::size_t row = from; row < to; ++row) {
        if (containsPoint(rowRectInBox(*box.frame, row), point))
            return {box.index, row};
    }
    return notFound;
}

QSizeF LKNoteCollectionLayout::calculateContentSize()
{
    updateLayoutData();
    if (m_boxes.empty())
        return QSizeF(bounds().width(), 1.0);
    // The first and last boxes are enough, as the ones between are stacked without gaps and share
    // their width.
    const QRectF first = rectForBox(0);
    const QRectF last = rectForBox(m_boxes.size() - 1);
    const double left = std::min(first.left(), last.left());
    const double right = std::max(first.right(), last.right());
    const double top = std::min(first.top(), last.top());
    const double bottom = std::max(first.bottom(), last.bottom());
    return QSizeF(right - left, bottom - top);
}

bool LKNoteCollectionLayout::meets(const QRectF &a, const QRectF &b)
{
    // Unlike QRectF::intersects, this also counts a shared edge or corner and rectangles without
    // area.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

std::pair<std::size_t, std::size_t> LKNoteCollectionLayout::boxesInRect(const QRectF &rect)
{
    if (m_boxes.empty())
        return {0, 0};
    computeBoxFrames();
    // Boxes follow one another down the view without gaps.
    const auto first =
        std::partition_point(m_boxes.begin(), m_boxes.end(), [&](const LKNoteCollectionBox &box) {
            // Strictly less, so a box that ends exactly at the top of rect is kept, in line with
            // meets(). With boxes at 0 to 990 and 990 to 1980, a rect from 990 to 1200 gives both.
            return box.frame->bottom() < rect.top();
        });
    const auto last = std::partition_point(first, m_boxes.end(), [&](const LKNoteCollectionBox &box) {
        return box.frame->top() <= rect.bottom();
    });
    std::size_t from = static_cast<std::size_t>(first - m_boxes.begin());
    std::size_t to = static_cast<std::size_t>(last - m_boxes.begin());
    // Across, every box spans the same width.
    if (from < to && !meets(*m_boxes[from].frame, rect))
        return {from, from};
    return {from, to};
}

std::pair<std::size_t, std::size_t> LKNoteCollectionLayout::rowsInRect(std::size_t boxIndex,
                                                                       const QRectF &rect)
{
    if (boxIndex >= m_boxes.size())
        return {0, 0};
    const QRectF box = rectForBox(boxIndex);
    const std::size_t rows = m_boxes[boxIndex].numberOfRows;
    if (rows == 0 || !meets(box, rect))
        return {0, 0};
    const double pitch = 2 * m_metrics.rowPadding + rowHeight();
    const double firstRowTop = box.y() + m_metrics.heightOfBoxHeader + m_metrics.rowMarginTop;
    std::size_t from = 0;
    std::size_t to = rows;
    if (pitch > 0) {
        // The arithmetic's estimate, then whole rows checked at both ends
        // (rounding moves an edge by less than a point).
        const double top = std::floor((rect.top() - firstRowTop - rowHeight()) / pitch);
        const double bottom = std::floor((rect.bottom() - firstRowTop) / pitch);
        from = top > 1 ? std::min(rows, static_cast<std::size_t>(top) - 1) : 0;
        to = bottom + 2 > 0 ? std::min(rows, static_cast<std::size_t>(bottom + 2)) : 0;
    }
    // Trims the spare rows. In the same example row 0 ends at 360 and row 2 starts at 642, so only
    // row 1 is left. A rect that meets just the header or a margin of the box ends with an empty
    // range.
    while (from < to && !meets(rowRectInBox(box, from), rect))
        ++from;
    while (to > from && !meets(rowRectInBox(box, to - 1), rect))
        --to;
    return {from, to};
}

std::pair<std::size_t, std::size_t>
LKNoteCollectionLayout::notesInRows(std::size_t boxIndex, std::size_t firstRow, std::size_t lastRow) const
{
    if (boxIndex >= m_boxes.size() || firstRow > lastRow)
        return {0, 0};
    const std::vector<LKNoteCollectionNote> &notes = m_boxes[boxIndex].notes;
    // Stacked ranges come from the count alone and never read the notes. With 25 notes at 10 per
    // row, row 1 gives [10, 20) and rows 1 to 5 give [10, 25).
    if (m_viewMode == LKNoteCollectionViewMode::Stacked) {
        const std::size_t perRow = m_maximumNotesPerRow;
        const std::size_t rows = numberOfRowsInBox(boxIndex);
        if (firstRow >= rows)
            return {notes.size(), notes.size()};
        const std::size_t first = firstRow * perRow;
        const std::size_t last =
            lastRow + 1 >= rows ? notes.size() : std::min(notes.size(), (lastRow + 1) * perRow);
        return {std::min(first, notes.size()), last};
    }
    // A note's first and last rows never go down along the box.
    const auto first =
        std::partition_point(notes.begin(), notes.end(), [firstRow](const LKNoteCollectionNote &n) {
            // Compares the last row, so a wrapped note that began above firstRow but reaches it is
            // included: one over rows 2 to 4 is found for firstRow 4.
            return n.lastRowIndexInBox() < firstRow;
        });
    // Searching from first keeps the range from running backwards, even when it is empty.
    const auto last = std::partition_point(
        first, notes.end(), [lastRow](const LKNoteCollectionNote &n) { return n.rowIndexInBox <= lastRow; });
    return {static_cast<std::size_t>(first - notes.begin()), static_cast<std::size_t>(last - notes.begin())};
}

} // namespace lk
