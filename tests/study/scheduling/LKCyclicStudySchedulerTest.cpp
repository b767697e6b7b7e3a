/*
 * Tests the cyclic study mode, in which pairs move through numbered boxes and one current box is
 * studied at a time. Answers go through updateScheduleProgress, which changes a pair's box and
 * completion and clears its due flag; updateNotes then picks the current box and marks notes due
 * within the case's limit. Tests therefore call updateNotes after each change before they look at
 * what is due.
 */
#include "SchedulingFixture.h"

#include "study/scheduling/LKCyclicScheduleProgress.h"
#include "study/scheduling/LKCyclicStudyScheduler.h"

namespace lk::studytest {
namespace {

class LKCyclicStudySchedulerTest : public SchedulingFixture
{
protected:
    void SetUp() override
    {
        SchedulingFixture::SetUp();
        manualCase = makeCase(LKStudyScheduler::CyclicStudyMode);
        scheduler = dynamic_cast<LKCyclicStudyScheduler *>(manualCase->studyScheduler());
        // A fatal check, since the tests use the scheduler without testing it for null.
        ASSERT_NE(scheduler, nullptr);
    }
    LKCyclicScheduleProgress *cyclic(LKNote *note, int index = 0)
    {
        return dynamic_cast<LKCyclicScheduleProgress *>(progressOf(note, index));
    }
    // Puts both pairs of a note into a box.
    void putInBox(LKNote *note, int box)
    {
        // Both pairs have to move together, because a pair left in box 0 would keep that box
        // occupied and alter which box is studied next.
        for (LKFacetPermutation *pair : scheduledPairs(note))
            dynamic_cast<LKCyclicScheduleProgress *>(pair->scheduleProgress())->setBoxIndex(box);
    }

    LKManualCase *manualCase = nullptr;
    LKCyclicStudyScheduler *scheduler = nullptr;
};

TEST_F(LKCyclicStudySchedulerTest, AnswersMoveAPairThroughTheBoxes)
{
    struct Case
    {
        const char *what;
        int box;
        bool complete;
        bool correct;
        int boxAfter;
        bool completeAfter;
    };
    // With five boxes the indexes run from 0 to 4, so a right answer in box 3 reaches the last box
    // and completes the pair. A wrong answer sends a pair back to box 0 but does not take
    // completion away.
    const Case cases[] = {
        {"right in box 0", 0, false, true, 1, false},
        {"right in box 3 of 5 completes", 3, false, true, 4, true},
        {"right on a complete pair changes nothing", 4, true, true, 4, true},
        {"wrong on a complete pair: box 0, still complete", 4, true, false, 0, true},
        {"wrong in box 2", 2, false, false, 0, false},
    };
    EXPECT_EQ(scheduler->numberOfBoxes(), 5);
    for (const Case &c : cases) {
        // A new note for each case, so that every pair starts in box 0 without a due date and
        // carries nothing over.
        LKCyclicScheduleProgress *progress = cyclic(makeNote(manualCase));
        EXPECT_EQ(progress->boxIndex(), 0);
        EXPECT_FALSE(progress->dueDate().isValid());
        progress->setBoxIndex(c.box);
        progress->setIsComplete(c.complete);
        progress->setIsDueForStudy(true);
        // Taken before the clock moves on by a minute, so that a stamp renewed by the answer would
        // show up as a difference.
        const QDateTime changed = progress->lastScheduleChangeDate();
        clock().advance(60);
        scheduler->updateScheduleProgress(progress, c.correct);
        EXPECT_EQ(progress->boxIndex(), c.boxAfter) << c.what;
        EXPECT_EQ(progress->isComplete(), c.completeAfter) << c.what;
        EXPECT_FALSE(progress->isDueForStudy()) << c.what;
        EXPECT_EQ(progress->lastScheduleChangeDate(), changed) << c.what;
    }
}

TEST_F(LKCyclicStudySchedulerTest, StudyWorksThroughTheCurrentBoxThenTheLowestOccupied)
{
    LKNote *low = makeNote(manualCase);
    LKNote *high = makeNote(manualCase);
    putInBox(low, 1);
    putInBox(high, 3);
    scheduler->setCurrentBoxIndex(3);

    // The current box 3 still holds pairs, so it is kept although box 1 is lower; the lowest
    // occupied box counts only once the current one is empty.
    scheduler->updateNotes();
    EXPECT_EQ(scheduler->currentBoxIndex(), 3);
    EXPECT_TRUE(high->isDueForStudy());
    EXPECT_FALSE(low->isDueForStudy());
    // One pair per note, the first by unique id.
    EXPECT_TRUE(cyclic(high, 0)->isDueForStudy());
    EXPECT_FALSE(cyclic(high, 1)->isDueForStudy());
    EXPECT_TRUE(cyclic(high, 0)->canBeDue());
    EXPECT_TRUE(cyclic(low, 0)->canBeDue());

    // Both pairs of the high note move up: box 3 is empty, study drops to box 1.
    scheduler->updateScheduleProgress(cyclic(high, 0), true);
    scheduler->updateScheduleProgress(cyclic(high, 1), true);
    scheduler->updateNotes();
    EXPECT_EQ(scheduler->currentBoxIndex(), 1);
    EXPECT_TRUE(low->isDueForStudy());
    EXPECT_FALSE(high->isDueForStudy());
    // Moving from box 3 to 4 also completed the pair, and it no longer lies in the current box.
    EXPECT_FALSE(cyclic(high, 0)->canBeDue());

    // With every pair complete, the current box is one past the last.
    for (LKNote *note : {low, high}) {
        for (int i = 0; i < 2; ++i)
            cyclic(note, i)->setIsComplete(true);
    }
    scheduler->updateNotes();
    EXPECT_EQ(scheduler->currentBoxIndex(), 5);
}

TEST_F(LKCyclicStudySchedulerTest, TheLimitTrimsTheDueNotesOfTheCurrentBox)
{
    QList<LKNote *> notes;
    for (int i = 0; i < 4; ++i)
        notes.append(makeNote(manualCase));
    // Zero means no limit, so all four notes become due. The later limits are lowered on the same
    // notes, so updateNotes must also take the due state away from notes that no longer fit.
    manualCase->setMaximumNotesDue(0);
    scheduler->updateNotes();
    EXPECT_EQ(dueCount(notes), 4);
    manualCase->setMaximumNotesDue(3);
    scheduler->updateNotes();
    EXPECT_EQ(dueCount(notes), 3);
    manualCase->setMaximumNotesDue(1);
    scheduler->updateNotes();
    EXPECT_EQ(dueCount(notes), 1);
}

// No notes are made here. The current box is then one past the last, which is 0 with no boxes and
// 4 with four, and it replaces the stored index 2.
TEST_F(LKCyclicStudySchedulerTest, NoScheduledPairsMeansNoBoxAndNothingDue)
{
    scheduler->setNumberOfBoxes(0);
    scheduler->updateNotes();
    EXPECT_EQ(scheduler->currentBoxIndex(), 0);
    scheduler->setNumberOfBoxes(4);
    scheduler->setCurrentBoxIndex(2);
    scheduler->updateNotes();
    EXPECT_EQ(scheduler->currentBoxIndex(), 4);
}

} // namespace
} // namespace lk::studytest
