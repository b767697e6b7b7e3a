#include "support/library/LibraryFixture.h"

#include "library/LKCaseCounter.h"
#include "library/LKCasesController.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/datasource/LKNotesGridDataSource.h"
#include "notesbrowser/view/LKNoteCollectionView.h"

namespace lk::librarytest {
namespace {

// A saved library with a stack of 300 notes of one to three facets (the
// first flagged) and a stack of one note, both chosen in a cases
// controller, and a grid over them.
class NotesGridDataSourceTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        if (HasFatalFailure())
            return;
        deck = stack(QStringLiteral("Deck"));
        single = stack(QStringLiteral("Single"));
        QList<LKNote *> notes;
        for (int i = 0; i < 300; ++i)
            notes.append(noteWithFacets(i % 3 + 1, QStringLiteral("n%1").arg(i)));
        notes[2]->setIsFlagged(true);
        deck->insertNotes(notes, 0);
        single->insertNotes({noteWithFacets(1, QStringLiteral("alone"))}, 0);
        library->save();
        controller = std::make_unique<LKCasesController>(*library);
        controller->setRootCases({deck, single});
        runMainQueue();
        source = std::make_unique<LKNotesGridDataSource>(controller.get());
        view = std::make_unique<LKNoteCollectionView>(*environment);
    }
    void TearDown() override
    {
        view.reset();
        source.reset();
        controller.reset();
        LibraryFixture::TearDown();
    }
    std::vector<std::size_t> noteByNote(std::size_t box)
    {
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i < source->numberOfNotesInBox(*view, box); ++i)
            counts.push_back(source->numberOfFacetsAtNoteIndexPath(*view, IndexPath{box, i}));
        return counts;
    }

    LKManualCase *deck = nullptr;
    LKManualCase *single = nullptr;
    std::unique_ptr<LKCasesController> controller;
    std::unique_ptr<LKNotesGridDataSource> source;
    std::unique_ptr<LKNoteCollectionView> view;
};

TEST_F(NotesGridDataSourceTest, BoxFacetCountsInOneQueryMatchTheNotesAndSeeUnsavedFacets)
{
    ASSERT_EQ(source->numberOfBoxesInNoteCollectionView(*view), 2u);
    const std::vector<std::size_t> expected = noteByNote(0);
    ASSERT_EQ(expected.size(), 300u);
    EXPECT_EQ(source->facetCountsInBox(*view, 0), expected);
    EXPECT_EQ(source->groupedQueries(), 1);
    EXPECT_FALSE(source->facetCountsInBox(*view, 1)) << "a small box is counted note by note";

    // An unsaved facet on one note, a facet removed from another: both
    // counted from the context, the rest still from the one query.
    LKNote *grown = controller->filteredNoteAtIndex(5, 0);
    grown->addNoteFacet();
    LKNote *shrunk = controller->filteredNoteAtIndex(8, 0);
    shrunk->removeNoteFacetAtIndex(0);
    const std::optional<std::vector<std::size_t>> counts = source->facetCountsInBox(*view, 0);
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, noteByNote(0));
    EXPECT_EQ((*counts)[5], expected[5] + 1);
    EXPECT_EQ((*counts)[8], expected[8] - 1);

    // A spread grid, where every facet takes room, reloads with them.
    view->setViewMode(LKNoteCollectionViewMode::Spread);
    view->setDataSource(source.get());
    view->reloadData();
    ASSERT_EQ(view->numberOfBoxes(), 2u);
    EXPECT_EQ(view->noteAtIndexPath(LKNoteIndexPath{0, 5})->numberOfFacets, expected[5] + 1);
    EXPECT_EQ(view->titleForBox(1), QStringLiteral("Single"));
}

// A note the context has not read (one a merge brought into a batch update)
// is counted without reading it and the hundred notes of its batch.
TEST_F(NotesGridDataSourceTest, ANoteNotReadYetIsCountedWithoutReadingIt)
{
    for (const quint64 k : {quint64(3), quint64(4), quint64(5)}) {
        LKNote *note = controller->filteredNoteAtIndex(k, 0);
        ASSERT_TRUE(note);
        const std::size_t facets = std::size_t(note->noteFacets().size());
        context()->refreshObject(note, false);
        ASSERT_TRUE(note->isFault());
        EXPECT_EQ(source->numberOfFacetsAtNoteIndexPath(*view, IndexPath{0, k}), facets) << k;
        EXPECT_TRUE(note->isFault()) << "counting its facets read note " << k;
    }
}

TEST_F(NotesGridDataSourceTest, CellsCarryTheFacetAndOnlyTheFirstCarriesTheNoteMarks)
{
    const auto front = source->cellAtIndexPath(*view, IndexPath{0, 2, 0});
    const auto back = source->cellAtIndexPath(*view, IndexPath{0, 2, 2});
    ASSERT_TRUE(front && back);
    EXPECT_EQ(front->text(), QStringLiteral("n2 side 0"));
    EXPECT_TRUE(front->isFlagged());
    EXPECT_EQ(back->text(), QStringLiteral("n2 side 2"));
    EXPECT_FALSE(back->isFlagged());
    // No such note or facet: an empty cell.
    for (const IndexPath &missing : {IndexPath{0, 999, 0}, IndexPath{0, 2, 7}, IndexPath{5, 0, 0}}) {
        const auto empty = source->cellAtIndexPath(*view, missing);
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->text().isNull()) << qPrintable(missing.toString());
        EXPECT_FALSE(empty->isFlagged());
    }
    EXPECT_EQ(source->numberOfFacetsAtNoteIndexPath(*view, IndexPath{0, 999}), 0u);
}

TEST_F(NotesGridDataSourceTest, CaptionsCountNotesAndDueNotes)
{
    // Counted off the main thread, then the grid's headers reloaded.
    view->setDataSource(source.get());
    view->reloadData();
    ASSERT_NE(source->caseCounter(), nullptr);
    source->caseCounter()->waitUntilIdle();
    runMainQueue();
    EXPECT_EQ(source->infoStringForBox(*view, 0), QStringLiteral("300 Notes (0 Due)"));
    EXPECT_EQ(source->infoStringForBox(*view, 1), QStringLiteral("1 Note (0 Due)"));
    EXPECT_EQ(view->layout().boxes()[0].infoString, QStringLiteral("300 Notes (0 Due)"));
    EXPECT_EQ(LKNotesGridDataSource::infoStringForCase(single), QStringLiteral("1 Note (0 Due)"));
    EXPECT_TRUE(source->canReorderNotesInBox(*view, 0));
    controller->setNoteFilterString(QStringLiteral("n1"));
    EXPECT_FALSE(source->canReorderNotesInBox(*view, 0)) << "not while filtered";
}

} // namespace
} // namespace lk::librarytest
