/*
 * Exercises LKCasesController on a small library built in code: which boxes a selection shows,
 * which notes each box holds under a filter, and how editing, trashing, moving and pasting change
 * them. SetUp() makes the cases and notes, saves, empties the undo stack and then creates the
 * controller; a test selects root cases, sets words or switches, and reads boxes by index. Note
 * lists are kept between reads, so a test that edits notes directly may have to clear them first.
 * Queued refresh notifications arrive with runQueue(), background results with waitFor(). A new
 * root selection drops the filter, so the selection comes first.
 */
#include "support/library/LibraryFixture.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "foundation/UndoManager.h"
#include "foundation/ext/IndexPathExtensions.h"
#include "library/LKCasesController.h"
#include "library/LKKeptCaseNotes.h"
#include "library/LKManagedObjectContext.h"
#include "library/LKNoteFilter.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LKTag.h"
#include "model/transformers/LKDataToFileValueTransformer.h"
#include "objectstore/ValueTransformer.h"
#include "objectstore/predicate/ValueComparison.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <functional>

namespace lk::librarytest {
namespace {

namespace IP = IndexPathExtensions;

// The box comes first here but the note comes first in indexPathForNote(), so at(1, 0) is the
// first note of the second box. filteredNoteAtIndex() also takes the note first and the box
// second.
IndexPath at(quint64 box, quint64 note)
{
    return IP::indexPathForNote(note, box);
}

// A library built in code: stacks A (5 notes) and B (3 notes, one of them
// shared with A) at the root, a collection holding stack C, a nested
// collection with stack D and a smart case of the "cell" tag, two loose
// notes, and the standard cases.
class CasesControllerTest : public LibraryFixture
{
protected:
    // The order matters: cases first, then notes, then the stacks are filled, and the save, the
    // emptied undo stack and the controller come last. The root order is A, B, Sciences; with the
    // nested cases the stacks stand in tree order A, B, C, D, which the expectations on All Notes
    // rely on.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        // A fatal assertion inside openLibrary() returns from that function alone; without this
        // check the lines below would go on with no open library.
        if (HasFatalFailure())
            return;
        stackA = stack(QStringLiteral("A"));
        stackB = stack(QStringLiteral("B"));
        sciences = insert<LKCollectionCase>();
        sciences->setTitle(QStringLiteral("Sciences"));
        sciences->setUserCreated(true);
        stackC = stack(QStringLiteral("C"));
        inner = insert<LKCollectionCase>();
        inner->setTitle(QStringLiteral("Inner"));
        inner->setUserCreated(true);
        stackD = stack(QStringLiteral("D"));
        cells = insert<LKSmartCase>();
        cells->setTitle(QStringLiteral("Cells"));
        cells->setUserCreated(true);
        // Matches by tag label, so of the notes made below only n5 belongs to this case. n0 to n3
        // have the word in their texts, which does not count here.
        cells->setBindablePredicate(Predicate::withFormat(QStringLiteral("ANY tags.label == 'cell'")));
        sciences->setOrderedCases({stackC, inner, cells});
        inner->setOrderedCases({stackD});
        stackA->setOrderIndex(0);
        stackB->setOrderIndex(1);
        sciences->setOrderIndex(2);

        // The texts and tags serve the filter words "cell" and "wall": n0 has one of them, n1 has
        // them in two facets, n2 has both in one text with capitals and an accent, n3 splits them
        // between a facet and a tag, n4 has neither, and n5 has both as tags. Changing one changes
        // the expected lists of many tests.
        n.append(note({QStringLiteral("cell membrane")}, {QStringLiteral("organelle")}));
        n.append(note({QStringLiteral("the cell"), QStringLiteral("a wall")}));
        n.append(note({QStringLiteral("Célls and WALLS")}));
        n.append(note({QStringLiteral("cell")}, {QStringLiteral("wall")}));
        n.append(note({QStringLiteral("mitochondria")}));
        n.append(note({QStringLiteral("acid")}, {QStringLiteral("cell"), QStringLiteral("wall")}));
        n.append(note({QStringLiteral("base")}));
        n.append(note({QStringLiteral("salt")}));
        n.append(note({QStringLiteral("force")}));
        n.append(note({QStringLiteral("mass")}));
        n.append(note({QStringLiteral("loose one")}));
        n.append(note({QStringLiteral("loose two")}));
        n.append(note({QStringLiteral("inner")}));
        stackA->insertNotes({n[0], n[1], n[2], n[3], n[4]}, 0);
        // B holds n5, n2, n6, n7 in this order. n2 is in A as well, which gives the tests one note
        // with two occurrences.
        stackB->insertNotes({n[5], n[2], n[6], n[7]}, 0);
        stackC->insertNotes({n[8], n[9]}, 0);
        // n10 and n11 go into no stack, which leaves them for the Loose Notes case.
        stackD->insertNotes({n[12]}, 0);
        library->save();
        // Some tests undo one step or ask whether anything can be undone; actions left over from
        // building the library would get in their way.
        context()->undoManager()->removeAllActions();
        controller = std::make_unique<LKCasesController>(*library);
        runQueue();
    }
    void TearDown() override
    {
        // The controller was built on *library, so it has to go before the base class takes the
        // library down.
        controller.reset();
        LibraryFixture::TearDown();
    }

    // Makes an unsaved note with one facet per text; it stands in no stack until a test inserts
    // it. A tag is looked up by its label and made only when missing, so two notes with "cell"
    // share one LKTag.
    LKNote *note(const QStringList &texts, const QStringList &tags = {})
    {
        LKNote *made = noteWithFacets(int(texts.size()), QStringLiteral("note"));
        const QList<LKNoteFacet *> facets = made->orderedNoteFacets();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            facets[i]->scalableText()->setPlainString(texts[i]);
            facets[i]->scalableText()->setHtmlString(texts[i]);
        }
        for (const QString &label : tags) {
            auto *tag = static_cast<LKTag *>(findTag(label));
            if (!tag) {
                tag = insert<LKTag>();
                tag->setLabel(label);
            }
            made->addTag(tag);
        }
        return made;
    }
    LKSmartCase *allNotes() const { return LKSmartCase::allNotesCaseInManagedObjectContext(context()); }
    LKKeptCaseNotes &keptNotes() const { return *LKKeptCaseNotes::of(context()); }
    LKSmartCase *trash() const { return LKSmartCase::trashedNotesCaseInManagedObjectContext(context()); }
    LKSmartCase *loose() const { return LKSmartCase::looseNotesCaseInManagedObjectContext(context()); }
    // One pass of the scheduler: what was queued for idle time is posted.
    void runQueue()
    {
        // Advancing by 0 lets what is due now run without bringing later timers due. A test that
        // waits for a delay advances the clock itself and then calls this.
        environment->virtualClock()->advance(0);
        runMainQueue();
    }
    // The index counts the boxes of leafCases(), where a filter leaves out the cases with no
    // match: box(0) can then be stack B. Past the last box the answer is an empty list.
    QList<LKNote *> box(quint64 index) { return controller->filteredNotesInLeafCaseAtIndex(index); }
    // Turns the main queue (the background's main-thread steps run there)
    // until done, for at most 20 s.
    bool waitFor(const std::function<bool()> &done) { return pumpEventsUntil(done, 20000); }

    LKManualCase *stackA = nullptr;
    LKManualCase *stackB = nullptr;
    LKManualCase *stackC = nullptr;
    LKManualCase *stackD = nullptr;
    LKCollectionCase *sciences = nullptr;
    LKCollectionCase *inner = nullptr;
    LKSmartCase *cells = nullptr;
    // Test comments write n3 for n[3]. Only SetUp() appends here, so the size stays 13 even when a
    // test makes more notes.
    QList<LKNote *> n;
    std::unique_ptr<LKCasesController> controller;
};

TEST_F(CasesControllerTest, LeafCasesOfTheSelection)
{
    struct Case
    {
        const char *name;
        QList<LKCase *> roots;
        QList<LKCase *> leaves;
    };
    // In the first row All Notes takes over, and B, selected as well, appears once at its place in
    // the tree. The trash gives way to any other case selected with it. Sciences yields C and
    // Cells but not D, which sits one level deeper in Inner. C, selected directly and through
    // Sciences, appears once.
    const QList<Case> cases = {
        {"all notes with another case: every stack in tree order, then the notes in no stack",
         {stackB, allNotes()},
         {stackA, stackB, stackC, stackD, loose()}},
        {"the trash alone", {trash()}, {trash()}},
        {"the trash with a stack", {trash(), stackA}, {stackA}},
        {"a collection: its direct children, nested collection skipped", {sciences}, {stackC, cells}},
        {"a stack selected directly and inside a collection", {stackC, sciences}, {stackC, cells}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setRootCases(c.roots);
        // Whether Loose Notes belongs in the list may be found out off the main thread, so the
        // list is compared only after this wait.
        controller->waitUntilLeafCasesAreKnown();
        EXPECT_EQ(controller->leafCases(), c.leaves);
    }

    // Every note All Notes counts has a box; with no note outside the
    // stacks there is no Loose Notes box.
    controller->setRootCases({allNotes()});
    controller->waitUntilLeafCasesAreKnown();
    qsizetype shown = 0;
    for (LKCase *leaf : controller->leafCases())
        shown += controller->filteredNotesInLeafCase(leaf).size();
    // Traced: A gives 5, B 4, C 2, D 1 and Loose Notes 2, together 14, against the 13 notes that
    // All Notes counts.
    EXPECT_EQ(shown, qsizetype(allNotes()->countOfNotes()) + 1) << "n2 is in two stacks";
    stackD->insertNotes({n[10], n[11]}, 0);
    // The braces build a new list, so this is a new selection although it names the same case. n10
    // and n11 are in D by now and no loose note is left.
    controller->setRootCases({allNotes()});
    controller->waitUntilLeafCasesAreKnown();
    EXPECT_EQ(controller->leafCases(), (QList<LKCase *>{stackA, stackB, stackC, stackD}));
}

// The Loose Notes box follows whether some note is in no stack, saved or
// not, asked of the store without the case's count at hand. Saved, with
// stacks, that takes a scan of every note: the stacks show at once and the
// box follows when a count off the main thread finds notes for it, as a
// refresh that keeps what is shown above it (no new leaf cases, which would
// take the browser back to its top).
TEST_F(CasesControllerTest, AllNotesShowsLooseNotesWhileSomeNoteIsInNoStack)
{
    // Set by the third step and used by the last. The steps build on one another and cannot be
    // reordered or run alone.
    LKNote *fresh = nullptr;
    struct Step
    {
        const char *name;
        std::function<void()> change;
        bool looseShown;
        // Whether the first look at the leaf cases already has the final answer. It is false where
        // saved loose notes have to be found by the count: the box is then missing at first and
        // arrives later with one refresh notification.
        bool shownAtOnce;
    };
    const QList<Step> steps = {
        {"two saved loose notes", [] {}, true, false},
        {"both put in a stack and saved",
         [&] {
             stackD->insertNotes({n[10], n[11]}, 0);
             library->save();
         },
         false, true},
        {"a new note, not saved yet", [&] { fresh = note({QStringLiteral("fresh")}); }, true, true},
        {"the new note saved", [&] { library->save(); }, true, false},
        {"the saved loose note put in a stack, not saved", [&] { stackA->insertNotes({fresh}, 0); }, false,
         true},
    };
    NotificationLog log(environment->notificationCenter(), {LKCasesController::DidRefreshNotification});
    int leavesChanged = 0;
    QObject::connect(controller.get(), &LKCasesController::leafCasesChanged, [&] { ++leavesChanged; });
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Makes the case forget what it counted, so that the answer has to come from the store.
        loose()->refresh();
        controller->setRootCases({allNotes()});
        runQueue();
        EXPECT_EQ(controller->leafCases().contains(loose()), step.looseShown && step.shownAtOnce);
        // Cleared only now, because the new selection above may signal and post on its own. What
        // is logged from here on belongs to the late arrival of the box.
        leavesChanged = 0;
        log.posted.clear();
        controller->waitUntilLeafCasesAreKnown();
        runQueue();
        EXPECT_EQ(controller->leafCases().contains(loose()), step.looseShown);
        // Four stacks, and the Loose Notes box as the fifth when it is shown.
        EXPECT_EQ(controller->leafCases().size(), step.looseShown ? 5 : 4);
        EXPECT_EQ(leavesChanged, 0);
        EXPECT_EQ(log.posted.size(), step.looseShown && !step.shownAtOnce ? 1 : 0);
        // Counted once, the box is known at once the next time.
        if (step.looseShown) {
            // Selecting another case and coming back is a real change of selection; this time no
            // wait stands before the check.
            controller->setRootCases({stackA});
            controller->setRootCases({allNotes()});
            EXPECT_TRUE(controller->leafCases().contains(loose()));
        }
    }
}

TEST_F(CasesControllerTest, FilterWords)
{
    const QStringList cellWall{QStringLiteral("cell"), QStringLiteral("wall")};
    EXPECT_EQ(LKCasesController::wordsOfFilterString(QStringLiteral("cell,wall")), cellWall);
    EXPECT_EQ(LKCasesController::wordsOfFilterString(QStringLiteral("cell wall")), cellWall);
    EXPECT_EQ(LKCasesController::wordsOfFilterString(QStringLiteral("cell\nwall")), cellWall);
    // Tab, no-break space (U+00A0) and paragraph separator (U+2029) part words just as commas and
    // spaces do, and separators in a row or at either end give no empty words.
    EXPECT_EQ(LKCasesController::wordsOfFilterString(QStringLiteral(" cell,\t\u00a0wall\u2029")), cellWall);
    EXPECT_TRUE(LKCasesController::wordsOfFilterString(QStringLiteral(", \n")).isEmpty());

    controller->setRootCases({stackA, stackB, stackC});
    // The string is not empty but has no words, so nothing is filtered and all three stacks keep
    // their boxes.
    controller->setNoteFilterString(QStringLiteral(", \n"));
    EXPECT_FALSE(controller->notesAreFiltered());
    EXPECT_EQ(controller->leafCases().size(), 3);
}

TEST_F(CasesControllerTest, WordsMatchWithinFacetsOrWithinTagsIgnoringCaseAndDiacritics)
{
    controller->setRootCases({stackA, stackB, stackC});
    controller->setNoteFilterString(QStringLiteral("cell, wall"));
    ASSERT_TRUE(controller->notesAreFiltered());
    // Stack C has no match, so it has no box.
    ASSERT_EQ(controller->leafCases(), (QList<LKCase *>{stackA, stackB}));
    // n1: the words in two facets; n2: "Célls and WALLS"; n3 has one word in
    // a facet and the other only in a tag: no match.
    EXPECT_EQ(box(0), (QList<LKNote *>{n[1], n[2]}));
    // n5 by its tags; order is the case's own.
    EXPECT_EQ(box(1), (QList<LKNote *>{n[5], n[2]}));
    EXPECT_TRUE(box(2).isEmpty());
    // Note index first, box index second: the second note of the second box. The call after it
    // asks for index 2, one past the two matches of that box, and gets nullptr.
    EXPECT_EQ(controller->filteredNoteAtIndex(1, 1), n[2]);
    EXPECT_EQ(controller->filteredNoteAtIndex(2, 1), nullptr);

    // An unsaved edit takes part too.
    n[4]->orderedNoteFacets().first()->scalableText()->setPlainString(QStringLiteral("CELL WALL"));
    // A box's list is kept once it is computed, so a text edited directly shows up only after the
    // kept notes are cleared.
    controller->clearCachedNotes();
    EXPECT_EQ(box(0), (QList<LKNote *>{n[1], n[2], n[4]}));
}

TEST_F(CasesControllerTest, SwitchesFilterWithinCandidates)
{
    controller->setRootCases({stackA, stackB});
    n[1]->setIsFlagged(true);
    n[5]->setIsFlagged(true);
    n[6]->setNumberOfConsecutiveIncorrectResponses(2);
    controller->setShowFlaggedNotesOnly(true);
    EXPECT_EQ(box(0), (QList<LKNote *>{n[1]}));
    EXPECT_EQ(box(1), (QList<LKNote *>{n[5]}));
    // The words apply on top of the switch: the only flagged note of A is n1, which lacks "acid",
    // so A loses its box and B keeps n5.
    controller->setNoteFilterString(QStringLiteral("acid"));
    EXPECT_EQ(controller->leafCases(), (QList<LKCase *>{stackB}));
    // Takes back the words and the flagged switch together. Were the switch still on, n6, which is
    // not flagged, could not show up below.
    controller->clearFilter();
    controller->setShowLastWrongNotesOnly(true);
    EXPECT_EQ(controller->leafCases(), (QList<LKCase *>{stackB}));
    // Box 0 is stack B now: no note of A was last answered wrong, so A has no box.
    EXPECT_EQ(box(0), (QList<LKNote *>{n[6]}));
    const QVariantMap settings = controller->filterSettings();
    EXPECT_EQ(settings.value(QStringLiteral("lastWrong")).toBool(), true);
    EXPECT_EQ(settings.value(QStringLiteral("flagged")).toBool(), false);
}

TEST_F(CasesControllerTest, RefreshNotificationsAreCoalescedBySender)
{
    NotificationLog log(
        environment->notificationCenter(),
        {LKCasesController::DidRefreshNotification, LKCasesController::DidRefreshSmartCasesNotification});
    controller->setRootCases({stackA, stackB});
    controller->setShowFlaggedNotesOnly(true);
    // The third cause for a refresh in the same pass, after a new selection and a switch; together
    // they post one notification.
    controller->queueRefreshNotification();
    runQueue();
    EXPECT_EQ(log.posted, QStringList{LKCasesController::DidRefreshNotification});

    // A smart-cases refresh queued after a pending refresh replaces it.
    log.posted.clear();
    controller->queueRefreshNotification();
    controller->queueSmartCasesRefreshNotification();
    runQueue();
    EXPECT_EQ(log.posted, QStringList{LKCasesController::DidRefreshSmartCasesNotification});

    // The same switch value again: nothing posted, selection kept.
    log.posted.clear();
    // Puts the switch back to false and lets that refresh go out, so that the emptied log can show
    // that a second call with false posts nothing and leaves the selection alone.
    controller->setShowFlaggedNotesOnly(false);
    controller->setSelectionIndexPaths({at(0, 0)});
    runQueue();
    log.posted.clear();
    controller->setShowFlaggedNotesOnly(false);
    runQueue();
    EXPECT_TRUE(log.posted.isEmpty());
    EXPECT_EQ(controller->selectionIndexPaths(), QList<IndexPath>{at(0, 0)});
}

TEST_F(CasesControllerTest, IdentityDecidesWhatCountsAsAChange)
{
    NotificationLog log(environment->notificationCenter(),
                        {LKCasesController::DidChangeEditingNoteNotification});
    // Passing this variable twice hands over lists that share one storage, as QList copies only on
    // write. A braced list of the same cases has storage of its own.
    const QList<LKCase *> roots{stackA, stackB};
    controller->setRootCases(roots);
    controller->setNoteFilterString(QStringLiteral("cell"));
    log.posted.clear();
    // The very same list: nothing happens, the filter stays.
    controller->setRootCases(roots);
    EXPECT_TRUE(log.posted.isEmpty());
    EXPECT_EQ(controller->noteFilterString(), QStringLiteral("cell"));
    // An equal list in a new object is a new selection: the filter goes.
    controller->setRootCases(QList<LKCase *>{stackA, stackB});
    EXPECT_TRUE(controller->noteFilterString().isNull());
    // Both postings come from the equal but new list: the log was cleared after the first
    // selection, and repeating the same list added nothing.
    EXPECT_EQ(log.count(LKCasesController::DidChangeEditingNoteNotification), 2);

    // An equal filter string in a new object clears selection and editing.
    const QString filter = QStringLiteral("mito");
    // "mito" matches only n4, so at(0, 0) names n4 while this filter is on, although its place in
    // stack A is 4.
    controller->setNoteFilterString(filter);
    controller->setSelectionIndexPaths({at(0, 0)});
    controller->editNoteAtIndexPath(at(0, 0));
    ASSERT_EQ(controller->editingNote(), n[4]);
    controller->setNoteFilterString(filter);
    EXPECT_EQ(controller->editingNote(), n[4]);
    // This constructor copies the characters, which gives an equal string with storage of its own.
    // The repeat with the same variable just above left the editing note alone.
    controller->setNoteFilterString(QString(filter.data(), filter.size()));
    EXPECT_EQ(controller->editingNote(), nullptr);
    EXPECT_TRUE(controller->selectionIndexPaths().isEmpty());
}

TEST_F(CasesControllerTest, PathsOutOfRangeAnswerNothing)
{
    controller->setRootCases({stackA});
    EXPECT_TRUE(box(1).isEmpty());
    EXPECT_EQ(controller->filteredNoteAtIndex(5, 0), nullptr);
    // Paths that name nothing are skipped one by one and do not spoil the good one. A has notes 0
    // to 4, so at(0, 4) answers n4, at(0, 9) is past the notes, at(3, 0) is past the boxes, and an
    // empty path names no place at all.
    EXPECT_EQ(controller->notesAtIndexPaths({at(0, 4), at(0, 9), at(3, 0), IndexPath()}),
              QList<LKNote *>{n[4]});
    // A selection outside the boxes raises no error; it just yields no notes and nothing to cut.
    controller->setSelectionIndexPaths({at(7, 7)});
    EXPECT_TRUE(controller->selectedNotes().isEmpty());
    EXPECT_FALSE(controller->canCutSelectedNotes());
    controller->removeNotesFromCasesAtIndexPaths({at(0, 9), at(2, 0)});
    EXPECT_EQ(stackA->orderedNotes().size(), 5);
}

TEST_F(CasesControllerTest, UndoingTheCreationOfASelectedCaseDropsIt)
{
    UndoManager *undo = context()->undoManager();
    undo->beginUndoGrouping();
    LKManualCase *made = stack(QStringLiteral("new"));
    // Brings the insertion into the undo group while the group is still open, so that a single
    // undo() takes the new case back.
    context()->processPendingChanges();
    undo->endUndoGrouping();
    controller->setRootCases({stackA, made});
    controller->setNoteFilterString(QStringLiteral("cell"));
    ASSERT_EQ(controller->unfilteredLeafCases().size(), 2);
    undo->undo();
    runQueue();
    // The undone case leaves the root cases, and that change of selection drops the filter too, so
    // A is listed with all its notes.
    EXPECT_EQ(controller->rootCases(), QList<LKCase *>{stackA});
    EXPECT_EQ(controller->leafCases(), QList<LKCase *>{stackA});
    EXPECT_FALSE(controller->notesAreFiltered());
}

TEST_F(CasesControllerTest, CacheFollowsCaseIdentityAndSmartCaseRefreshes)
{
    controller->setRootCases({cells, stackB});
    EXPECT_EQ(box(0), (QList<LKNote *>{n[5]}));
    // A new note of the tag: the smart case refreshes itself, its entry goes
    // and the smart-cases notification follows 0.1 s later.
    NotificationLog log(environment->notificationCenter(),
                        {LKCasesController::DidRefreshSmartCasesNotification});
    cells->countOfNotes();
    LKNote *added = note({QStringLiteral("tagged")}, {QStringLiteral("cell")});
    context()->processPendingChanges();
    runQueue();
    EXPECT_EQ(log.count(LKCasesController::DidRefreshSmartCasesNotification), 0);
    // The virtual clock stands still until it is moved. Moving it by exactly the delay makes the
    // notification due, and runQueue() delivers it.
    advance(LKCasesController::SmartCaseRefreshDelay);
    runQueue();
    EXPECT_EQ(log.count(LKCasesController::DidRefreshSmartCasesNotification), 1);
    EXPECT_TRUE(box(0).contains(added));

    // A case deleted and a new one made: no entry of the old one answers.
    controller->setRootCases({stackD});
    EXPECT_EQ(box(0), QList<LKNote *>{n[12]});
    // What was kept for D must not outlive it. The new stack may even be allocated where the old
    // one was, and an entry found by address alone would then answer n12 instead of n9.
    context()->deleteObject(stackD);
    library->save();
    LKManualCase *fresh = stack(QStringLiteral("fresh"));
    fresh->insertNotes({n[9]}, 0);
    controller->setRootCases({fresh});
    EXPECT_EQ(box(0), QList<LKNote *>{n[9]});
}

// Filtering every stack at once reads their occurrences in one fetch; each
// box keeps the order its case's own fetch gives, ties of order index
// included: saved occurrences in the order they were made.
TEST_F(CasesControllerTest, EqualOrderIndexesKeepTheirOrderWhenEveryStackIsFiltered)
{
    LKManualCase *ties = stack(QStringLiteral("Ties"));
    ties->setOrderIndex(3);
    QList<LKNote *> t;
    for (int i = 0; i < 5; ++i)
        t.append(note({QStringLiteral("tie %1").arg(i)}));
    ties->insertNotes(t, 0);
    const QList<LKNoteOccurrence *> made = ties->orderedNoteOccurrences();
    ASSERT_EQ(made.size(), 5);
    // By note: t0 1, t1 0, t2 1, t3 0, t4 1. Sorted, the zeros t1 and t3 come first, then the ones
    // t0, t2 and t4, each group in the order its occurrences were made.
    const QList<int> indexes{1, 0, 1, 0, 1};
    for (qsizetype i = 0; i < made.size(); ++i)
        made[i]->setOrderIndex(indexes[i]);
    library->save();
    // The case may still hold the list from before the indexes were changed; once cleared it has
    // to read again.
    ties->clearCache();
    const QList<LKNote *> saved{t[1], t[3], t[0], t[2], t[4]};
    ASSERT_EQ(ties->orderedNotes(), saved);

    auto tiesBox = [&] {
        // Starts with nothing kept, then selects, then filters. The question about kept
        // occurrences has to stand between leafCases() and box(0), so that it judges the filtering
        // of all stacks and not a later read.
        controller->clearCachedNotes();
        controller->setRootCases(QList<LKCase *>{allNotes()});
        controller->setNoteFilterString(QStringLiteral("tie"));
        const QList<LKCase *> leaves = controller->leafCases();
        EXPECT_EQ(leaves, QList<LKCase *>{ties});
        // The words are fetched with the stacks' occurrences: no stack's
        // whole list is read for them.
        EXPECT_FALSE(keptNotes().hasCachedNoteOccurrences(*ties));
        return box(0);
    };
    EXPECT_EQ(tiesBox(), saved);

    // With unsaved changes of occurrences, ties follow the case's own fetch
    // too, whatever order that gives them.
    made[0]->setManualCaseIsPrimary(!made[0]->manualCaseIsPrimary());
    // Now t1 alone has index 0 and the other four tie at 1. Only the place of t1 can be told
    // beforehand, so the rest is compared with what the case itself answers.
    made[3]->setOrderIndex(1);
    context()->processPendingChanges();
    ties->clearCache();
    const QList<LKNote *> own = ties->orderedNotes();
    ASSERT_EQ(own.size(), 5);
    EXPECT_EQ(own.first(), t[1]);
    EXPECT_EQ(tiesBox(), own);
}

// Unfiltered, the first box read reads every stack's note keys in one
// pass (not the hot leafCases() call); each box must still be what the stack
// answers when it reads alone: same notes, same order, ties in order index
// included, saved, with unsaved edits, and after another context's save
// merged in. The background path answers the same.
TEST_F(CasesControllerTest, StacksReadTogetherMatchEachStackReadAlone)
{
    // Ties in B: the occurrences' order indexes 1, 0, 1, 0.
    const QList<LKNoteOccurrence *> inB = stackB->orderedNoteOccurrences();
    ASSERT_EQ(inB.size(), 4);
    // The first and third occurrence get 1, the second and fourth 0, so B goes from n5, n2, n6, n7
    // to n2, n7, n5, n6.
    for (qsizetype i = 0; i < inB.size(); ++i)
        inB[i]->setOrderIndex(i % 2 == 0 ? 1 : 0);
    library->save();
    const QList<LKManualCase *> stacks{stackA, stackB, stackC, stackD};

    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    // A second context on the same store. It has objects of its own, so a case is looked up in it
    // by object ID, and what it saves reaches the library's context as a merge when the main queue
    // runs.
    LKManagedObjectContext other(ManagedObjectContext::ConcurrencyType::Confinement,
                                 library->persistentStoreCoordinator(), *environment);
    const Step steps[] = {
        {"saved", [] {}},
        {"unsaved edits",
         [&] {
             // An insertion, a deletion and a changed index, none of them saved. A list taken from
             // the store alone would miss all three.
             stackA->insertNotes({note({QStringLiteral("unsaved")})}, 2);
             context()->deleteObject(stackC->orderedNoteOccurrences().first());
             stackA->orderedNoteOccurrences().last()->setOrderIndex(0);
             context()->processPendingChanges();
         }},
        {"merged",
         [&] {
             // Saves the edits of the step before, so that the merge is all that is left to take
             // in and hasChanges() can be expected to be false afterwards.
             library->save();
             auto *otherB = dynamic_cast<LKManualCase *>(other.objectWithID(stackB->objectID()));
             auto *otherD = dynamic_cast<LKManualCase *>(other.objectWithID(stackD->objectID()));
             ASSERT_TRUE(otherB && otherD);
             otherB->insertNotes({noteWithFacets(1, QStringLiteral("merged"), &other)}, 1);
             otherD->orderedNoteOccurrences().first()->setOrderIndex(5);
             otherD->insertNotes({noteWithFacets(1, QStringLiteral("merged D"), &other)}, 0);
             Error error;
             ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
             runMainQueue();
             ASSERT_FALSE(context()->hasChanges());
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // An ASSERT inside the step returns from the lambda only; this macro ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(step.change());
        QHash<LKCase *, QList<LKNote *>> alone;
        // The reference: each stack reads its own notes with nothing kept, before the controller
        // takes part.
        for (LKManualCase *s : stacks) {
            s->clearCache();
            alone.insert(s, s->orderedNotes());
        }
        // The std::string makes this a comparison of text instead of pointers. B has four notes
        // until the merge brings a fifth.
        ASSERT_EQ(alone.value(stackB).size(), step.name == std::string("merged") ? 5 : 4);

        // The reference reads left each stack with kept notes. They have to go, or the checks
        // below would see those and not the result of the shared read.
        controller->clearCachedNotes();
        controller->setRootCases(QList<LKCase *>{allNotes()});
        controller->waitUntilLeafCasesAreKnown();
        const QList<LKCase *> leaves = controller->leafCases();
        // Called again for its side effects alone: neither the first call nor a repeated one may
        // read the notes of a stack.
        controller->leafCases();
        for (LKManualCase *s : stacks)
            EXPECT_FALSE(keptNotes().hasCachedNotes(*s)) << "read by leafCases()";
        // The notes in no stack follow in a box of their own.
        ASSERT_EQ(leaves.size(), stacks.size() + 1);
        EXPECT_EQ(leaves.last(), loose());
        for (qsizetype b = 0; b < stacks.size(); ++b) {
            // Box 0 already brings in the notes of all four stacks, as the inner loop confirms;
            // the boxes after it find theirs kept.
            EXPECT_EQ(box(quint64(b)), alone.value(leaves[b])) << qPrintable(leaves[b]->title());
            for (LKManualCase *s : stacks)
                EXPECT_TRUE(keptNotes().hasCachedNotes(*s)) << "not read with the first box";
        }

        // Half the stacks read again together, in one pass over every
        // stack's occurrences; the others keep what they had.
        const QList<LKNote *> keptByA = stackA->orderedNotes();
        for (LKManualCase *s : {stackB, stackD})
            s->clearCache();
        keptNotes().keepOrderedNotesOfCases({stackB, stackD});
        for (LKManualCase *s : {stackB, stackD}) {
            EXPECT_TRUE(keptNotes().hasCachedNotes(*s)) << qPrintable(s->title());
            EXPECT_EQ(s->orderedNotes(), alone.value(s)) << qPrintable(s->title());
        }
        EXPECT_EQ(stackA->orderedNotes(), keptByA);

        // The background path, on a cache just cleared.
        controller->clearCachedNotes();
        // Stays empty if the completion gets no list, as it does for an outdated result. The wait
        // below would then reach its time limit and fail the test.
        std::optional<QList<LKNote *>> answered;
        controller->filteredNotesInLeafCaseCompletion(
            stackB, [&](std::optional<QList<LKNote *>> notes) { answered = std::move(notes); });
        ASSERT_TRUE(waitFor([&] { return answered.has_value(); }));
        EXPECT_EQ(*answered, alone.value(stackB));
        // Only B was asked for, yet D is kept afterwards: the background path reads the stacks
        // together too.
        EXPECT_TRUE(keptNotes().hasCachedNotes(*stackD));
    }
}

// A grid lays its boxes out from their counts before it reads their notes:
// a stack's count comes from the store without reading it, and always equals
// the notes the box then holds, with unsaved and merged changes; one note of
// a box reads that stack alone.
TEST_F(CasesControllerTest, BoxCountsMatchTheirNotesAndReadNoStack)
{
    const QList<LKManualCase *> stacks{stackA, stackB, stackC, stackD};
    LKManagedObjectContext other(ManagedObjectContext::ConcurrencyType::Confinement,
                                 library->persistentStoreCoordinator(), *environment);
    struct Step
    {
        const char *name;
        std::function<void()> change;
        // False while changes are unsaved. Counts are still compared with the notes then, but the
        // test leaves open whether a stack was read to get them.
        bool saved;
    };
    const Step steps[] = {
        {"saved", [] {}, true},
        {"unsaved occurrences",
         [&] {
             stackA->insertNotes({note({QStringLiteral("unsaved")})}, 2);
             context()->deleteObject(stackC->orderedNoteOccurrences().first());
             context()->processPendingChanges();
         },
         false},
        {"saved again", [&] { library->save(); }, true},
        {"merged",
         [&] {
             auto *otherB = dynamic_cast<LKManualCase *>(other.objectWithID(stackB->objectID()));
             ASSERT_TRUE(otherB);
             otherB->insertNotes({noteWithFacets(1, QStringLiteral("merged"), &other)}, 1);
             Error error;
             ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
             runMainQueue();
             ASSERT_FALSE(context()->hasChanges());
         },
         true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(step.change());
        controller->clearCachedNotes();
        controller->setRootCases(QList<LKCase *>{allNotes()});
        controller->waitUntilLeafCasesAreKnown();
        const QList<LKCase *> leaves = controller->leafCases();
        ASSERT_EQ(leaves.size(), stacks.size() + 1);
        // All counts are taken before any note is asked for: reading a box would fill the kept
        // notes and hide whether counting had done so.
        std::vector<std::size_t> counts;
        for (qsizetype b = 0; b < leaves.size(); ++b)
            counts.push_back(controller->countOfFilteredNotesInLeafCaseAtIndex(quint64(b)));
        if (step.saved) {
            for (LKManualCase *s : stacks)
                EXPECT_FALSE(keptNotes().hasCachedNotes(*s)) << "counting read " << qPrintable(s->title());
        }
        // A few stacks counted together, in a later pass, answer the same.
        runQueue();
        // Boxes 1, 3 and 4 are B, D and the loose notes. Counting some boxes together has to give
        // the numbers found one by one.
        controller->countNotesOfLeafCasesAtIndexes({1, 3, 4});
        for (qsizetype b = 0; b < leaves.size(); ++b)
            EXPECT_EQ(controller->countOfFilteredNotesInLeafCaseAtIndex(quint64(b)), counts[std::size_t(b)])
                << "counted together: " << qPrintable(leaves[b]->title());

        // One note of the second box: that stack is read, alone.
        ASSERT_TRUE(controller->filteredNoteAtIndex(0, 1));
        // Only B, which is leaves[1], may be kept at this point. Asking for the whole box instead
        // would have read the other three stacks with it.
        if (step.saved) {
            for (LKManualCase *s : stacks)
                EXPECT_EQ(keptNotes().hasCachedNotes(*s), s == leaves[1]) << qPrintable(s->title());
        }

        for (qsizetype b = 0; b < leaves.size(); ++b)
            EXPECT_EQ(counts[std::size_t(b)], std::size_t(box(quint64(b)).size()))
                << qPrintable(leaves[b]->title());
        // Boxes are numbered from 0, so this index is one past the last; it counts as 0 notes.
        EXPECT_EQ(controller->countOfFilteredNotesInLeafCaseAtIndex(quint64(leaves.size())), 0u);
    }
    EXPECT_EQ(stackB->orderedNotes().size(), 5) << "the merged note is counted";

    // Under a filter a box counts its filtered notes.
    controller->setNoteFilterString(QStringLiteral("cell"));
    // The boxes are numbered anew under the filter, since stacks without a match drop out. Count
    // and notes are compared by these new numbers.
    const QList<LKCase *> filtered = controller->leafCases();
    for (qsizetype b = 0; b < filtered.size(); ++b)
        EXPECT_EQ(controller->countOfFilteredNotesInLeafCaseAtIndex(quint64(b)),
                  std::size_t(box(quint64(b)).size()));
}

// An unfiltered smart case is counted by the store and read a window at a
// time, without its whole list; what it shows is the whole list's, and a
// filter or a saved change is followed.
TEST_F(CasesControllerTest, AnUnfilteredSmartCaseIsReadAWindowAtATime)
{
    LKSmartCase *byDate = insert<LKSmartCase>();
    byDate->setTitle(QStringLiteral("By date"));
    byDate->setUserCreated(true);
    // Holds for all 13 notes, as none is flagged in this test, and says nothing about the trash.
    byDate->setBindablePredicate(Predicate::withFormat(QStringLiteral("isFlagged = NO")));
    byDate->setStoredSortDescriptors({SortDescriptor(QStringLiteral("creationDate"), false)});
    library->save();
    controller->clearCachedNotes();
    controller->setRootCases(QList<LKCase *>{byDate});
    ASSERT_EQ(controller->leafCases(), QList<LKCase *>{byDate});

    // Reads the box the way a grid does, the count first and then note by note. The extra read at
    // index count checks that the notes end where the count says.
    const auto shown = [&] {
        QList<LKNote *> notes;
        const std::size_t count = controller->countOfFilteredNotesInLeafCaseAtIndex(0);
        for (std::size_t i = 0; i < count; ++i)
            notes.append(controller->filteredNoteAtIndex(i, 0));
        EXPECT_EQ(controller->filteredNoteAtIndex(count, 0), nullptr);
        return notes;
    };
    QList<LKNote *> windowed = shown();
    EXPECT_EQ(windowed.size(), n.size());
    // Has to come before box(0), which asks for the complete list and may leave it in the case.
    EXPECT_FALSE(byDate->hasCachedOrderedNotes()) << "the whole list was read";
    EXPECT_EQ(windowed, box(0));

    // A saved change: the next read shows it.
    n[3]->setIsTrash(true);
    library->save();
    controller->clearCachedNotes();
    windowed = shown();
    // 12 of 13 remain: n3 is gone although the predicate does not mention the trash, so this smart
    // case leaves trashed notes out by itself.
    EXPECT_EQ(windowed.size(), n.size() - 1);
    EXPECT_FALSE(windowed.contains(n[3]));
    EXPECT_EQ(windowed, box(0));

    // Under a filter the box is the filtered list.
    controller->setNoteFilterString(QStringLiteral("cell"));
    ASSERT_EQ(controller->leafCases(), QList<LKCase *>{byDate});
    // Of the 12 notes four pass: n0, n1 and n2 by their texts and n5 by its tag. n3 has the word
    // too but is in the trash.
    const QList<LKNote *> filtered = box(0);
    EXPECT_FALSE(filtered.isEmpty());
    EXPECT_LT(filtered.size(), windowed.size());
    EXPECT_EQ(shown(), filtered);
}

// Merges of another context's saves into the stacks shown: each box
// afterwards equals a fresh read of its stack (in a new context on the
// store), and the stacks that keep their occurrences' keys took the saves in
// without being read again, except where the order rests on equal indexes
// or on unsaved changes here, or the stack kept nothing to place them in.
TEST_F(CasesControllerTest, MergedSavesBringTheKeptStacksUpToDateWithoutReadingThem)
{
    LKManagedObjectContext other(ManagedObjectContext::ConcurrencyType::Confinement,
                                 library->persistentStoreCoordinator(), *environment);
    const QList<LKManualCase *> stacks{stackA, stackB, stackC, stackD};
    // Objects belong to one context. A case of the library is looked up in the other context by
    // its object ID before it is changed there; noteThere() does the same for notes.
    auto there = [&](LKManualCase *s) {
        return dynamic_cast<LKManualCase *>(other.objectWithID(s->objectID()));
    };
    auto noteThere = [&](LKNote *note) {
        return dynamic_cast<LKNote *>(other.objectWithID(note->objectID()));
    };
    // ASSERT needs a function that returns void and leaves this lambda only; the loop at the end
    // catches the failure. Running the main queue afterwards lets the library's context merge what
    // was saved.
    auto saveOther = [&] {
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
        runMainQueue();
    };
    // The same note is a different object in each context, so lists from two contexts can be
    // compared only by object ID.
    auto ids = [](const QList<LKNote *> &notes) {
        QList<ObjectID> read;
        for (LKNote *note : notes)
            read.append(note->objectID());
        return read;
    };
    // A context made for this one read has nothing kept, so it answers what the store holds.
    // Unsaved changes in the library's context are invisible to it.
    auto freshRead = [&](LKManualCase *s) {
        LKManagedObjectContext fresh(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->persistentStoreCoordinator(), *environment);
        auto *stack = dynamic_cast<LKManualCase *>(fresh.objectWithID(s->objectID()));
        return stack ? ids(stack->orderedNotes()) : QList<ObjectID>();
    };
    // A note's place in a stack belongs to the occurrence and not to the note: its order index
    // sets the position, its manual case the stack.
    auto occurrenceThere = [&](LKManualCase *s, LKNote *note) {
        return there(s)->noteOccurrenceForNote(noteThere(note));
    };

    struct Step
    {
        const char *name;
        std::function<void()> change;
        QList<LKManualCase *> readAgain; // the stacks that could not take the saves in
    };
    // The steps work on the same four stacks in turn, so each meets what the earlier ones left.
    // The last has to stay last: it leaves an unsaved note behind, and the others are compared
    // with the store.
    const Step steps[] = {
        {"a note on top of B, one trashed out of C, a text of A edited",
         [&] {
             there(stackB)->insertNotes({noteWithFacets(1, QStringLiteral("top of B"), &other)}, 0);
             noteThere(n[8])->trashFromCase(there(stackC));
             // An edited text changes no occurrence, so A must keep its notes through this save.
             noteThere(n[0])->orderedNoteFacets().first()->scalableText()->setPlainString(
                 QStringLiteral("edited"));
             saveOther();
         },
         {}},
        {"a note in the middle of A, the later ones moving up",
         [&] {
             there(stackA)->insertNotes({noteWithFacets(1, QStringLiteral("middle of A"), &other)}, 2);
             saveOther();
         },
         {}},
        {"A reordered: its first note last",
         [&] {
             // One changed occurrence, and its note has to travel from the front of the kept list
             // to its end.
             occurrenceThere(stackA, n[0])->setOrderIndex(100);
             saveOther();
         },
         {}},
        {"a note moved from A to D, one shared by A and B deleted for good",
         [&] {
             // The occurrence goes over to D together with its note, and index -1 sorts it before
             // any from 0 up. Deleting n2 then has to take it out of A and B alike.
             LKNoteOccurrence *moved = occurrenceThere(stackA, n[1]);
             moved->setManualCase(there(stackD));
             moved->setOrderIndex(-1);
             other.deleteObject(noteThere(n[2]));
             saveOther();
         },
         {}},
        {"an occurrence of B pointed at another note",
         [&] {
             // The occurrence keeps its stack and its index and changes only its note, so n10 has
             // to appear where n6 stood.
             occurrenceThere(stackB, n[6])->setNote(noteThere(n[10]));
             saveOther();
         },
         {}},
        {"two saves merged before one clearing",
         [&] {
             // This note is in C after the first save and out of it after the second. The clearing
             // runs once after both, so C's kept list must have followed the two saves in turn.
             LKNote *first = noteWithFacets(1, QStringLiteral("first save"), &other);
             there(stackC)->insertNotes({first}, 0);
             saveOther();
             first->trashFromCase(there(stackC));
             there(stackB)->insertNotes({noteWithFacets(1, QStringLiteral("second save"), &other)}, 1);
             saveOther();
         },
         {}},
        {"equal order indexes in A",
         [&] {
             const QList<LKNoteOccurrence *> inA = there(stackA)->orderedNoteOccurrences();
             // Gives the second occurrence the index of the first. Which of the two comes first
             // can no longer be told from the indexes, so A has to be read again, while B, changed
             // in the same save, does not.
             inA.at(1)->setOrderIndex(inA.at(0)->orderIndex());
             there(stackB)->insertNotes({noteWithFacets(1, QStringLiteral("beside the tie"), &other)}, 0);
             saveOther();
         },
         {stackA}},
        {"D's kept notes dropped (as their timed clear does) before the save",
         [&] {
             // Leaves D with no keys among which the merged note could be placed, so D has to be
             // read again.
             stackD->clearCache();
             there(stackD)->insertNotes({noteWithFacets(1, QStringLiteral("after the time"), &other)}, 0);
             saveOther();
         },
         {stackD}},
        {"an unsaved change of an occurrence here, made after the merge",
         [&] {
             there(stackB)->insertNotes({noteWithFacets(1, QStringLiteral("beside unsaved"), &other)}, 0);
             saveOther();
             // The note goes into C, but while occurrences are unsaved here none of the four
             // stacks relies on its kept order; all are expected to be read again.
             stackC->insertNotes({note({QStringLiteral("unsaved here")})}, 0);
             ASSERT_TRUE(context()->hasChanges());
         },
         stacks},
    };

    // Selected once for all steps, so it is the merges and the clearing that bring the boxes up to
    // date, and not a new selection.
    controller->setRootCases(QList<LKCase *>{stackA, stackB, stackC, stackD});
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Reads the boxes first, so that each stack has note keys for the coming merge to work on.
        for (quint64 b = 0; b < 4; ++b)
            box(b);
        for (LKManualCase *s : stacks)
            ASSERT_TRUE(keptNotes().hasCachedNoteKeys(*s)) << qPrintable(s->title());
        ASSERT_NO_FATAL_FAILURE(step.change());
        // Drops the notes of the stacks that could not follow their changes. The check comes right
        // after it, before a box read can fill them again.
        controller->clearCachedNotesOfChangedCases();
        for (LKManualCase *s : stacks) {
            EXPECT_EQ(keptNotes().hasCachedNotes(*s), !step.readAgain.contains(s)) << qPrintable(s->title());
        }
        const bool unsavedHere = context()->hasChanges();
        for (quint64 b = 0; b < 4; ++b) {
            LKManualCase *s = stacks.at(qsizetype(b));
            const QList<ObjectID> shown = ids(box(b));
            if (unsavedHere) {
                // The store does not have the unsaved note, so here the measure is the case's own
                // read with nothing kept. The box was read before this clearing and owes nothing
                // to it.
                s->clearCache();
                EXPECT_EQ(shown, ids(s->orderedNotes())) << qPrintable(s->title());
            } else {
                EXPECT_EQ(shown, freshRead(s)) << qPrintable(s->title());
            }
        }
    }
    // The steps changed what they meant to.
    EXPECT_EQ(ids(box(3)).size(), 3) << "D: its note, the one moved in and the one added after the time";
    EXPECT_FALSE(ids(box(0)).contains(n[2]->objectID()));
}

// The filtered boxes against the plain filter in memory: every note of the
// case's unfiltered list, in that order, whose folded facet texts hold every
// folded word, or whose tags do. For stacks filtered together and alone,
// smart cases (the default order with its ties among loose notes, a stored
// order, the trash), saved and with unsaved edits.
TEST_F(CasesControllerTest, FilteredNotesAreThePlainFilterOfTheCaseInItsOrder)
{
    const ComparisonOptions fold = ComparisonOption::CaseInsensitive | ComparisonOption::DiacriticInsensitive;
    // The reference answer, worked out note by note. Words and values are folded alike for case
    // and accents; then either the facet texts hold all the words or the tags do. For "cell,
    // wall", n1 passes with a word in each facet, while n3 fails with one word in its text and the
    // other in its tag. Without words each note passes.
    auto plainFilter = [&](LKCase *aCase, const QStringList &words) {
        QStringList foldedWords;
        for (const QString &word : words)
            foldedWords.append(ValueComparison::foldString(word, fold));
        QList<LKNote *> passing;
        for (LKNote *note : aCase->orderedNotes()) {
            QStringList texts, tags;
            // A facet may have no text; it then adds no value to search in.
            for (LKNoteFacet *facet : note->orderedNoteFacets())
                if (facet->scalableText())
                    texts.append(ValueComparison::foldString(facet->scalableText()->plainString(), fold));
            for (LKTag *tag : note->orderedTags())
                tags.append(ValueComparison::foldString(tag->label(), fold));
            auto allIn = [&](const QStringList &values) {
                return std::all_of(foldedWords.cbegin(), foldedWords.cend(), [&](const QString &folded) {
                    return std::any_of(values.cbegin(), values.cend(),
                                       [&](const QString &value) { return value.contains(folded); });
                });
            };
            if (words.isEmpty() || allIn(texts) || allIn(tags))
                passing.append(note);
        }
        return passing;
    };

    // Distinct words enough to need more than one fetch, all held by one
    // note: each word a stretch of the note's text.
    QString heldText;
    // The fixed start value gives the same text in each run. quint32 wraps around at 2^32, which
    // is defined for unsigned numbers, and the upper 16 bits are used because the low bits of such
    // a generator repeat after a short while.
    quint32 seed = 7;
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    while (heldText.size() < 360) {
        seed = seed * 1664525u + 1013904223u;
        heldText += letters.at(int((seed >> 16) % quint32(letters.size())));
    }
    QString manyWords;
    // Word i is the 30 letters from position i, so each word is part of heldText. With its space
    // it takes 31 characters: 322 words make 9982, and one more makes 10013 and ends the loop.
    // That last word starts at 322 and still fits in the 360 letters; cutting to 10000 leaves 18
    // letters of it, which the text holds as well.
    for (int i = 0; manyWords.size() < 10000; ++i)
        manyWords += heldText.mid(i, 30) + QLatin1Char(' ');
    manyWords.truncate(10000);
    // With fewer distinct words a single fetch would be enough, and joining the results of several
    // would go untested.
    ASSERT_GT(LKNoteFilter::distinctWords(LKCasesController::wordsOfFilterString(manyWords)).size(),
              LKNoteFilter::MaxWordsPerFetch);
    LKManualCase *longStack = stack(QStringLiteral("Long"));
    longStack->setOrderIndex(3);
    // Its first facet holds all of the many words; the second lets it match the short filters too.
    LKNote *holdsAll = note({heldText, QStringLiteral("cell wall")});
    longStack->insertNotes({holdsAll, n[1], n[10]}, 0);
    // Loose notes tie in the default order of a smart case.
    LKSmartCase *walls = insert<LKSmartCase>();
    walls->setTitle(QStringLiteral("Walls"));
    walls->setUserCreated(true);
    walls->setBindablePredicate(
        Predicate::withFormat(QStringLiteral("ANY noteFacets.scalableText.plainString "
                                             "CONTAINS[c] 'l'")));
    LKSmartCase *byFlag = insert<LKSmartCase>();
    byFlag->setTitle(QStringLiteral("By flag"));
    byFlag->setUserCreated(true);
    byFlag->setBindablePredicate(Predicate::withFormat(QStringLiteral("isTrash == NO")));
    // The flag has only two values, so among the flagged notes n2 and n11, and among the rest, the
    // order rests on ties.
    byFlag->setStoredSortDescriptors({SortDescriptor(QStringLiteral("isFlagged"), false)});
    n[2]->setIsFlagged(true);
    n[11]->setIsFlagged(true);
    n[7]->setIsTrash(true);
    // Gives the trash a note that "cell" and "wall" match; otherwise this selection would compare
    // empty lists for them.
    n[7]->orderedNoteFacets().first()->scalableText()->setPlainString(QStringLiteral("trashed cell wall"));
    library->save();

    struct Case
    {
        const char *name;
        QList<LKCase *> roots;
    };
    const QList<Case> selections = {
        {"every stack, filtered together", {allNotes()}},
        {"one stack", {stackA}},
        {"two stacks", {stackA, longStack}},
        {"a collection: a stack and a smart case", {sciences}},
        {"smart cases in their default order", {cells, walls, loose()}},
        {"a smart case in a stored order", {byFlag}},
        {"the trash", {trash()}},
    };
    // Beside plain words there are an accent with a double space, a word given three times, a word
    // no note holds, a null string, separators only, 10000 characters with just two distinct
    // words, the many words from above, and a single word of 10000 letters.
    const QList<QString> filters = {
        QStringLiteral("cell"),
        QStringLiteral("cell, wall"),
        QStringLiteral("WALL  céll"),
        QStringLiteral("organelle"),
        QStringLiteral("cell organelle"),
        QStringLiteral("wall wall WALL"),
        QStringLiteral("nothing-holds-this"),
        QString(),
        QStringLiteral(", \n\t"),
        QStringLiteral("cell wall ").repeated(1000),
        manyWords,
        QString(10000, QLatin1Char('l')),
    };
    auto check = [&](const char *phase) {
        for (const Case &selection : selections) {
            for (const QString &filter : filters) {
                SCOPED_TRACE(std::string(phase) + ", " + selection.name + ", filter \"" +
                             filter.left(24).toStdString() + "\" (" + std::to_string(filter.size()) +
                             " characters)");
                const QStringList words = LKCasesController::wordsOfFilterString(filter);
                controller->setRootCases(QList<LKCase *>(selection.roots));
                controller->setNoteFilterString(filter);
                QList<LKCase *> shown;
                // Goes through the unfiltered cases, because one without a match has no box in
                // leafCases() and would escape the comparison. The cases expected to keep a box
                // are collected on the way and compared at the end.
                for (LKCase *leaf : controller->unfilteredLeafCases()) {
                    const QList<LKNote *> expected = plainFilter(leaf, words);
                    EXPECT_EQ(controller->filteredNotesInLeafCase(leaf), expected)
                        << leaf->title().toStdString();
                    // Alone, as the background queue filters a case.
                    EXPECT_EQ(LKNoteFilter{words}.notesOfCase(leaf, nullptr), expected)
                        << leaf->title().toStdString();
                    // A case loses its box only when words leave nothing of it; without words even
                    // an empty case stays.
                    if (!expected.isEmpty() || words.isEmpty())
                        shown.append(leaf);
                }
                EXPECT_EQ(controller->leafCases(), shown);
            }
        }
    };
    check("saved");
    // The second phase makes the same comparisons on changed notes, so after a failure it would
    // mostly repeat it.
    ASSERT_FALSE(HasFailure());

    // Unsaved: a text edited, a note added to a stack, an occurrence moved.
    n[6]->orderedNoteFacets().first()->scalableText()->setPlainString(QStringLiteral("Cell wall base"));
    LKNote *added = note({QStringLiteral("new cell")}, {QStringLiteral("wall"), QStringLiteral("cell")});
    stackB->insertNotes({added}, 1);
    // Index 9 lies beyond the places of A's five notes, so n0 moves from the front to the end
    // without being saved.
    stackA->noteOccurrenceForNote(n[0])->setOrderIndex(9);
    context()->processPendingChanges();
    check("unsaved");
}

// A filtered fetch of a smart case leaves the case's own list and counts as
// they were: an unfiltered read afterwards is the whole list, in order.
TEST_F(CasesControllerTest, FilteringASmartCaseKeepsItsUnfilteredList)
{
    LKNote *tagged = note({QStringLiteral("cell wall membrane")}, {QStringLiteral("cell")});
    library->save();
    const QList<LKNote *> whole = cells->orderedNotes();
    // n5 and the new note both carry the tag; only the new one has "membrane" in its text, so the
    // filter below can tell them apart.
    ASSERT_EQ(whole.size(), 2);
    ASSERT_TRUE(whole.contains(n[5]) && whole.contains(tagged));
    // List and count are both read before the filter is set, so the case holds them and the checks
    // below can see whether the filtered fetch replaced either.
    const quint64 count = cells->countOfNotes();
    controller->setRootCases({cells});
    controller->setNoteFilterString(QStringLiteral("membrane"));
    EXPECT_EQ(box(0), QList<LKNote *>{tagged});
    EXPECT_TRUE(cells->hasCachedOrderedNotes());
    EXPECT_EQ(cells->cachedNoteCount(), std::optional<quint64>(count));
    EXPECT_EQ(cells->orderedNotes(), whole);
    controller->clearFilter();
    EXPECT_EQ(box(0), whole);
}

// Progressive loading: one leaf case per call, filtered off the main
// thread, each added (when it has notes under the filter) before the
// callback; the end result is what the synchronous reads give.
TEST_F(CasesControllerTest, ProgressiveLoadingAddsOneLeafCaseAtATime)
{
    controller->setRootCases({stackA, stackB, stackC});
    controller->setNoteFilterString(QStringLiteral("cell, wall"));
    int callbacks = 0;
    const std::function<void()> refreshed = [&] { ++callbacks; };
    controller->loadNextLeafCaseAsynchronouslyWithRefreshCallback(refreshed);
    // The first callback comes from within the call, before a case is filtered, while the list is
    // still empty. The number of callbacks therefore stays one ahead of the cases done.
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(controller->isLoading());
    EXPECT_TRUE(controller->leafCases().isEmpty());
    // C has no match, so the third load leaves the list as it is but still calls back, and only
    // then is everything loaded.
    const QList<QList<LKCase *>> steps{{stackA}, {stackA, stackB}, {stackA, stackB}};
    for (qsizetype step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(step);
        if (step > 0)
            controller->loadNextLeafCaseAsynchronouslyWithRefreshCallback(refreshed);
        // Step 0 waits for callback 2 of the load started above, so it starts none itself; step 2
        // waits for callback 4.
        ASSERT_TRUE(waitFor([&] { return callbacks == step + 2; }));
        EXPECT_EQ(controller->leafCases(), steps[step]);
        EXPECT_EQ(controller->isFullyLoaded(), step == steps.size() - 1);
        EXPECT_EQ(controller->isLoading(), step < steps.size() - 1);
    }
    EXPECT_EQ(box(0), (QList<LKNote *>{n[1], n[2]}));
    EXPECT_EQ(box(1), (QList<LKNote *>{n[5], n[2]}));
    // Past the last case nothing more happens.
    controller->loadNextLeafCaseAsynchronouslyWithRefreshCallback(refreshed);
    // No callback is expected any more, so waiting for one would only reach the time limit. The
    // total stays at 4: the immediate one and one for each of the three cases.
    ASSERT_TRUE(waitFor([&] { return !controller->hasActiveLoads(); }));
    EXPECT_EQ(callbacks, 4);
}

// Each of the staleness checks on its own: a filter changed while the case
// was filtered answers none; a leaf-case list replaced meanwhile takes no
// result and calls nothing back. Notes that are in the cache come from it.
TEST_F(CasesControllerTest, BackgroundResultsThatCameTooLateChangeNothing)
{
    controller->setRootCases({stackA, stackB});
    controller->setNoteFilterString(QStringLiteral("cell"));
    // Two layers: the outer one tells whether the completion was called, the inner one whether it
    // got notes. An empty inner one means the result came too late to be used.
    std::optional<std::optional<QList<LKNote *>>> answer;
    const auto keep = [&](std::optional<QList<LKNote *>> notes) { answer = std::move(notes); };

    controller->filteredNotesInLeafCaseCompletion(stackA, keep);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, (QList<LKNote *>{n[0], n[1], n[2], n[3]}));

    answer.reset();
    controller->filteredNotesInLeafCaseCompletion(stackA, keep);
    // Changed after the request but before the main queue turns again, so the answer meets a
    // filter other than the one it was asked under.
    controller->setShowFlaggedNotesOnly(true);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());

    answer.reset();
    controller->setShowFlaggedNotesOnly(false);
    // n4 matches only while the list is computed; its text is changed right afterwards without
    // clearing anything. An answer that still has n4 can come only from the kept notes.
    n[4]->orderedNoteFacets().first()->scalableText()->setPlainString(QStringLiteral("cell"));
    const QList<LKNote *> cached = controller->filteredNotesInLeafCase(stackA);
    n[4]->orderedNoteFacets().first()->scalableText()->setPlainString(QStringLiteral("none"));
    controller->filteredNotesInLeafCaseCompletion(stackA, keep);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, cached);
    EXPECT_TRUE(cached.contains(n[4]));

    int callbacks = 0;
    controller->loadNextLeafCaseAsynchronouslyWithRefreshCallback([&] { ++callbacks; });
    // Replaces the leaf cases while the load is under way. The single callback counted below is
    // the immediate one from its start.
    controller->setRootCases({stackC});
    ASSERT_TRUE(waitFor([&] { return !controller->hasActiveLoads(); }));
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->leafCases(), QList<LKCase *>{stackC});

    // A completion is required: an empty std::function is refused by the call itself, with an
    // exception.
    EXPECT_THROW(controller->filteredNotesInLeafCaseCompletion(stackA, LKCasesController::NotesCompletion()),
                 InvalidArgumentException);
}

TEST_F(CasesControllerTest, LibraryResetEmptiesTheCases)
{
    NotificationLog log(environment->notificationCenter(),
                        {LKCasesController::DidChangeEditingNoteNotification});
    controller->setRootCases({stackA});
    controller->editNoteAtIndexPath(at(0, 1));
    // From here on the test uses only the controller and the log, as the fixture's case and note
    // pointers belong to the library that was reset.
    library->reset();
    EXPECT_TRUE(controller->rootCases().isEmpty());
    EXPECT_TRUE(controller->leafCases().isEmpty());
    EXPECT_TRUE(controller->editingNoteIndexPath().length() == 0);
    EXPECT_GE(log.count(LKCasesController::DidChangeEditingNoteNotification), 2);
}

// --- Editing, adding and the rules ----------------------------------------------------

TEST_F(CasesControllerTest, EditingNoteMovesInsideItsBox)
{
    controller->setRootCases({stackA, stackB});
    // The last note of A. B follows, but moving to the next note stays within the box, so there is
    // none; at(1, 0) further down has no previous note for the same reason.
    controller->editNoteAtIndexPath(at(0, 4));
    EXPECT_EQ(controller->editingNote(), n[4]);
    EXPECT_FALSE(controller->canSelectNextNoteForEditing());
    EXPECT_TRUE(controller->canSelectPreviousNoteForEditing());
    controller->selectPreviousNoteForEditing();
    EXPECT_EQ(controller->editingNote(), n[3]);
    controller->editNoteAtIndexPath(at(1, 0));
    EXPECT_FALSE(controller->canSelectPreviousNoteForEditing());
    EXPECT_EQ(controller->caseOfEditingNote(), stackB);
    // n5 has a single facet, which has to stay; n1, edited next, has two.
    EXPECT_FALSE(controller->canDeleteNoteFacet());
    controller->editNoteAtIndexPath(at(0, 1));
    EXPECT_TRUE(controller->canDeleteNoteFacet());
}

TEST_F(CasesControllerTest, AddAndPasteRules)
{
    struct Case
    {
        const char *name;
        QList<LKCase *> roots;
        // An empty path, of length 0, means that no note is being edited in this row.
        IndexPath editing;
        const char *filter;
        bool canAdd;
        bool canPaste;
    };
    // A new note needs a settled place: a single stack, or the stack of the note being edited.
    // Loose Notes alone takes a new note but no paste, a smart case alone takes neither, and a
    // filter rules out both even for one stack.
    const QList<Case> cases = {
        {"one stack", {stackA}, {}, nullptr, true, true},
        {"filter on", {stackA}, {}, "cell", false, false},
        {"loose notes alone", {loose()}, {}, nullptr, true, false},
        {"two boxes, no editing note", {stackA, stackB}, {}, nullptr, false, false},
        {"two boxes, editing in a stack", {stackA, stackB}, at(1, 0), nullptr, true, true},
        {"a smart case alone", {cells}, {}, nullptr, false, false},
        {"nothing selected", {}, {}, nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the filter and the editing note are set; it also removes the filter
        // left by the row before.
        controller->setRootCases(QList<LKCase *>(c.roots));
        if (c.filter)
            controller->setNoteFilterString(QString::fromUtf8(c.filter));
        if (c.editing.length())
            controller->setEditingNoteIndexPath(c.editing);
        EXPECT_EQ(controller->canAddNote(), c.canAdd);
        EXPECT_EQ(controller->canPasteNotes(), c.canPaste);
        // A drop names its box by its path and needs no editing note: with A and B selected and
        // nothing edited, adding is refused but a drop into A is allowed.
        EXPECT_EQ(controller->canDropAtIndexPath(at(0, 0)),
                  !c.filter && !c.roots.isEmpty() && c.roots.first()->ownsContainedNotes());
    }
}

TEST_F(CasesControllerTest, AddedNoteGoesAfterTheEditingNoteOrStaysLoose)
{
    controller->setRootCases({stackA, stackB});
    controller->editNoteAtIndexPath(at(1, 1));
    LKNote *added = note({QStringLiteral("added")});
    // The editing note is n2 at (1, 1), so the new one takes (1, 2), n6 and n7 move on by one, and
    // the new note becomes the editing note.
    EXPECT_EQ(controller->addNote(added), at(1, 2));
    EXPECT_EQ(stackB->orderedNotes().indexOf(added), 2);
    EXPECT_EQ(controller->editingNote(), added);

    controller->setRootCases({loose()});
    LKNote *loosely = note({QStringLiteral("loosely")});
    // Loose Notes has no stack to insert into, so the note gets no occurrence. It shows as the
    // first note, before the two that were there.
    EXPECT_EQ(controller->addNote(loosely), at(0, 0));
    EXPECT_TRUE(loosely->noteOccurrences().isEmpty());

    controller->setRootCases({stackA, stackB});
    // Two stacks and no editing note leave no box to choose, so the call throws instead of picking
    // one.
    EXPECT_THROW(controller->addNote(note({QStringLiteral("refused")})), LKException);
}

TEST_F(CasesControllerTest, RootCaseRules)
{
    EXPECT_FALSE(controller->canDeleteRootCases());
    // A stack and a collection can be deleted together but not configured together, while two
    // stacks can be configured. The trash among the selected cases is enough to rule deletion out,
    // and with nothing selected neither is possible.
    controller->setRootCases({stackA, sciences});
    EXPECT_TRUE(controller->canDeleteRootCases());
    EXPECT_FALSE(controller->rootCasesAreConfigurable());
    controller->setRootCases({stackA, stackB});
    EXPECT_TRUE(controller->rootCasesAreConfigurable());
    controller->setRootCases({stackA, trash()});
    EXPECT_FALSE(controller->canDeleteRootCases());
    EXPECT_FALSE(LKCasesController::casesAreConfigurable({}));
}

// --- Trash ---------------------------------------------------------------------------

TEST_F(CasesControllerTest, TrashingDependsOnTheBox)
{
    // n2 stands in A and B; n5 in B and in the smart case of the "cell" tag.
    struct Case
    {
        const char *name;
        QList<LKCase *> roots;
        LKNote *note;
        // Whether the note's path has to be among the paths that trashNotesAtIndexPaths() returns.
        bool reported;
        bool trashed;
        QList<LKManualCase *> casesAfter;
    };
    // Each row is saved and the next builds on it. n2 also stands in B, so it only leaves A; n4
    // has no other stack and goes to the trash. n5 is tried twice from the smart case: together
    // with a note of stack C it stays where it is, alone it leaves B and is trashed.
    const QList<Case> cases = {
        {"one stack of two: leaves only it", {stackA}, n[2], true, false, {stackB}},
        {"its only stack", {stackA}, n[4], true, true, {}},
        {"a smart box beside a stack: its note stays", {stackC, cells}, n[5], false, false, {stackB}},
        {"a smart box alone: leaves every stack", {cells}, n[5], true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setRootCases(QList<LKCase *>(c.roots));
        const quint64 b = quint64(c.roots.size() - 1);
        const qsizetype i = box(b).indexOf(c.note);
        ASSERT_GE(i, 0);
        // With two roots a note of the stack is trashed in the same call. Its path is put in
        // front, which keeps paths.last() the note the row is about.
        QList<IndexPath> paths{at(b, quint64(i))};
        if (c.roots.size() > 1)
            paths.prepend(at(0, 0));
        const QList<IndexPath> deleted = controller->trashNotesAtIndexPaths(paths);
        EXPECT_EQ(deleted.contains(paths.last()), c.reported);
        EXPECT_EQ(c.note->isTrash(), c.trashed);
        EXPECT_EQ(c.note->manualCases(), c.casesAfter);
        EXPECT_TRUE(controller->selectionIndexPaths().isEmpty());
        EXPECT_EQ(box(b).contains(c.note), !c.reported && !c.trashed);
        library->save();
    }
}

TEST_F(CasesControllerTest, TrashingFromASmartBoxTakesTheNoteOutOfEveryStack)
{
    LKSmartCase *recent = LKSmartCase::recentlyAddedCaseInManagedObjectContext(context());
    controller->setRootCases({recent});
    const QList<LKNote *> shown = box(0);
    const qsizetype at2 = shown.indexOf(n[2]);
    ASSERT_GE(at2, 0);
    const QList<IndexPath> deleted = controller->trashNotesAtIndexPaths({at(0, quint64(at2))});
    EXPECT_EQ(deleted, QList<IndexPath>{at(0, quint64(at2))});
    // Trashed from stack A, n2 would only have left A. A smart box has no stack of its own to take
    // it from, so the note goes to the trash and out of both A and B.
    EXPECT_TRUE(n[2]->isTrash());
    EXPECT_TRUE(n[2]->manualCases().isEmpty());
    EXPECT_FALSE(box(0).contains(n[2]));
    controller->setRootCases({trash()});
    EXPECT_EQ(box(0), QList<LKNote *>{n[2]});
}

TEST_F(CasesControllerTest, TrashingTheEditingNoteEditsTheNext)
{
    controller->setRootCases({stackA, stackB});
    controller->editNoteAtIndexPath(at(1, 3));
    controller->trashEditingNote();
    // The trashed note was the last of B, so there is no next one and editing falls back to n6 at
    // (1, 2). In D, below, the only note goes and nothing is edited any more.
    EXPECT_EQ(controller->editingNoteIndexPath(), at(1, 2));
    EXPECT_EQ(controller->editingNote(), n[6]);
    controller->setRootCases({stackD});
    controller->editNoteAtIndexPath(at(0, 0));
    controller->trashEditingNote();
    EXPECT_EQ(controller->editingNoteIndexPath().length(), 0);
    EXPECT_TRUE(n[12]->isTrash());
}

TEST_F(CasesControllerTest, EmptyingTheTrashLeavesNoUndoAction)
{
    controller->setRootCases({stackA});
    controller->trashNotesAtIndexPaths({at(0, 4)});
    context()->processPendingChanges();
    ASSERT_TRUE(n[4]->isTrash());
    EXPECT_TRUE(controller->canDeleteTrashedNotes());
    controller->deleteTrashedNotes();
    // Both the deletion and the trashing recorded before it are gone from the undo stack.
    EXPECT_FALSE(context()->undoManager()->canUndo());
    EXPECT_FALSE(controller->canDeleteTrashedNotes());
    library->save();
    EXPECT_EQ(stackA->orderedNotes().size(), 4);
}

TEST_F(CasesControllerTest, UntrashPutsNotesBack)
{
    controller->setRootCases({stackA});
    controller->trashNotesAtIndexPaths({at(0, 4)});
    // n4 came from A but goes where the call says, to the front of B, and B becomes its primary
    // stack.
    controller->untrashNotes({n[4]}, stackB, 0);
    EXPECT_FALSE(n[4]->isTrash());
    EXPECT_EQ(stackB->orderedNotes().first(), n[4]);
    EXPECT_TRUE(n[4]->primaryManualCase() == stackB);
}

// --- Moves and their predictions ---------------------------------------------------------------

TEST_F(CasesControllerTest, MovesMatchTheirPredictions)
{
    struct Case
    {
        const char *name;
        QList<LKCase *> roots;
        QList<IndexPath> dragged;
        // The drop place in the box as it looks before the move, with the dragged notes still
        // counted.
        IndexPath drop;
        bool copy;
        QList<LKNote *> targetAfter; // the drop box's stack afterwards
        QList<LKNote *> sourceAfter; // box 0 afterwards, when it is not the target
    };
    // Each row starts from what the one before saved. Row one: without n0 and n1 the box is n2,
    // n3, n4, and as both stood before position 3 they go in at 1. Row three: n5 already stands at
    // 0 in B, so position 3 becomes 2. Row four: 9 is past the three notes of C, so n2 goes to the
    // end.
    const QList<Case> cases = {
        {"inside the target in copy mode: a reorder",
         {stackA},
         {at(0, 0), at(0, 1)},
         at(0, 3),
         true,
         {n[2], n[0], n[1], n[3], n[4]},
         {}},
        {"from a manual box",
         {stackA, stackC},
         {at(0, 4)},
         at(1, 1),
         false,
         {n[8], n[4], n[9]},
         {n[2], n[0], n[1], n[3]}},
        {"from a smart box: nothing leaves the source; a note already there moves",
         {cells, stackB},
         {at(0, 0)},
         at(1, 3),
         false,
         {n[2], n[6], n[5], n[7]},
         {n[5]}},
        {"a drop past the end",
         {stackA, stackC},
         {at(0, 0)},
         at(1, 9),
         false,
         {n[8], n[4], n[9], n[2]},
         {n[0], n[1], n[3]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setRootCases(QList<LKCase *>(c.roots));
        const quint64 dropBox = IP::box(c.drop);
        auto *target = dynamic_cast<LKManualCase *>(controller->leafCases().at(qsizetype(dropBox)));
        ASSERT_TRUE(target);
        const QList<LKNote *> dropBoxBefore = box(dropBox);
        // Fetched as notes before the move, because the same paths name other notes afterwards.
        QList<LKNote *> dragged = controller->notesAtIndexPaths(c.dragged);

        LKCasesController::DragPrediction prediction;
        ASSERT_TRUE(controller->draggingIndexPathsToIndexPath(c.dragged, c.drop, c.copy, &prediction));
        // The move gets the predicted index, which already allows for dragged notes that leave the
        // box, and not the drop position itself.
        controller->moveNotesFromIndexPaths(c.dragged, target, IP::note(prediction.insertionPath), c.copy);
        EXPECT_EQ(target->orderedNotes(), c.targetAfter);
        if (dropBox != 0) {
            EXPECT_EQ(box(0), c.sourceAfter);
        }

        // The prediction, replayed on the box as it was, gives the box as it is.
        QList<LKNote *> replay = dropBoxBefore;
        QList<quint64> gone;
        for (const IndexPath &p : prediction.deletedPaths)
            if (IP::box(p) == dropBox)
                gone.append(IP::note(p));
        // From the highest index down, so that a removal does not shift those still to come.
        std::sort(gone.begin(), gone.end(), std::greater<>());
        for (quint64 i : gone)
            replay.removeAt(qsizetype(i));
        // Takes out a dragged note that stands in the target under a path not dragged, like n5 in
        // row three; otherwise it would be there twice after the insertion.
        for (LKNote *d : std::as_const(dragged))
            replay.removeAll(d);
        EXPECT_EQ(prediction.insertedCount, quint64(dragged.size()));
        // Opens a gap of null entries and then fills it in the order of dragging. The predicted
        // index counts in the box after the removals, so this has to come after them.
        replay.insert(qsizetype(IP::note(prediction.insertionPath)), dragged.size(), nullptr);
        for (qsizetype k = 0; k < dragged.size(); ++k)
            replay[qsizetype(IP::note(prediction.insertionPath)) + k] = dragged[k];
        EXPECT_EQ(replay, box(dropBox));
        library->save();
    }
}

TEST_F(CasesControllerTest, NoteMovedOutOfItsOnlyStackIsPrimaryInTheNewOne)
{
    controller->setRootCases({stackA, stackC});
    // n4 stood in A alone. Once moved it needs a new primary stack, and C takes that role at once;
    // the save must not change it.
    controller->moveNotesFromIndexPaths({at(0, 4)}, stackC, 0, false);
    EXPECT_EQ(n[4]->manualCases(), QList<LKManualCase *>{stackC});
    EXPECT_EQ(n[4]->primaryManualCase(), stackC);
    library->save();
    EXPECT_EQ(n[4]->primaryManualCase(), stackC);
}

TEST_F(CasesControllerTest, MovingIntoACaseThatOwnsNoNotesIsRefusedAndPredictionsStopUnderAFilter)
{
    controller->setRootCases({stackA, stackB});
    controller->setNoteFilterString(QStringLiteral("cell"));
    LKCasesController::DragPrediction prediction;
    // In a filtered box the indexes are not places in the stack, so no prediction is made and the
    // result stays empty.
    EXPECT_FALSE(controller->draggingIndexPathsToIndexPath({at(0, 0)}, at(1, 0), false, &prediction));
    EXPECT_TRUE(prediction.deletedPaths.isEmpty());
    EXPECT_THROW(controller->moveNotesFromIndexPaths({at(0, 0)}, nullptr, 0, false), LKException);
}

// --- Copy and paste -------------------------------------------------------------------------

class CasesPasteTest : public CasesControllerTest
{
protected:
    // Gives n1 a sound in its first facet, so that a copy of it carries media beside its texts.
    // The save leaves no change pending, which a later test needs to show that a refused paste
    // makes none.
    void SetUp() override
    {
        CasesControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        LKNoteFacet *facet = n[1]->orderedNoteFacets().first();
        auto *sound = insert<LKMediaFile>();
        sound->setData(QByteArrayLiteral("RIFF sound of n1"));
        facet->setAudioMediaFile(sound);
        library->save();
    }
    // The copy of the notes at the paths, as the clipboard would carry it.
    QByteArray copyOf(const QList<IndexPath> &paths)
    {
        // dataForSelectedNotes() copies the selection, so the helper sets it first and leaves it
        // set. The paths count in the boxes of the moment; the root cases have to be chosen
        // before.
        controller->setSelectionIndexPaths(paths);
        return controller->dataForSelectedNotes();
    }
    static QString textOf(LKNote *note, int facet = 0)
    {
        return note->orderedNoteFacets().at(facet)->scalableText()->plainString();
    }
    static QByteArray soundOf(LKNote *note)
    {
        LKMediaFile *file = note->orderedNoteFacets().first()->audioMediaFile();
        // The marker tells a facet without a media file from a media file without data, which
        // gives an empty array.
        return file ? file->data() : QByteArray("<no file>");
    }
    qint64 noteCount() { return countOf(LKNote::EntityName); }
};

TEST_F(CasesPasteTest, ThreeNotesPastedIntoACaseOfFiveComeLastWithTheirMedia)
{
    controller->setRootCases({stackA});
    const QByteArray data = copyOf({at(0, 0), at(0, 1), at(0, 4)});
    const std::optional<QList<IndexPath>> pasted = controller->addNotesForData(data);
    ASSERT_TRUE(pasted);
    // A has notes 0 to 4 and no note is being edited, so the copies go to the end, at 5, 6 and 7,
    // in the order they were copied.
    EXPECT_EQ(*pasted, (QList<IndexPath>{at(0, 5), at(0, 6), at(0, 7)}));
    const QList<LKNote *> made = controller->notesAtIndexPaths(*pasted);
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(textOf(made[0]), QStringLiteral("cell membrane"));
    EXPECT_EQ(textOf(made[1], 1), QStringLiteral("a wall"));
    EXPECT_EQ(soundOf(made[1]), QByteArrayLiteral("RIFF sound of n1"));
    EXPECT_EQ(textOf(made[2]), QStringLiteral("mitochondria"));
    EXPECT_NE(made[1], n[1]);
    library->save();
    EXPECT_EQ(stackA->orderedNotes().size(), 8);
}

TEST_F(CasesPasteTest, PasteIsRefusedWhereAddingIsNot)
{
    controller->setRootCases({stackA});
    const QByteArray data = copyOf({at(0, 0)});
    controller->setRootCases({stackA, stackB});
    const qint64 before = noteCount();
    // The data is good, but with two stacks and no editing note there is no place for it. The
    // answer is an empty optional, and no note is made.
    EXPECT_FALSE(controller->addNotesForData(data));
    EXPECT_EQ(noteCount(), before);
}

TEST_F(CasesPasteTest, DamagedOrHostileDataPastesNothing)
{
    controller->setRootCases({stackA});
    const QByteArray good = copyOf({at(0, 0)});
    // Built from the inside out: an empty list with 200 more lists around it.
    QVariant nested = QVariantList{};
    for (int depth = 0; depth < 200; ++depth)
        nested = QVariantList{nested};
    // The XML form keeps class names as plain text, so they can be replaced by names of another
    // length and the archive can still be parsed.
    QByteArray unknownClass =
        KeyedArchiver::archivedDataWithRootObject(QVariantList{QVariantMap{}}, KeyedArchiver::Format::Xml);
    unknownClass.replace("NSMutableArray", "LKEvilPayload").replace("NSArray", "LKEvilPayload");
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"garbage", QByteArrayLiteral("\x00\x01 not an archive at all")},
        {"truncated", good.left(good.size() / 2)},
        {"a class we do not know", unknownClass},
        {"nested past the bound", KeyedArchiver::archivedDataWithRootObject(nested)},
        {"100 MB", QByteArray(100 * 1024 * 1024, 'b')},
        {"a root that is not a list", KeyedArchiver::archivedDataWithRootObject(QStringLiteral("note"))},
        {"empty", QByteArray()},
    };
    const qint64 before = noteCount();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(controller->addNotesForData(c.data));
        EXPECT_EQ(noteCount(), before);
        EXPECT_EQ(stackA->orderedNotes().size(), 5);
    }
    // Not even a pending change may be left, or the next save would write what a refused paste had
    // begun.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(CasesPasteTest, MediaNamesThatThisRunDidNotWriteReadAsNoData)
{
    controller->setRootCases({stackA});
    const QByteArray data = copyOf({at(0, 1)});
    // The archive carries only a name where the media data was; the bytes lie in files in this
    // folder.
    const QString folder = LKCasesController::cacheDirectory(environment->paths());
    // A file the copy did not write, beside a link to a file outside.
    const QString outside = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("secret"));
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    QFile::link(outside, QDir(folder).filePath(QStringLiteral("link")));
    QFile leftover(QDir(folder).filePath(QStringLiteral("leftover")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("from an earlier run");
    leftover.close();

    const ArchiveClassRegistry builtIns;
    // Opened as plain lists and maps, so that the name of the sound can be replaced while the rest
    // of the note stays as it was copied.
    const QVariantList copied = KeyedUnarchiver::unarchiveObjectWithData(data, builtIns).toList();
    ASSERT_EQ(copied.size(), 1);
    // Three names point away from the folder: upwards, by an absolute path, and into a subfolder.
    // The last two exist in the folder but were not written by the copy: a link and an older file.
    for (const QString &name : {QStringLiteral("../secret"), outside, QStringLiteral("a/b"),
                                QStringLiteral("link"), QStringLiteral("leftover")}) {
        SCOPED_TRACE(name.toStdString());
        // toMap() and toList() give copies, so the new name reaches the note only when each level
        // is put back into the one above: sound, facet, list of facets, note.
        QVariantMap note = copied.first().toMap();
        QVariantList facets = note.value(QStringLiteral("noteFacets")).toList();
        QVariantMap facet = facets.first().toMap();
        QVariantMap sound = facet.value(QStringLiteral("audioMediaFile")).toMap();
        ASSERT_TRUE(sound.contains(QStringLiteral("data")));
        sound.insert(QStringLiteral("data"), name);
        facet.insert(QStringLiteral("audioMediaFile"), sound);
        facets[0] = facet;
        note.insert(QStringLiteral("noteFacets"), facets);
        const auto pasted =
            controller->addNotesForData(KeyedArchiver::archivedDataWithRootObject(QVariantList{note}));
        ASSERT_TRUE(pasted);
        ASSERT_EQ(pasted->size(), 1);
        LKNote *made = controller->notesAtIndexPaths(*pasted).value(0);
        ASSERT_TRUE(made);
        // The note is pasted with its texts all the same. As soundOf() answers a marker when there
        // is no file, the empty result below means that the media object exists and has no data.
        EXPECT_EQ(textOf(made, 1), QStringLiteral("a wall"));
        EXPECT_TRUE(soundOf(made).isEmpty());
    }
}

TEST_F(CasesPasteTest, PasteDuringAnImportKeepsBothSetsOfMedia)
{
    // An import running meanwhile has registered the process-wide name for
    // its own folder and written a file there.
    const QString importFolder =
        QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Import"));
    QDir().mkpath(importFolder);
    auto importTransformer = std::make_shared<LKDataToFileValueTransformer>(importFolder);
    // The registry is shared by the whole process, so the earlier entry is remembered and put back
    // at the end; tests that run later would otherwise find this one's transformer.
    const auto previous = ValueTransformer::valueTransformerForName(LKDataToFileValueTransformer::name());
    ValueTransformer::setValueTransformer(importTransformer, LKDataToFileValueTransformer::name());
    const QString imported =
        importTransformer->transformedValue(QByteArrayLiteral("imported media")).toString();

    controller->setRootCases({stackA});
    const auto pasted = controller->addNotesForData(copyOf({at(0, 1)}));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(soundOf(controller->notesAtIndexPaths(*pasted).value(0)),
              QByteArrayLiteral("RIFF sound of n1"));
    // The import's registration and files are untouched.
    EXPECT_EQ(ValueTransformer::valueTransformerForName(LKDataToFileValueTransformer::name()),
              importTransformer);
    EXPECT_EQ(importTransformer->reverseTransformedValue(imported).toByteArray(),
              QByteArrayLiteral("imported media"));
    // Still only the file the import wrote: the paste kept its media elsewhere.
    EXPECT_EQ(QDir(importFolder).entryList(QDir::Files).size(), 1);
    ValueTransformer::setValueTransformer(previous, LKDataToFileValueTransformer::name());
}

} // namespace
} // namespace lk::librarytest
