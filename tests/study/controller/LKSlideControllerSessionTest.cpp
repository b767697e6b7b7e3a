/*
 * Follows a slideshow session from choosing its options to the final save. A test configures the
 * slideshow for a kind, rebuilds its stored occurrences, sets the session up, moves and grades,
 * then tears it down; a rebuild alone leaves the controller's session list empty until
 * setupSlideshow runs. The fixture's recording delegate and fake library are shared by the steps
 * of a test, and the library's onSave hook shows the controller's state at the moment of a save.
 * Undo history is cleared just before the steps under test, so that a later canUndo speaks for the
 * controller alone.
 */
#include "SlideControllerFixture.h"

#include "foundation/Error.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"

namespace lk::controllertest {
namespace {

using SessionTest = SlideControllerFixture;

// Filled by position, both in optionsOf and in the expected table, so the order of the fields must
// match the order of the getters and of the table's columns.
struct Options
{
    int noteSource;
    bool onlyDue;
    int promptMode;
    int responseMode;
    bool multipleChoice;
    bool shuffle;
};

Options optionsOf(const LKSlideshow *s)
{
    return {s->noteSource(),          s->onlyDueNotes(),
            s->promptSelectionMode(), s->responseSelectionMode(),
            s->multipleChoiceQuiz(),  s->shuffleWrongChoices()};
}

void expectOptions(const LKSlideshow *s, const Options &want, int kind)
{
    const Options got = optionsOf(s);
    EXPECT_EQ(got.noteSource, want.noteSource) << "kind " << kind;
    EXPECT_EQ(got.onlyDue, want.onlyDue) << "kind " << kind;
    EXPECT_EQ(got.promptMode, want.promptMode) << "kind " << kind;
    EXPECT_EQ(got.responseMode, want.responseMode) << "kind " << kind;
    EXPECT_EQ(got.multipleChoice, want.multipleChoice) << "kind " << kind;
    // The shuffle option matters only with multiple choice. The table says false for the other
    // kinds while the test presets true, so an unconditional check would demand a reset that is
    // not asked for.
    if (want.multipleChoice) {
        EXPECT_EQ(got.shuffle, want.shuffle) << "kind " << kind;
    }
}

TEST_F(SessionTest, StandardKindsSetTheirOptions)
{
    // Indexed by kind: the empty entry 0 only shifts the rows so that expected[kind] is the row of
    // that kind.
    const Options expected[] = {
        {},
        {0, true, 0, -1, false, false},  // 1 all due notes
        {2, false, 0, -1, false, false}, // 2 selected notes
        {1, false, 0, -1, false, false}, // 3 selected cases
        {1, true, 0, -1, false, false},  // 4 due in selected cases
        {1, false, 1, -1, false, false}, // 5 second prompt
        {1, false, 0, -1, true, false},  // 6 multiple choice
        {1, false, 0, -1, true, true},   // 7 shared choices
        {3, false, 0, -1, false, false}, // 8 wrongly answered
    };
    for (int kind = 1; kind <= 8; ++kind) {
        LKSlideshow *s = slideshow();
        // The starting values are picked to differ from what a kind must set. Prompt mode 3 has to
        // become 0 or 1, response mode 2 has to become -1, and shuffle starts true for kind 6 and
        // false for kind 7, the opposite of their rows.
        s->setLimitNotes(true);
        s->setMultipleChoiceQuiz(true);
        s->setShuffleWrongChoices(kind != 7);
        s->setPromptSelectionMode(3);
        s->setResponseSelectionMode(2);
        s->setUpdateStudyScheduleProgress(false);
        // Drops the undo actions of the setters above, so that what is left afterwards can only
        // come from the configuration.
        forgetUndo();
        controller->configureStandardSlideshow(kind);
        expectOptions(s, expected[kind], kind);
        EXPECT_FALSE(s->limitNotes()) << kind;
        EXPECT_TRUE(s->updateStudyScheduleProgress()) << kind;
    }
    EXPECT_FALSE(undoManager->canUndo());
    EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
}

// The custom kind derives its options from the selection: two or more notes win over a selected
// case, a case wins over a single note, and with neither it falls back to all due notes.
TEST_F(SessionTest, CustomKindFollowsTheSelection)
{
    LKNote *a = makeTextNote("a");
    LKNote *b = makeTextNote("b");
    LKManualCase *aCase = makeCase("Case");
    struct Case
    {
        QList<LKNote *> notes;
        QList<LKCase *> cases;
        int noteSource;
        bool onlyDue;
    };
    const Case cases[] = {
        {{}, {}, 0, true},        {{a}, {}, 0, true}, // one note does not make a slideshow of selected notes
        {{a}, {aCase}, 1, false}, {{a, b}, {}, 2, false}, {{a, b}, {aCase}, 2, false},
    };
    // The standard kinds switch schedule updates on, so both starting values are needed to show
    // that the custom kind leaves the setting alone.
    for (bool updates : {false, true}) {
        for (const Case &c : cases) {
            slideshow()->setUpdateStudyScheduleProgress(updates);
            // Both selections are replaced in each round, also by empty lists, because the
            // controller is shared and would otherwise keep the previous row's selection.
            controller->setSelectedNotes(c.notes);
            controller->setSelectedCases(c.cases);
            controller->configureStandardSlideshow(LKSlideController::CustomSlideshow);
            EXPECT_EQ(slideshow()->noteSource(), c.noteSource) << c.notes.size() << " " << c.cases.size();
            EXPECT_EQ(slideshow()->onlyDueNotes(), c.onlyDue) << c.notes.size() << " " << c.cases.size();
            // The user's own choice stays.
            EXPECT_EQ(slideshow()->updateStudyScheduleProgress(), updates);
        }
    }
}

TEST_F(SessionTest, AnInvalidKindThrowsAndLeavesUndoOn)
{
    // Gives the controller a session first, so that the empty list checked after the loop shows
    // the session being dropped even though the call throws.
    addSimpleSets(2);
    controller->setupSlideshow();
    for (int kind : {9, -1}) {
        // A plain try block instead of EXPECT_THROW, because the reason text is checked as well.
        try {
            controller->configureStandardSlideshow(kind);
            ADD_FAILURE() << "no exception for kind " << kind;
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Invalid choice in configureStandardSlideshow"));
        }
        EXPECT_TRUE(undoManager->isUndoRegistrationEnabled()) << kind;
    }
    EXPECT_TRUE(controller->slideSetOccurrences().isEmpty());

    // Outside a context nothing happens, not even the check.
    LKSlideController loose(environment->scheduler());
    EXPECT_NO_THROW(loose.configureStandardSlideshow(9));
    loose.setupSlideshow();
    EXPECT_TRUE(loose.slideSetOccurrences().isEmpty());
}

TEST_F(SessionTest, RebuildSetsTheDelegateAsideAndSaves)
{
    LKManualCase *aCase = makeCase("Case");
    for (int i = 0; i < 3; ++i)
        file(makeTextNote(QStringLiteral("n%1f").arg(i)), aCase);
    addSimpleSets(2); // an earlier session, replaced by the build
    controller->setupSlideshow();
    // Leaves the first place on purpose: the position 0/0/0 after the rebuild is then a real reset
    // and not the starting value.
    controller->moveToSlideSetOccurrenceAtIndex(1);
    delegate.take();

    bool delegateAsideDuringSave = false;
    bool undoOnDuringSave = false;
    // Both flags start false and turn true only inside the hook, so a save that never happens
    // fails the test too. The fake library writes nothing itself, hence the explicit save().
    library.onSave = [&] {
        delegateAsideDuringSave = controller->delegate() == nullptr;
        undoOnDuringSave = undoManager->isUndoRegistrationEnabled();
        save();
    };
    controller->setSelectedCases({aCase});
    controller->configureStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    forgetUndo();
    controller->rebuildSlideshow();

    EXPECT_EQ(library.saves, 1);
    EXPECT_TRUE(library.lastSynchronize);
    EXPECT_TRUE(delegateAsideDuringSave);
    // Undo registration is back on by the time of the save, while the delegate returns only after
    // it.
    EXPECT_TRUE(undoOnDuringSave);
    EXPECT_EQ(controller->delegate(), &delegate);
    // Three notes give three occurrences, and the two earlier ones are gone. They are stored on
    // the slideshow at this point, not yet in the controller's session list.
    EXPECT_EQ(slideshow()->slideSetOccurrences().size(), 3);
    EXPECT_TRUE(controller->slideSetOccurrences().isEmpty());
    EXPECT_EQ(position(), "0/0/0");
    EXPECT_FALSE(undoManager->canUndo());
    // The events were emptied before the rebuild, so this shows that the screen hears nothing of
    // it.
    EXPECT_TRUE(delegate.events.isEmpty());

    controller->setupSlideshow();
    EXPECT_EQ(controller->slideSetOccurrences().size(), 3);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);
}

// A caller that takes the save on gets the built slideshow unsaved, with
// the delegate and undo back as after any rebuild.
TEST_F(SessionTest, ARebuildLeftToItsCallerToSaveSavesNothingItself)
{
    LKManualCase *aCase = makeCase("Case");
    for (int i = 0; i < 2; ++i)
        file(makeTextNote(QStringLiteral("n%1f").arg(i)), aCase);
    // Saves the context directly, which does not count in library.saves, so changes pending at the
    // end stem from the calls below.
    save();
    controller->setSelectedCases({aCase});
    controller->configureStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    controller->rebuildSlideshow(LKSlideController::RebuildSave::ByCaller);

    EXPECT_EQ(library.saves, 0);
    EXPECT_EQ(slideshow()->slideSetOccurrences().size(), 2);
    EXPECT_TRUE(slideshow()->managedObjectContext()->hasChanges()) << "the caller's to save";
    EXPECT_EQ(controller->delegate(), &delegate);
    EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
}

TEST_F(SessionTest, AFailedRebuildStillRestoresTheDelegateAndUndo)
{
    // The exception is thrown from within the rebuild's save, when the delegate is set aside. It
    // must reach the caller, and the delegate must still be put back on the way out.
    library.onSave = [] { throw LKException(QStringLiteral("save failed")); };
    EXPECT_THROW(controller->rebuildSlideshow(), LKException);
    EXPECT_EQ(controller->delegate(), &delegate);
    EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
}

TEST_F(SessionTest, ARebuildWithAnUnknownFillModeKeepsTheSlidesAndRestoresAll)
{
    LKManualCase *aCase = makeCase("Case");
    for (int i = 0; i < 3; ++i)
        file(makeTextNote(QStringLiteral("n%1f").arg(i)), aCase);
    const QList<LKSlideSet *> earlier = addSimpleSets(2);
    library.onSave = [&] { save(); };
    controller->setSelectedCases({aCase});
    controller->configureStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    // With three notes in the case, a maximum of one makes the limit apply, which is what the fill
    // mode is about.
    slideshow()->setLimitNotes(true);
    slideshow()->setMaximumNotes(1);
    for (int fillMode : {7, -1}) {
        slideshow()->setNoteFillMode(fillMode);
        EXPECT_NO_THROW(controller->rebuildSlideshow()) << fillMode;
        EXPECT_EQ(controller->delegate(), &delegate);
        EXPECT_TRUE(undoManager->isUndoRegistrationEnabled());
        // Compares the slide set pointers in order: the old sets themselves must survive, where a
        // successful rebuild would have replaced them.
        EXPECT_EQ(slideshow()->slideSetsInPlaceOrder(), earlier) << fillMode;
    }
}

TEST_F(SessionTest, TeardownReschedulesSavesAndForgetsTheSession)
{
    const QList<LKSlideSet *> sets = addSimpleSets(3);
    controller->setSelectedCases({makeCase("Case")});
    controller->setupSlideshow();
    controller->moveToSlideSetOccurrenceAtIndex(1);
    // The grade falls on the set at index 1, which is why sets[1] is the one expected to be
    // rescheduled once the session is torn down.
    controller->gradeCurrentSlideSetCorrect();
    controller->teardownSlideshow();
    EXPECT_TRUE(sets[1]->hasBeenRescheduled());
    EXPECT_EQ(library.saves, 1);
    EXPECT_TRUE(controller->slideSetOccurrences().isEmpty());
    EXPECT_EQ(position(), "0/0/0");
    EXPECT_TRUE(controller->selectedCases().isEmpty());
    // The stored place survives for the next session.
    controller->setupSlideshow();
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);
}

// A whole session on a small library: four notes in a case, each with a due
// pair, built, studied by reveal, typed answer and skipping, then ended.
TEST_F(SessionTest, AWholeSessionFromSetupToTheFinalSave)
{
    LKManualCase *aCase = makeCase("Biology");
    giveScheduler(aCase);
    QList<LKFacetPermutation *> pairs;
    QList<LKLongTermScheduleProgress *> progresses;
    const QDateTime yesterday = environment->clock().now().addDays(-1);
    for (int i = 0; i < 4; ++i) {
        LKNote *note = makeTextNote(QStringLiteral("n%1f").arg(i));
        file(note, aCase);
        LKFacetPermutation *pair = makePair(note, facetsOf(note)[0], nullptr);
        pairs.append(pair);
        progresses.append(giveProgress(pair, true, yesterday));
    }
    save();
    // The stamps a save puts on changed notes and cases carry the moment of
    // that save: the library's bookkeeping, not the session's, so they are
    // kept out of the undo history looked at here.
    library.onSave = [&] {
        undoManager->disableUndoRegistration();
        save();
        undoManager->enableUndoRegistration();
    };

    // Set-up as the screen does it.
    controller->setSelectedCases({aCase});
    controller->setSelectedNotes({});
    controller->configureStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    slideshow()->setNoteOrder(1);
    // Without merging, the prompt and the answer sit on slides of their own, so revealing the
    // answer leads to position 0/1/0, the second slide of the first set.
    slideshow()->setMergeFacetsOnSlides(false);
    slideshow()->setRepeatWrongNotesAtEnd(true);
    forgetUndo();
    controller->rebuildSlideshow();
    controller->setupSlideshow();
    ASSERT_EQ(controller->slideSetOccurrences().size(), 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(controller->slideSetOccurrenceAtIndex(i)->slideSet()->facetPermutation(), pairs[i]);
    EXPECT_EQ(slideshow()->completionState(), LKSlideshow::Started);

    // 1: reveal the answer, grade it right with Shift (forced advance).
    controller->selectNextFacet();
    settle(0.3);
    EXPECT_EQ(position(), "0/1/0");
    // The fixture turns immediate advance after grading off, so it is the forced advance that
    // brings the session to index 1 without a call to selectNextSlideSet.
    controller->gradeCurrentSlideSetCorrectAndForceAdvance(true);
    settle(0.5);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);

    // 2: a wrong typed answer; the set is repeated at the end.
    ASSERT_TRUE(controller->canAcceptTextEntry());
    // For note n1 the accepted answer is n1f1, as the repeat shows further down; n1f2 is the text
    // of its other facet and counts as wrong.
    controller->gradeCurrentSlideSetWithEnteredText(QStringLiteral("n1f2"));
    settle(0.3);
    controller->selectNextSlideSet();
    settle(0.3);
    // Four sets plus the repeat of the second one, appended at index 4.
    EXPECT_EQ(controller->slideSetOccurrences().size(), 5);

    // 3: skipped without a grade (no default grade); 4: graded right.
    controller->selectNextSlideSet();
    settle(0.3);
    controller->gradeCurrentSlideSetCorrect();
    controller->selectNextSlideSet();
    settle(0.3);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 4);
    EXPECT_TRUE(controller->slideSetOccurrenceAtIndex(4)->isRepeat());

    // The repeat, answered right this time: the set's grade stays.
    controller->gradeCurrentSlideSetWithEnteredText(QStringLiteral("n1f1"));
    // In the recorder's wording "no" means that the grade did not change, not that the answer was
    // wrong.
    EXPECT_EQ(delegate.events.last(), "graded no");
    controller->teardownSlideshow();
    // One save comes from the rebuild and one from the teardown; grading and moving in between
    // save nothing through the library.
    EXPECT_EQ(library.saves, 2);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(undoManager->canUndo());

    const QDateTime now = environment->clock().now();
    struct Expected
    {
        int events;
        bool correct;
        bool stillDue;
    };
    // One row per note. The second was answered twice, wrong and then right on its repeat, yet has
    // a single event, a wrong one. The skipped third has no event and stays due.
    const Expected expected[] = {{1, true, false}, {1, false, false}, {0, false, true}, {1, true, false}};
    for (int i = 0; i < 4; ++i) {
        const QList<LKStudyEvent *> events = pairs[i]->studyEvents();
        ASSERT_EQ(events.size(), expected[i].events) << i;
        if (expected[i].events) {
            EXPECT_EQ(events.first()->answeredCorrectly(), expected[i].correct) << i;
        }
        EXPECT_EQ(progresses[i]->isDueForStudy(), expected[i].stillDue) << i;
        if (expected[i].stillDue) {
            // An unstudied pair keeps its old due date exactly, so skipping does not count as a
            // postponement.
            EXPECT_EQ(progresses[i]->dueDate(), yesterday) << i;
        } else {
            // The minute of slack allows a due date close to the moment of the answer, while
            // yesterday's date would still fail.
            EXPECT_GT(progresses[i]->dueDate(), now.addSecs(-60)) << i;
        }
    }
    const QList<LKSlideSetOccurrence *> stored = slideshow()->orderedSlideSetOccurrences();
    ASSERT_EQ(stored.size(), 5);
    const QList<bool> seen = {true, true, true, true, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stored[i]->hasBeenSeen(), seen[i]) << i;
    // Seen and graded are separate: the skipped occurrence was shown, so it is seen without being
    // graded.
    EXPECT_FALSE(stored[2]->hasBeenGraded());
    EXPECT_TRUE(stored[4]->hasBeenGraded());
    EXPECT_EQ(slideshow()->selectedSlideSetOccurrence(), stored[4]);
}

} // namespace
} // namespace lk::controllertest
