/*
 * Checks the geometry of a note grid against exact numbers: where notes, rows and boxes lie, which
 * row is under a point, and which notes a span of rows touches. Most tests build a Grid, whose
 * constructor loads the facet counts and updates the layout, so positions can be read at once;
 * after a later change the test calls updateLayoutData itself before reading positions. With the
 * default metrics a box takes 130 above its first row, 230 for a row, 26 between rows and 118
 * below the last. Hit tests and row spans are also compared with slow walks over everything.
 */
#include "notesbrowser/grid/LKNoteCollectionLayout.h"

#include <gtest/gtest.h>

#include <random>

namespace lk {
namespace {

using Mode = LKNoteCollectionViewMode;
constexpr std::size_t NotFound = LKNoteCollectionLayout::NotFound;

// A laid-out grid of the given width whose boxes hold notes of the given
// facet counts.
struct Grid
{
    LKNoteCollectionLayout layout;

    // The update comes last so that it sees the frame, mode and counts together. Automatic
    // adjustment is not switched on, so Stacked keeps the default of ten notes a row at width
    // 1000, where the automatic rule would give 12.
    Grid(double width, Mode mode, std::vector<std::vector<std::size_t>> boxes)
    {
        layout.setFrame(QRectF(0, 0, width, 600));
        layout.setViewMode(mode);
        layout.reloadData(boxes);
        layout.updateLayoutData();
    }
    // The path must name a loaded note, since the result is dereferenced unchecked.
    const LKNoteCollectionNote &note(std::size_t box, std::size_t index)
    {
        return *layout.noteAtIndexPath({box, index});
    }
};

// The counts for one box of equal notes: facets(3, 2) is {2, 2, 2}.
std::vector<std::size_t> facets(std::size_t notes, std::size_t each)
{
    return std::vector<std::size_t>(notes, each);
}

TEST(NoteCollectionLayout, AutomaticNotesPerRowFollowTheWidth)
{
    const struct
    {
        Mode mode;
        double width;
        std::size_t count;
    } cases[] = {
        {Mode::Stacked, 700, 10},  {Mode::Stacked, 800, 10},  {Mode::Stacked, 880, 12},
        {Mode::Stacked, 1000, 12}, {Mode::Stacked, 1040, 14}, {Mode::Stacked, 1200, 16},
        {Mode::Spread, 700, 5},    {Mode::Spread, 800, 5},    {Mode::Spread, 1000, 6},
        {Mode::Spread, 1200, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LKNoteCollectionLayout::automaticNotesPerRow(c.width, c.mode), c.count)
            << int(c.mode) << " " << c.width;
        // Laid out with the automatic rule, the grid takes that count, says
        // so once, and not again while it stays.
        LKNoteCollectionLayout layout;
        layout.setAutomaticallyAdjustNotesPerRow(true);
        layout.setViewMode(c.mode);
        layout.setFrame(QRectF(0, 0, c.width, 500));
        layout.reloadData({facets(30, 2)});
        // The update returns whether the notes per row changed. A new layout starts from the
        // default of ten, so Stacked at 700 gives false and Stacked at 880, which goes to 12,
        // gives true.
        EXPECT_EQ(layout.updateLayoutData(), c.count != LKNoteCollectionLayout::DefaultMaximumNotesPerRow);
        EXPECT_EQ(layout.maximumNotesPerRow(), c.count);
        EXPECT_FALSE(layout.layoutDataNeedsUpdate());
        // One more note makes the layout stale, but the width and mode that decide the count are
        // the same, so the update has nothing to report.
        layout.reloadBox(0, facets(31, 2));
        EXPECT_FALSE(layout.updateLayoutData());
    }
}

TEST(NoteCollectionLayout, StackedRowsAreEvenlySpacedPlaces)
{
    // Width 1000: rows are 870 wide, their content 755 from x = 105.
    Grid grid(1000, Mode::Stacked, {facets(25, 2)});
    // Ten places span 755 with a card at each end, so the step is 755 / 9 = 83.9 and each offset
    // is rounded down: place 2 is 167.8, kept as 167. Rounding the step first would put the last
    // place at 747.
    const double offsets[] = {0, 83, 167, 251, 335, 419, 503, 587, 671, 755};
    for (std::size_t i = 0; i < 25; ++i) {
        const LKNoteCollectionNote &note = grid.note(0, i);
        EXPECT_EQ(note.rowIndexInBox, i / 10) << i;
        EXPECT_EQ(note.indexInRow, i % 10) << i;
        EXPECT_EQ(note.offsetInRow, offsets[i % 10]) << i;
        EXPECT_FALSE(note.isWrapped);
    }
    EXPECT_EQ(grid.layout.boxes()[0].numberOfRows, 3u);
    // The row's top is 130; the content is inset by 10 above and below, which gives 140 and 230 -
    // 20 = 210.
    EXPECT_EQ(grid.layout.contentRectForRow(0, 0), QRectF(105, 140, 755, 210));
    // The anchor of a card: the middle of its left edge.
    EXPECT_EQ(grid.layout.positionOfNote(0, 0), QPointF(105, 245));
    EXPECT_EQ(grid.layout.positionOfNote(19, 0), QPointF(860, 245 + 256));
    EXPECT_EQ(grid.layout.positionOfNote(25, 0), QPointF());
}

TEST(NoteCollectionLayout, SpreadRowsFillFromTheLeftAndWrapWideNotes)
{
    // Width 1000 leaves A = 755 for the cards of a row: six facets.
    Grid twoFacets(1000, Mode::Spread, {facets(3, 2)});
    // indexInRow counts facets here, not notes: the second note is at 2 because the first took two
    // places. A facet takes 125 and notes are 30 apart, so a third pair would start at 560 and end
    // at 810, past 755, and opens row 1 instead.
    const struct
    {
        std::size_t row, indexInRow;
        double offset;
    } expected[] = {{0, 0, 0}, {0, 2, 280}, {1, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(twoFacets.note(0, i).rowIndexInBox, expected[i].row) << i;
        EXPECT_EQ(twoFacets.note(0, i).indexInRow, expected[i].indexInRow) << i;
        EXPECT_EQ(twoFacets.note(0, i).offsetInRow, expected[i].offset) << i;
    }
    EXPECT_EQ(twoFacets.layout.availableRowWidth(), 755);

    // Seven facets after two: from the start of row 1, six fit, the seventh
    // opens row 2; the next note follows it there.
    Grid wide(1000, Mode::Spread, {{2, 7, 1}, {2, 7}});
    // The first note uses 280 and leaves 475, too little for seven facets, so the wide note starts
    // a fresh row instead of filling what is left of row 0.
    const LKNoteCollectionNote &wrapped = wide.note(0, 1);
    EXPECT_TRUE(wrapped.isWrapped);
    EXPECT_EQ(wrapped.rowIndexInBox, 1u);
    EXPECT_EQ(wrapped.offsetInRow, 0);
    EXPECT_EQ(wrapped.lastFacetRowIndexInBox, 2u);
    EXPECT_EQ(wide.note(0, 2).rowIndexInBox, 2u);
    // One facet of 125 and the gap of 30 come before it; the index is 1 because the seventh facet
    // holds place 0.
    EXPECT_EQ(wide.note(0, 2).offsetInRow, 155);
    EXPECT_EQ(wide.note(0, 2).indexInRow, 1u);
    EXPECT_EQ(wide.layout.boxes()[0].numberOfRows, 3u);
    // No note follows the wide one here, so the count has to include the row its last facet
    // opened, not just rows where notes begin.
    EXPECT_EQ(wide.layout.boxes()[1].numberOfRows, 3u);

    // A wide note first in its box stays in row 0; one of 13 facets spans
    // three rows.
    Grid first(1000, Mode::Spread, {{13, 1}});
    // The 13 facets split into 6, 6 and 1, and the next note follows the last of them in row 2.
    EXPECT_EQ(first.note(0, 0).rowIndexInBox, 0u);
    EXPECT_EQ(first.note(0, 0).lastFacetRowIndexInBox, 2u);
    EXPECT_EQ(first.note(0, 1).rowIndexInBox, 2u);
    EXPECT_EQ(first.note(0, 1).offsetInRow, 155);
}

TEST(NoteCollectionLayout, BoxesStackDownTheView)
{
    // An empty box has one row and is 478 tall; each further row adds 256.
    Grid grid(1000, Mode::Stacked, {{}, facets(1, 1), facets(11, 1), facets(21, 3)});
    EXPECT_EQ(grid.layout.rectForBox(0), QRectF(0, 0, 1000, 478));
    EXPECT_EQ(grid.layout.rectForBox(1), QRectF(0, 478, 1000, 478));
    // Eleven notes need a second row, 478 + 256 = 734, and 21 need a third, 990. Each top is the
    // sum of the heights above it: 478 + 478 + 734 = 1690 for the last box.
    EXPECT_EQ(grid.layout.rectForBox(2), QRectF(0, 956, 1000, 734));
    EXPECT_EQ(grid.layout.rectForBox(3), QRectF(0, 1690, 1000, 990));
    EXPECT_EQ(grid.layout.calculateContentSize(), QSizeF(1000, 2680));
    EXPECT_EQ(grid.layout.rectForHeaderInBox(2), QRectF(0, 956, 1000, 100));
    EXPECT_EQ(grid.layout.rectForRow(1, 2), QRectF(70, 956 + 130 + 256, 870, 230));

    Grid two(1000, Mode::Stacked, {{}, {}});
    EXPECT_EQ(two.layout.calculateContentSize(), QSizeF(1000, 956));
    Grid none(900, Mode::Stacked, {});
    // With no boxes the content is still 1 tall, not zero.
    EXPECT_EQ(none.layout.calculateContentSize(), QSizeF(900, 1));

    // Past the boxes: the zero rectangle, and rows measured from it.
    EXPECT_EQ(grid.layout.rectForBox(4), QRectF(0, 0, 0, 0));
    // The side margins of 70 and 60 taken from a width of zero leave -130. Measured from x = 70
    // that covers -60 to 70, given here as a rectangle of positive width.
    EXPECT_EQ(grid.layout.rectForRow(0, 4), QRectF(-60, 130, 130, 230));
}

TEST(NoteCollectionLayout, HiddenHeadersKeepTheirBand)
{
    Grid grid(1000, Mode::Stacked, {facets(3, 1)});
    LKNoteCollectionLayoutMetrics metrics = grid.layout.metrics();
    metrics.showBoxHeaders = false;
    grid.layout.setMetrics(metrics);
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    grid.layout.updateLayoutData();
    EXPECT_EQ(grid.layout.rectForHeaderInBox(0), QRectF(0, 0, 0, 0));
    // Hiding the header only empties its rectangle; the first row stays at 130, so the cards do
    // not shift.
    EXPECT_EQ(grid.layout.rectForRow(0, 0).top(), 130);
}

// The hit test the slow way: every box, every row, in order.
LKNoteCollectionHit scan(LKNoteCollectionLayout &layout, const QPointF &p)
{
    for (std::size_t b = 0; b < layout.boxes().size(); ++b) {
        const QRectF box = layout.rectForBox(b);
        // Left and top edges count, right and bottom do not, so a point where two boxes meet
        // belongs to the lower one alone. QRectF::contains would take in all four edges.
        if (!(p.x() >= box.left() && p.x() < box.right() && p.y() >= box.top() && p.y() < box.bottom()))
            continue;
        for (std::size_t r = 0; r < layout.boxes()[b].numberOfRows; ++r) {
            // The rectangles are the layout's own, so the scan shows that the hit test agrees with
            // them, not that they are right.
            const QRectF row = layout.rectForRow(r, b);
            if (p.x() >= row.left() && p.x() < row.right() && p.y() >= row.top() && p.y() < row.bottom())
                return {b, r};
        }
    }
    return {NotFound, NotFound};
}

TEST(NoteCollectionLayout, HitTestFindsTheRowUnderAPoint)
{
    // In box 0, row 0 covers y from 130 to 360 and row 1 begins at 386; rows run from x = 70 to
    // 940.
    Grid grid(1000, Mode::Stacked, {facets(25, 2), {}, facets(12, 1)});
    const LKNoteCollectionHit none{NotFound, NotFound};
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({500, 50}), none) << "header";
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({500, 130}), (LKNoteCollectionHit{0, 0}))
        << "top edge in";
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({500, 360}), none) << "bottom edge out";
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({500, 386}), (LKNoteCollectionHit{0, 1}));
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({69, 200}), none) << "left margin";
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({940, 200}), none) << "right margin";
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({500, -1}), none);
    EXPECT_EQ(grid.layout.boxIndexAndRowIndexForPoint({500, 1e7}), none);

    // Against the slow scan, with fractional metrics that round rows to
    // whole points, over every point of a fine grid.
    for (Mode mode : {Mode::Stacked, Mode::Spread}) {
        Grid odd(977.5, mode, {facets(40, 3), {9, 1, 14}, {}, facets(7, 2)});
        LKNoteCollectionLayoutMetrics metrics;
        metrics.rowPadding = 0.75;
        metrics.rowMarginTop = 12.4;
        metrics.heightOfBoxHeader = 33.3;
        metrics.onscreenNoteHeight = 101.6;
        odd.layout.setMetrics(metrics);
        odd.layout.updateLayoutData();
        const double bottom = odd.layout.calculateContentSize().height() + 20;
        // Starts above the first box and ends below the last, so misses at both ends are compared
        // too. A step of 0.25 is exact in binary, so y gathers no rounding error.
        for (double y = -5; y < bottom; y += 0.25) {
            for (double x : {-1.0, 0.0, 69.5, 70.0, 500.0, 907.0, 977.0, 978.0}) {
                ASSERT_EQ(odd.layout.boxIndexAndRowIndexForPoint({x, y}), scan(odd.layout, {x, y}))
                    << int(mode) << " at " << x << ", " << y;
            }
        }
    }
}

TEST(NoteCollectionLayout, NotesInRowsMatchTheirRows)
{
    std::mt19937 random(7);
    // Takes in notes without facets and notes over several rows: at six facets a row, 13 or 14
    // need three.
    std::uniform_int_distribution<std::size_t> facetCount(0, 14);
    std::vector<std::size_t> counts(300);
    for (std::size_t &c : counts)
        c = facetCount(random);
    for (Mode mode : {Mode::Stacked, Mode::Spread}) {
        Grid grid(1000, mode, {counts, {}});
        const std::size_t rows = grid.layout.boxes()[0].numberOfRows;
        // Runs to two past the last row index, so spans partly or wholly beyond the box are asked
        // for as well.
        for (std::size_t first = 0; first <= rows + 1; ++first) {
            for (std::size_t last = first; last <= rows + 1; last += 3) {
                const auto [from, to] = grid.layout.notesInRows(0, first, last);
                for (std::size_t i = 0; i < counts.size(); ++i) {
                    const LKNoteCollectionNote &note = grid.note(0, i);
                    // A note touches the span when it begins no later than the span's last row and
                    // ends no earlier than its first. One lying in rows 1 and 2 touches a span
                    // that starts at 2.
                    const bool touches = note.rowIndexInBox <= last && note.lastRowIndexInBox() >= first;
                    ASSERT_EQ(touches, i >= from && i < to)
                        << int(mode) << " rows " << first << "-" << last << " note " << i;
                }
            }
        }
        // Box 1 is empty and box 2 does not exist; both give an empty range.
        const auto empty = grid.layout.notesInRows(1, 0, 5);
        EXPECT_EQ(empty.first, empty.second);
        const auto past = grid.layout.notesInRows(2, 0, 5);
        EXPECT_EQ(past.first, past.second);
    }
}

TEST(NoteCollectionLayout, NotesPerRowBelowTwoAreStoredAsTwo)
{
    // Stacked places are 755 / (count - 1) apart, so a count of one would divide by zero.
    for (std::size_t count : {std::size_t(0), std::size_t(1)}) {
        Grid grid(1000, Mode::Stacked, {facets(5, 1)});
        grid.layout.setMaximumNotesPerRow(count);
        EXPECT_EQ(grid.layout.maximumNotesPerRow(), 2u) << count;
        grid.layout.updateLayoutData();
        // Two a row, at the two ends of the row: finite, and three rows.
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(grid.note(0, i).offsetInRow, i % 2 ? 755 : 0) << count << " " << i;
            EXPECT_EQ(grid.note(0, i).rowIndexInBox, i / 2);
        }
        EXPECT_EQ(grid.layout.boxes()[0].numberOfRows, 3u);
    }
}

TEST(NoteCollectionLayout, ReloadingABoxPastTheEndChangesNothing)
{
    Grid grid(1000, Mode::Spread, {facets(4, 2), facets(2, 1)});
    const QRectF second = grid.layout.rectForBox(1);
    // 2 is one past the last index and NotFound stands for no box at all; both are refused with
    // false.
    EXPECT_FALSE(grid.layout.reloadBox(2, facets(9, 9)));
    EXPECT_FALSE(grid.layout.reloadBox(NotFound, facets(9, 9)));
    EXPECT_EQ(grid.layout.boxes().size(), 2u);
    EXPECT_FALSE(grid.layout.layoutDataNeedsUpdate());
    EXPECT_EQ(grid.layout.rectForBox(1), second);

    EXPECT_TRUE(grid.layout.reloadBox(0, facets(1, 30)));
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    grid.layout.updateLayoutData();
    EXPECT_EQ(grid.layout.boxes()[0].numberOfNotes(), 1u);
    // One note of 30 facets at six a row fills five rows. Box 0 grows from 734 to 478 + 4 * 256 =
    // 1502, and the second box moves down by as much.
    EXPECT_EQ(grid.layout.boxes()[0].numberOfRows, 5u);
    EXPECT_GT(grid.layout.rectForBox(1).top(), second.top());
}

TEST(NoteCollectionLayout, OnlyWhatMovesRowsMarksTheLayoutStale)
{
    Grid grid(1000, Mode::Stacked, {facets(30, 2)});
    const QRectF box = grid.layout.rectForBox(0);
    // The content size given back as a taller frame keeps everything.
    grid.layout.setFrame(QRectF(0, 0, 1000, 2000));
    EXPECT_FALSE(grid.layout.layoutDataNeedsUpdate());
    EXPECT_TRUE(grid.layout.boxes()[0].frame.has_value());
    // Setting what is already set counts as no change: ten is the default, and the metrics and
    // mode go back as they were.
    grid.layout.setMaximumNotesPerRow(10);
    grid.layout.setMetrics(grid.layout.metrics());
    grid.layout.setViewMode(Mode::Stacked);
    EXPECT_FALSE(grid.layout.layoutDataNeedsUpdate());

    // Each of these does, and its change shows after the update.
    grid.layout.setFrame(QRectF(0, 0, 1200, 2000));
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    // The setter itself drops the box rectangles, without waiting for the update.
    EXPECT_FALSE(grid.layout.boxes()[0].frame.has_value());
    grid.layout.updateLayoutData();
    EXPECT_EQ(grid.layout.rectForBox(0).width(), 1200);

    grid.layout.setMaximumNotesPerRow(15);
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    grid.layout.updateLayoutData();
    EXPECT_EQ(grid.layout.boxes()[0].numberOfRows, 2u);

    grid.layout.setNoteHeight(100);
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    EXPECT_EQ(grid.layout.noteHeight(), 420) << "the render size stays";
    grid.layout.updateLayoutData();
    // Two rows of 100 + 20 padding, the header's 100, 26 between the rows, 30 under the header and
    // 118 at the bottom: 514.
    EXPECT_EQ(grid.layout.rectForBox(0).height(), 2 * 120 + 100 + 2 * 13 + 30 + 118);

    grid.layout.setViewMode(Mode::Spread);
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    grid.layout.updateLayoutData();
    // At width 1200 a row has 1200 - 245 = 955 for cards: three pairs end at 810, a fourth would
    // end at 1090.
    EXPECT_EQ(grid.layout.boxes()[0].numberOfRows, 10u) << "three notes of two facets a row";
    EXPECT_NE(grid.layout.rectForBox(0), box);

    grid.layout.setNoteWidth(250);
    EXPECT_TRUE(grid.layout.layoutDataNeedsUpdate());
    EXPECT_EQ(grid.layout.noteWidth(), 300) << "the render size stays";
    EXPECT_EQ(grid.layout.metrics().onscreenNoteWidth, 250);
}

} // namespace
} // namespace lk
