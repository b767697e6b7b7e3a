/*
 * Drives a slide controller through grading by verdict, typed text and multiple choice, and checks
 * what follows: stored grades, timed advances, repeats of wrong answers and changes to the study
 * schedule. Tests add sets through the fixture, call setupSlideshow to build the session list,
 * act, then read the grades, the position and the delegate's event log. That log is emptied on
 * every take, so tests drain it after setup to see only their own events. Time moves only through
 * advance and settle, which lets a test look just before and just after a delay. Rescheduling is
 * the turning point throughout: it closes a set to grading, records the answer and inserts
 * repeats.
 */
#include "SlideControllerFixture.h"

#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"

#include <cstdlib>

namespace lk::controllertest {
namespace {

using GradingTest = SlideControllerFixture;

TEST_F(GradingTest, GradesCanChangeUntilTheSetIsRescheduled)
{
    const QList<LKSlideSet *> sets = addSimpleSets(3);
    // Clears the undo steps left by adding sets, so the canUndo check below shows that neither
    // setup nor the two grades registered one.
    forgetUndo();
    controller->setupSlideshow();
    delegate.take();
    EXPECT_TRUE(controller->canGradeCurrentSlideSet());
    controller->gradeCurrentSlideSetCorrect();
    controller->gradeCurrentSlideSetIncorrect();
    EXPECT_EQ(sets[0]->grade(), LKSlideSet::Incorrect);
    EXPECT_TRUE(controller->slideSetOccurrenceAtIndex(0)->hasBeenGraded());
    EXPECT_EQ(delegate.take(), (QStringList{"graded yes", "graded yes"}));
    EXPECT_FALSE(undoManager->canUndo());

    controller->rescheduleCurrentSlideSet();
    EXPECT_TRUE(sets[0]->hasBeenRescheduled());
    EXPECT_FALSE(controller->canGradeCurrentSlideSet());
    controller->gradeCurrentSlideSetCorrect();
    EXPECT_EQ(sets[0]->grade(), LKSlideSet::Incorrect);
    // The delegate still hears of a refused grade, with "no" in place of "yes"; the stored grade
    // stays Incorrect.
    EXPECT_EQ(delegate.take(), QStringList{"graded no"});
    // Rescheduling again adds nothing.
    const qint64 length = controller->slideSetOccurrences().size();
    controller->rescheduleCurrentSlideSet();
    EXPECT_EQ(controller->slideSetOccurrences().size(), length);
}

// No setupSlideshow here, so the session list is empty and no set is current. "graded yes"
// therefore doesn't prove that a grade was stored; it also comes when there was nothing to grade.
TEST_F(GradingTest, GradingWithoutACurrentSetStoresNothingButTellsTheDelegate)
{
    controller->gradeCurrentSlideSetCorrect();
    EXPECT_EQ(delegate.take(), QStringList{"graded yes"});
    EXPECT_FALSE(controller->canGradeCurrentSlideSet());
    controller->rescheduleCurrentSlideSet(); // outside the list: nothing
    // Both kinds of repeat are requested, yet with no current occurrence to follow none is
    // created.
    controller->addSlideSetRepeatsSoonAfterCurrent(true, true);
    EXPECT_TRUE(slideshow()->slideSetOccurrences().isEmpty());
}

TEST_F(GradingTest, AdvanceWaitsAThirdOfASecondAndOnlyWhenAsked)
{
    addSimpleSets(3);
    controller->setupSlideshow();
    controller->gradeCurrentSlideSetCorrectAndForceAdvance(false);
    settle();
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);

    // With this setting on, the same call with false now advances. The two steps below bracket the
    // delay: still in place at 0.29 s, moved on by 0.31 s.
    slideshow()->setGradingAdvancesImmediately(true);
    controller->gradeCurrentSlideSetCorrectAndForceAdvance(false);
    advance(0.29);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);
    advance(0.02);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);

    // On the last occurrence the advance has nowhere to go and reschedules nothing.
    controller->moveToSlideSetOccurrenceAtIndex(2);
    controller->gradeCurrentSlideSetIncorrectAndForceAdvance(true);
    settle();
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 2);
    // Rescheduling comes with leaving a set. As the position stays at 2, the set remains open to
    // another grade even though an advance was forced.
    EXPECT_FALSE(controller->currentSlideSet()->hasBeenRescheduled());
}

// Typed answers: one slide [prompt "Capital of France", answer].
TEST_F(GradingTest, TypedAnswersAreTrimmedAndComparedExactly)
{
    struct Case
    {
        const char *expected;
        const char *typed;
        int grade;
    };
    // Whitespace is stripped from both ends of both strings, so " Paris\t" matches "Paris\r\n".
    // Case, inner spaces and accents still count, and an empty entry is graded Incorrect rather
    // than ignored.
    const Case cases[] = {
        {"Paris", "Paris", LKSlideSet::Correct},        {"Paris", "  Paris \n", LKSlideSet::Correct},
        {" Paris\t", "Paris\r\n", LKSlideSet::Correct}, {"Paris", "paris", LKSlideSet::Incorrect},
        {"Paris", "Pa ris", LKSlideSet::Incorrect},     {"Ça va", "Ca va", LKSlideSet::Incorrect},
        {"Paris", "", LKSlideSet::Incorrect},
    };
    for (const Case &c : cases) {
        LKNote *note = makeNote({{"Capital of France"}, {QString::fromUtf8(c.expected)}});
        const QList<LKNoteFacet *> f = facetsOf(note);
        LKSlideSet *slideSet = addSlideSet(note, {{f[0], f[1]}});
        controller->setupSlideshow();
        // Sets pile up over the loop, one per case, so the newest is always the last occurrence;
        // without this move, later cases would grade an earlier set.
        controller->moveToSlideSetOccurrenceAtIndex(controller->slideSetOccurrences().size() - 1);
        ASSERT_EQ(controller->currentSlideSet(), slideSet);
        ASSERT_TRUE(controller->canAcceptTextEntry());
        controller->gradeCurrentSlideSetWithEnteredText(QString::fromUtf8(c.typed));
        EXPECT_EQ(slideSet->grade(), c.grade) << c.expected << " / " << c.typed;
        EXPECT_EQ(controller->facetInSlideIndex(), 1) << "the answer is revealed";
        // Lets whatever the answer set going run out before the next case rebuilds the session.
        settle();
    }
}

// A facet holding only whitespace counts as having no text. The last facet with text is then the
// prompt already on show, so nothing is left to type: the entry leaves both grade and position
// alone.
TEST_F(GradingTest, TextEntryNeedsAFacetWithText)
{
    LKNote *note = makeNote({{"Q"}, {"  \n "}});
    const QList<LKNoteFacet *> f = facetsOf(note);
    LKSlideSet *slideSet = addSlideSet(note, {{f[0], f[1]}});
    controller->setupSlideshow();
    EXPECT_FALSE(controller->canAcceptTextEntry());
    controller->gradeCurrentSlideSetWithEnteredText(QStringLiteral("anything"));
    EXPECT_EQ(slideSet->grade(), LKSlideSet::NotGraded);
    EXPECT_EQ(controller->facetInSlideIndex(), 0);
    EXPECT_EQ(controller->lastNoteFacetWithTextInSlideSet(), f[0]);
    EXPECT_EQ(controller->lastNoteFacetInSlideSet(), f[1]);
}

// A set answered facet by facet: slides [Q], [A], [B].
class MultiFacetTypedTest : public SlideControllerFixture
{
protected:
    void SetUp() override
    {
        SlideControllerFixture::SetUp();
        LKNote *note = makeNote({{"Q"}, {"A"}, {"B"}});
        const QList<LKNoteFacet *> f = facetsOf(note);
        // Added before the simple set, so this one is occurrence 0 and the other gives the advance
        // somewhere to go.
        slideSet = addSlideSet(note, {{f[0]}, {f[1]}, {f[2]}});
        addSimpleSets(1);
        controller->setupSlideshow();
    }
    // Half a second outlasts the short pause between slides but stays below the 1.5 s grade
    // advance, so a call leaves the new slide in place without moving to the next set.
    void type(const QString &text)
    {
        controller->gradeCurrentSlideSetWithEnteredText(text);
        settle(0.5);
    }
    LKSlideSet *slideSet = nullptr;
};

// Text is compared with the facet about to be revealed, not the one on show: at 0/0/0, "A" is
// checked against slide 1 and then reveals it. A match before the last facet leaves the set
// ungraded, because a later one may still be wrong.
TEST_F(MultiFacetTypedTest, AMatchOnTheLastFacetMakesTheSetCorrect)
{
    type("A");
    EXPECT_EQ(slideSet->grade(), LKSlideSet::NotGraded);
    EXPECT_EQ(position(), "0/1/0");
    type("B");
    EXPECT_EQ(slideSet->grade(), LKSlideSet::Correct);
    EXPECT_EQ(position(), "0/2/0");
}

// A mismatch grades the set at once and still moves on to the next facet, so "B" is compared with
// the right slide afterwards.
TEST_F(MultiFacetTypedTest, AnEarlierMismatchIsNotOverriddenByALaterMatch)
{
    type("wrong");
    EXPECT_EQ(slideSet->grade(), LKSlideSet::Incorrect);
    type("B");
    EXPECT_EQ(slideSet->grade(), LKSlideSet::Incorrect);
    // The user's own verdict still replaces it.
    controller->gradeCurrentSlideSetCorrect();
    EXPECT_EQ(slideSet->grade(), LKSlideSet::Correct);
}

TEST_F(MultiFacetTypedTest, TheLastFacetAdvancesAfterOneAndAHalfSeconds)
{
    slideshow()->setGradingAdvancesImmediately(true);
    type("A"); // not the last facet: no advance
    // Together with the half second inside type, 2.5 s pass, well beyond the 1.5 s delay, so a
    // wrongly started advance would show here.
    settle(2.0);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);
    // Called directly because type would use up 0.5 s of the delay; the checks below need the
    // clock to start at the answer.
    controller->gradeCurrentSlideSetWithEnteredText("B");
    advance(1.4);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);
    advance(0.2);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);
    EXPECT_TRUE(slideSet->hasBeenRescheduled());
}

// Multiple choice: one slide [prompt, X, Y (correct), Z].
class ChoiceTest : public SlideControllerFixture
{
protected:
    void SetUp() override
    {
        SlideControllerFixture::SetUp();
        // Set before setupSlideshow, which picks the first facet to stop at: with the quiz on,
        // that is the last facet, so all choices are visible from the start.
        slideshow()->setMultipleChoiceQuiz(true);
        LKNote *note = makeNote({{"Q"}, {"X"}, {"Y"}, {"Z"}});
        const QList<LKNoteFacet *> f = facetsOf(note);
        slideSet = addSlideSet(note, {{f[0], f[1], f[2], f[3]}});
        occurrences = slideSet->firstSlide()->orderedSlideFacetOccurrences();
        occurrences[2]->setIsCorrectResponse(true);
        addSimpleSets(1);
        controller->setupSlideshow();
        delegate.take();
    }
    // Which occurrences are marked as the user's response.
    QList<bool> marks() const
    {
        QList<bool> result;
        for (LKSlideFacetOccurrence *occurrence : occurrences)
            result.append(occurrence->isUsersResponse());
        return result;
    }
    LKSlideSet *slideSet = nullptr;
    QList<LKSlideFacetOccurrence *> occurrences;
};

// Choices are counted from the first facet after the prompt, so choice 1 is occurrence 2, the
// correct Y. Values 3 and -1 fall outside the three choices: they grade the set Incorrect and mark
// nothing, and -1 must not end up marking the prompt at occurrence 0.
TEST_F(ChoiceTest, TheChosenFacetIsMarkedAndGraded)
{
    EXPECT_EQ(controller->facetInSlideIndex(), 3) << "all choices at once";
    struct Case
    {
        qint64 choice;
        int grade;
        QList<bool> marks;
    };
    const Case cases[] = {
        {1, LKSlideSet::Correct, {false, false, true, false}},
        {0, LKSlideSet::Incorrect, {false, true, false, false}},
        {3, LKSlideSet::Incorrect, {false, false, false, false}},
        {-1, LKSlideSet::Incorrect, {false, false, false, false}},
        {2, LKSlideSet::Incorrect, {false, false, false, true}},
    };
    // The set is never rescheduled here, so each choice may replace the last. The expected marks
    // also show that the earlier mark is removed, as when 0 follows 1.
    for (const Case &c : cases) {
        controller->gradeCurrentSlideSetWithChoice(c.choice);
        EXPECT_EQ(slideSet->grade(), c.grade) << c.choice;
        EXPECT_EQ(marks(), c.marks) << c.choice;
        EXPECT_EQ(delegate.take(), QStringList{"graded yes"}) << c.choice;
    }
}

// Without a correct answer to compare with, the choice is dropped before anything is marked,
// graded or reported.
TEST_F(ChoiceTest, ASlideWithoutCorrectChoiceChangesNothing)
{
    occurrences[2]->setIsCorrectResponse(false);
    controller->gradeCurrentSlideSetWithChoice(1);
    EXPECT_EQ(slideSet->grade(), LKSlideSet::NotGraded);
    EXPECT_EQ(marks(), (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(delegate.events.isEmpty());
}

TEST_F(ChoiceTest, AChoiceAdvancesAfterOneAndAHalfSecondsWhenAsked)
{
    slideshow()->setGradingAdvancesImmediately(true);
    controller->gradeCurrentSlideSetWithChoice(1);
    advance(1.4);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 0);
    advance(0.2);
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);
}

// Repeats of a wrongly answered set, for a session of n occurrences graded
// wrong at position i.
TEST_F(GradingTest, RepeatsSoonAfterAndAtTheEnd)
{
    struct Case
    {
        int n;
        int i;
    };
    for (const Case &c : {Case{12, 0}, Case{12, 3}, Case{6, 0}, Case{5, 2}, Case{5, 3}, Case{5, 4}}) {
        // Each case needs a session of exactly n sets, so the previous sets and occurrences are
        // deleted first.
        for (LKSlideSet *old : slideshow()->slideSets())
            context->deleteObject(old);
        for (LKSlideSetOccurrence *old : slideshow()->slideSetOccurrences())
            context->deleteObject(old);
        // Setup resumes at the selected occurrence, so a selection left from the previous case
        // must not survive its deletion.
        slideshow()->setSelectedSlideSetOccurrence(nullptr);
        context->processPendingChanges();
        slideshow()->setRepeatWrongNotesThroughout(true);
        slideshow()->setRepeatWrongNotesAtEnd(true);
        addSimpleSets(c.n);
        controller->setupSlideshow();
        controller->moveToSlideSetOccurrenceAtIndex(c.i);
        LKSlideSet *wrong = controller->currentSlideSet();
        delegate.take();

        const unsigned seed = 77 + unsigned(c.n * 31 + c.i);
        // Seeding twice with the same value makes r equal to the first number the controller draws
        // while placing the repeat. Any other std::rand call in between would break the prediction
        // of soon.
        std::srand(seed);
        const int r = std::rand();
        std::srand(seed);
        controller->gradeCurrentSlideSetIncorrect();
        controller->rescheduleCurrentSlideSet();

        const QList<LKSlideSetOccurrence *> list = controller->slideSetOccurrences();
        // The last two positions get no repeats. With n = 5 the limit is 2: position 2 still gets
        // them, 3 and 4 don't.
        if (c.i > c.n - 3) {
            EXPECT_EQ(list.size(), c.n) << c.n << " " << c.i;
            EXPECT_EQ(delegate.take(), QStringList{"graded yes"});
            continue;
        }
        // The repeat lands 5 to 10 places later, capped at n - 1 so that an original occurrence
        // still follows it. For n = 12, i = 3 the range 8 to 13 is cut to 11; for n = 5, i = 2 it
        // is always 4, which pushes the old last occurrence to 5 and puts the end repeat at 6.
        const int soon = std::min(c.n - 1, c.i + 5 + r % 6);
        const int end = c.n + 1; // counts the soon repeat
        ASSERT_EQ(list.size(), c.n + 2) << c.n << " " << c.i;
        EXPECT_TRUE(list[soon]->isRepeat());
        EXPECT_EQ(list[soon]->slideSet(), wrong);
        EXPECT_FALSE(list[soon]->hasBeenSeen());
        EXPECT_TRUE(list[end]->isRepeat());
        EXPECT_EQ(list[end]->slideSet(), wrong);
        // Both insertions are reported in one event, with indices as they stand in the finished
        // list, such as "inserted 4,6".
        EXPECT_EQ(delegate.take(),
                  (QStringList{"graded yes", QStringLiteral("inserted %1,%2").arg(soon).arg(end)}));
        EXPECT_EQ(controller->slideSetOccurrenceIndex(), c.i);
        // The stored order follows the session list.
        for (int k = 0; k < list.size(); ++k)
            EXPECT_EQ(list[k]->orderIndex(), k) << c.n << " " << c.i << " at " << k;
        EXPECT_EQ(slideshow()->orderedSlideSetOccurrences(), list);
    }
}

TEST_F(GradingTest, RepeatOptionsAreHonouredSeparatelyAndRepeatsGetNoRepeats)
{
    addSimpleSets(10);
    slideshow()->setRepeatWrongNotesAtEnd(true);
    controller->setupSlideshow();
    controller->gradeCurrentSlideSetIncorrect();
    // Leaving the graded set reschedules it, and that adds the repeat; no explicit reschedule call
    // is needed.
    controller->moveToSlideSetOccurrenceAtIndex(1);
    EXPECT_EQ(controller->slideSetOccurrences().size(), 11);
    EXPECT_TRUE(controller->slideSetOccurrenceAtIndex(10)->isRepeat());
    // Index 5 is the nearest place a soon repeat could take from position 0; the size of 11
    // already rules out a second repeat elsewhere.
    EXPECT_FALSE(controller->slideSetOccurrenceAtIndex(5)->isRepeat());

    // Reaching the repeat: grading it only marks the occurrence.
    controller->moveToSlideSetOccurrenceAtIndex(10);
    delegate.take();
    controller->gradeCurrentSlideSetIncorrect();
    // The repeat shares its set with occurrence 0, which was rescheduled on leaving, so the grade
    // is refused while the occurrence itself is still marked as graded.
    EXPECT_EQ(delegate.take(), QStringList{"graded no"});
    EXPECT_TRUE(controller->slideSetOccurrenceAtIndex(10)->hasBeenGraded());
    controller->moveToSlideSetOccurrenceAtIndex(2);
    EXPECT_EQ(controller->slideSetOccurrences().size(), 11);
}

// Rescheduling against the pair's schedule.
class RescheduleTest : public SlideControllerFixture
{
protected:
    void SetUp() override
    {
        SlideControllerFixture::SetUp();
        slideshow()->setUpdateStudyScheduleProgress(true);
        aCase = makeCase(QStringLiteral("Case"));
        giveScheduler(aCase);
        for (int i = 0; i < 3; ++i) {
            LKNote *note = makeTextNote(QStringLiteral("n%1f").arg(i), 2);
            file(note, aCase);
            const QList<LKNoteFacet *> f = facetsOf(note);
            LKFacetPermutation *pair = makePair(note, f[0], f[1]);
            pairs.append(pair);
            // Flagged as due, with a due date of yesterday. The three lists run in parallel:
            // pairs, progresses and sets at one index belong together.
            progresses.append(giveProgress(pair, true, now().addDays(-1)));
            sets.append(addSlideSet(note, {{f[0], f[1]}}, pair));
        }
        controller->setupSlideshow();
        delegate.take();
    }
    // Reads the environment's clock, so that dates in the tests are measured on the same clock as
    // the rest of the fixture.
    QDateTime now() const { return environment->clock().now(); }
    LKManualCase *aCase = nullptr;
    QList<LKFacetPermutation *> pairs;
    QList<LKLongTermScheduleProgress *> progresses;
    QList<LKSlideSet *> sets;
};

TEST_F(RescheduleTest, ADuePairIsScheduledAndItsAnswerRecorded)
{
    controller->gradeCurrentSlideSetCorrect();
    controller->rescheduleCurrentSlideSet();
    EXPECT_TRUE(sets[0]->hasBeenRescheduled());
    EXPECT_FALSE(progresses[0]->isDueForStudy());
    EXPECT_GT(progresses[0]->dueDate(), now());
    ASSERT_EQ(pairs[0]->studyEvents().size(), 1);
    EXPECT_TRUE(pairs[0]->studyEvents().first()->answeredCorrectly());
}

// The pair keeps its due flag but its date lies three days ahead. Rescheduling then clears the
// flag and records the answer, while the date and interval stay as they were, so a wrong answer
// given early doesn't alter the plan.
TEST_F(RescheduleTest, StudyingAheadOnlyClearsTheDueFlag)
{
    const QDateTime ahead = now().addDays(3);
    progresses[0]->setDueDate(ahead);
    controller->gradeCurrentSlideSetIncorrect();
    controller->rescheduleCurrentSlideSet();
    EXPECT_FALSE(progresses[0]->isDueForStudy());
    EXPECT_EQ(progresses[0]->dueDate(), ahead);
    EXPECT_EQ(progresses[0]->intervalIndex(), 0);
    ASSERT_EQ(pairs[0]->studyEvents().size(), 1);
    EXPECT_FALSE(pairs[0]->studyEvents().first()->answeredCorrectly());
}

TEST_F(RescheduleTest, WithoutProgressUpdatesNothingIsScheduledButRepeatsAreAdded)
{
    slideshow()->setUpdateStudyScheduleProgress(false);
    slideshow()->setRepeatWrongNotesAtEnd(true);
    const QDateTime due = progresses[0]->dueDate();
    controller->gradeCurrentSlideSetIncorrect();
    controller->rescheduleCurrentSlideSet();
    EXPECT_TRUE(sets[0]->hasBeenRescheduled());
    EXPECT_TRUE(progresses[0]->isDueForStudy());
    EXPECT_EQ(progresses[0]->dueDate(), due);
    EXPECT_TRUE(pairs[0]->studyEvents().isEmpty());
    // Three occurrences plus one end repeat. Position 0 of 3 is just early enough, since only the
    // last two positions go without.
    EXPECT_EQ(controller->slideSetOccurrences().size(), 4);
}

TEST_F(RescheduleTest, TheDefaultGradeAppliesToASetPassedUngraded)
{
    // Default grade 0: passed without rescheduling, gradable on a later visit.
    controller->selectNextFacet();
    // The first call reveals the answer; this second one has no facet left and leaves the set.
    controller->selectNextFacet();
    settle();
    EXPECT_EQ(controller->slideSetOccurrenceIndex(), 1);
    EXPECT_FALSE(sets[0]->hasBeenRescheduled());
    EXPECT_TRUE(pairs[0]->studyEvents().isEmpty());
    controller->moveToSlideSetOccurrenceAtIndex(0);
    EXPECT_TRUE(controller->canGradeCurrentSlideSet());

    // Default grade "incorrect": applied, told, rescheduled.
    slideshow()->setDefaultGrade(LKSlideSet::Incorrect);
    delegate.take();
    controller->selectNextFacet();
    controller->selectNextFacet();
    settle();
    EXPECT_EQ(sets[0]->grade(), LKSlideSet::Incorrect);
    EXPECT_TRUE(sets[0]->hasBeenRescheduled());
    // Only membership is checked, because the moves between slides add events of their own to the
    // log.
    EXPECT_TRUE(delegate.events.contains("graded yes"));
    ASSERT_EQ(pairs[0]->studyEvents().size(), 1);
    EXPECT_FALSE(pairs[0]->studyEvents().first()->answeredCorrectly());
}

} // namespace
} // namespace lk::controllertest
