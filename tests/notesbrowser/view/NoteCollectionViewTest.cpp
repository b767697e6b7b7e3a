/*
 * Exercises the note grid against a data source that counts the questions it is asked. Most tests
 * build a Grid, which shows a view off screen and runs a first pass. They then change the data,
 * mode or scroll position, run pass() again, and compare the notes holding cells, the sublayers
 * and the counters with what the layout predicts. The view works in steps: a layout pass makes
 * cells, a transaction flush starts their displays, and the main executor receives finished
 * drawings. A check made before the needed step sees the earlier state.
 */
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "notesbrowser/cell/LKNoteCellRenderOperation.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "notesbrowser/view/LKNoteCollectionViewBoxHeaderLayer.h"
#include "notesbrowser/view/LKNoteCollectionViewRowLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <set>

namespace lk {
namespace {

using Mode = LKNoteCollectionViewMode;

// Boxes of notes given by their facet counts; counts every question.
class TableSource : public LKNoteCollectionViewDataSource
{
public:
    explicit TableSource(std::vector<std::vector<std::size_t>> boxes) : boxes(std::move(boxes)) {}

    std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &) override
    {
        return boxes.size();
    }
    // The lookup uses at(), so a question about a box the table does not have throws instead of
    // reading outside the vector.
    std::size_t numberOfNotesInBox(LKNoteCollectionView &, std::size_t box) override
    {
        ++notesAsked;
        return boxes.at(box).size();
    }
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &, const IndexPath &path) override
    {
        ++facetsAsked;
        return boxes.at(path.indexAtPosition(0)).at(path.indexAtPosition(1));
    }
    // With answerInBulk off, the empty answer sends the view to numberOfFacetsAtNoteIndexPath for
    // each note. A bulk answer leaves facetsAsked alone, so a count of 0 after a spread reload
    // shows that the bulk route was taken.
    std::optional<std::vector<std::size_t>> facetCountsInBox(LKNoteCollectionView &, std::size_t box) override
    {
        if (!answerInBulk)
            return std::nullopt;
        return boxes.at(box);
    }
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &path) override
    {
        // Raised before the refusal check, so the counter holds requests, refused ones included.
        // The view owns the cell it receives.
        ++cellsMade;
        if (refuseCells)
            return nullptr;
        auto cell = std::make_unique<LKNoteCollectionViewCell>(view.environment());
        cell->setText(path.toString());
        return cell;
    }
    std::optional<QString> titleForBox(LKNoteCollectionView &, std::size_t box) override
    {
        return QStringLiteral("Box %1").arg(box);
    }
    std::optional<QString> infoStringForBox(LKNoteCollectionView &, std::size_t box) override
    {
        return QStringLiteral("%1 Notes (0 Due)").arg(boxes.at(box).size());
    }

    // Open to the tests, which edit the table after the view has read it. The view learns of an
    // edit only through its own reload and insert calls.
    std::vector<std::vector<std::size_t>> boxes;
    bool answerInBulk = true;
    bool refuseCells = false;
    int notesAsked = 0;
    int facetsAsked = 0;
    int cellsMade = 0;
};

// A grid on the offscreen screen, of a viewport size, over a table.
struct Grid
{
    // Declaration order matters: the view is built from the environment and asks the source, so
    // both stand before it and are destroyed after it.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    TableSource source;
    std::unique_ptr<LKNoteCollectionView> view;

    Grid(std::vector<std::vector<std::size_t>> boxes, QSize size = {1280, 800}, Mode mode = Mode::Stacked)
        : source(std::move(boxes)), view(std::make_unique<LKNoteCollectionView>(*environment))
    {
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(size);
        view->show();
        // Set while the view has no data source yet, so the source's counters hold only questions
        // asked in the requested mode.
        view->setViewMode(mode);
        view->setDataSource(&source);
        pass();
    }
    ~Grid()
    {
        // The view goes first, while its source and environment still exist. The queue is then
        // waited for, and only afterwards is the executor run, because an operation finishing late
        // may still post its result there. Resetting a view that a test has already destroyed does
        // nothing.
        view.reset();
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        environment->mainExecutor().runPending();
    }
    // A layout pass, then the displays it asked for.
    void pass()
    {
        // Qt's own posted work first (scroll bars shown or hidden).
        QCoreApplication::sendPostedEvents();
        // Layout must precede the flush, or the displays asked for by new cells would wait for the
        // next pass. The executor runs what is pending at that moment; the render queue is not
        // waited for, so a slow drawing can arrive in a later pass.
        view->layoutIfNeeded();
        LKLayerTransaction::flush(*environment);
        environment->mainExecutor().runPending();
    }
    void scrollTo(int y)
    {
        // QScrollBar clamps the value to its range, so a y past the end stops at the last
        // position.
        view->verticalScrollBar()->setValue(y);
        pass();
    }
    // Collected as an ordered set of (box, note) pairs, so it compares directly with
    // expectedBand() whatever order the view lists its notes in.
    std::set<std::pair<std::size_t, std::size_t>> notesWithCells()
    {
        std::set<std::pair<std::size_t, std::size_t>> notes;
        for (const LKNoteIndexPath &path : view->allNotes())
            if (!view->noteAtIndexPath(path)->cells.empty())
                notes.insert({path.box, path.note});
        return notes;
    }
    std::set<std::pair<std::size_t, std::size_t>> expectedBand()
    {
        // Derived from the layout's geometry alone, without looking at cells, which makes it an
        // independent answer to hold notesWithCells() against.
        std::set<std::pair<std::size_t, std::size_t>> notes;
        for (const LKNoteIndexPath &path : view->notesInRect(view->renderedRect()))
            notes.insert({path.box, path.note});
        return notes;
    }
    // Counts cells in the layer tree rather than through the notes, so a layer still attached
    // after its note let go of it shows up as a surplus. Trays and headers fail the cast and add
    // 0.
    int cellLayers()
    {
        int cells = 0;
        for (LKLayer *layer : view->rootLayer()->sublayers())
            cells += dynamic_cast<LKNoteCollectionViewCell *>(layer) != nullptr;
        return cells;
    }
};

TEST(NoteCollectionView, CellsExistOnlyForTheNotesNearTheScreenAndFollowTheScroll)
{
    // 2,000 single-facet notes in one box: 16 a row at 1280, 125 rows.
    Grid g({std::vector<std::size_t>(2000, 1)});
    EXPECT_EQ(g.view->maximumNotesPerRow(), 16u);
    // 125 rows of 256 make 32,000; the box header comes on top, hence the strict comparison.
    EXPECT_GT(g.view->frame().height(), 125 * 256.0);
    const auto band = g.expectedBand();
    EXPECT_FALSE(band.empty());
    EXPECT_EQ(g.notesWithCells(), band);
    EXPECT_EQ(g.cellLayers(), int(band.size())) << "stacked: one cell a note";
    // 200 notes would be 12.5 rows of 16, a loose ceiling for an 800 point viewport that still
    // rules out cells for all 2,000.
    EXPECT_LT(band.size(), 200u);

    // Scrolled by several screens: the old band has no cells, the new one
    // asked the data source afresh.
    const int before = g.source.cellsMade;
    // 20 rows of 256 are 5,120 points, more than six viewports of 800, so the old and new
    // positions are well apart.
    g.scrollTo(20 * 256);
    const auto moved = g.expectedBand();
    EXPECT_EQ(g.notesWithCells(), moved);
    EXPECT_EQ(g.cellLayers(), int(moved.size()));
    // The difference equals the new band only if each of its notes had a cell made once during the
    // scroll, with none carried over.
    EXPECT_EQ(g.source.cellsMade - before, int(moved.size())) << "no cell reused";

    // Visible cells draw their fronts at once, the others on the queue.
    for (const LKNoteIndexPath &path : g.view->notesInRect(g.view->visibleDocumentRect())) {
        LKNoteCollectionViewCell *cell = g.view->noteAtIndexPath(path)->cells.front();
        EXPECT_TRUE(cell->isOnScreen());
        EXPECT_EQ(cell->drawingOperation(), nullptr);
    }
}

TEST(NoteCollectionView, AHundredThousandNotesNeverMakeATallWidget)
{
    // Spread at 700 points: past Qt's widget height limit.
    Grid g({std::vector<std::size_t>(100000, 2)}, QSize(700, 600), Mode::Spread);
    // 16,777,215 is the largest height Qt allows a widget. The frame measured here is the
    // document's, while the viewport below stays at 700 by 600.
    EXPECT_GT(g.view->frame().height(), 16777215.0);
    EXPECT_EQ(g.view->frame().width(), 700);
    EXPECT_EQ(g.view->viewport()->width(), 700);
    EXPECT_EQ(g.view->viewport()->height(), 600) << "no scroll bar across";
    // A document taller than 16,777,215 less the 600 point viewport leaves a scroll range above
    // 16,776,000, so the bound has room to spare and the value still fits an int.
    EXPECT_GT(g.view->verticalScrollBar()->maximum(), 16000000);
    g.scrollTo(g.view->verticalScrollBar()->maximum());
    EXPECT_FALSE(g.notesWithCells().empty());
    EXPECT_TRUE(g.notesWithCells().count({0, 99999})) << "the last note shows at the end";
    EXPECT_EQ(g.source.facetsAsked, 0) << "counted in bulk";
}

TEST(NoteCollectionView, NarrowerThanSevenHundredScrollsAcross)
{
    // The document never gets narrower than 700, so a 500 point viewport leaves 200 points to
    // reach with the horizontal bar. At 1200 the document takes the full width and nothing is left
    // over.
    Grid narrow({{1, 1, 1}}, QSize(500, 600));
    EXPECT_EQ(narrow.view->frame().width(), 700);
    EXPECT_GT(narrow.view->horizontalScrollBar()->maximum(), 0);
    Grid wide({{1, 1, 1}}, QSize(1200, 600));
    EXPECT_EQ(wide.view->frame().width(), 1200);
    EXPECT_EQ(wide.view->horizontalScrollBar()->maximum(), 0);
}

TEST(NoteCollectionView, BoxIndexesPastTheEndChangeNothing)
{
    Grid g({{1, 2}, {3}});
    // Boxes 0 and 1 exist, so 2 is the first index past the end and 99 and 5 lie far beyond it. An
    // unchanged count shows that the indexes were dropped before any question reached the source.
    const int asked = g.source.notesAsked;
    g.view->reloadBox(2);
    g.view->reloadBox(99);
    g.view->insertBoxesAtIndexes({5});
    EXPECT_EQ(g.source.notesAsked, asked);
    EXPECT_EQ(g.view->numberOfBoxes(), 2u);

    // A real insertion moves the boxes below, and their cards with them.
    g.source.boxes.insert(g.source.boxes.begin(), {4, 4, 4});
    // The table is changed first because the view reads it under the new numbering. Index 0 is
    // real and 7 is past the end, so one box is added: 2 + 1 = 3. The former box 0, with two
    // notes, is then found at index 1.
    g.view->insertBoxesAtIndexes({0, 7});
    g.pass();
    ASSERT_EQ(g.view->numberOfBoxes(), 3u);
    EXPECT_EQ(g.view->titleForBox(0), QStringLiteral("Box 0"));
    EXPECT_EQ(g.view->layout().boxes()[1].notes.size(), 2u);
    EXPECT_EQ(g.notesWithCells(), g.expectedBand());
    EXPECT_EQ(g.cellLayers(), int(g.expectedBand().size())) << "no cell left behind at an old place";
}

// A box given new notes loses its selected notes; the other boxes keep
// theirs, their notes still drawn selected.
TEST(NoteCollectionView, ReloadingABoxDropsOnlyItsSelection)
{
    Grid g({{1, 1, 1}, {1, 1}, {1, 1, 1}});
    // One note is selected in each box, so the reload of the middle box has neighbours on both
    // sides to leave untouched.
    g.view->setSelectionIndexPaths({IndexPath{0, 1}, IndexPath{1, 0}, IndexPath{2, 2}});
    g.pass();
    g.view->reloadBoxes({1});
    g.pass();
    // Checked twice, as index paths and as flags on the notes, since the two could drift apart.
    // Note 0 of box 1 still exists after the reload and must not inherit the flag from its
    // predecessor at the same place.
    EXPECT_EQ(g.view->selectionIndexPaths(), (QList<IndexPath>{IndexPath{0, 1}, IndexPath{2, 2}}));
    const auto &boxes = g.view->layout().boxes();
    EXPECT_TRUE(boxes[0].notes[1].isSelected());
    EXPECT_TRUE(boxes[2].notes[2].isSelected());
    EXPECT_FALSE(boxes[1].notes[0].isSelected());
}

TEST(NoteCollectionView, SpreadFacetCountsComeInBulkOrNoteByNote)
{
    for (const bool bulk : {true, false}) {
        auto environment = Environment::makeVirtual();
        TableSource source({{1, 2, 3}, {}, {5}});
        source.answerInBulk = bulk;
        LKNoteCollectionView view(*environment);
        view.setViewMode(Mode::Spread);
        view.setDataSource(&source);
        view.reloadData();
        // Without bulk answers, one question per note: 3 for the first box, none for the empty
        // one, 1 for the last, 4 in all.
        EXPECT_EQ(source.facetsAsked, bulk ? 0 : 4);
        EXPECT_EQ(view.noteAtIndexPath(LKNoteIndexPath{0, 2})->numberOfFacets, 3u);
        EXPECT_EQ(view.noteAtIndexPath(LKNoteIndexPath{2, 0})->numberOfFacets, 5u);
    }
}

// Stacked, a note's place does not depend on its facets: a reload asks
// none, the notes given cards are asked theirs one by one, and a change to
// spread, where every facet takes room, asks every box.
TEST(NoteCollectionView, StackedGridAsksTheFacetsOfTheNotesItGivesCardsOnly)
{
    // Box 1 starts below 125 rows of box 0, far outside the rendered band, so every note shown at
    // first has 3 facets.
    Grid g({std::vector<std::size_t>(2000, 3), {1, 1}}, {1280, 800});
    const std::set<std::pair<std::size_t, std::size_t>> shown = g.notesWithCells();
    ASSERT_FALSE(shown.empty());
    ASSERT_LT(shown.size(), 2000u);
    // Equality also rules out asking the same note twice.
    EXPECT_EQ(std::size_t(g.source.facetsAsked), shown.size());
    for (const LKNoteIndexPath &path : g.view->allNotes()) {
        const LKNoteCollectionNote &note = *g.view->noteAtIndexPath(path);
        if (shown.count({path.box, path.note})) {
            EXPECT_EQ(note.numberOfFacets, 3u);
            // Stacked, a note gets one card however many facets it has; the card is only told that
            // there are more.
            ASSERT_EQ(note.cells.size(), 1u);
            EXPECT_TRUE(note.cells.front()->noteHasMultipleFacets());
        } else {
            EXPECT_FALSE(note.knowsNumberOfFacets()) << path.box << "." << path.note;
        }
    }

    g.view->setViewMode(Mode::Spread);
    g.pass();
    // All 2,002 notes must know their facets now, including those far from the screen, because
    // each facet shifts what follows it.
    for (const LKNoteIndexPath &path : g.view->allNotes())
        EXPECT_EQ(g.view->noteAtIndexPath(path)->numberOfFacets, path.box == 0 ? 3u : 1u);
    EXPECT_EQ(g.view->noteAtIndexPath(LKNoteIndexPath{0, 0})->cells.size(), 3u)
        << "a spread note on screen has a card per facet";
}

TEST(NoteCollectionView, ACellTheSourceRefusesLeavesTheNoteWithoutIt)
{
    Grid g({{2, 2}}, QSize(1280, 800), Mode::Spread);
    // The grid was built with cells allowed, so the reload must both drop the cells already there
    // and cope with getting none back.
    g.source.refuseCells = true;
    g.view->reloadData();
    g.pass();
    EXPECT_TRUE(g.notesWithCells().empty());
    EXPECT_EQ(g.cellLayers(), 0);
}

TEST(NoteCollectionView, StackedNotesDrawFirstInFrontAndFacetsFrontToBack)
{
    Grid g({{3, 1, 1}});
    LKNoteCollectionView &view = *g.view;
    // Gives the stacked note a cell for each of its 3 facets, where a plain layout pass would make
    // one, so that their depth order can be compared.
    view.makeCellsForNotes({{0, 0}}, true, true);
    // Held by reference, so the checks after the flips read the same cells with their updated
    // positions.
    const auto &first = view.noteAtIndexPath(LKNoteIndexPath{0, 0})->cells;
    const auto &second = view.noteAtIndexPath(LKNoteIndexPath{0, 1})->cells;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_GT(first[0]->zPosition(), first[1]->zPosition());
    EXPECT_GT(first[1]->zPosition(), first[2]->zPosition());
    EXPECT_GT(first[2]->zPosition(), second[0]->zPosition());
    EXPECT_TRUE(first[2]->isAtBack());
    EXPECT_FALSE(first[0]->isAtBack());
    // Laid forward, the later of two lies over the earlier.
    LKNoteCollectionView::setNoteIsFlipped(*view.noteAtIndexPath(LKNoteIndexPath{0, 0}), true);
    LKNoteCollectionView::setNoteIsFlipped(*view.noteAtIndexPath(LKNoteIndexPath{0, 1}), true);
    // The static setter receives only the note, so the view has to be asked to recompute the
    // depths. Flipped, the order turns round: note 1 now lies above note 0, where it lay below
    // before.
    view.updateTransformOfCellsForNotes({{0, 0}, {0, 1}}, false);
    EXPECT_GT(second[0]->zPosition(), first[0]->zPosition());
    // Three depth bands: headers at -200, trays at -100, and cards above both, whatever their
    // order among themselves.
    for (LKLayer *layer : view.rootLayer()->sublayers()) {
        if (dynamic_cast<LKNoteCollectionViewRowLayer *>(layer))
            EXPECT_EQ(layer->zPosition(), -100);
        else if (dynamic_cast<LKNoteCollectionViewBoxHeaderLayer *>(layer))
            EXPECT_EQ(layer->zPosition(), -200);
        else
            EXPECT_GT(layer->zPosition(), -100);
    }
}

TEST(NoteCollectionView, ExposureFollowsTheFlipsOfARow)
{
    Grid g({{1, 1, 1, 1, 1}});
    LKNoteCollectionView &view = *g.view;
    // Looks the note up on each call and returns a reference, so flips set through it reach the
    // view's own note.
    auto note = [&](std::size_t i) -> LKNoteCollectionNote & {
        return *view.noteAtIndexPath(LKNoteIndexPath{0, i});
    };
    std::vector<bool> exposed;
    for (std::size_t i = 0; i < 5; ++i)
        exposed.push_back(note(i).isExposed);
    EXPECT_EQ(exposed, (std::vector<bool>{true, false, false, false, false})) << "at rest the front only";
    // Flipped to the third: the second (last laid forward) and the third.
    LKNoteCollectionView::setNoteIsFlipped(note(0), true);
    LKNoteCollectionView::setNoteIsFlipped(note(1), true);
    // Setting the flags does not settle exposure; it depends on the neighbours in the row and is
    // worked out here. With notes 0 and 1 flipped, 1 covers 0 on the laid side and 2 leads the
    // unflipped ones, covering 3 and 4.
    view.updateExposureOfNotes();
    exposed.clear();
    for (std::size_t i = 0; i < 5; ++i)
        exposed.push_back(note(i).isExposed);
    EXPECT_EQ(exposed, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_TRUE(note(2).cells.front()->isExposed()) << "pushed to the cell";

    view.unflipCells();
    EXPECT_FALSE(note(0).isFlipped);
    EXPECT_FALSE(note(0).cells.front()->isFlipped());
}

TEST(NoteCollectionView, NoteAtPointFindsTheFrontCardOfAStack)
{
    Grid g({{1, 1, 1}});
    LKNoteCollectionView &view = *g.view;
    const QRectF content = view.layout().contentRectForRow(0, 0);
    // Five points inside the row's left edge, at mid height, lands on the first card.
    const auto hit = view.noteAtPoint(QPointF(content.x() + 5, content.center().y()));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->note, 0u);
    EXPECT_FALSE(view.noteAtPoint(view.layout().rectForHeaderInBox(0).center()));
    // Past the first card's right edge, where only the second stands.
    const double second = view.noteAtIndexPath(LKNoteIndexPath{0, 1})->offsetInRow;
    const auto behind = view.noteAtPoint(QPointF(content.x() + second + 100, content.center().y()));
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->note, 1u);
}

TEST(NoteCollectionView, TraysTileTheRowsNearTheScreen)
{
    // Box 0: one row; box 1: three rows (40 notes at 16 a row).
    Grid g({{1}, std::vector<std::size_t>(40, 1)}, QSize(1280, 1400));
    // Keyed by box and row, so the order in which the view keeps its trays does not matter.
    std::map<std::pair<std::size_t, std::size_t>, LKTrayKind> kinds;
    for (const LKNoteCollectionViewRowLayer *row : g.view->rowLayers())
        kinds[{row->box(), row->row()}] = row->kind();
    const std::map<std::pair<std::size_t, std::size_t>, LKTrayKind> expected{{{0, 0}, LKTrayKind::Only},
                                                                             {{1, 0}, LKTrayKind::First},
                                                                             {{1, 1}, LKTrayKind::Middle},
                                                                             {{1, 2}, LKTrayKind::Last}};
    EXPECT_EQ(kinds, expected);
    // The trays of a box fill it below its header.
    double height = 0;
    for (const LKNoteCollectionViewRowLayer *row : g.view->rowLayers())
        if (row->box() == 1)
            height += row->bounds().height();
    EXPECT_EQ(height + g.view->metrics().heightOfBoxHeader, g.view->layout().rectForBox(1).height());
    ASSERT_NE(g.view->boxHeaderLayerForBoxAtIndex(1), nullptr);
    EXPECT_EQ(g.view->boxHeaderLayerForBoxAtIndex(1)->infoString(), QStringLiteral("40 Notes (0 Due)"));

    // Scrolling away recycles the trays instead of making more.
    Grid tall({std::vector<std::size_t>(3000, 1)});
    tall.scrollTo(20 * 256);
    std::set<const LKLayer *> trays;
    for (const LKNoteCollectionViewRowLayer *row : tall.view->rowLayers())
        trays.insert(row);
    const std::size_t count = trays.size();
    tall.scrollTo(23 * 256);
    EXPECT_EQ(tall.view->rowLayers().size(), count);
    for (const LKNoteCollectionViewRowLayer *row : tall.view->rowLayers())
        trays.insert(row);
    // The set gathers layer addresses from both positions; a single newly made tray would make it
    // grow.
    EXPECT_EQ(trays.size(), count) << "the same layers, showing other rows";
}

TEST(NoteCollectionView, HeaderAndWidthSwitchesMarkTheLayoutStale)
{
    Grid grid({{2, 2, 2}, {2, 2, 2}});
    ASSERT_TRUE(grid.view->showBoxHeaders());
    const QRectF withHeader = grid.view->layout().rectForRow(0, 0);

    grid.view->setShowBoxHeaders(false);
    // Read before the pass: the switch only marks the layout, and pass() then rebuilds it.
    EXPECT_TRUE(grid.view->layout().layoutDataNeedsUpdate());
    grid.pass();
    EXPECT_FALSE(grid.view->showBoxHeaders());
    EXPECT_EQ(grid.view->layout().rectForHeaderInBox(0), QRectF(0, 0, 0, 0));
    EXPECT_EQ(grid.view->layout().rectForRow(0, 0), withHeader) << "the rows keep the header's band";

    // The on-screen width changes in the metrics at once, without a pass, while noteWidth()
    // reports the separate width that cards are rendered at.
    grid.view->setNoteWidth(200);
    EXPECT_TRUE(grid.view->layout().layoutDataNeedsUpdate());
    EXPECT_EQ(grid.view->metrics().onscreenNoteWidth, 200);
    EXPECT_EQ(grid.view->noteWidth(), 300) << "the render width stays as made";
}

TEST(NoteCollectionView, LongTitlesAreCutBetweenCharacters)
{
    const QFont font = LKNoteCollectionViewBoxHeaderLayer::headerFont();
    // A cut between the two surrogate pairs would keep valid UTF-16 and still split the flag, so
    // checking for whole code points would not be enough. The accent case is the same with single
    // units.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // two surrogate pairs, one character
    const QString accent = QStringLiteral("e\u0301");            // e and a combining acute
    const QStringList titles{QString(200, QLatin1Char('W')), flag.repeated(80), accent.repeated(120),
                             QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(90)};
    for (const QString &title : titles) {
        const QString shown = LKNoteCollectionViewBoxHeaderLayer::displayedTitle(title, 700, font);
        ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << qPrintable(title.left(10));
        // Takes off the three dots to leave the part that came from the title.
        const QString kept = shown.chopped(3);
        EXPECT_TRUE(title.startsWith(kept));
        // The finder runs over the full title, not the kept part, since the end of a string always
        // counts as a boundary and the check would then pass for any cut. Positions are in UTF-16
        // units, as kept.size() is.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
        finder.setPosition(kept.size());
        EXPECT_TRUE(finder.isAtBoundary()) << "cut inside a character at " << kept.size();
        EXPECT_LT(kept.size(), title.size());
    }
    // A title that fits comes back whole, without dots.
    EXPECT_EQ(LKNoteCollectionViewBoxHeaderLayer::displayedTitle(QStringLiteral("Short"), 700, font),
              QStringLiteral("Short"));
}

TEST(NoteCollectionView, DestroyedWhileItsFrontsRenderDropsThem)
{
    // Many screens of cells rendered off screen, the grid scrolled and then
    // destroyed while the queue still draws: every drawing still on its way
    // is cancelled, and the pictures handed back find no cell to land on.
    auto g = std::make_unique<Grid>(std::vector<std::vector<std::size_t>>{std::vector<std::size_t>(4000, 2)},
                                    QSize(1280, 800), Mode::Spread);
    // The queue belongs to the environment, not the view, so the reference stays valid after the
    // view is destroyed below.
    OperationQueue &queue = g->environment->part<CardArtwork>().renderQueue();
    std::vector<std::shared_ptr<LKNoteCellRenderOperation>> inFlight;
    // Seven stops from 700 to 4,900. Layout and executor are driven directly instead of through
    // scrollTo(), and the queue is never waited for, so that drawings are still under way when the
    // loop ends.
    for (int screen = 1; screen < 8; ++screen) {
        g->view->verticalScrollBar()->setValue(screen * 700);
        g->view->layoutIfNeeded();
        // Half the results handed back, half still on their way.
        g->environment->mainExecutor().runPending();
    }
    // Shared pointers keep the operations alive after their cells are gone, so their state can be
    // read afterwards.
    for (const LKNoteIndexPath &path : g->view->lastRenderedNotes())
        for (LKNoteCollectionViewCell *cell : g->view->noteAtIndexPath(path)->cells)
            if (const std::shared_ptr<LKNoteCellRenderOperation> op = cell->drawingOperation())
                inFlight.push_back(op);
    // With an empty list the loops below would pass without checking anything.
    ASSERT_FALSE(inFlight.empty()) << "nothing was still drawing: the test shows nothing";

    g->view.reset();
    // Checked before waiting on the queue, so the cancellation must come from the view's
    // destruction itself.
    for (const auto &op : inFlight)
        EXPECT_TRUE(op->isCancelled());
    queue.waitUntilAllOperationsAreFinished();
    // Must follow the wait, when no operation can post any more. This run takes whatever was
    // handed back, which is why a second one has to find nothing.
    g->environment->mainExecutor().runPending();
    EXPECT_EQ(queue.operationCount(), 0);
    // A cancelled operation must still reach the finished state.
    for (const auto &op : inFlight)
        EXPECT_TRUE(op->isFinished());
    // The hand-offs ran and left nothing behind them.
    EXPECT_EQ(g->environment->mainExecutor().runPending(), 0);
}

} // namespace
} // namespace lk
