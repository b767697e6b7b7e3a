// The notes browser brings its card grid up to date by batch updates when
// the chosen cases and the filter stay: the result must be the grid a full
// reload gives, with the surviving cards kept and the selection following
// its notes.

#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QApplication>
#include <QScrollBar>

#include <functional>
#include <map>
#include <string>

namespace lk {
namespace {

// Runs a real browser over a library opened for each test. A test builds stacks with stackWith,
// saves, and shows them with makeBrowser; it then changes notes, has the refresh run, and looks at
// what the grid did. Reload counts and card pointers tell a batch update from a full reload, since
// both can end in the same picture.
class GridRefresh : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
    }
    // The order matters. The browser belongs to navigation and was given a plain pointer to cases,
    // so navigation goes first. Work still waiting in the main queue runs before the base class
    // takes down the library it may refer to.
    void TearDown() override
    {
        navigation.reset();
        cases.reset();
        runMainQueue();
        LibraryFixture::TearDown();
    }

    // Notes get one and two facets in turn: note 0 has 1 + 0 % 2 = 1, note 1 has 2. Their text is
    // the title and their number, such as "One 0", and later checks and the filter test rely on
    // it.
    LKManualCase *stackWith(const QString &title, int notes)
    {
        LKManualCase *made = stack(title);
        for (int i = 0; i < notes; ++i)
            made->insertNotes({noteWithFacets(1 + i % 2, QStringLiteral("%1 %2").arg(title).arg(i))},
                              quint64(i));
        return made;
    }
    // A failed save ends only this helper; the calling test is marked as failed but runs on.
    void save()
    {
        Error error;
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    }
    // The view mode is stored before the controller is made. The roots come last, when the view is
    // shown at its fixed size, because the size decides which boxes are on screen and so which get
    // read and given cards.
    void makeBrowser(const QList<LKCase *> &roots)
    {
        environment->userDefaults().setInteger(notesbrowser::StackedMode,
                                               LKNotesCollectionViewController::ViewModeKey);
        cases = std::make_unique<LKCasesController>(*library);
        navigation = std::make_unique<LKNavigationViewController>(*environment);
        browser = new LKNotesCollectionViewController(navigation.get());
        browser->setBeep([] {});
        browser->setCasesController(cases.get());
        navigation->setLibrary(library.get());
        browser->setLibrary(library.get());
        navigation->pushViewController(browser);
        navigation->view()->resize(1100, 900);
        navigation->view()->show();
        settle();
        cases->setRootCases(roots);
        settle();
    }
    // One round is not enough: handling events or laying out can queue new work for the main
    // queue, which the next round picks up. The grid is skipped while there is no browser or it
    // has no grid yet.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            advance(0);
            runMainQueue();
            QApplication::processEvents();
            if (LKNoteCollectionView *grid = browser ? browser->grid() : nullptr)
                grid->layoutIfNeeded();
        }
    }
    // What the merge reaction does: the kept notes dropped, the refresh
    // announced and run.
    void refresh()
    {
        // The cached notes must be gone when settle runs the queued refresh, or it would compare
        // the grid with the old lists and find nothing to do.
        cases->clearCachedNotes();
        cases->queueRefreshNotification();
        settle();
    }
    // Usable only between makeBrowser and the reset of navigation.
    LKNoteCollectionView &grid() { return *browser->grid(); }

    // The grid as laid out: every box's rectangle, header texts and notes
    // (facets, row, place, flip), the text on every card it made, and the
    // content size.
    std::string layoutOfGrid()
    {
        LKNoteCollectionView &g = grid();
        // Pending layout is done first, so the rectangles read below already contain the latest
        // changes.
        g.layoutIfNeeded();
        QString out;
        for (std::size_t b = 0; b < g.numberOfBoxes(); ++b) {
            const QRectF r = g.layout().rectForBox(b);
            const LKNoteCollectionBox &box = g.layout().boxes()[b];
            out += QStringLiteral("box %1 [%2 %3 %4 %5] %6\n")
                       .arg(b)
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(box.title);
            for (const LKNoteCollectionNote &note : box.notes) {
                out += QStringLiteral("  %1 facets %2 row %3.%4 at %5 flipped %6 exposed %7")
                           .arg(note.indexInBox)
                           .arg(note.numberOfFacets)
                           .arg(note.rowIndexInBox)
                           .arg(note.indexInRow)
                           .arg(note.offsetInRow)
                           .arg(note.isFlipped)
                           .arg(note.isExposed);
                // Notes without cards add nothing here, so two descriptions also differ when
                // different notes have cards.
                if (!note.cells.empty())
                    out += QStringLiteral(" card \"%1\"").arg(note.cells.front()->text());
                out += QLatin1Char('\n');
            }
        }
        const QSizeF size = g.calculateContentSize();
        out += QStringLiteral("content %1 x %2\n").arg(size.width()).arg(size.height());
        return out.toStdString();
    }

    std::unique_ptr<LKCasesController> cases;
    std::unique_ptr<LKNavigationViewController> navigation;
    // Owned by navigation, so it dangles once navigation is reset and must be cleared if the test
    // goes on.
    LKNotesCollectionViewController *browser = nullptr;
};

TEST_F(GridRefresh, ABatchLeavesTheGridAFullReloadWouldAndKeepsTheOtherCards)
{
    // One edit to the saved stacks. Every edit gets all three stacks and leaves those it does not
    // need unnamed.
    struct Change
    {
        std::string name;
        std::function<void(LKManualCase *one, LKManualCase *two, LKManualCase *empty)> make;
    };
    const std::vector<Change> changes{
        {"insert at the start",
         [&](LKManualCase *one, auto, auto) {
             one->insertNotes({noteWithFacets(2, QStringLiteral("new"))}, 0);
         }},
        {"insert in the middle",
         [&](LKManualCase *one, auto, auto) {
             one->insertNotes({noteWithFacets(1, QStringLiteral("new"))}, 3);
         }},
        {"insert at the end",
         [&](auto, LKManualCase *two, auto) {
             two->insertNotes({noteWithFacets(3, QStringLiteral("new"))}, two->countOfNotes());
         }},
        {"into an empty box",
         [&](auto, auto, LKManualCase *empty) {
             empty->insertNotes(
                 {noteWithFacets(1, QStringLiteral("a")), noteWithFacets(2, QStringLiteral("b"))}, 0);
         }},
        {"several boxes",
         [&](LKManualCase *one, LKManualCase *two, LKManualCase *empty) {
             one->insertNotes({noteWithFacets(1, QStringLiteral("x"))}, 11);
             two->orderedNotes().at(0)->trashFromCase(two);
             empty->insertNotes({noteWithFacets(1, QStringLiteral("y"))}, 0);
         }},
        {"delete and insert in one box",
         [&](LKManualCase *one, auto, auto) {
             one->orderedNotes().at(2)->trashFromCase(one);
             // This index counts in the list that the first deletion left.
             one->orderedNotes().at(7)->trashFromCase(one);
             one->insertNotes({noteWithFacets(2, QStringLiteral("new"))}, 4);
         }},
        {"a text and a facet changed",
         [&](LKManualCase *one, auto, auto) {
             LKNote *note = one->orderedNotes().at(1);
             note->orderedNoteFacets().first()->scalableText()->setAllTextWithPlainText(
                 QStringLiteral("edited"));
             // Note 1 was made with two facets, so this one gives it a third and the refresh has
             // to deal with a changed facet count, not only a changed text.
             LKNoteFacet *facet = insert<LKNoteFacet>();
             auto *text = insert<LKScalableText>();
             text->setPlainString(QStringLiteral("third"));
             facet->setScalableText(text);
             facet->setOrderIndex(5);
             facet->setNote(note);
         }},
        {"notes reordered",
         [&](LKManualCase *one, auto, auto) {
             // Swaps the first two notes. Deletions and insertions that keep the order cannot
             // express this, so the box is read again as a whole, yet the grid must still not be
             // reloaded.
             const QList<LKNote *> notes = one->orderedNotes();
             one->setNotes({notes.at(1), notes.at(0), notes.at(2), notes.at(3), notes.at(4), notes.at(5),
                            notes.at(6), notes.at(7), notes.at(8), notes.at(9), notes.at(10), notes.at(11)});
         }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        LKManualCase *one = stackWith(QStringLiteral("One"), 12);
        LKManualCase *two = stackWith(QStringLiteral("Two"), 3);
        LKManualCase *empty = stackWith(QStringLiteral("Empty"), 0);
        LKManualCase *untouched = stackWith(QStringLiteral("Untouched"), 2);
        save();
        // Boxes follow the order of the roots: One is box 0, Two is 1, Empty is 2 and Untouched is
        // 3.
        makeBrowser({one, two, empty, untouched});
        // A card of the untouched box and the note selected in box 0.
        LKNoteCollectionViewCell *kept = grid().noteAtIndexPath(LKNoteIndexPath{3, 1})->cells.at(0);
        // The note index comes first here and the box second, while the index path in the next
        // line has the box first. Both mean note 5 of box 0.
        LKNote *selected = cases->filteredNoteAtIndex(5, 0);
        cases->setSelectionIndexPaths({IndexPath{0, 5}});
        // Carries the selection set on the cases controller over to the grid.
        browser->updateNoteSelectionInView();
        const int passesBefore = grid().layoutPassCount();
        const int reloadsBefore = browser->gridReloadCount();

        change.make(one, two, empty);
        save();
        refresh();

        EXPECT_TRUE(browser->lastGridRefreshWasIncremental());
        // An unchanged count shows that no full reload happened, and the greater number of layout
        // passes shows that the grid did get updated.
        EXPECT_EQ(browser->gridReloadCount(), reloadsBefore);
        EXPECT_GT(grid().layoutPassCount(), passesBefore);
        // The same pointer means the same card: a box without changes must not have its cards made
        // again.
        EXPECT_EQ(grid().noteAtIndexPath(LKNoteIndexPath{3, 1})->cells.at(0), kept);
        // The selected note is selected where it is now.
        ASSERT_EQ(cases->selectedNotes().size(), 1);
        // The note is followed, not its place. After an insertion at the start it moves from 5 to
        // 6. In the case with two deletions, losing note 2 moves it to 4 and the insertion at 4
        // moves it back to 5.
        EXPECT_EQ(cases->selectedNotes().first(), selected);
        EXPECT_EQ(grid().selectionIndexPaths(), cases->selectionIndexPaths());

        // The description must be taken before reloadData replaces the batched state. The reload
        // comes after the check of the reload count, so it does not disturb it.
        const std::string batched = layoutOfGrid();
        grid().reloadData();
        EXPECT_EQ(batched, layoutOfGrid());

        // The next change starts from new stacks.
        navigation.reset();
        cases.reset();
        // The old browser went with navigation, and settle would otherwise follow the stale
        // pointer.
        browser = nullptr;
        runMainQueue();
    }
}

// The change comes from a second context on the same store, so it reaches the grid by way of the
// library's merge and not through the objects the grid shows.
TEST_F(GridRefresh, AMergedSaveOfAnotherContextSlidesInAndRedrawsOnlyTheChangedCards)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), 8);
    LKManualCase *two = stackWith(QStringLiteral("Two"), 4);
    save();
    makeBrowser({one, two});
    // Cards are remembered under their old places. One note comes in at the top, so this note is
    // looked for at 5 later and the edited one at 3.
    LKNoteCollectionViewCell *plain = grid().noteAtIndexPath(LKNoteIndexPath{0, 4})->cells.at(0);
    LKNoteCollectionViewCell *edited = grid().noteAtIndexPath(LKNoteIndexPath{0, 2})->cells.at(0);
    const int reloads = browser->gridReloadCount();
    bool merged = false;
    const ObserverToken token = environment->notificationCenter().addObserver(
        LKLibrary::DidMergeChangesNotification, library.get(), [&](const Notification &) { merged = true; });

    {
        LKManagedObjectContext other(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->persistentStoreCoordinator(), *environment);
        // Objects belong to one context, so the stacks are fetched again by their ids, and the new
        // note below is made in this context too.
        auto *otherOne = dynamic_cast<LKManualCase *>(other.objectWithID(one->objectID()));
        auto *otherTwo = dynamic_cast<LKManualCase *>(other.objectWithID(two->objectID()));
        ASSERT_TRUE(otherOne && otherTwo);
        // The text is edited before the insertion at 0, so index 2 still means the note whose card
        // was remembered above.
        otherOne->orderedNotes().at(2)->orderedNoteFacets().first()->scalableText()->setAllTextWithPlainText(
            QStringLiteral("edited elsewhere"));
        otherTwo->orderedNotes().at(1)->trashFromCase(otherTwo);
        otherOne->insertNotes({noteWithFacets(1, QStringLiteral("came"), &other)}, 0);
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
    }
    // The merge does not arrive within the save, so events and the main queue are run until the
    // observer has seen it. The caches must not be dropped earlier, or the old notes would be read
    // again.
    ASSERT_TRUE(pumpEventsUntil([&] {
        runMainQueue();
        return merged;
    }));
    // The window's reaction to the merge: the changed stacks read again.
    cases->clearCachedNotesOfChangedCases();
    cases->queueRefreshNotification();
    settle();

    EXPECT_TRUE(browser->lastGridRefreshWasIncremental());
    EXPECT_EQ(browser->gridReloadCount(), reloads);
    // Four notes less the trashed one.
    ASSERT_EQ(grid().layout().boxes()[1].notes.size(), 3u);
    // The note below the new one kept its card; the edited one has a new
    // card with the new text.
    EXPECT_EQ(grid().noteAtIndexPath(LKNoteIndexPath{0, 5})->cells.at(0), plain);
    const LKNoteCollectionNote *changed = grid().noteAtIndexPath(LKNoteIndexPath{0, 3});
    ASSERT_FALSE(changed->cells.empty());
    EXPECT_NE(changed->cells.at(0), edited);
    EXPECT_EQ(changed->cells.at(0)->text(), QStringLiteral("edited elsewhere"));
    EXPECT_EQ(grid().noteAtIndexPath(LKNoteIndexPath{0, 0})->cells.at(0)->text(),
              QStringLiteral("came side 0"));
    // The observer writes to a local variable of this test, so it must not outlive it.
    environment->notificationCenter().removeObserver(token);
}

// The boxes far below the screen are not read until the grid asks for
// their notes. A merge that changes them (their number, or only which
// notes or texts) must still show its notes when they are scrolled to,
// as a full reload would, while the shown box takes its batch.
TEST_F(GridRefresh, AMergeIntoBoxesNotReadYetShowsTheirNewNotesWhenScrolledTo)
{
    constexpr int Stacks = 40;
    QList<LKCase *> stacks;
    for (int i = 0; i < Stacks; ++i)
        stacks.append(stackWith(QStringLiteral("S%1").arg(i), 10));
    save();
    makeBrowser(stacks);
    // Three kinds of change for boxes not read yet: box 39 gets a longer list and a new text, box
    // 38 only a new text, and box 37 other notes in the same number. The last two cannot be
    // noticed by comparing counts.
    const std::size_t last = Stacks - 1;
    const std::size_t textOnly = Stacks - 2;
    const std::size_t swapped = Stacks - 3;
    // The test means something only if the top box has been read and the three at the bottom have
    // not, so this is made sure of first.
    ASSERT_TRUE(browser->gridHasReadBox(0));
    for (const std::size_t box : {last, textOnly, swapped})
        ASSERT_FALSE(browser->gridHasReadBox(box)) << box;
    LKNoteCollectionViewCell *shownCard = grid().noteAtIndexPath(LKNoteIndexPath{0, 4})->cells.at(0);
    const int reloads = browser->gridReloadCount();
    bool merged = false;
    const ObserverToken token = environment->notificationCenter().addObserver(
        LKLibrary::DidMergeChangesNotification, library.get(), [&](const Notification &) { merged = true; });
    {
        LKManagedObjectContext other(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->persistentStoreCoordinator(), *environment);
        auto stackIn = [&](std::size_t box) {
            return dynamic_cast<LKManualCase *>(other.objectWithID(stacks.at(qsizetype(box))->objectID()));
        };
        auto textOf = [](LKNote *note) { return note->orderedNoteFacets().first()->scalableText(); };
        stackIn(0)->insertNotes({noteWithFacets(1, QStringLiteral("top"), &other)}, 0);
        textOf(stackIn(last)->orderedNotes().at(3))->setAllTextWithPlainText(QStringLiteral("edited last"));
        stackIn(last)->insertNotes({noteWithFacets(1, QStringLiteral("came"), &other)}, 0);
        textOf(stackIn(textOnly)->orderedNotes().at(2))
            ->setAllTextWithPlainText(QStringLiteral("edited only"));
        LKManualCase *swapStack = stackIn(swapped);
        // Nine notes are left after this, so the insertion at 9 goes to the end and the count is
        // ten again.
        swapStack->orderedNotes().at(0)->trashFromCase(swapStack);
        swapStack->insertNotes({noteWithFacets(1, QStringLiteral("swapped in"), &other)}, 9);
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
    }
    ASSERT_TRUE(pumpEventsUntil([&] {
        runMainQueue();
        return merged;
    }));
    environment->notificationCenter().removeObserver(token);
    cases->clearCachedNotesOfChangedCases();
    cases->queueRefreshNotification();
    settle();

    EXPECT_TRUE(browser->lastGridRefreshWasIncremental());
    EXPECT_EQ(browser->gridReloadCount(), reloads);
    // The card moved from 4 to 5 because of the note inserted at the top.
    EXPECT_EQ(grid().noteAtIndexPath(LKNoteIndexPath{0, 5})->cells.at(0), shownCard);
    EXPECT_EQ(grid().noteAtIndexPath(LKNoteIndexPath{0, 0})->cells.at(0)->text(),
              QStringLiteral("top side 0"));
    // The number of notes must be right in every box, read or not, because the heights of the
    // boxes and the scroll range follow from it.
    for (std::size_t b = 0; b < std::size_t(Stacks); ++b)
        EXPECT_EQ(grid().layout().boxes()[b].notes.size(), cases->filteredNotesInLeafCaseAtIndex(b).size())
            << b;

    // The last box now has 11 notes, so 10 is its last one. Scrolling there brings the bottom
    // boxes on screen, where their notes are read and their cards made.
    grid().scrollToNotesAtIndexPaths({IndexPath{quint64(last), 10}});
    settle();
    // The places are those after the merge. In the last box the edited note went from 3 to 4
    // behind the new one. In box 37 the note "S37 0" was trashed, so "S37 1" is first and the new
    // note is last.
    const std::map<std::pair<std::size_t, std::size_t>, QString> expected = {
        {{last, 0}, QStringLiteral("came side 0")},
        {{last, 4}, QStringLiteral("edited last")},
        {{textOnly, 2}, QStringLiteral("edited only")},
        {{swapped, 0}, QStringLiteral("S%1 1 side 0").arg(swapped)},
        {{swapped, 9}, QStringLiteral("swapped in side 0")},
    };
    for (const auto &[path, text] : expected) {
        const LKNoteCollectionNote *note = grid().noteAtIndexPath(LKNoteIndexPath{path.first, path.second});
        // A note that exists but has no card would mean its box did not come on screen, so the
        // text is read only after this check.
        ASSERT_TRUE(note && !note->cells.empty()) << path.first << " " << path.second;
        EXPECT_EQ(note->cells.front()->text(), text) << path.first << " " << path.second;
    }
}

TEST_F(GridRefresh, ABoxTheRefreshLeavesAloneKeepsItsFlippedCards)
{
    LKManualCase *one = stackWith(QStringLiteral("One"), 4);
    LKManualCase *two = stackWith(QStringLiteral("Two"), 4);
    save();
    makeBrowser({one, two});
    // Going to note 2 flips the notes before it, 0 and 1, and leaves 2 and 3 as they are. The last
    // loop expects the same after the refresh.
    grid().flipToNote(LKNoteIndexPath{1, 2});
    settle();
    ASSERT_TRUE(grid().noteAtIndexPath(LKNoteIndexPath{1, 1})->isFlipped);

    // Changes box 0 only. A full reload would also lose the flips in box 1, which is what the loop
    // below would notice.
    one->insertNotes({noteWithFacets(1, QStringLiteral("new"))}, 0);
    save();
    refresh();

    EXPECT_TRUE(browser->lastGridRefreshWasIncremental());
    EXPECT_EQ(grid().layout().boxes()[0].notes.size(), 5u);
    for (std::size_t n = 0; n < 4; ++n)
        EXPECT_EQ(grid().noteAtIndexPath(LKNoteIndexPath{1, n})->isFlipped, n < 2) << n;
}

// The opposite of the tests above: when the set of boxes changes through the roots or the filter,
// the reload count has to rise.
TEST_F(GridRefresh, NewBoxesOrANewFilterReloadTheGridWhole)
{
    auto *folder = insert<LKCollectionCase>();
    folder->setTitle(QStringLiteral("Folder"));
    LKManualCase *one = stackWith(QStringLiteral("One"), 3);
    folder->addCase(one);
    save();
    makeBrowser({folder});
    ASSERT_EQ(grid().numberOfBoxes(), 1u);
    int reloads = browser->gridReloadCount();

    // A stack added to the chosen folder: a box more.
    LKManualCase *two = stackWith(QStringLiteral("Two"), 2);
    folder->addCase(two);
    save();
    // The source list hands the same folder over again.
    cases->setRootCases(QList<LKCase *>{folder});
    settle();
    // Asks for more reloads, not for exactly one, as the number needed is not part of the rule.
    EXPECT_GT(browser->gridReloadCount(), reloads);
    reloads = browser->gridReloadCount();
    ASSERT_EQ(grid().numberOfBoxes(), 2u);
    EXPECT_EQ(grid().layout().boxes()[1].notes.size(), 2u);

    // Every note made by stackWith starts with its stack's title, so only the two notes of "Two"
    // match. The stack without a match loses its box, which leaves one.
    cases->setNoteFilterString(QStringLiteral("Two"));
    settle();
    EXPECT_GT(browser->gridReloadCount(), reloads);
    ASSERT_EQ(grid().numberOfBoxes(), 1u);
    EXPECT_EQ(grid().layout().boxes()[0].notes.size(), 2u);
}

// Whether All Notes has a Loose Notes box is known only after a count off
// the main thread (unless the case's count was at hand): the stacks show at
// once, and the box joins below them without a reload, the scroll position
// and the selection kept.
TEST_F(GridRefresh, LooseNotesFoundAfterTheStacksJoinBelowThemInPlace)
{
    LKManualCase *first = nullptr;
    for (int s = 0; s < 8; ++s) {
        LKManualCase *made = stackWith(QStringLiteral("Stack %1").arg(s), 12);
        if (!first)
            first = made;
    }
    // These notes are made but put into no stack, which makes them loose.
    for (int i = 0; i < 3; ++i)
        noteWithFacets(1, QStringLiteral("Loose %1").arg(i));
    save();
    LKSmartCase *all = LKSmartCase::allNotesCaseInManagedObjectContext(context());
    LKSmartCase *loose = LKSmartCase::looseNotesCaseInManagedObjectContext(context());
    // Starts with a single stack, so that the switch to all notes happens in a browser that is
    // already running.
    makeBrowser({first});
    loose->refresh();

    cases->setRootCases({all});
    // Checked before anything runs the main queue, since that could already deliver the count. For
    // the same reason the next line lays out the grid directly and does not call settle.
    ASSERT_FALSE(cases->leafCases().contains(loose)) << "the scan was waited for";
    grid().layoutIfNeeded();
    ASSERT_EQ(grid().numberOfBoxes(), 8u);
    const int reloads = browser->gridReloadCount();
    QScrollBar *scroll = grid().verticalScrollBar();
    // Halfway down, a jump to either end would show.
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();
    // At 0 the later comparison would prove nothing, so the stacks must be taller than the view.
    ASSERT_GT(scrolled, 0);
    const QList<IndexPath> selected{IndexPath{3, 4}};
    cases->setSelectionIndexPaths(selected);

    cases->waitUntilLeafCasesAreKnown();
    settle();
    // Eight stacks and the loose notes, which come last and so get box index 8.
    EXPECT_EQ(cases->leafCases().size(), 9);
    EXPECT_EQ(cases->leafCases().last(), loose);
    ASSERT_EQ(grid().numberOfBoxes(), 9u);
    EXPECT_EQ(grid().layout().boxes()[8].notes.size(), 3u);
    EXPECT_EQ(browser->gridReloadCount(), reloads);
    EXPECT_TRUE(browser->lastGridRefreshWasIncremental());
    // The box is added at the bottom, so nothing above it moves and the same scroll value still
    // shows the same notes. Box 3 keeps its index for the same reason, and the selected path stays
    // right.
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_EQ(cases->selectionIndexPaths(), selected);
    EXPECT_EQ(grid().selectionIndexPaths(), selected);
}

} // namespace
} // namespace lk
