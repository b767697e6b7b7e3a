/*
 * Exercises the pairs of a note against a clock that the tests move by hand. An answer enters
 * through a pair, which stores a study event, stamps its own dates and retention, adds to the
 * note's counts and, if it can be scheduled, moves its progress. Retention is read back against
 * the exponential decay set by S0. The later tests cover lifetimes around a pair: replacing a
 * progress, fetching due pairs, and what a repair deletes. Dates are compared exactly, so the
 * clock must stand still between an action and its check.
 */
#include "SchedulingFixture.h"

#include "foundation/Dates.h"
#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKRegularScheduleProgress.h"

#include <cmath>

namespace lk::studytest {
namespace {

// In seconds. After one right answer retention falls as exp(-t / S0); the value of 0.95 expected
// at seven days puts S0 near 136 days.
constexpr double S0 = LKMemoryRetentionEvaluator::initialStability;

class LKFacetPermutationTest : public SchedulingFixture
{
};

TEST_F(LKFacetPermutationTest, AFreshPairHasNeverBeenStudiedAndHasNoRetention)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        EXPECT_EQ(pair->mostRecentlyStudiedDate(), Dates::distantPast());
        EXPECT_EQ(pair->dateOfLastUpdate(), now());
        // With no events there is no decay curve to evaluate, so the result is exactly zero and
        // needs no tolerance.
        EXPECT_EQ(pair->probabilityOfRetentionAfterOneYear(), 0.0);
        EXPECT_EQ(pair->probabilityOfRetentionAfterOneMonth(), 0.0);
        if (pair->canBeScheduled()) {
            // New long-term progress is due the day it is made.
            EXPECT_EQ(pair->nextDueForStudyDate(), now());
        } else {
            EXPECT_EQ(pair->scheduleProgress(), nullptr);
            // The distant future makes pairs without a progress sort behind the scheduled ones in
            // ascending order of due date.
            EXPECT_EQ(pair->nextDueForStudySortingDate(), Dates::distantFuture());
        }
    }
    // Stored too, so that "mostRecentlyStudiedDate > $TWODAYSAGO" never matches a fresh pair.
    LKFacetPermutation *pair = note->facetPermutations().first();
    EXPECT_EQ(pair->valueForKey(LKFacetPermutation::MostRecentlyStudiedDateKey).toDateTime(),
              Dates::distantPast());
}

TEST_F(LKFacetPermutationTest, RecordingAnAnswerStampsThePairAndCountsTheNote)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *pair = scheduledPairs(note).first();
    // A fresh pair already has its last update at the current time. Without this hour the check of
    // that date below would pass even if the answer stamped nothing.
    clock().advance(3600);
    LKStudyEvent *event = pair->insertStudyEventForCorrectResponse(true);

    EXPECT_EQ(event->date(), now());
    EXPECT_TRUE(event->answeredCorrectly());
    EXPECT_EQ(event->facetPermutation(), pair);
    EXPECT_EQ(pair->mostRecentlyStudiedDate(), event->date());
    EXPECT_EQ(pair->dateOfLastUpdate(), now());
    // The new event counts: one year after one correct answer.
    EXPECT_NEAR(pair->oneYearRetentionAtLastUpdate(), std::exp(-31536000.0 / S0), 1e-12);
    // The check above takes S0 from the evaluator, so it would follow a changed constant. This one
    // pins the number itself: 365 days over about 136.5 days gives exp(-2.67), or 0.069.
    EXPECT_NEAR(pair->oneYearRetentionAtLastUpdate(), 0.069, 0.001);
    EXPECT_EQ(note->numberOfResponses(), 1);
    EXPECT_EQ(note->numberOfCorrectResponses(), 1);
    EXPECT_EQ(note->numberOfConsecutiveCorrectResponses(), 1);
}

TEST_F(LKFacetPermutationTest, RetentionFollowsTheAnswersOnTheClock)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *pair = scheduledPairs(note).first();

    pair->insertStudyEventForCorrectResponse(true);
    // An answer at the very moment asked about has not been remembered over any time yet.
    EXPECT_EQ(pair->retentionOnDate(now()), 0.0);

    clock().advance(7 * day);
    EXPECT_NEAR(pair->retentionOnDate(now()), 0.95, 1e-12);
    // The month is 30 days counted from now, and 7 days have already passed since the answer,
    // hence 37 days of decay, about 0.76.
    EXPECT_NEAR(pair->probabilityOfRetentionAfterOneMonth(), std::exp(-37.0 * day / S0), 1e-12);

    // A second review at day 7 doubles the stability.
    pair->insertStudyEventForCorrectResponse(true);
    clock().advance(7 * day);
    // Time counts from the second answer. Twice the stability halves the exponent, so the result
    // is the square root of 0.95, not 0.95 again.
    EXPECT_NEAR(pair->retentionOnDate(now()), 0.9746794344808963, 1e-9);

    const QList<LKStudyEvent *> ordered = pair->orderedStudyEvents();
    // Must stop the test on a wrong size, since the next line indexes both events. The order
    // expected is oldest first.
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_LT(ordered.at(0)->date(), ordered.at(1)->date());
}

TEST_F(LKFacetPermutationTest, AnAnswerMovesTheScheduleOnlyOfASchedulablePair)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *scheduled = scheduledPairs(note).first();
    LKFacetPermutation *unscheduled = nullptr;
    // A note holds both kinds of pair. The loop keeps the last one that cannot be scheduled, and
    // the assertion after it guards the later dereferences.
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        if (!pair->canBeScheduled())
            unscheduled = pair;
    }
    ASSERT_NE(unscheduled, nullptr);

    scheduled->updateScheduleForCorrectResponse(true);
    auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(scheduled->scheduleProgress());
    ASSERT_NE(progress, nullptr);
    // The first right answer takes the index from 0 to 1 with an interval of one day. The same
    // call also records the study event, as the size check below shows.
    EXPECT_EQ(progress->intervalIndex(), 1);
    EXPECT_EQ(progress->dueDate(), now().addSecs(day));
    EXPECT_EQ(scheduled->studyEvents().size(), 1);

    // Without a progress there is no schedule to move, but the answer is still recorded and
    // counted: one response from each of the two pairs makes the note's total 2.
    unscheduled->updateScheduleForCorrectResponse(false);
    EXPECT_EQ(unscheduled->scheduleProgress(), nullptr);
    EXPECT_EQ(unscheduled->studyEvents().size(), 1);
    EXPECT_EQ(note->numberOfResponses(), 2);
}

TEST_F(LKFacetPermutationTest, ResettingReplacesTheProgressAndDeletesTheOldOne)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *pair = scheduledPairs(note).first();
    // Kept because the pair no longer leads to the old progress after the reset, and its deletion
    // has to be checked on the object itself.
    LKScheduleProgress *old = pair->scheduleProgress();

    // The type of the new progress follows the scheduler passed in, not the case the note belongs
    // to, so another case's scheduler is enough to switch the mode.
    LKManualCase *other = makeCase(LKStudyScheduler::RegularStudyMode);
    pair->resetScheduleProgressForStudyScheduler(other->studyScheduler());
    EXPECT_NE(dynamic_cast<LKRegularScheduleProgress *>(pair->scheduleProgress()), nullptr);
    EXPECT_TRUE(old->isDeleted());

    // A pair that cannot be scheduled, or no scheduler, ends without progress.
    LKScheduleProgress *regular = pair->scheduleProgress();
    pair->resetScheduleProgressForStudyScheduler(nullptr);
    EXPECT_EQ(pair->scheduleProgress(), nullptr);
    EXPECT_TRUE(regular->isDeleted());
    // The pair has no progress at this point, so the call below shows that a valid scheduler does
    // not create one for a pair that cannot be scheduled.
    pair->setCanBeScheduled(false);
    pair->resetScheduleProgressForStudyScheduler(other->studyScheduler());
    EXPECT_EQ(pair->scheduleProgress(), nullptr);
}

TEST_F(LKFacetPermutationTest, DueForStudyFetchLeavesTrashedNotesOut)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *kept = makeNote(manualCase);
    LKNote *trashed = makeNote(manualCase);
    // The flags are set directly, without a due selection, so the result depends on the fetch
    // alone. One pair is flagged in each note, and the trashed note's must drop out, leaving one.
    progressOf(kept)->setIsDueForStudy(true);
    progressOf(trashed)->setIsDueForStudy(true);
    trashed->setIsTrash(true);

    const QList<LKFacetPermutation *> due =
        LKFacetPermutation::facetPermutationsDueForStudyInManagedObjectContext(context.get());
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.first()->note(), kept);
}

TEST_F(LKFacetPermutationTest, EventsAndProgressWithoutAPairAskToBeDeleted)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *pair = scheduledPairs(note).first();
    LKStudyEvent *event = pair->insertStudyEventForCorrectResponse(true);
    LKScheduleProgress *progress = pair->scheduleProgress();
    EXPECT_FALSE(event->shouldDelete());
    EXPECT_FALSE(progress->shouldDelete());
    // The two links are cut from opposite ends: the event lets go of its pair, while the pair lets
    // go of its progress. The progress must notice the loss through the inverse side.
    event->setFacetPermutation(nullptr);
    pair->setScheduleProgress(nullptr);
    EXPECT_TRUE(event->shouldDelete());
    EXPECT_TRUE(progress->shouldDelete());
    EXPECT_TRUE(pair->objectClass()->deletesInvalidObjectsAfterFailedSave());
    EXPECT_TRUE(event->objectClass()->deletesInvalidObjectsAfterFailedSave());
}

TEST_F(LKFacetPermutationTest, RepairDeletesPairsEventsAndSchedulersButNeverProgress)
{
    // The classes whose invalid objects a failed save's repair deletes;
    // every other library entity (progress above all) is left alone.
    const QSet<QString> deleting{
        QStringLiteral("LKNoteFacet"),         QStringLiteral("LKNoteOccurrence"),
        QStringLiteral("LKScalableText"),      QStringLiteral("LKSlideSetOccurrence"),
        QStringLiteral("LKSlideSet"),          QStringLiteral("LKSlide"),
        QStringLiteral("LKFacetPermutation"),  QStringLiteral("LKStudyScheduler"),
        QStringLiteral("LKStudyEvent"),        QStringLiteral("LKSlideFacetOccurrence"),
        QStringLiteral("LKLongTermStudyScheduler"), QStringLiteral("LKTargetedStudyScheduler"),
        QStringLiteral("LKCyclicStudyScheduler"),   QStringLiteral("LKRegularStudyScheduler")};
    for (const EntityDescription *entity : model->entities()) {
        const LKManagedObjectClass *cls = LKManagedObjectClass::forEntity(entity);
        if (!cls || entity->name() == QStringLiteral("LKManagedObject"))
            continue;
        // Compares both ways: a listed entity must delete its invalid objects and an unlisted one
        // must not. An entity added to the model with a deleting class therefore has to be added
        // to the set.
        EXPECT_EQ(cls->deletesInvalidObjectsAfterFailedSave(), deleting.contains(entity->name()))
            << entity->name().toStdString();
    }

    // A progress holding the user's schedule survives a repair with any
    // code; its pair does not.
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *pair = scheduledPairs(note).first();
    auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(pair->scheduleProgress());
    ASSERT_TRUE(progress);
    // Both values differ from the start values of 0 and 2.5, so a progress that was reset or
    // recreated would show up in the checks below.
    progress->setIntervalIndex(4);
    progress->setEaseFactor(2.1);
    for (int code : {1550, 1570, 1580}) {
        progress->repairForError(Error(ManagedObjectContext::ErrorDomain, code));
        EXPECT_FALSE(progress->isDeleted()) << code;
    }
    progress->repairForError(Error());
    EXPECT_FALSE(progress->isDeleted());
    // Lets the context work through what the repairs left pending before the values are read, so a
    // late effect on the progress would be seen too.
    context->processPendingChanges();
    EXPECT_EQ(progress->intervalIndex(), 4);
    EXPECT_EQ(progress->easeFactor(), 2.1);
    pair->repairForError(Error(ManagedObjectContext::ErrorDomain, 1570));
    EXPECT_TRUE(pair->isDeleted());
}

} // namespace
} // namespace lk::studytest
