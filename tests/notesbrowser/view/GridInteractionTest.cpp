/*
 * Drives a note grid with synthetic mouse, wheel and key events and checks selection, flips,
 * flaps, editing, drops and batch updates through the view's public state. TableSource answers the
 * view from a plain table, Recorder keeps what the view reports, and Grid joins both to a view
 * living in a virtual environment. Delayed actions happen when the virtual clock is advanced, so a
 * test decides exactly when a hold or a flap falls due. An event sent without Grid's helpers must
 * be followed by pass() or wait() before its layout can be checked.
 */
#include "OffscreenGrid.h"
#include "foundation/Error.h"
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "support/media/FakeMediaDevices.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace lk {

// GoogleTest finds this by argument-dependent lookup, which does not look through the unnamed
// namespace below, so it stands outside it. Failed comparisons then show a path as (box, note).
[[maybe_unused]] static void PrintTo(const LKNoteIndexPath &path, std::ostream *out)
{
    *out << "(" << path.box << ", " << path.note << ")";
}

namespace {

using Mode = LKNoteCollectionViewMode;
using Path = LKNoteIndexPath;

// The outer index of the table is the box, the inner one the note, and the value is the note's
// number of facets. {{3, 1}, {2}} is a box with a note of three facets and a note of one, then a
// box with a single note of two.
class TableSource : public LKNoteCollectionViewDataSource
{
public:
    explicit TableSource(std::vector<std::vector<std::size_t>> boxes) : boxes(std::move(boxes)) {}
    // The answer holds a value even for an empty table, where it is 0 boxes and not nullopt.
    std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &) override
    {
        return boxes.size();
    }
    std::size_t numberOfNotesInBox(LKNoteCollectionView &, std::size_t box) override
    {
        return boxes.at(box).size();
    }
    // Position 0 of the path is the box and position 1 the note. Both lookups use at(), so a path
    // outside the present table throws instead of reading past the end.
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &, const IndexPath &path) override
    {
        ++facetsAsked;
        return boxes.at(path.indexAtPosition(0)).at(path.indexAtPosition(1));
    }
    // The caller takes ownership of the cell. Its text is the path at the time of the request, so
    // it does not follow the note when a later batch moves it.
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &path) override
    {
        auto cell = std::make_unique<LKNoteCollectionViewCell>(view.environment());
        cell->setText(path.toString());
        return cell;
    }
    // One box can be barred from reordering. The default of 99 is beyond the boxes of the tables
    // used here, so all can be reordered until a test sets another number.
    bool canReorderNotesInBox(LKNoteCollectionView &, std::size_t box) override
    {
        return box != reorderRefused;
    }
    // Keeps the paths, so an empty written tells a test that no drag has asked for data. The
    // payload is just a filler under the right MIME type.
    bool writeNotesWithIndexPaths(LKNoteCollectionView &, const QList<IndexPath> &paths,
                                  QMimeData *data) override
    {
        written = paths;
        data->setData(LKNoteCollectionView::NoteIndexPathsMimeType, QByteArray("x"));
        return true;
    }

    // Public so that a test can swap the table under a living view, as the batch test does before
    // it announces the changes.
    std::vector<std::vector<std::size_t>> boxes;
    std::size_t reorderRefused = 99;
    int facetsAsked = 0;
    QList<IndexPath> written;
};

// Counts and collects in order of arrival. The beeps do not come through the delegate: Grid
// installs a closure that raises the counter here.
class Recorder : public LKNoteCollectionViewDelegate
{
public:
    void noteCollectionViewSelectionDidChange(LKNoteCollectionView &) override { ++selectionChanges; }
    void editNoteAtIndexPath(LKNoteCollectionView &, const IndexPath &path) override { edited.append(path); }
    void headerOfBoxWasClicked(LKNoteCollectionView &, std::size_t box) override { headers.push_back(box); }

    int selectionChanges = 0;
    int beeps = 0;
    QList<IndexPath> edited;
    std::vector<std::size_t> headers;
};

// The order of the members matters: environment is built before the view that takes a reference to
// it, and source and recorder, which the view knows by address, are declared before the view too.
struct Grid
{
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    TableSource source;
    Recorder recorder;
    lk::test::FakeMediaDevices media;
    // Each playing of the sound adds to the count, so tests compare running totals over the whole
    // life of the grid.
    int flicks() const { return int(media.shortSounds.count(QStringLiteral("CardFlick"))); }
    std::unique_ptr<LKNoteCollectionView> view;

    // The closing pass() makes the first layout, so a test starts with notes that can be found and
    // clicked.
    Grid(std::vector<std::vector<std::size_t>> boxes, Mode mode = Mode::Stacked)
        : source(std::move(boxes)), view(std::make_unique<LKNoteCollectionView>(*environment))
    {
        showOffscreenGrid(*view);
        view->setViewMode(mode);
        view->setDataSource(&source);
        view->setCollectionViewDelegate(&recorder);
        media.installIn(*environment);
        // The closure holds this, so a Grid must stay at its address while the view lives.
        view->setBeep([this] { ++recorder.beeps; });
        pass();
    }
    // The view goes first, while its data source and delegate still exist. Then the render queue
    // is drained and whatever that left on the main executor is run, all before the environment is
    // destroyed with the members.
    ~Grid()
    {
        view.reset();
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        environment->mainExecutor().runPending();
    }
    // One turn of the event loop by hand: posted events first, as they may ask for layout, then
    // the layout, then the layer changes it made, and last the work queued for the main executor.
    // The clock does not move here.
    void pass()
    {
        QCoreApplication::sendPostedEvents();
        view->layoutIfNeeded();
        LKLayerTransaction::flush(*environment);
        environment->mainExecutor().runPending();
    }
    // Advancing the clock lets due work run; the pass after it brings the consequences into the
    // layout before the test looks.
    void wait(double seconds)
    {
        environment->virtualClock()->advance(seconds);
        pass();
    }
    // The path must exist in the view's present numbering, since the result is dereferenced
    // without a check. Tests ask again after each step instead of keeping the reference across a
    // batch.
    LKNoteCollectionNote &note(std::size_t box, std::size_t n)
    {
        return *view->noteAtIndexPath(Path{box, n});
    }
    // A point of the viewport where the grid finds the note.
    QPoint pointOf(const Path &path)
    {
        // The answer depends on which cards lie forward at this moment, so a point has to be asked
        // for again after a flip.
        const LKNoteCollectionNote &n = note(path.box, path.note);
        const QRectF row = view->layout().rectForRow(n.rowIndexInBox, path.box);
        // Cards in a stack cover each other, so the middle of a card may belong to its neighbour.
        // The row is therefore searched in steps of 4 down and 3 across until hit testing itself
        // names the wanted note, and that scene point is turned into viewport coordinates.
        for (double y = row.top() + 2; y < row.bottom(); y += 4)
            for (double x = row.left() + 2; x < row.right(); x += 3)
                if (view->noteAtPoint(QPointF(x, y)) == std::optional<Path>(path))
                    return view->mapFromScene(QPointF(x, y));
        // The failure does not stop the test; the caller goes on with the point (0, 0).
        ADD_FAILURE() << "no point shows note " << path.box << "," << path.note;
        return {};
    }
    void click(const Path &path, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, pointOf(path));
        pass();
    }
    // The buttons argument means those still held after the event, as Qt defines it: the left
    // button for a press, none for its release.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        // Qt reports no causing button for a move, even during a drag; the held ones are in
        // buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), button, buttons,
                          modifiers);
        QCoreApplication::sendEvent(view->viewport(), &event);
        pass();
    }
    // Press, release, the second press (a double click) and its release.
    void doubleClick(QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        // The clock stands still between the four events, so an action delayed by the first click
        // cannot run before the second press.
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    // Keys go to the view itself, whereas mouse events go to its viewport. Just the press is sent,
    // without a release.
    void key(int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(view.get(), &press);
        pass();
    }
    std::vector<Path> selected() { return view->selectedNotes(); }
    // Entry n is true when note n lies forward. After a flip to note 2 of five this gives true,
    // true, false, false, false.
    std::vector<bool> flips(std::size_t box, std::size_t count)
    {
        std::vector<bool> out;
        for (std::size_t n = 0; n < count; ++n)
            out.push_back(note(box, n).isFlipped);
        return out;
    }
};

TEST(GridInteraction, ClicksFlipToACardAndFlapItsFacetsWithAFlick)
{
    Grid grid({{3, 3, 3, 3, 3}});
    // A click on the third card: the two before it lie forward, it stands
    // in front, selected, with one flick.
    grid.click({0, 2});
    EXPECT_EQ(grid.flips(0, 5), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 2}}));
    // Two cards went forward together, yet the sound was played once: it belongs to the flip, not
    // to the card.
    EXPECT_EQ(grid.flicks(), 1);
    EXPECT_EQ(grid.recorder.selectionChanges, 1);
    EXPECT_EQ(grid.view->firstNoteInShiftSelection(), std::optional<Path>(Path{0, 2}));
    // The same card again: after 0.15 s its first facet card lifts.
    grid.click({0, 2});
    // Until the delay is over the note has the cell of its front facet alone. Flapping brings in
    // the cells of the other two, which makes three.
    EXPECT_EQ(grid.note(0, 2).cells.size(), 1u);
    // Waiting exactly the delay is enough: work due at the new time runs too.
    grid.wait(LKNoteCollectionView::FlapDelay);
    ASSERT_EQ(grid.note(0, 2).cells.size(), 3u);
    EXPECT_TRUE(grid.note(0, 2).cells[0]->flappedUp());
    EXPECT_FALSE(grid.note(0, 2).cells[1]->flappedUp());
    EXPECT_EQ(grid.flicks(), 2);
    // "/" on a flapped card lowers it; on the front card it flaps.
    grid.key(Qt::Key_Slash, {}, QStringLiteral("/"));
    EXPECT_FALSE(LKNoteCollectionView::noteIsFlapped(grid.note(0, 2)));
    grid.key(Qt::Key_Slash, {}, QStringLiteral("/"));
    EXPECT_TRUE(grid.note(0, 2).cells[0]->flappedUp());
    // Escape straightens every stack and keeps the selection.
    grid.key(Qt::Key_Escape);
    EXPECT_EQ(grid.flips(0, 5), std::vector<bool>(5, false));
    EXPECT_FALSE(LKNoteCollectionView::noteIsFlapped(grid.note(0, 2)));
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 2}}));
    // The hidden facet cards go once the lowering is over.
    grid.wait(LKNoteCollectionView::RemoveHiddenCellsDelay);
    // Lowering alone leaves the three cells in place; they shrink back to one after this second
    // delay.
    EXPECT_EQ(grid.note(0, 2).cells.size(), 1u);
}

TEST(GridInteraction, MovingThePointerWithdrawsTheFlapAndADoubleClickOpens)
{
    Grid grid({{2, 2, 2}});
    // The first click brings the card to the front. The second one, on a card already there, asks
    // for the flap that the move then withdraws.
    grid.click({0, 1});
    grid.click({0, 1});
    grid.mouse(QEvent::MouseMove, grid.pointOf({0, 1}) + QPoint(2, 0), Qt::NoButton);
    // One second is well past the 0.15 s of the flap, so a request still waiting would have shown
    // itself.
    grid.wait(1);
    EXPECT_FALSE(LKNoteCollectionView::noteIsFlapped(grid.note(0, 1)));
    // Double click: no flap first, the editor after 0.15 s.
    grid.doubleClick(grid.pointOf({0, 1}));
    // The clock has not moved since the double click, so the editor is still waiting.
    EXPECT_TRUE(grid.recorder.edited.isEmpty());
    grid.wait(LKNoteCollectionView::EditDelay);
    EXPECT_EQ(grid.recorder.edited, (QList<IndexPath>{IndexPath{0, 1}}));
    EXPECT_FALSE(LKNoteCollectionView::noteIsFlapped(grid.note(0, 1)));
    // With Ctrl held a double click opens nothing.
    grid.doubleClick(grid.pointOf({0, 1}), Qt::ControlModifier);
    grid.wait(1);
    EXPECT_EQ(grid.recorder.edited.size(), 1);
    // A double click on a box header reaches the delegate with the box.
    const QRectF header = grid.view->layout().rectForHeaderInBox(0);
    grid.doubleClick(grid.view->mapFromScene(header.center()));
    EXPECT_EQ(grid.recorder.headers, (std::vector<std::size_t>{0}));
}

TEST(GridInteraction, PressAndHoldSelectsAndBringsForwardThenReleaseFlaps)
{
    Grid grid({{2, 2, 2, 2}});
    // The button stays down, so the wait that follows counts as a hold and not as a click.
    QTest::mousePress(grid.view->viewport(), Qt::LeftButton, {}, grid.pointOf({0, 3}));
    grid.wait(LKNoteCollectionView::ClickAndHoldDelay);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 3}}));
    // Note 2 lying forward shows that note 3 behind it has come to the front while the button is
    // still held.
    EXPECT_TRUE(grid.note(0, 2).isFlipped);
    EXPECT_EQ(grid.note(0, 3).selectionState, 1);
    // The hold has rearranged the cards, so the point is looked up again for the release.
    QTest::mouseRelease(grid.view->viewport(), Qt::LeftButton, {}, grid.pointOf({0, 3}));
    grid.wait(LKNoteCollectionView::FlapDelay);
    EXPECT_TRUE(LKNoteCollectionView::noteIsFlapped(grid.note(0, 3)));
}

TEST(GridInteraction, CtrlAndShiftClicksToggleAndExtendAndEmptySpaceClears)
{
    Grid grid({{1, 1, 1, 1, 1, 1}}, Mode::Spread);
    grid.click({0, 1});
    // The click on note 1 set the anchor. Shift selects from there to the clicked note, both ends
    // included, which makes 1 to 4.
    grid.click({0, 4}, Qt::ShiftModifier);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    // Ctrl takes out the one note and leaves the rest, so a selection may have gaps.
    grid.click({0, 2}, Qt::ControlModifier);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 1}, {0, 3}, {0, 4}}));
    // Spread mode has no flipping.
    EXPECT_EQ(grid.flicks(), 0);
    // Calling the methods directly must be as idle in this mode as clicking.
    grid.view->flipToNote({0, 3});
    grid.view->flapNote({0, 3});
    EXPECT_FALSE(grid.note(0, 0).isFlipped);
    EXPECT_EQ(grid.flicks(), 0);
    QTest::mouseClick(grid.view->viewport(), Qt::LeftButton, {}, QPoint(990, 790));
    EXPECT_TRUE(grid.selected().empty());
    // One change for each of the plain click, the Shift click, the Ctrl click and the click on
    // empty space. The two direct calls add none.
    EXPECT_EQ(grid.recorder.selectionChanges, 4);
}

TEST(GridInteraction, ArrowKeysMoveExtendAndBringForward)
{
    // With ten notes to a row, box 0 has the rows 0 to 9, 10 to 19 and 20 to 24, and box 1 a
    // single row 0 to 6. The paths expected below rest on this, hence the assertion on the row
    // length.
    Grid grid({std::vector<std::size_t>(25, 1), std::vector<std::size_t>(7, 1)});
    ASSERT_EQ(grid.view->maximumNotesPerRow(), 10u);
    // Right with nothing selected selects the first note.
    grid.key(Qt::Key_Right);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 0}}));
    grid.view->setSelectionIndexPaths({IndexPath{1, 3}});
    // Up leaves box 1 and keeps the column: column 3 in the last row of box 0 is note 20 + 3 = 23.
    // Down goes the same way back.
    grid.key(Qt::Key_Up);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 23}}));
    grid.key(Qt::Key_Down);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{1, 3}}));
    // Ctrl extends in grid order; Shift brings the reached card forward.
    grid.view->setSelectionIndexPaths({IndexPath{0, 3}});
    // Down from note 3 reaches note 13, and all notes between them in grid order are taken: 3 to
    // 13 are 11 notes, not just the two in the column.
    grid.key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(grid.selected().size(), 11u);
    grid.view->setSelectionIndexPaths({IndexPath{0, 3}});
    grid.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 4}}));
    EXPECT_TRUE(grid.note(0, 3).isFlipped);
    // Return on a hidden card brings it forward; again, it opens.
    grid.view->setSelectionIndexPaths({IndexPath{0, 7}});
    grid.key(Qt::Key_Return);
    EXPECT_TRUE(grid.note(0, 6).isFlipped);
    EXPECT_TRUE(grid.recorder.edited.isEmpty());
    grid.key(Qt::Key_Return);
    EXPECT_EQ(grid.recorder.edited, (QList<IndexPath>{IndexPath{0, 7}}));
    // The last note of the grid: Right beeps and keeps the selection.
    grid.view->setSelectionIndexPaths({IndexPath{1, 6}});
    grid.key(Qt::Key_Right);
    EXPECT_EQ(grid.recorder.beeps, 1);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{1, 6}}));
}

TEST(GridInteraction, KeysOnAnEmptyGridOrEmptyFirstBoxBeepOrDoNothing)
{
    // The first table has no boxes at all. The second has an empty box followed by one with two
    // notes, so a first note exists but not in the first box.
    for (const auto &boxes : std::vector<std::vector<std::vector<std::size_t>>>{{}, {{}, {1, 1}}}) {
        Grid grid(boxes);
        // Each of these three keys beeps once, which gives the 3 expected below. Right, Return,
        // slash and Escape add nothing to it.
        for (const int key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_Down})
            grid.key(key);
        grid.key(Qt::Key_Right);
        grid.key(Qt::Key_Return);
        grid.key(Qt::Key_Slash, {}, QStringLiteral("/"));
        grid.key(Qt::Key_Escape);
        EXPECT_TRUE(grid.selected().empty());
        EXPECT_EQ(grid.recorder.beeps, 3);
        EXPECT_EQ(grid.recorder.selectionChanges, 0);
        // Clicks on nothing: nothing selected, nothing breaks.
        QTest::mouseClick(grid.view->viewport(), Qt::LeftButton, {}, QPoint(500, 400));
        EXPECT_TRUE(grid.selected().empty());
    }
    // With notes in the first box, Down starts from its first note.
    Grid grid({{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}});
    // With nothing selected the move is reckoned from note 0, and one row of ten further down is
    // note 10.
    grid.key(Qt::Key_Down);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 10}}));
}

TEST(GridInteraction, BatchesKeepSurvivingCellsAndClearTheSelection)
{
    Grid grid({{1, 1, 1, 1, 1}, {1, 1}});
    // The addresses are kept to compare identity later: a survivor must show the very same cell,
    // not an equal new one.
    LKNoteCollectionViewCell *third = grid.note(0, 2).cells.at(0);
    LKNoteCollectionViewCell *last = grid.note(0, 4).cells.at(0);
    // Gives the batch something to clear: a selection, cards lying forward and, from the press
    // below, a note held by the mouse.
    grid.click({0, 3});
    ASSERT_TRUE(grid.note(0, 2).isFlipped);
    QTest::mousePress(grid.view->viewport(), Qt::LeftButton, {}, grid.pointOf({0, 1}));
    ASSERT_TRUE(grid.view->mouseDownNote());
    // Taken just before the batch, so that the one pass expected afterwards is the batch's own.
    const int passes = grid.view->layoutPassCount();

    // The data source shows the new state: (0, 1) gone, a note at (0, 0)
    // and one at the end of box 1.
    grid.source.boxes = {{1, 1, 1, 1, 1}, {1, 1, 2}};
    grid.view->beginUpdates();
    // Deletions count in the old numbering, insertions in the new one. Old notes 0, 2, 3, 4
    // remain, and the note inserted at 0 pushes them to 1, 2, 3, 4. Old notes 2 and 4 therefore
    // end where they began, with the cells remembered above.
    grid.view->deleteNotesAtIndexPaths({IndexPath{0, 1}});
    grid.view->beginUpdates(); // joins the open batch
    grid.view->insertNotesAtIndexPaths({IndexPath{0, 0}, IndexPath{1, 2}});
    // Closes the inner level alone. The outer batch is still open, so the layout keeps showing the
    // old two notes of box 1.
    grid.view->endUpdates();
    EXPECT_EQ(grid.note(1, 1).numberOfFacets, 1u); // nothing applied yet
    EXPECT_EQ(grid.view->layout().boxes()[1].notes.size(), 2u);
    grid.view->endUpdates();
    grid.pass();

    EXPECT_EQ(grid.view->layoutPassCount(), passes + 1);
    EXPECT_EQ(grid.view->layout().boxes()[1].notes.size(), 3u);
    // The 2 comes from the last entry of the new table, which shows that the inserted note was
    // asked for at its new path.
    EXPECT_EQ(grid.note(1, 2).numberOfFacets, 2u);
    // Survivors keep their cells at their new paths; the new note has its own.
    EXPECT_EQ(grid.note(0, 2).cells.at(0), third);
    EXPECT_EQ(grid.note(0, 4).cells.at(0), last);
    ASSERT_FALSE(grid.note(0, 0).cells.empty());
    EXPECT_TRUE(grid.selected().empty());
    EXPECT_EQ(grid.view->firstNoteInShiftSelection(), std::nullopt);
    EXPECT_EQ(grid.view->mouseDownNote(), std::nullopt);
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_FALSE(grid.note(0, n).isFlipped) << n;
    // The withdrawn press never fires on a note of the new numbering.
    grid.wait(1);
    EXPECT_TRUE(grid.selected().empty());

    // Outside a batch deletions and insertions change nothing.
    grid.view->deleteNotesAtIndexPaths({IndexPath{0, 0}});
    grid.view->insertNotesAtIndexPaths({IndexPath{0, 0}});
    // No batch is open here, so this call has nothing to close and must be harmless as well.
    grid.view->endUpdates();
    grid.pass();
    EXPECT_EQ(grid.view->layout().boxes()[0].notes.size(), 5u);
}

TEST(GridInteraction, ARefusedMoveChangesNothingAndAMoveKeepsCellsAndSelection)
{
    Grid grid({{1, 1, 1, 1}});
    LKNoteCollectionViewCell *first = grid.note(0, 0).cells.at(0);
    grid.view->setSelectionIndexPaths({IndexPath{0, 0}});
    // Two notes are sent to the same destination, which is refused by throwing before anything has
    // moved.
    EXPECT_THROW(grid.view->moveNotesAtIndexPaths({IndexPath{0, 0}, IndexPath{0, 1}},
                                                  {IndexPath{0, 3}, IndexPath{0, 3}}),
                 Exception);
    EXPECT_EQ(grid.note(0, 0).cells.at(0), first);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 0}}));
    // The destination counts in the finished order: notes 0, 1, 2, 3 become 1, 2, 3, 0, so the
    // first one ends at 3, along with its cell and its selection.
    grid.view->moveNotesAtIndexPaths({IndexPath{0, 0}}, {IndexPath{0, 3}});
    EXPECT_EQ(grid.note(0, 3).cells.at(0), first);
    EXPECT_EQ(grid.selected(), (std::vector<Path>{{0, 3}}));
}

TEST(GridInteraction, DropPlacesAndTheInsertionCursor)
{
    Grid grid({{1, 1, 1, 1}, {1, 1}});
    grid.source.reorderRefused = 1;
    // Lays notes 0 and 1 forward and leaves 2 and 3 standing, so both kinds of card can be tried
    // below.
    grid.view->flipToNote({0, 2});
    grid.pass();
    // pointOf gives viewport coordinates but a drop is asked for in scene coordinates, hence the
    // way back through mapToScene.
    const auto placeAt = [&](const Path &path) {
        return grid.view->dropIndexPathForPoint(grid.view->mapToScene(grid.pointOf(path)));
    };
    // Over a standing card: before it; over one laid forward: after it.
    EXPECT_EQ(placeAt({0, 3}), std::optional<Path>(Path{0, 3}));
    EXPECT_EQ(placeAt({0, 0}), std::optional<Path>(Path{0, 1}));
    // Over a header: the box's first place; below every box: none.
    EXPECT_EQ(grid.view->dropIndexPathForPoint(grid.view->layout().rectForHeaderInBox(1).center()),
              std::optional<Path>(Path{1, 0}));
    EXPECT_EQ(grid.view->dropIndexPathForPoint(QPointF(5, grid.view->frame().height() + 50)), std::nullopt);
    // Right of the row's cards: after its last note.
    const QRectF row = grid.view->layout().contentRectForRow(0, 0);
    // A drop place may be one past the last note: with notes 0 to 3 in the box, 4 means after them
    // all.
    EXPECT_EQ(grid.view->dropIndexPathForPoint(QPointF(row.right() - 2, row.center().y())),
              std::optional<Path>(Path{0, 4}));

    // Place 4 has no card of its own, so the cursor is measured from the last card, note 3.
    grid.view->showDropCursorForIndexPath(Path{0, 4});
    ASSERT_NE(grid.view->dropCursorLayer(), nullptr);
    const QRectF content = grid.view->layout().contentRectForRow(0, 0);
    // Ten cards in a full row have nine steps between them, so the width is divided by one less
    // than the maximum.
    const double slot = content.width() / double(grid.view->maximumNotesPerRow() - 1);
    const double x3 = grid.view->layout().positionOfNote(3, 0).x();
    EXPECT_EQ(grid.view->dropCursorLayer()->position().x(), std::floor(x3 + 0.3 * slot));
    EXPECT_EQ(grid.view->dropCursorLayer()->zPosition(), 500);
    // A box the data source cannot reorder, and no place: no cursor.
    grid.view->showDropCursorForIndexPath(Path{1, 0});
    EXPECT_EQ(grid.view->dropCursorLayer(), nullptr);
    grid.view->showDropCursorForIndexPath(Path{0, 1});
    grid.view->showDropCursorForIndexPath(std::nullopt);
    EXPECT_EQ(grid.view->dropCursorLayer(), nullptr);
}

TEST(GridInteraction, SidewaysSwipesLeafOnePerGestureAndVerticalOnesScroll)
{
    Grid grid({{2, 2, 2, 2, 2}});
    // The point is looked up at each call, since an earlier swipe may have moved the cards. The
    // same delta serves as pixel and angle delta, and the phase tells the view where a gesture
    // begins and ends.
    const auto wheel = [&](const Path &over, QPoint delta, Qt::ScrollPhase phase) {
        const QPointF at = grid.pointOf(over);
        QWheelEvent event(at, grid.view->viewport()->mapToGlobal(at), delta, delta, Qt::NoButton,
                          Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedBySystem);
        QCoreApplication::sendEvent(grid.view->viewport(), &event);
        grid.pass();
    };
    // Leftward over a standing card: it comes to the front, once per gesture.
    wheel({0, 2}, QPoint(-20, 0), Qt::ScrollBegin);
    // The second event belongs to the same gesture, so the flick count stays at 1 and note 2
    // remains in front.
    wheel({0, 2}, QPoint(-20, 0), Qt::ScrollUpdate);
    EXPECT_TRUE(grid.note(0, 1).isFlipped);
    EXPECT_FALSE(grid.note(0, 2).isFlipped);
    EXPECT_EQ(grid.flicks(), 1);
    // Within the same gesture the next card is left alone.
    wheel({0, 3}, QPoint(-20, 0), Qt::ScrollUpdate);
    EXPECT_FALSE(grid.note(0, 2).isFlipped);
    // An end without movement closes the gesture; the next begin may act again.
    wheel({0, 3}, QPoint(0, 0), Qt::ScrollEnd);
    // Rightward over the front card flaps it.
    wheel({0, 2}, QPoint(20, 0), Qt::ScrollBegin);
    EXPECT_TRUE(LKNoteCollectionView::noteIsFlapped(grid.note(0, 2)));
    wheel({0, 2}, QPoint(0, 0), Qt::ScrollEnd);
    // With the setting off nothing leafs.
    grid.view->setSwipeLeafsThroughStacks(false);
    wheel({0, 4}, QPoint(-20, 0), Qt::ScrollBegin);
    EXPECT_FALSE(grid.note(0, 3).isFlipped);
}

TEST(GridInteraction, AReloadWithdrawsEveryRequestHoldingANote)
{
    Grid grid({{1, 1, 1}});
    // A hold waiting, then a rotation.
    QTest::mousePress(grid.view->viewport(), Qt::LeftButton, {}, grid.pointOf({0, 1}));
    // The button is down and its hold has not fallen due when the reload comes.
    grid.view->reloadData();
    grid.wait(1);
    EXPECT_TRUE(grid.selected().empty());
    EXPECT_FALSE(grid.note(0, 0).isFlipped);
    grid.view->rotateFacetsOfNote({0, 0});
    const int flicks = grid.flicks();
    // Lets the rotation show itself with at least one flick, so that silence after the reload
    // means it was stopped and not that it never ran.
    grid.wait(LKNoteCollectionView::RotationDelay);
    EXPECT_GT(grid.flicks(), flicks);
    grid.view->reloadData();
    const int afterReload = grid.flicks();
    // Three times the delay leaves room for several more turns, had the rotation gone on.
    grid.wait(3 * LKNoteCollectionView::RotationDelay);
    EXPECT_EQ(grid.flicks(), afterReload);
    // And the view's death with a hold waiting runs nothing.
    QTest::mousePress(grid.view->viewport(), Qt::LeftButton, {}, grid.pointOf({0, 2}));
    grid.view.reset();
    // The clock is advanced directly because wait() would use the view that has just been
    // destroyed. Grid's destructor copes with this, as resetting an empty pointer does nothing.
    grid.environment->virtualClock()->advance(1);
}

TEST(GridInteraction, DraggingFromAnUnselectedCardLeafsThroughTheStack)
{
    Grid grid({{1, 1, 1, 1, 1}});
    // Both points are taken while the stack is still untouched; the drag itself will move the
    // cards.
    const QPoint from = grid.pointOf({0, 0});
    const QPoint to = grid.pointOf({0, 3});
    QTest::mousePress(grid.view->viewport(), Qt::LeftButton, {}, from);
    // Within 10 points: nothing.
    QMouseEvent near(QEvent::MouseMove, QPointF(from + QPoint(5, 5)),
                     grid.view->viewport()->mapToGlobal(QPointF(from)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(grid.view->viewport(), &near);
    EXPECT_FALSE(grid.note(0, 0).isFlipped);
    // A single long move is enough. The card under the pointer comes to the front, so the three
    // before it go forward at once.
    QMouseEvent far(QEvent::MouseMove, QPointF(to), grid.view->viewport()->mapToGlobal(QPointF(to)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.view->viewport(), &far);
    grid.pass();
    EXPECT_EQ(grid.flips(0, 5), (std::vector<bool>{true, true, true, false, false}));
    // The pressed card was not selected, so the movement leafs and no notes are handed out for a
    // drag and drop.
    EXPECT_TRUE(grid.source.written.isEmpty());
}

} // namespace
} // namespace lk
