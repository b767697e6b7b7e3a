#include "foundation/Error.h"
#include "notesbrowser/grid/BatchUpdate.h"
#include "notesbrowser/grid/DropTarget.h"
#include "notesbrowser/grid/GridNavigation.h"
#include "notesbrowser/grid/GridSelection.h"
#include "notesbrowser/grid/LKNoteCollectionLayout.h"
#include "notesbrowser/grid/StackState.h"

#include <gtest/gtest.h>

#include <optional>

namespace lk {

// How gtest shows a note path.
[[maybe_unused]] static void PrintTo(const LKNoteIndexPath &path, std::ostream *out)
{
    *out << "(" << path.box << ", " << path.note << ")";
}

namespace {

using Mode = LKNoteCollectionViewMode;
using Path = LKNoteIndexPath;

// A laid-out grid, 10 notes a stacked row, of boxes of the given note
// counts (one facet each unless given).
struct Grid
{
    LKNoteCollectionLayout layout;

    explicit Grid(const std::vector<std::size_t> &counts, Mode mode = Mode::Stacked, std::size_t facets = 1)
    {
        std::vector<std::vector<std::size_t>> boxes;
        for (const std::size_t count : counts)
            boxes.push_back(std::vector<std::size_t>(count, facets));
        layout.setFrame(QRectF(0, 0, 1000, 600));
        layout.setViewMode(mode);
        layout.reloadData(boxes);
        layout.updateLayoutData();
    }
    std::vector<LKNoteCollectionNote> &notes(std::size_t box) { return *layout.notesOfBox(box); }
};

TEST(GridNavigation, StackedKeysFollowColumnsAcrossRowsAndBoxes)
{
    // Boxes of 25, none, 9 and 20 notes; 10 a row.
    Grid grid({25, 0, 9, 20});
    const GridNavigation nav(grid.layout);
    enum Key
    {
        Up,
        Down,
        Left,
        Right
    };
    const struct
    {
        Key key;
        Path from;
        std::optional<Path> to;
    } cases[] = {
        {Up, {2, 3}, Path{0, 23}},   // same column of the last row above
        {Up, {2, 8}, Path{0, 24}},   // that row is shorter: its last note
        {Up, {0, 14}, Path{0, 4}},   // one row up in the box
        {Up, {3, 4}, Path{2, 4}},    // the box above has one row
        {Up, {0, 3}, std::nullopt},  // the first row of the grid
        {Down, {0, 23}, Path{2, 3}}, // over the empty box
        {Down, {0, 14}, Path{0, 24}},  {Down, {0, 4}, Path{0, 14}},   {Down, {2, 6}, Path{3, 6}},
        {Down, {3, 15}, std::nullopt}, {Right, {0, 24}, Path{2, 0}},  {Right, {3, 19}, std::nullopt},
        {Right, {2, 8}, Path{3, 0}},   {Left, {2, 0}, Path{0, 24}},   {Left, {0, 0}, std::nullopt},
        {Left, {0, 7}, Path{0, 6}},    {Right, {1, 0}, std::nullopt}, // a path that finds no note
    };
    for (const auto &c : cases) {
        std::optional<Path> to;
        switch (c.key) {
        case Up:
            to = nav.indexPathAboveIndexPath(c.from);
            break;
        case Down:
            to = nav.indexPathBelowIndexPath(c.from);
            break;
        case Left:
            to = nav.indexPathBeforeIndexPath(c.from);
            break;
        case Right:
            to = nav.indexPathAfterIndexPath(c.from);
            break;
        }
        EXPECT_EQ(to, c.to) << "key " << c.key << " from " << c.from.box << "," << c.from.note;
    }
    // A full last row above: the same column.
    Grid full({20, 5});
    EXPECT_EQ(GridNavigation(full.layout).indexPathAboveIndexPath({1, 4}),
              (std::optional<Path>(Path{0, 14})));
}

TEST(GridNavigation, SpreadKeysFindTheNoteCoveringTheSameSlot)
{
    // Two-facet notes in rows filled from the left.
    Grid grid({9, 3}, Mode::Spread, 2);
    const GridNavigation nav(grid.layout);
    const std::size_t rows = grid.layout.numberOfRowsInBox(0);
    ASSERT_GE(rows, 2u);
    const auto &notes = grid.layout.boxes()[0].notes;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const LKNoteCollectionNote &n = notes[k];
        ASSERT_FALSE(n.isWrapped);
        // Both slots of a note find it.
        for (std::size_t slot : {n.indexInRow, n.indexInRow + 1})
            EXPECT_EQ(nav.indexPathForIndexInRow(std::ptrdiff_t(slot), std::ptrdiff_t(n.rowIndexInBox), 0),
                      (std::optional<Path>(Path{0, k})))
                << k;
        // Down goes to the next row at the same slot, or the next box.
        const std::optional<Path> below = nav.indexPathBelowIndexPath({0, k});
        ASSERT_TRUE(below) << k;
        if (n.rowIndexInBox + 1 < rows) {
            EXPECT_EQ(grid.layout.noteAtIndexPath(*below)->rowIndexInBox, n.rowIndexInBox + 1) << k;
            EXPECT_EQ(nav.indexPathAboveIndexPath(*below)->box, 0u);
        } else {
            EXPECT_EQ(below->box, 1u) << k;
        }
    }
    // Past every slot of the last row: its last note.
    EXPECT_EQ(nav.indexPathForIndexInRow(60, std::ptrdiff_t(rows) - 1, 0), (std::optional<Path>(Path{0, 8})));
    EXPECT_EQ(nav.indexPathForIndexInRow(0, std::ptrdiff_t(rows), 0), std::nullopt);
    EXPECT_EQ(nav.indexPathForIndexInRow(-1, 0, 0), std::nullopt);
    EXPECT_EQ(nav.indexPathAboveIndexPath({0, 0}), std::nullopt);
    EXPECT_EQ(nav.indexPathBelowIndexPath({1, 2}), std::nullopt);
    // Up from the next box's first row lands in box 0's last row.
    EXPECT_EQ(grid.layout.noteAtIndexPath(*nav.indexPathAboveIndexPath({1, 0}))->rowIndexInBox, rows - 1);
}

TEST(StackState, FlipLaysTheFrontNotesForwardAndStandsTheRestUp)
{
    Grid grid({5});
    auto &notes = grid.notes(0);
    // Resting: flipping to the first note lays nothing forward, no flick.
    EXPECT_FALSE(StackState::flipToNote(notes, 0, 5, 0, 10));
    EXPECT_TRUE(StackState::flipToNote(notes, 0, 5, 2, 10));
    const double squash[] = {0, 0, 1, 0.9, 0.8};
    const bool flipped[] = {true, true, false, false, false};
    StackState::updateExposure(notes, 0, 5, 10);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(notes[i].squashFactor, squash[i]) << i;
        EXPECT_EQ(notes[i].isFlipped, flipped[i]) << i;
        // The faces seen: the last note laid forward and the new front.
        EXPECT_EQ(notes[i].isExposed, i == 1 || i == 2) << i;
    }
    EXPECT_TRUE(StackState::isAtFront(notes[2]));
    EXPECT_FALSE(StackState::isAtFront(notes[3]));
    // The same note again: nothing turns over, no flick.
    EXPECT_FALSE(StackState::flipToNote(notes, 0, 5, 2, 10));
    // Back to the first: the two stand up again, with a flick.
    EXPECT_TRUE(StackState::flipToNote(notes, 0, 5, 0, 10));
    EXPECT_FALSE(StackState::flipToNote(notes, 0, 5, 7, 10)); // outside the row
}

TEST(StackState, ExposureSeesOnlyNeighboursInTheRow)
{
    // 12 notes: rows of 10 and 2. Every note of the first row laid forward
    // but the last: the second row's first note is not its neighbour.
    Grid grid({12});
    auto &notes = grid.notes(0);
    // Resting: only the row fronts (0 and 10) show their faces.
    EXPECT_EQ(StackState::updateExposure(notes, 0, 12, 10), (std::vector<std::size_t>{0, 10}));
    StackState::flipToNote(notes, 0, 10, 9, 10);
    const std::vector<std::size_t> changed = StackState::updateExposure(notes, 0, 12, 10);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(notes[i].isExposed, i == 8 || i == 9 || i == 10) << i;
    EXPECT_EQ(changed, (std::vector<std::size_t>{0, 8, 9}));
}

TEST(StackState, FlappingCyclesThroughTheFacets)
{
    // Three facets: one card up, two up, all down, one up again.
    std::vector<bool> cards(3, false);
    std::vector<std::vector<bool>> seen;
    for (int flap = 0; flap < 4; ++flap) {
        if (const std::optional<std::size_t> lift = StackState::cardToLift(cards))
            cards[*lift] = true;
        else
            cards.assign(cards.size(), false);
        seen.push_back(cards);
    }
    EXPECT_EQ(seen,
              (std::vector<std::vector<bool>>{
                  {true, false, false}, {true, true, false}, {false, false, false}, {true, false, false}}));
    // One facet: nothing to lift, ever.
    EXPECT_EQ(StackState::cardToLift({false}), std::nullopt);
    EXPECT_EQ(StackState::cardToLift({}), std::nullopt);
}

struct SelectionGrid : Grid
{
    GridSelection selection{layout,
                            [](LKNoteCollectionNote &note, int state) { note.selectionState = state; }};
    using Grid::Grid;
    std::vector<Path> selected() { return selection.selectedNotes(); }
    std::vector<Path> selectedByNotes()
    {
        std::vector<Path> out;
        for (std::size_t b = 0; b < layout.boxes().size(); ++b)
            for (std::size_t n = 0; n < layout.boxes()[b].notes.size(); ++n)
                if (layout.boxes()[b].notes[n].isSelected())
                    out.push_back({b, n});
        return out;
    }
};

std::vector<Path> range(std::size_t box, std::size_t first, std::size_t last)
{
    std::vector<Path> out;
    for (std::size_t n = first; n <= last; ++n)
        out.push_back({box, n});
    return out;
}

TEST(GridSelection, ShiftClicksMoveTheFarEndAndCtrlClicksToggle)
{
    SelectionGrid grid({8, 4});
    grid.selection.setSelectionIndexPaths({{0, 2}}, 1);
    grid.selection.extend({0, 6}, 1);
    EXPECT_EQ(grid.selected(), range(0, 2, 6));
    // A nearer Shift-click shrinks the range back to anchor..clicked.
    grid.selection.extend({0, 4}, 1);
    EXPECT_EQ(grid.selected(), range(0, 2, 4));
    // Across boxes, in grid order, and backwards from the anchor.
    grid.selection.extend({1, 1}, 1);
    std::vector<Path> across = range(0, 2, 7);
    for (const Path &p : range(1, 0, 1))
        across.push_back(p);
    EXPECT_EQ(grid.selected(), across);
    grid.selection.extend({0, 0}, 1);
    EXPECT_EQ(grid.selected(), range(0, 0, 2));
    // Ctrl toggles one note and makes it the anchor; the far end goes.
    EXPECT_TRUE(grid.selection.toggle({1, 3}));
    EXPECT_EQ(grid.selection.firstNoteInShiftSelection(), std::optional<Path>(Path{1, 3}));
    EXPECT_EQ(grid.selection.lastNoteInShiftSelection(), std::nullopt);
    EXPECT_TRUE(grid.selection.toggle({0, 1}));
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 0}, {0, 2}, {1, 3}}));
    EXPECT_EQ(grid.selection.firstNoteInShiftSelection(), std::nullopt);
    // A Shift-click without anchor takes the selection's ends as the range.
    grid.selection.extend({1, 0}, 1);
    std::vector<Path> wide = range(0, 0, 7);
    wide.push_back({1, 0});
    EXPECT_EQ(grid.selected(), wide);
    // The set and the notes agree throughout.
    EXPECT_EQ(grid.selected(), grid.selectedByNotes());
    // Clicks on no note change nothing.
    EXPECT_FALSE(grid.selection.toggle({5, 0}));
    EXPECT_FALSE(grid.selection.extend({0, 99}, 1));
}

TEST(GridSelection, ProgrammaticSelectionSkipsMissingPathsAndRangesNeedBothEnds)
{
    SelectionGrid grid({3, 0, 2});
    grid.selection.setSelectionIndexPaths({{0, 9}, {2, 1}, {0, 1}, {1, 0}}, 2);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 1}, {2, 1}}));
    EXPECT_EQ(grid.layout.noteAtIndexPath({2, 1})->selectionState, 2);
    EXPECT_EQ(grid.selection.firstNoteInShiftSelection(), std::optional<Path>(Path{2, 1}));
    EXPECT_EQ(grid.selection.lastNoteInShiftSelection(), std::optional<Path>(Path{0, 1}));
    grid.selection.setNotesSelected(1, {0, 0}, {2, 5});
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 1}, {2, 1}}));
    grid.selection.setNotesSelected(1, {2, 1}, {0, 2});
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 1}, {0, 2}, {2, 0}, {2, 1}}));
    grid.selection.clear();
    EXPECT_TRUE(grid.selectedByNotes().empty());
    EXPECT_EQ(grid.selection.firstNoteInShiftSelection(), std::nullopt);
}

// The notes of a box named by a mark each (the facet count), in order.
std::vector<std::size_t> marks(const LKNoteCollectionBox &box)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < box.notes.size(); ++i) {
        EXPECT_EQ(box.notes[i].indexInBox, i);
        out.push_back(box.notes[i].numberOfFacets);
    }
    return out;
}

std::vector<LKNoteCollectionBox> markedBoxes(const std::vector<std::size_t> &counts)
{
    std::vector<LKNoteCollectionBox> boxes(counts.size());
    for (std::size_t b = 0; b < counts.size(); ++b) {
        boxes[b].index = b;
        for (std::size_t n = 0; n < counts[b]; ++n) {
            LKNoteCollectionNote note;
            note.indexInBox = n;
            note.numberOfFacets = 10 * (b + 1) + n; // the mark
            note.isFlipped = true;
            boxes[b].notes.push_back(note);
        }
    }
    return boxes;
}

TEST(BatchUpdate, DeletionsAndInsertionsLandWhereTheyShould)
{
    // Box 0 holds marks 10..14; a new note's mark is 99.
    const struct
    {
        const char *name;
        std::vector<Path> deleted;
        std::vector<Path> inserted;
        std::vector<std::size_t> box0;
        std::size_t firstStanding; // notes from here on are no longer laid forward
    } cases[] = {
        {"two deletions", {{0, 1}, {0, 3}}, {}, {10, 12, 14}, 1},
        {"replace", {{0, 2}}, {{0, 2}}, {10, 11, 99, 13, 14}, 2},
        {"append", {}, {{0, 5}}, {10, 11, 12, 13, 14, 99}, 5},
        {"past the end", {}, {{0, 6}}, {10, 11, 12, 13, 14}, 5},
        {"missing note and box", {{0, 9}, {7, 0}}, {{7, 0}}, {10, 11, 12, 13, 14}, 5},
        {"insertions in call order", {}, {{0, 0}, {0, 0}}, {99, 99, 10, 11, 12, 13, 14}, 0},
    };
    for (const auto &c : cases) {
        std::vector<LKNoteCollectionBox> boxes = markedBoxes({5, 2});
        BatchUpdate batch;
        batch.deleteNotes(c.deleted);
        batch.insertNotes(c.inserted);
        int removed = 0;
        const std::vector<std::size_t> touched = batch.apply(
            boxes, [&](LKNoteCollectionNote &) { ++removed; }, [](const Path &) { return std::size_t(99); });
        EXPECT_EQ(marks(boxes[0]), c.box0) << c.name;
        EXPECT_EQ(marks(boxes[1]), (std::vector<std::size_t>{20, 21})) << c.name;
        EXPECT_EQ(removed, int(std::count_if(c.deleted.begin(), c.deleted.end(),
                                             [](const Path &p) { return p.box == 0 && p.note < 5; })))
            << c.name;
        for (std::size_t i = 0; i < boxes[0].notes.size(); ++i) {
            if (boxes[0].notes[i].numberOfFacets != 99) {
                EXPECT_EQ(boxes[0].notes[i].isFlipped, i < c.firstStanding) << c.name << " note " << i;
            }
        }
        EXPECT_EQ(batch.straightenCells(), !c.deleted.empty() || !c.inserted.empty()) << c.name;
        if (!c.deleted.empty() || !c.inserted.empty()) {
            EXPECT_EQ(touched.front(), 0u) << c.name;
        }
    }
}

TEST(BatchUpdate, MovesPairSortedSourcesWithSortedDestinations)
{
    std::vector<LKNoteCollectionBox> boxes = markedBoxes({8, 2});
    boxes[0].notes[5].selectionState = 1;
    BatchUpdate::move(boxes, {{0, 5}, {0, 1}}, {{0, 0}, {0, 7}});
    // The former (0, 1) is at (0, 0), the former (0, 5) at (0, 7).
    EXPECT_EQ(marks(boxes[0]), (std::vector<std::size_t>{11, 10, 12, 13, 14, 16, 17, 15}));
    EXPECT_EQ(boxes[0].notes[7].selectionState, 1);
    // Between boxes.
    BatchUpdate::move(boxes, {{1, 0}}, {{0, 8}});
    EXPECT_EQ(marks(boxes[1]), (std::vector<std::size_t>{21}));
    EXPECT_EQ(boxes[0].notes.back().numberOfFacets, 20u);
}

TEST(BatchUpdate, ABadMoveIsRefusedBeforeAnyChange)
{
    const struct
    {
        const char *name;
        std::vector<Path> from;
        std::vector<Path> to;
    } cases[] = {
        {"unequal lengths", {{0, 1}, {0, 2}}, {{0, 0}}},
        {"repeated destination", {{0, 1}, {0, 2}}, {{0, 0}, {0, 0}}},
        {"repeated source", {{0, 1}, {0, 1}}, {{0, 0}, {0, 2}}},
        {"missing source", {{0, 9}}, {{0, 0}}},
        {"missing box", {{0, 1}}, {{4, 0}}},
        // Two notes leave box 1 (2 notes): place 1 is past its end.
        {"destination past the end", {{1, 0}, {1, 1}}, {{1, 0}, {1, 2}}},
        {"destination past the end after removals", {{0, 0}}, {{0, 4}}},
    };
    for (const auto &c : cases) {
        std::vector<LKNoteCollectionBox> boxes = markedBoxes({4, 2});
        try {
            BatchUpdate::move(boxes, c.from, c.to);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSInternalInconsistencyException")) << c.name;
        }
        EXPECT_EQ(marks(boxes[0]), (std::vector<std::size_t>{10, 11, 12, 13})) << c.name;
        EXPECT_EQ(marks(boxes[1]), (std::vector<std::size_t>{20, 21})) << c.name;
    }
    std::vector<LKNoteCollectionBox> boxes = markedBoxes({4, 2});
    EXPECT_NO_THROW(BatchUpdate::move(boxes, {{1, 0}, {1, 1}}, {{1, 0}, {1, 1}}));
    EXPECT_NO_THROW(BatchUpdate::move(boxes, {{0, 0}}, {{0, 3}}));
}

TEST(DropTarget, DropPlacesAndCursorPositions)
{
    // Back cards at x = 100, 140, 180 for notes 10, 11, 12 of a box.
    const std::vector<DropTarget::RowNote> row = {{10, 100}, {11, 140}, {12, 180}};
    const struct
    {
        double x;
        std::size_t index;
    } places[] = {{50, 10}, {100, 11}, {120, 11}, {179, 12}, {500, 13}};
    for (const auto &p : places)
        EXPECT_EQ(DropTarget::indexForPointInRow(row, p.x), p.index) << p.x;
    EXPECT_EQ(DropTarget::indexForPointInRow({}, 70), 0u);

    EXPECT_EQ(DropTarget::cursorReference(0, 0), std::nullopt);
    const std::optional<DropTarget::CursorReference> before = DropTarget::cursorReference(2, 5);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->noteIndex, 2u);
    EXPECT_DOUBLE_EQ(before->factor, -0.7);
    const std::optional<DropTarget::CursorReference> after = DropTarget::cursorReference(5, 5);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->noteIndex, 4u);
    EXPECT_DOUBLE_EQ(after->factor, 0.3);
    // Content 900 wide, 10 a row: slots of 100; centred on the row.
    const QRectF content(50, 200, 900, 100);
    EXPECT_EQ(DropTarget::cursorPosition(400, -0.7, content, 10), QPointF(330, 250));
    EXPECT_EQ(DropTarget::cursorPosition(400, 0.3, content, 10), QPointF(430, 250));
}

} // namespace
} // namespace lk
