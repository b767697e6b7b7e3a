/*
 * Drives the whole slideshow screen in its window over a library on disk and compares what the
 * stack displays with where the controller stands. Keys go in through the screen's handler, and
 * the fixture's settle then passes time, waits for the renders, runs the main queue and finishes
 * the animations, so positions are compared after it. Alerts and beeps are recorded for the tests
 * to read. Tests that check what was stored destroy the window, clear the screen pointer and
 * reopen the library, because the screen goes with its window.
 */
#include "SlideshowScreenFixture.h"

#include "foundation/Error.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "studyscreens/screen/LKSlideshowAnswerTextField.h"
#include "studyscreens/screen/LKSlideshowCasePathControl.h"
#include "studyscreens/screen/SlideViewSizeSetting.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/layers/LKLayer.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace lk {
namespace {

using screentest::ScreenFixture;

// Adds paired readings of the stack and of the controller in one text form, so a single comparison
// shows whether the two agree.
class SlideshowScreen : public ScreenFixture
{
protected:
    // Where the stack stands, as "occurrence/slide/facet".
    QString stackPosition() const
    {
        return QStringLiteral("%1/%2/%3")
            .arg(screen->displayedSlideSetOccurrenceIndex())
            .arg(screen->slideLayoutView()->slideIndex())
            .arg(screen->slideLayoutView()->facetInSlideIndex());
    }
    QString controllerPosition() const
    {
        // The same three numbers in the same order as for the stack, so the strings are equal
        // exactly when all three agree.
        return QStringLiteral("%1/%2/%3")
            .arg(controller()->slideSetOccurrenceIndex())
            .arg(controller()->slideInSetIndex())
            .arg(controller()->facetInSlideIndex());
    }
    // The text of the facets the stack shows at a location's first slide.
    QString shownNote(int location) const
    {
        // The location is relative to the current set: 0 is the current one, 1 the next and -1 the
        // one before.
        const SlideLayerManagers &managers =
            screen->slideLayoutView()->slideLayerManagersForStackLocation(location);
        // A location without a slide gives an empty string, which then fails the comparison with a
        // note's text.
        if (managers.empty() || managers.front()->slideFacets().isEmpty())
            return {};
        return managers.front()->slideFacets().first().htmlText();
    }
    QString controllerNote(qint64 index) const
    {
        // The index counts from the start of the session, unlike the relative location of
        // shownNote. Past the end this also gives an empty string, so a set absent on both sides
        // compares equal.
        LKSlideSetOccurrence *occurrence = controller()->slideSetOccurrenceAtIndex(index);
        if (!occurrence)
            return {};
        // The facets are made afresh from the model, so the result does not depend on what the
        // stack has drawn.
        return LKSlideFacet::makeSlideFacetsForSlide(occurrence->slideSet()->firstSlide()).first().htmlText();
    }
};

TEST_F(SlideshowScreen, ASessionStartsRevealsGradesMovesOnAndIsStoredOnLeaving)
{
    // Taken before anything is studied, so the later count need only be larger, whatever the
    // library held at first.
    const qint64 eventsBefore = studyEventCount();
    window->setMode(LKMainWindowController::SlideshowMode);
    screen->setSelectedCases({biology});
    // Not done through start(), which also passes the build delay and would skip the state checked
    // next.
    screen->beginStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    // The setup pane shows while the build waits its short delay.
    EXPECT_TRUE(screen->isBuildingSlideshow());
    EXPECT_TRUE(screen->isShowingSlideshowSettings());
    EXPECT_TRUE(screen->slideLayoutView()->isHidden());
    passBuildDelay();

    ASSERT_FALSE(screen->isBuildingSlideshow());
    EXPECT_FALSE(screen->isShowingSlideshowSettings());
    EXPECT_FALSE(screen->slideshowSetupViewController()->view()->isVisible());
    ASSERT_EQ(controller()->slideSetOccurrences().size(), 3);
    // The count shown starts from one: index 0 of three sets reads "1/3".
    EXPECT_EQ(screen->slideSetCountString(), QStringLiteral("1/3"));
    LKSlideLayerManager *current = screen->slideLayoutView()->currentSlideLayerManager();
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->slideLayer(), nullptr) << "the first slide's picture is on the scene";
    EXPECT_EQ(shownNote(0), controllerNote(0));
    EXPECT_EQ(shownNote(1), controllerNote(1));
    EXPECT_EQ(screen->casePathControl()->components(), QStringList{QStringLiteral("Biology")});
    EXPECT_EQ(screen->gradeControlsView()->y(), (LKSlideshowViewController::GradingStripHeight - 36) / 2)
        << "the grading row slid in";

    // Right reveals the response: the stack follows within the set.
    const int rendersBefore = current->renderingsApplied();
    key(Qt::Key_Right);
    settle();
    EXPECT_EQ(stackPosition(), controllerPosition());
    // Without this the comparison above would also pass if neither side had moved.
    EXPECT_NE(controllerPosition(), QStringLiteral("0/0/0"));
    // The reveal may draw again on the same slide or move to a later slide with a manager of its
    // own. Adding the slide index lets either count: one rendering before, then one on slide 1,
    // gives 2 against 1.
    EXPECT_GT(screen->slideLayoutView()->currentSlideLayerManager()->renderingsApplied() +
                  int(screen->slideLayoutView()->slideIndex()),
              rendersBefore);

    // Up grades correct; the badge says so.
    key(Qt::Key_Up);
    settle();
    EXPECT_EQ(controller()->slideSetOccurrenceAtIndex(0)->slideSet()->grade(), int(LKSlideSet::Correct));
    EXPECT_EQ(screen->gradeStatusImageName(), QStringLiteral("SSCorrectionStatusRight"));
    // The badge in its place; under the setup pane it stands at minus its own height instead.
    EXPECT_EQ(screen->gradeStatusView()->y(), -1);

    // Shift+Right moves on to the next note, the stack slides with it.
    key(Qt::Key_Right, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), 1);
    EXPECT_EQ(stackPosition(), controllerPosition());
    EXPECT_EQ(shownNote(0), controllerNote(1));
    // The graded set stays loaded behind the current one.
    EXPECT_EQ(shownNote(-1), controllerNote(0));
    EXPECT_EQ(screen->slideSetCountString(), QStringLiteral("2/3"));
    // The badge belongs to the current set, and this one has no grade yet.
    EXPECT_EQ(screen->gradeStatusImageName(), QStringLiteral("SSCorrectionStatusNone"));

    // Leaving stores the study: the graded note was rescheduled and saved.
    window->setMode(LKMainWindowController::BrowseMode);
    runMainQueue();
    EXPECT_GT(studyEventCount(), eventsBefore);
    EXPECT_TRUE(controller()->slideSetOccurrenceAtIndex(0)->slideSet()->hasBeenRescheduled());
    // Counted in the open library and compared again after reopening, so events that never reached
    // the file would show as a smaller number.
    const qint64 stored = studyEventCount();
    window.reset();
    // The screen went with the window, so the pointer must not be used again.
    screen = nullptr;
    reopenLibrary();
    EXPECT_EQ(studyEventCount(), stored) << "the events reached the library file";
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SlideshowScreen, EveryKindStartsFromItsMenuChoice)
{
    struct Row
    {
        int kind;
        bool session; // else the empty-slideshow alert and the setup pane
    };
    // No note is due and none was answered wrongly: those kinds are empty.
    // Multiple choice without shared choices takes its wrong choices from
    // the note's own facets: two facets leave none, so that show is empty.
    const Row rows[] = {{1, false}, {2, true},  {3, true}, {4, false},
                        {5, true},  {6, false}, {7, true}, {8, false}};
    for (const Row &row : rows) {
        // The empty kinds leave an alert behind, which would count against the next row.
        alerts.shown.clear();
        // Leaves the mode first, so that each kind enters the slideshow screen anew.
        window->setMode(LKMainWindowController::BrowseMode);
        start(row.kind);
        EXPECT_FALSE(screen->isBuildingSlideshow()) << row.kind;
        // The setup pane and a session exclude each other: exactly one of them is up after a
        // start.
        EXPECT_EQ(!screen->isShowingSlideshowSettings(), row.session) << row.kind;
        EXPECT_EQ(screen->slideLayoutView()->isVisible(), row.session) << row.kind;
        if (row.session) {
            EXPECT_TRUE(alerts.shown.isEmpty()) << row.kind;
            EXPECT_FALSE(controller()->slideSetOccurrences().isEmpty()) << row.kind;
        } else {
            EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("The slideshow is empty")}) << row.kind;
        }
        // Both multiple choice kinds are named, but only 7 gets a session here, so the view is
        // checked for that one.
        const bool multipleChoice = row.kind == 6 || row.kind == 7;
        if (row.session) {
            EXPECT_EQ(screen->multipleChoiceGradeView()->isVisible(), multipleChoice) << row.kind;
        }
    }

    // Custom: the setup pane, and nothing is built.
    alerts.shown.clear();
    window->setMode(LKMainWindowController::BrowseMode);
    window->setMode(LKMainWindowController::SlideshowMode);
    // Kind 0 is accepted, unlike the numbers just outside the range.
    screen->beginStandardSlideshow(0);
    EXPECT_FALSE(screen->isBuildingSlideshow());
    // The full delay passes, so a build waiting unnoticed would run now and show itself.
    passBuildDelay();
    EXPECT_TRUE(screen->isShowingSlideshowSettings());
    EXPECT_TRUE(screen->slideshowSetupViewController()->view()->isVisible());
    EXPECT_TRUE(alerts.shown.isEmpty());

    // Start in the pane builds with the options shown.
    screen->slideshowSetupViewController()->startButton()->click();
    // The button only starts the waiting; the build itself comes after the same delay as from the
    // menu.
    EXPECT_TRUE(screen->isBuildingSlideshow());
    passBuildDelay();
    EXPECT_FALSE(screen->isBuildingSlideshow());
}

TEST_F(SlideshowScreen, AnUnknownKindIsRefusedBeforeTheScreenChanges)
{
    // A running session, so there is something that a refused kind could disturb.
    start();
    const QString before = controllerPosition();
    // The nearest numbers on either side of the accepted kinds, 0 to 8.
    for (int kind : {-1, 9}) {
        EXPECT_THROW(screen->beginStandardSlideshow(kind), LKException);
        EXPECT_FALSE(screen->isBuildingSlideshow());
        EXPECT_FALSE(screen->isShowingSlideshowSettings());
        EXPECT_TRUE(screen->slideLayoutView()->isVisible());
        EXPECT_EQ(controllerPosition(), before);
    }
}

TEST_F(SlideshowScreen, NotesDeletedBeforeTheBuildAreSkippedAndNoneLeftIsAnEmptyShow)
{
    window->setMode(LKMainWindowController::SlideshowMode);
    // start() is not used here, because the note has to be deleted between the request and the end
    // of the build delay.
    screen->setSelectedNotes(notes);
    screen->beginStandardSlideshow(LKSlideController::SelectedNotesSlideshow);
    context()->deleteObject(notes[0]);
    library->saveAndSync(false);
    passBuildDelay();
    EXPECT_EQ(controller()->slideSetOccurrences().size(), 2);
    EXPECT_TRUE(alerts.shown.isEmpty());

    // The selection is not set again, so the screen builds from the list it was given, which still
    // names the note deleted above.
    screen->beginStandardSlideshow(LKSlideController::SelectedNotesSlideshow);
    context()->deleteObject(notes[1]);
    context()->deleteObject(notes[2]);
    library->saveAndSync(false);
    passBuildDelay();
    // The first build raised no alert, so this one stands alone in the list.
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("The slideshow is empty")});
    EXPECT_TRUE(screen->isShowingSlideshowSettings());
}

TEST_F(SlideshowScreen, AResetCancelsAPendingBuildAndTheNextLoadShowsTheNewLibrary)
{
    window->setMode(LKMainWindowController::SlideshowMode);
    screen->setSelectedCases({biology});
    screen->beginStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    library->reset();
    // Passes the whole delay, so a build that had survived the reset would run here.
    passBuildDelay();
    EXPECT_FALSE(screen->isBuildingSlideshow());
    EXPECT_TRUE(screen->slideLayoutView()->isHidden());
    EXPECT_EQ(controller()->slideshow(), nullptr) << "nothing of the old stores is held";

    // Mid-session too.
    std::shared_ptr<librarytest::LoadResult> loaded = load(*library);
    ASSERT_TRUE(loaded->success);
    // Lets the screen take up the newly loaded library before new objects are made in it.
    settle();
    makeStack(3); // the old stack's objects went with the reset
    window->setMode(LKMainWindowController::BrowseMode);
    start();
    ASSERT_FALSE(controller()->slideSetOccurrences().isEmpty());
    library->reset();
    // Checked straight after the reset, with no settling between: the controller must let go of
    // the sets at once.
    EXPECT_TRUE(controller()->slideSetOccurrences().isEmpty());
    // No result is checked for these keys; with the session gone they must simply do no harm.
    key(Qt::Key_Right);
    key(Qt::Key_Up);
    settle();
    loaded = load(*library);
    ASSERT_TRUE(loaded->success);
    settle();
    // No start() came before this: the load alone gives the controller the slideshow of the new
    // context.
    EXPECT_EQ(controller()->slideshow(),
              LKSlideshow::sharedSlideshowInManagedObjectContext(library->managedObjectContext()));
}

// A build's slideshow is saved once its first slide is on screen, so the
// user does not wait for the save; every way out before that save still
// stores it.
TEST_F(SlideshowScreen, TheBuiltSlideshowIsSavedAfterItsFirstSlideIsShownWhateverComesFirst)
{
    const struct
    {
        const char *name;
        // The step between the first slide being shown and the check that the save was made. The
        // lambdas reach the members through the fixture, so after a new SetUp they work on the new
        // window and library.
        std::function<void()> then;
    } rows[] = {
        {"waiting", [&] { settle(); }},
        {"leaving the screen",
         [&] {
             window->setMode(LKMainWindowController::BrowseMode);
             runMainQueue();
         }},
        {"quitting",
         [&] {
             bool prepared = false;
             library->prepareForTermination([&] { prepared = true; });
             runMainQueue();
             EXPECT_TRUE(prepared);
         }},
        {"a reload after a merge, then waiting",
         [&] {
             // Posts the notification by hand with the library as its sender, in place of a real
             // merge.
             environment->notificationCenter().post(LKLibrary::DidMergeChangesNotification, library.get());
             settle(); // the reloaded first slide's picture
             settle(); // then the save that waited for it
         }},
    };
    bool first = true;
    for (const auto &row : rows) {
        // exchange returns the old value, so the first row uses the SetUp that googletest ran and
        // each later row builds the fixture anew. The TearDown for the last row is again
        // googletest's.
        if (!std::exchange(first, false)) {
            TearDown();
            SetUp();
        }
        window->setMode(LKMainWindowController::SlideshowMode);
        screen->setSelectedCases({biology});
        screen->beginStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
        // passBuildDelay would settle as well and so let the save happen. Only the build and the
        // delivery of its first render are wanted before the next checks.
        advance(LKSlideshowViewController::BuildDelay + 0.01);
        SlideRenderQueue::of(*environment).waitUntilAllOperationsAreFinished();
        runMainQueue();
        LKSlideLayerManager *current = screen->slideLayoutView()->currentSlideLayerManager();
        // The null check comes first, so a missing slide fails the assertion instead of being
        // dereferenced.
        ASSERT_TRUE(current && current->isDrawn()) << row.name << ": the first slide is shown";
        EXPECT_TRUE(screen->rebuiltSlideshowIsUnsaved()) << row.name << ": the save comes after it";

        row.then();
        // No changes left in the context means that the save has been made, whichever way the
        // screen was left.
        EXPECT_FALSE(context()->hasChanges()) << row.name;
        window.reset();
        screen = nullptr;
        reopenLibrary();
        // One occurrence for each of the three notes, counted in the reopened library and so read
        // from the file.
        EXPECT_EQ(countOf(LKSlideSetOccurrence::EntityName), 3) << row.name << ": the sets reached the file";
        EXPECT_TRUE(alerts.shown.isEmpty()) << row.name;
    }
}

// A save of the built slideshow that fails is reported as any failed save
// of the library is, once, after the first slide is shown; the session
// goes on.
TEST_F(SlideshowScreen, AFailingSaveOfTheBuiltSlideshowIsReportedAndTheSessionGoesOn)
{
    librarytest::ScriptedStore *store = addScriptedStore();
    // A new object placed in the scripted store, so that saving the context has something to write
    // there.
    context()->insertNewObject(LKTag::EntityName, store);
    // Fails each time, not just once, so a second attempt would bring a second alert and break the
    // count at the end.
    store->failAlways = true;
    store->alwaysError = Error(QStringLiteral("NSCocoaErrorDomain"),
                               ManagedObjectContext::ValidationMissingMandatoryPropertyError, QVariantMap());
    bool shownWhenReported = false;
    // Runs while the alert is being presented, which catches the state of the slide at that
    // moment; after settling it would be drawn in any case.
    alerts.whileShown = [&](const AlertPresenter::Alert &) {
        LKSlideLayerManager *current = screen->slideLayoutView()->currentSlideLayerManager();
        shownWhenReported = current && current->isDrawn();
    };
    start();
    settle(); // the save looks for the first picture as time passes
    EXPECT_EQ(alerts.shown,
              QStringList{QStringLiteral("A problem arose, and Larkspan could not save changes.")});
    EXPECT_TRUE(shownWhenReported);
    EXPECT_FALSE(screen->rebuiltSlideshowIsUnsaved()) << "reported, not tried again and again";
    // The failed save leaves the changes in the context, where a later save can take them.
    EXPECT_TRUE(context()->hasChanges());

    key(Qt::Key_Right);
    settle();
    EXPECT_EQ(stackPosition(), controllerPosition()) << "the session goes on";
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(SlideshowScreen, ARepeatInsertedJustAheadIsShownNext)
{
    makeStack(6); // the last two places get no repeats
    LKSlideshow *show = LKSlideshow::sharedSlideshowInManagedObjectContext(context());
    window->setMode(LKMainWindowController::SlideshowMode);
    screen->setSelectedCases({biology});
    screen->beginStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    // Switched on after the request but before the delay ends, so the option is already in force
    // when the slideshow is built.
    show->setRepeatWrongNotesThroughout(true);
    passBuildDelay();
    ASSERT_EQ(controller()->slideSetOccurrences().size(), 6);
    // Moves to index 1, which leaves room behind the current set for a repeat to be inserted.
    key(Qt::Key_Right, Qt::ShiftModifier);
    settle();
    ASSERT_EQ(controller()->slideSetOccurrenceIndex(), 1);
    // Grading alone adds nothing yet; the repeat comes with the move that follows.
    key(Qt::Key_Down);
    settle();
    // Moving on reschedules the wrong answer, which repeats it soon.
    key(Qt::Key_Right, Qt::ShiftModifier);
    settle();
    ASSERT_GT(controller()->slideSetOccurrences().size(), 6) << "the wrong answer was repeated";
    // Whatever the controller now has next is what the stack holds next.
    const qint64 at = controller()->slideSetOccurrenceIndex();
    // The notes are compared with the controller's and not with fixed names, as the place of the
    // repeat is the controller's decision.
    EXPECT_EQ(shownNote(0), controllerNote(at));
    EXPECT_EQ(shownNote(1), controllerNote(at + 1));
    // One more step slides the stack onto the set it held as next, which would show a stale one.
    key(Qt::Key_Right, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(shownNote(0), controllerNote(controller()->slideSetOccurrenceIndex()));
}

TEST_F(SlideshowScreen, AMergeDeletingSetsOfTheSessionRestartsItWithoutThem)
{
    makeStack(6);
    start();
    // Moves to index 1, so that the set deleted next, at index 2, is the one waiting just ahead in
    // the stack.
    key(Qt::Key_Right, Qt::ShiftModifier);
    settle();
    LKSlideSetOccurrence *gone = controller()->slideSetOccurrenceAtIndex(2);
    ASSERT_NE(gone, nullptr);
    context()->deleteObject(gone);
    // Lets the context carry the deletion through without saving it.
    context()->processPendingChanges();
    // Until the merge is told, the deleted set reads as absent.
    EXPECT_EQ(screen->slideSetOccurrenceAtLocation(1), nullptr);
    environment->notificationCenter().post(LKLibrary::DidMergeChangesNotification, library.get());
    settle();
    // Six sets less the deleted one.
    EXPECT_EQ(controller()->slideSetOccurrences().size(), 5);
    // The index is read from the controller, since the restarted session need not stand where the
    // old one did.
    EXPECT_EQ(shownNote(0), controllerNote(controller()->slideSetOccurrenceIndex()));
    EXPECT_EQ(shownNote(1), controllerNote(controller()->slideSetOccurrenceIndex() + 1));
}

TEST_F(SlideshowScreen, KeysTypeChooseAndPassOnAsTheSlideAllows)
{
    start();
    LKSlideshowAnswerTextField *field = screen->answerTextField();
    // Whether the first slide can be answered by typing is the controller's decision, so the
    // expected text follows it.
    EXPECT_EQ(field->placeholderText(),
              controller()->canAcceptTextEntry() ? QStringLiteral("Type Answer") : QStringLiteral("No Text"));
    if (controller()->canAcceptTextEntry()) {
        key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // Key code 0 with a Hebrew letter: the text, not the code, makes it typed.
        key(0, Qt::NoModifier, QStringLiteral("\u05D0"));
        EXPECT_EQ(field->text(), QStringLiteral("x\u05D0"));
    }
    const QString typed = field->text();
    {
        // Built by hand because the return value matters here: false means that the screen leaves
        // the event to others.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        EXPECT_FALSE(screen->handleKeyPress(&escape));
        QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
        EXPECT_FALSE(screen->handleKeyPress(&save));
    }
    // Escape and Ctrl+S both carried a control character as text, and neither reached the field.
    EXPECT_EQ(field->text(), typed);

    // A long answer with newlines grades as the controller does, at once.
    LKSlideSet *answered = controller()->currentSlideSet();
    ASSERT_NE(answered, nullptr);
    // Far longer than the expected answer and with a line break and a right-to-left letter in it,
    // so it cannot be graded correct.
    field->setText(QString(100000, QLatin1Char('q')) + QStringLiteral("\n\u05D0"));
    screen->gradeForTextResponse();
    if (controller()->canAcceptTextEntry() || answered->hasBeenGraded()) {
        EXPECT_NE(answered->grade(), int(LKSlideSet::Correct));
    }
    // Waits longer than usual, so that whatever the grading set going is over before the mode
    // changes.
    settle(2);

    // Multiple choice: a picks the first choice, Shift+A does not.
    window->setMode(LKMainWindowController::BrowseMode);
    start(LKSlideController::MultipleChoiceSharedChoicesSlideshow);
    ASSERT_TRUE(screen->multipleChoiceGradeView()->isVisible());
    LKSlideSet *chosen = controller()->currentSlideSet();
    ASSERT_NE(chosen, nullptr);
    // Asserted, because button 0 is asked for next.
    ASSERT_GT(screen->numberOfChoices(), 0);
    EXPECT_TRUE(screen->choiceButton(0)->isVisibleTo(screen->view()));
    key(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    EXPECT_EQ(chosen->grade(), int(LKSlideSet::NotGraded));
    key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Which choice comes first is not fixed, so the grade may be right or wrong; it only has to be
    // there.
    EXPECT_NE(chosen->grade(), int(LKSlideSet::NotGraded));
}

// A typed answer is graded and its facet revealed: the field keeps the
// answer beside the answer slide (the grading runs before the reveal and
// must not empty it); the next set's first slide empties it. At the end of
// the show the count reads "3/3", the commands that go forward are off and
// a further Right moves nothing.
TEST_F(SlideshowScreen, ATypedAnswerStaysBesideItsAnswerAndTheEndOfTheShowStopsThere)
{
    start();
    LKSlideshowAnswerTextField *field = screen->answerTextField();
    ASSERT_TRUE(controller()->canAcceptTextEntry());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Type Answer"));
    // Fetched before answering, as the reveal makes this facet the current one and the next one
    // would then be another.
    LKNoteFacet *expected = controller()->nextNoteFacetInSet();
    ASSERT_NE(expected, nullptr);
    const QString answer = expected->scalableText()->plainString();
    // The whole answer travels as the text of a single key event.
    key(0, Qt::NoModifier, answer);
    ASSERT_EQ(field->text(), answer);
    // Sent to the field itself, because the screen's key map passes Return on and the field is
    // what handles it.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(controller()->currentNoteFacet(), expected) << "the answer is revealed";
    EXPECT_EQ(controller()->currentSlideSet()->grade(), int(LKSlideSet::Correct));
    EXPECT_EQ(field->text(), answer) << "the typed answer stays beside the answer slide";
    EXPECT_FALSE(field->isEnabled());

    screen->goToNextSlideSet();
    settle();
    EXPECT_EQ(controller()->slideInSetIndex(), 0);
    EXPECT_TRUE(field->text().isEmpty()) << "the next set starts with an empty field";
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Type Answer"));

    // The limit of 20 steps makes a controller that never reaches the end fail the assertion below
    // instead of looping for ever.
    for (int step = 0; step < 20 && controller()->canSelectNextFacet(); ++step) {
        key(Qt::Key_Right);
        settle();
    }
    ASSERT_FALSE(controller()->canSelectNextFacet());
    EXPECT_EQ(screen->slideSetCountString(), QStringLiteral("3/3"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("No Text")) << "nothing is left to type";
    // The toolbar buttons and the menu validation are checked side by side, as both have to switch
    // off at the end.
    for (const char *name : {"nextFacetButton", "nextNoteButton"})
        EXPECT_FALSE(screen->toolbarButton(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::GoToNextFacet).enabled);
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::GoToNextSlideSet).enabled);
    EXPECT_TRUE(screen->toolbarButton(QStringLiteral("previousNoteButton"))->isEnabled());
    // Both indexes are kept, since a further Right could move within the set as well as beyond it.
    const qint64 last = controller()->slideSetOccurrenceIndex();
    const qint64 slide = controller()->slideInSetIndex();
    key(Qt::Key_Right);
    settle();
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), last);
    EXPECT_EQ(controller()->slideInSetIndex(), slide);
    // The end of the show is silent; the beep is for grading a set that was already rescheduled.
    EXPECT_EQ(beeps, 0);
}

TEST_F(SlideshowScreen, ARescheduledSetOnlyBeepsAndOffersSkip)
{
    start();
    key(Qt::Key_Down);
    settle();
    controller()->rescheduleCurrentSlideSet();
    // The reschedule was made on the controller directly, so the screen is asked to bring its
    // buttons up to date.
    screen->updateGradingViews();
    EXPECT_FALSE(screen->markCorrectButton()->isVisibleTo(screen->view()));
    EXPECT_TRUE(screen->skipSlideSetButton()->isVisibleTo(screen->view()));
    const int grade = controller()->currentSlideSet()->grade();
    // Read without settling: the beep comes with the key press itself, and the grade given by Down
    // stays.
    key(Qt::Key_Up);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(controller()->currentSlideSet()->grade(), grade);
    screen->skipSlideSetButton()->click();
    settle();
    // Skipping leaves the set at index 0 for the next one.
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), 1);
}

TEST_F(SlideshowScreen, TheGradingRowSlidesOverThreeTenthsOfASecond)
{
    start();
    LKAnimationClock &clock = LKAnimationClock::of(*environment);
    const int shown = screen->gradeControlsView()->y();
    screen->showSetupPane();
    // The start of the slide; the two later readings are measured from here.
    const double t0 = clock.time();
    // Half of the 0.3 seconds. The row only has to be somewhere between its two ends, so the curve
    // of the movement is left open.
    clock.setTime(t0 + 0.15);
    screen->advanceAnimations();
    const int halfway = screen->gradeControlsView()->y();
    EXPECT_GT(halfway, shown);
    EXPECT_LT(halfway, LKSlideshowViewController::GradingStripHeight);
    // Just past the end of the movement, to stay clear of rounding at exactly 0.3.
    clock.setTime(t0 + 0.31);
    screen->advanceAnimations();
    EXPECT_GE(screen->gradeControlsView()->y(), LKSlideshowViewController::GradingStripHeight)
        << "out of sight";
    EXPECT_TRUE(screen->gradingRowSettled());
    // The badge leaves upwards by its own height, so its lower edge meets the top of its parent.
    EXPECT_EQ(screen->gradeStatusView()->y(), -screen->gradeStatusView()->height());
}

TEST_F(SlideshowScreen, TheSlideSizeIsStoredAndABadStoredSizeFallsBack)
{
    // Written before the slideshow mode is entered. The text is well formed, but a size of zero is
    // not accepted.
    environment->userDefaults().setObject(QStringLiteral("{0, 0}"), SlideViewSizeSetting::Key);
    start();
    EXPECT_EQ(screen->slideLayoutView()->preferredSlideSize(), SlideViewSizeSetting::Fallback);
    screen->slideLayoutView()->setPreferredSlideSize(QSizeF(720, 540));
    // Reports the change as the user's own, which is what has it stored; whole numbers are written
    // without decimals.
    screen->slideLayoutViewUserDidChangePreferredSlideSize(screen->slideLayoutView());
    EXPECT_EQ(environment->userDefaults().stringForKey(SlideViewSizeSetting::Key),
              QStringLiteral("{720, 540}"));
}

TEST_F(SlideshowScreen, MenuCommandsAreValidatedByTheScreen)
{
    start();
    EXPECT_TRUE(screen->validateCommand(SlideshowMenuCommand::GoToNextFacet).enabled);
    // The first set has nothing before it, so only the ways forward are open.
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::GoToPreviousSlideSet).enabled);
    EXPECT_TRUE(screen->toolbarButton(QStringLiteral("nextNoteButton"))->isEnabled());
    EXPECT_FALSE(screen->toolbarButton(QStringLiteral("previousNoteButton"))->isEnabled());
    EXPECT_TRUE(screen->toolbarButton(QStringLiteral("statisticsButton"))->isEnabled());
    // Brings the pane up over a session that is still there, so the commands below are disabled by
    // the pane and not by a missing show.
    screen->showSetupPane();
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::GoToNextFacet).enabled);
    EXPECT_FALSE(screen->toolbarButton(QStringLiteral("nextNoteButton"))->isEnabled());
    EXPECT_FALSE(screen->toolbarButton(QStringLiteral("statisticsButton"))->isEnabled())
        << "no statistics over the setup pane";
    EXPECT_TRUE(screen->validateCommand(SlideshowMenuCommand::BeginStandardSlideshow).enabled);
}

} // namespace
} // namespace lk

namespace lk {
namespace {

// The Statistics button puts the overlay over the screen with this
// session's numbers; a click on it fades it and takes it down half a second
// later, and the session's commands come back.
TEST_F(SlideshowScreen, StatisticsShowTheSessionAndAClickTakesThemDown)
{
    start();
    ASSERT_EQ(controller()->slideSetOccurrences().size(), 3);
    screen->gradeCurrentSlideSetCorrect(true);
    settle();
    QPushButton *button = screen->toolbarButton(QStringLiteral("statisticsButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(screen->isShowingStatisticsNow());
    LKStatisticsViewController *statistics = screen->statisticsViewController();
    ASSERT_NE(statistics, nullptr);
    EXPECT_TRUE(statistics->view()->isVisible());
    EXPECT_EQ(statistics->view()->parentWidget(), screen->view());
    // One set was graded correct and the other two of the three were not studied.
    EXPECT_EQ(statistics->correctScoreText(), QStringLiteral("1"));
    EXPECT_EQ(statistics->unstudiedText(), QStringLiteral("2 Unstudied Notes"));
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::GoToNextFacet).enabled)
        << "the session waits under the overlay";

    // A scroll area receives the mouse through its viewport, so the click is sent there; view()
    // returns a plain widget, hence the cast. The point lies near the corner.
    QTest::mouseClick(static_cast<QAbstractScrollArea *>(statistics->view())->viewport(), Qt::LeftButton, {},
                      QPoint(5, 5));
    // Two steps of 0.3 seconds straddle the half second: the overlay is still up after the first
    // and gone after the second, at 0.6.
    advance(0.3);
    EXPECT_TRUE(screen->isShowingStatisticsNow());
    advance(0.3);
    EXPECT_FALSE(screen->isShowingStatisticsNow());
    // The view can still be asked, as taking the overlay down hides it and does not destroy it.
    EXPECT_FALSE(statistics->view()->isVisible());
    EXPECT_TRUE(screen->validateCommand(SlideshowMenuCommand::GoToNextFacet).enabled);
}

// A window resized under the overlay takes the overlay with it: it covers
// the screen less the toolbar, and the panels stay centred in it.
TEST_F(SlideshowScreen, StatisticsFollowTheWindowWhenItIsResized)
{
    start();
    screen->toggleStatistics();
    ASSERT_TRUE(screen->isShowingStatisticsNow());
    LKStatisticsViewController *statistics = screen->statisticsViewController();
    QWidget *overlay = statistics->view();
    QWidget *toolbar = screen->toolbar();
    // The fixture's window is 1100 by 760, so the first size makes it grow and the second makes it
    // shrink.
    for (const QSize size : {QSize(1400, 950), QSize(900, 640)}) {
        window->mainWindow()->resize(size);
        settle();
        // The toolbar lies at the bottom of the screen, so its top edge is the height left for the
        // overlay.
        const QRect expected(0, 0, screen->view()->width(), toolbar->geometry().top());
        EXPECT_EQ(overlay->geometry(), expected) << size.width() << " x " << size.height();
        const QPointF centre = statistics->graphsLayer()->position();
        // One pixel of tolerance, since an odd width or height has its centre at half a pixel.
        EXPECT_NEAR(centre.x(), expected.width() / 2.0, 1) << "the panels stay centred";
        EXPECT_NEAR(centre.y(), expected.height() / 2.0, 1);
    }
}

} // namespace
} // namespace lk
