/*
 * Checks regular scheduling, where a right answer sets the due date one fixed period after the
 * answer and a wrong one sets it to the answer's own time. The period belongs to the case's
 * scheduler and may be a fraction of a day. Answers pass through the scheduler into the progress,
 * whose dates and due flag are then read back.
 */
#include "SchedulingFixture.h"

#include "study/scheduling/LKRegularScheduleProgress.h"
#include "study/scheduling/LKRegularStudyScheduler.h"

namespace lk::studytest {
namespace {

class LKRegularStudySchedulerTest : public SchedulingFixture
{
};

TEST_F(LKRegularStudySchedulerTest, ARightAnswerWaitsThePeriodAndAWrongOneNothing)
{
    struct Case
    {
        double periodInDays;
        bool correct;
        qint64 secondsAhead;
        bool canBeDueToday;
    };
    const Case cases[] = {
        {1.5, true, 129600, false}, {1.0, true, 86400, false}, {0.25, true, 21600, true},
        {7, true, 604800, false},   {1.5, false, 0, true},
    };
    // The hour matters to the quarter-day row: answered at 9:30, it falls due at 15:30 the same
    // day. Late in the evening it would pass midnight and could not be due today.
    moveToSecondsAfterMidnight(9 * 3600);
    for (const Case &c : cases) {
        LKManualCase *manualCase = makeCase(LKStudyScheduler::RegularStudyMode);
        auto *scheduler = dynamic_cast<LKRegularStudyScheduler *>(manualCase->studyScheduler());
        ASSERT_NE(scheduler, nullptr);
        scheduler->setTimePeriodInDays(c.periodInDays);
        LKScheduleProgress *progress = progressOf(makeNote(manualCase));
        EXPECT_EQ(progress->dueDate(), now());
        progress->setIsDueForStudy(true);
        // Separates the answer from the creation of the progress, which is already due at its
        // creation time.
        clock().advance(600);
        scheduler->updateScheduleProgress(progress, c.correct);
        EXPECT_EQ(progress->dueDate(), now().addSecs(c.secondsAhead)) << c.periodInDays << c.correct;
        EXPECT_EQ(progress->lastScheduleChangeDate(), now());
        EXPECT_FALSE(progress->isDueForStudy());
        // A wrong answer may be made due again the same day.
        EXPECT_EQ(progress->canBeDue(), c.canBeDueToday);
    }
}

TEST_F(LKRegularStudySchedulerTest, TheDefaultPeriodIsOneDayAndResetMakesTheProgressDueNow)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::RegularStudyMode);
    auto *scheduler = dynamic_cast<LKRegularStudyScheduler *>(manualCase->studyScheduler());
    EXPECT_EQ(scheduler->timePeriodInDays(), 1.0);
    LKScheduleProgress *progress = progressOf(makeNote(manualCase));
    // Moves the due date a day ahead, so the reset below has something to bring back.
    scheduler->updateScheduleProgress(progress, true);
    clock().advance(3600);
    progress->reset();
    EXPECT_EQ(progress->dueDate(), now());
    EXPECT_EQ(progress->lastScheduleChangeDate(), now());
}

} // namespace
} // namespace lk::studytest
