/*
 * Checks how a targeted scheduler spreads reviews over the days up to a target date, first through
 * the static retention simulation and then through live progress objects. SetUp fixes the clock at
 * nine in the morning and gives a manual case its scheduler; newProgress() then adds a note and
 * hands back the progress of its first schedulable pair. Tests answer through
 * updateScheduleProgress() and read interval, due date and completion back from the progress.
 * Where a test needs another target date or retention for its first plan, it sets this before
 * newProgress().
 */
#include "SchedulingFixture.h"

#include "study/scheduling/LKTargetedScheduleProgress.h"
#include "study/scheduling/LKTargetedStudyScheduler.h"

namespace lk::studytest {
namespace {

class LKTargetedStudySchedulerTest : public SchedulingFixture
{
protected:
    void SetUp() override
    {
        SchedulingFixture::SetUp();
        // Due dates below are compared to the second with now() plus whole days, so each test
        // starts from a fixed time of day.
        moveToSecondsAfterMidnight(9 * 3600);
        manualCase = makeCase(LKStudyScheduler::TargetedStudyMode);
        // The case holds its scheduler under the general type. The cast proves that the mode
        // produced the targeted kind, and a failed assertion here keeps the test body from running
        // on a null pointer.
        scheduler = dynamic_cast<LKTargetedStudyScheduler *>(manualCase->studyScheduler());
        ASSERT_NE(scheduler, nullptr);
    }
    LKTargetedScheduleProgress *newProgress()
    {
        return dynamic_cast<LKTargetedScheduleProgress *>(progressOf(makeNote(manualCase)));
    }

    LKManualCase *manualCase = nullptr;
    LKTargetedStudyScheduler *scheduler = nullptr;
};

TEST_F(LKTargetedStudySchedulerTest, SimulatedRetentionOnTheTargetDay)
{
    struct Case
    {
        int daysToTarget;
        int firstInterval;
        double retention;
        QList<int> studyDays;
    };
    // The gaps between study days show the rule: with 30 days and a first interval of 7 they are
    // 1, 7 and 14, giving days 0, 1, 8 and 22. The next gap of 28 would reach day 50, past the
    // target. A target today or in the past gives no study days and a retention of 1.
    const Case cases[] = {
        {-5, 7, 1.0, {}},
        {0, 7, 1.0, {}},
        {3, 7, 1.0, {0, 1, 2}},
        {4, 7, 0.9782570213556896, {0, 1}},
        {30, 7, 0.9854516381895564, {0, 1, 8, 22}},
        {30, 4, 0.9520002746066443, {0, 1, 5, 13}},
        {365, 7, 0.9668990109109293, {0, 1, 8, 22, 50, 106, 218}},
    };
    for (const Case &c : cases) {
        QList<int> days;
        const double r = LKTargetedStudyScheduler::finalRetention(
            calendar(), now(), now().addSecs(c.daysToTarget * day), 2.0, c.firstInterval, &days);
        EXPECT_NEAR(r, c.retention, 1e-12) << c.daysToTarget << " " << c.firstInterval;
        EXPECT_EQ(days, c.studyDays) << c.daysToTarget << " " << c.firstInterval;
    }
}

TEST_F(LKTargetedStudySchedulerTest, ANewSchedulerAimsThirtyDaysAheadAtItsDefaultRetention)
{
    // An exact comparison works because the virtual clock stands still between SetUp() and this
    // line.
    EXPECT_EQ(scheduler->targetDate(), now().addSecs(30 * day));
    EXPECT_EQ(scheduler->targetRetention(), 0.9);
    LKTargetedScheduleProgress *progress = newProgress();
    EXPECT_EQ(progress->firstIntervalLength(), 7);
    EXPECT_EQ(progress->easeFactor(), 2.0);
    EXPECT_FALSE(progress->isComplete());
    EXPECT_EQ(progress->dueDate(), now());
}

TEST_F(LKTargetedStudySchedulerTest, ATargetTwoDaysAheadCompletesAfterTheSecondRightAnswer)
{
    scheduler->setTargetDate(now().addSecs(2 * day));
    LKTargetedScheduleProgress *progress = newProgress();
    EXPECT_EQ(progress->firstIntervalLength(), 7);
    EXPECT_EQ(progress->lengthOfCurrentInterval(), 7);
    EXPECT_EQ(progress->easeFactor(), 2.0);

    scheduler->updateScheduleProgress(progress, true);
    EXPECT_EQ(progress->intervalIndex(), 1);
    EXPECT_EQ(progress->dueDate(), now().addSecs(day));
    EXPECT_FALSE(progress->isComplete());

    // The second answer falls on day 1. The interval that follows it is 7 days long and would end
    // on day 8, past the target on day 2, so the pair is finished and has no valid due date.
    clock().advance(day);
    scheduler->updateScheduleProgress(progress, true);
    EXPECT_EQ(progress->intervalIndex(), 2);
    EXPECT_EQ(progress->lengthOfCurrentInterval(), 7);
    EXPECT_TRUE(progress->isComplete());
    EXPECT_FALSE(progress->dueDate().isValid());
    EXPECT_FALSE(progress->canBeDue());

    // A complete pair takes no more answers.
    scheduler->updateScheduleProgress(progress, false);
    EXPECT_EQ(progress->intervalIndex(), 2);
}

TEST_F(LKTargetedStudySchedulerTest, ATargetInThePastCompletesEveryPairAtOnce)
{
    scheduler->setTargetDate(now().addSecs(-3 * day));
    LKTargetedScheduleProgress *progress = newProgress();
    EXPECT_TRUE(progress->isComplete());
    EXPECT_FALSE(progress->dueDate().isValid());
    // Refreshing the notes must not bring a completed pair back as due.
    manualCase->studyScheduler()->updateNotes();
    EXPECT_FALSE(progress->isDueForStudy());
}

TEST_F(LKTargetedStudySchedulerTest, AnUnreachableRetentionFallsBackToDailyReviews)
{
    scheduler->setTargetRetention(0.999);
    LKTargetedScheduleProgress *progress = newProgress();
    // An ease factor of 1 keeps intervals from growing, so with a first interval of 1 each right
    // answer puts the next review one day later.
    EXPECT_EQ(progress->easeFactor(), 1.0);
    EXPECT_EQ(progress->firstIntervalLength(), 1);
    for (int answer = 1; answer <= 5; ++answer) {
        scheduler->updateScheduleProgress(progress, true);
        EXPECT_EQ(progress->lengthOfCurrentInterval(), 1) << answer;
        EXPECT_EQ(progress->dueDate(), now().addSecs(day)) << answer;
        clock().advance(day);
    }
    EXPECT_FALSE(progress->isComplete());
}

TEST_F(LKTargetedStudySchedulerTest, IntervalsDoubleAfterTheFirstChosenOne)
{
    scheduler->setTargetDate(now().addSecs(365 * day));
    LKTargetedScheduleProgress *progress = newProgress();
    ASSERT_EQ(progress->firstIntervalLength(), 7);
    // The first right answer always waits one day, then the chosen 7 applies and doubles to 14 and
    // 28. The wrong answer at index 4 drops back to 1, and the next right one resumes at 7, with
    // the ease factor untouched.
    const int lengths[] = {1, 7, 14, 28, 1, 7};
    const bool answers[] = {true, true, true, true, false, true};
    for (int i = 0; i < 6; ++i) {
        scheduler->updateScheduleProgress(progress, answers[i]);
        EXPECT_EQ(progress->lengthOfCurrentInterval(), lengths[i]) << i;
        EXPECT_EQ(progress->easeFactor(), 2.0);
    }
}

TEST_F(LKTargetedStudySchedulerTest, ANewTargetDateReplansEveryPairTheSameDateNothing)
{
    LKTargetedScheduleProgress *progress = newProgress();
    scheduler->updateScheduleProgress(progress, true);
    ASSERT_EQ(progress->intervalIndex(), 1);

    int changes = 0;
    scheduler->addObserver(QStringLiteral("bindableTargetDate"),
                           [&](ManagedObject *, const QString &) { ++changes; });
    // Setting the date it already has must keep the progress made: the pair stays at index 1.
    scheduler->setBindableTargetDate(scheduler->targetDate());
    EXPECT_EQ(progress->intervalIndex(), 1);

    scheduler->setBindableTargetDate(now().addSecs(2 * day));
    EXPECT_EQ(scheduler->bindableTargetDate(), now().addSecs(2 * day));
    EXPECT_EQ(progress->intervalIndex(), 0);
    EXPECT_EQ(progress->dueDate(), now());
    // The test asks for at least one notification, not for an exact number.
    EXPECT_GE(changes, 1);

    // Setting the stored date directly re-plans nothing.
    scheduler->updateScheduleProgress(progress, true);
    // This date is already past, so a re-plan would have been visible as a reset of the index.
    scheduler->setTargetDate(now().addSecs(-day));
    EXPECT_EQ(progress->intervalIndex(), 1);
}

} // namespace
} // namespace lk::studytest
