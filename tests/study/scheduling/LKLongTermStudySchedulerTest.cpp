/*
 * Checks long-term scheduling at three levels. A table drives the pure step from one interval to
 * the next, a second table maps an elapsed time to an interval, and fixture tests send answers
 * through a case's scheduler into a stored progress. The step yields index, length and ease; the
 * scheduler turns the length into a due date counted from the moment of the answer. The sequence
 * in the fixture test depends on the order of its answers, because each starts from the state the
 * last one left.
 */
#include "SchedulingFixture.h"

#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKLongTermStudyScheduler.h"

#include <ostream>

namespace lk::studytest {
namespace {

using Interval = LKLongTermStudyScheduler::Interval;

// The braces in the table give an interval as index, length in days and ease factor, in that
// order.
struct StepCase
{
    const char *what;
    Interval before;
    bool correct;
    Interval after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StepCase. Failures then show the row's text instead of its raw bytes.
void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.what;
}

class LongTermStep : public testing::TestWithParam<StepCase>
{
};

TEST_P(LongTermStep, EaseIndexAndLength)
{
    const StepCase &c = GetParam();
    const Interval next = LKLongTermStudyScheduler::nextInterval(c.before, c.correct);
    EXPECT_EQ(next.intervalIndex, c.after.intervalIndex);
    EXPECT_EQ(next.lengthInDays, c.after.lengthInDays);
    EXPECT_NEAR(next.easeFactor, c.after.easeFactor, 1e-12);
}

// From index 1 on, a right answer adds 0.1 to the ease, up to 2.5, and a wrong one takes off 0.5,
// down to 1.3, and returns to index 1 and one day. The length uses the ease after the change and
// is rounded up: 15 days at 2.0 become 15 x 2.1 = 31.5, so 32, where the old ease would give 30.
// The six days at index 2 are fixed.
INSTANTIATE_TEST_SUITE_P(
    Table, LongTermStep,
    testing::Values(StepCase{"first answer right: ease untouched", {0, 1, 2.5}, true, {1, 1, 2.5}},
                    StepCase{"first answer wrong: ease untouched", {0, 1, 2.0}, false, {1, 1, 2.0}},
                    StepCase{"second right: six days, 2.6 capped", {1, 1, 2.5}, true, {2, 6, 2.5}},
                    StepCase{"third right: 6 x 2.5", {2, 6, 2.5}, true, {3, 15, 2.5}},
                    StepCase{"2.45 + 0.1 capped at 2.5", {3, 6, 2.45}, true, {4, 15, 2.5}},
                    StepCase{"wrong at index 4: 1.0 clamped to 1.3", {4, 38, 1.5}, false, {1, 1, 1.3}},
                    StepCase{"right from the floor: ceil(6 x 1.4)", {2, 6, 1.3}, true, {3, 9, 1.4}},
                    StepCase{"ceiling of 15 x 2.1", {3, 15, 2.0}, true, {4, 32, 2.1}},
                    StepCase{"wrong at index 2 from 2.5", {2, 6, 2.5}, false, {1, 1, 2.0}}));

TEST(LongTermIntervalForTime, ReviewIntervalsMapToTheExpandingSchedule)
{
    struct Case
    {
        double days;
        quint32 index;
        quint32 length;
    };
    // The steps grow by 2.5, rounded up: 6, 15, 38 (37.5), 95, 238 (237.5). A time gets the
    // longest step that it reaches, so 94 days still count as 38. Anything under six days,
    // negative times included, falls to index 1.
    const Case cases[] = {{-3, 1, 1},  {0, 1, 1},    {5, 1, 1},    {5.99, 1, 1}, {6, 2, 6},
                          {14, 2, 6},  {15, 3, 15},  {37, 3, 15},  {38, 4, 38},  {94, 4, 38},
                          {95, 5, 95}, {100, 5, 95}, {238, 6, 238}};
    for (const Case &c : cases) {
        // No row expects zero, so an output the function failed to write is caught.
        quint32 index = 0;
        quint32 length = 0;
        LKLongTermStudyScheduler::intervalIndex(&index, &length, c.days * 86400.0);
        EXPECT_EQ(index, c.index) << c.days;
        EXPECT_EQ(length, c.length) << c.days;
    }
}

class LKLongTermStudySchedulerTest : public SchedulingFixture
{
};

TEST_F(LKLongTermStudySchedulerTest, AnswersMoveTheDueDateByWholeDays)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(progressOf(makeNote(manualCase)));
    ASSERT_NE(progress, nullptr);
    // New progress: the model's start values, due now.
    EXPECT_EQ(progress->intervalIndex(), 0);
    EXPECT_EQ(progress->lengthOfCurrentInterval(), 1);
    EXPECT_EQ(progress->easeFactor(), 2.5);
    EXPECT_EQ(progress->dueDate(), now());

    LKStudyScheduler *scheduler = manualCase->studyScheduler();
    const struct
    {
        bool correct;
        int days;
    } answers[] = {{true, 1}, {true, 6}, {true, 15}, {false, 1}, {true, 6}};
    for (const auto &a : answers) {
        // Set again before each answer, since the answer is expected to clear it.
        progress->setIsDueForStudy(true);
        // Shifts the clock so that a due date counted from the previous due date, rather than from
        // the answer, would fail.
        clock().advance(3 * 3600);
        scheduler->updateScheduleProgress(progress, a.correct);
        EXPECT_FALSE(progress->isDueForStudy());
        EXPECT_EQ(progress->lastScheduleChangeDate(), now());
        EXPECT_EQ(progress->dueDate(), now().addSecs(a.days * day)) << a.days;
    }
    // The ease stays at its cap of 2.5 through three right answers, drops to 2.0 on the wrong one
    // and gains 0.1 on the last.
    EXPECT_NEAR(progress->easeFactor(), 2.1, 1e-12);

    progress->reset();
    EXPECT_EQ(progress->intervalIndex(), 0);
    EXPECT_EQ(progress->lengthOfCurrentInterval(), 1);
    EXPECT_EQ(progress->easeFactor(), 2.5);
    EXPECT_EQ(progress->dueDate(), now());
    EXPECT_FALSE(progress->isComplete());
}

TEST_F(LKLongTermStudySchedulerTest, AProgressOfAnotherModeIsLeftAlone)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKManualCase *regular = makeCase(LKStudyScheduler::RegularStudyMode);
    LKScheduleProgress *other = progressOf(makeNote(regular));
    const QDateTime due = other->dueDate();
    // Without this day a progress wrongly rescheduled to the current time would still match the
    // saved due date.
    clock().advance(day);
    manualCase->studyScheduler()->updateScheduleProgress(other, true);
    // A null progress is accepted and ignored.
    manualCase->studyScheduler()->updateScheduleProgress(nullptr, true);
    EXPECT_EQ(other->dueDate(), due);
}

} // namespace
} // namespace lk::studytest
