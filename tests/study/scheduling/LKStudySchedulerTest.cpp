/*
 * Tests which card pairs a study scheduler makes due, and under what limits. Most tests take the
 * same path: build a case with a study mode and a cap on due notes, add notes, adjust the schedule
 * progress of their pairs, call updateNotes() and read back the due flags. Dates, answers and caps
 * therefore have to be in place before that call. canBeDue() is the separate question of whether a
 * pair is eligible at all, and it is answered from the progress without running the scheduler.
 */
#include "SchedulingFixture.h"

#include "study/scheduling/LKLongTermScheduleProgress.h"

namespace lk::studytest {
namespace {

class LKStudySchedulerTest : public SchedulingFixture
{
protected:
    QList<LKNote *> makeNotes(LKManualCase *manualCase, int count)
    {
        QList<LKNote *> notes;
        for (int i = 0; i < count; ++i)
            notes.append(makeNote(manualCase));
        return notes;
    }
    // Works only on progress from a long-term case: the cast result is used directly, so another
    // progress type would give a null pointer here. Tests that call it create their case with
    // LongTermStudyMode.
    static void setDueDate(LKScheduleProgress *progress, const QDateTime &date)
    {
        dynamic_cast<LKLongTermScheduleProgress *>(progress)->setDueDate(date);
    }
    // Counts due pairs rather than due notes, which lets a test see a note with two pairs due at
    // once. Pairs without schedule progress add 0.
    static int duePairs(const LKNote *note)
    {
        int n = 0;
        for (LKFacetPermutation *pair : note->facetPermutations())
            n += pair->scheduleProgress() && pair->scheduleProgress()->isDueForStudy();
        return n;
    }
};

TEST_F(LKStudySchedulerTest, ASchedulerIsMadeForEachOfTheFourModesOnly)
{
    struct Mode
    {
        int mode;
        const char *entity;
        const char *progress;
    };
    const Mode modes[] = {
        {1, "LKLongTermStudyScheduler", "LKLongTermScheduleProgress"},
        {2, "LKTargetedStudyScheduler", "LKTargetedScheduleProgress"},
        {3, "LKCyclicStudyScheduler", "LKCyclicScheduleProgress"},
        {4, "LKRegularStudyScheduler", "LKRegularScheduleProgress"},
    };
    for (const Mode &m : modes) {
        LKStudyScheduler *scheduler = LKStudyScheduler::insertNewSchedulerForStudyMode(m.mode, context.get());
        ASSERT_NE(scheduler, nullptr) << m.mode;
        EXPECT_EQ(scheduler->entity()->name(), QLatin1String(m.entity));
        EXPECT_EQ(scheduler->studyMode(), m.mode);
        EXPECT_EQ(scheduler->scheduleProgressEntityName(), QLatin1String(m.progress));
        LKScheduleProgress *progress = scheduler->insertNewScheduleProgress();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->entity()->name(), QLatin1String(m.progress));
        EXPECT_EQ(progress->lastScheduleChangeDate(), now());
        // A scheduler without a case asks to be deleted.
        EXPECT_TRUE(scheduler->shouldDelete());
    }
    // Counted after the four valid modes have inserted their objects, so the later comparison
    // shows that a rejected mode returns null and also leaves nothing behind in the context.
    const qsizetype before = context->insertedObjects().size();
    // 0 and 5 lie just outside the valid range of 1 to 4.
    for (int mode : {0, 5, -1})
        EXPECT_EQ(LKStudyScheduler::insertNewSchedulerForStudyMode(mode, context.get()), nullptr) << mode;
    EXPECT_EQ(context->insertedObjects().size(), before);
}

TEST_F(LKStudySchedulerTest, TheLimitCapsTheNotesMadeDueOnePairEach)
{
    // Five notes with two schedulable pairs each, all due today.
    for (int limit : {0, 3, 5, 7}) {
        LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode, limit);
        const QList<LKNote *> notes = makeNotes(manualCase, 5);
        manualCase->studyScheduler()->updateNotes();
        // A limit of 0 means no cap, so all 5 notes become due. Otherwise the smaller number wins:
        // 3 gives 3, 5 gives 5, and 7 gives 5 because there are only five notes.
        EXPECT_EQ(dueCount(notes), limit == 0 ? 5 : std::min(limit, 5)) << limit;
        for (LKNote *note : notes)
            EXPECT_LE(duePairs(note), 1) << limit;
    }
}

TEST_F(LKStudySchedulerTest, ANoteWithTwoDuePairsKeepsTheFirstByUniqueId)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *note = makeNote(manualCase);
    ASSERT_EQ(scheduledPairs(note).size(), 2);
    // Both flags are set by hand, so updateNotes() has to clear one that is already set, not
    // merely refrain from setting a second.
    progressOf(note, 0)->setIsDueForStudy(true);
    progressOf(note, 1)->setIsDueForStudy(true);
    manualCase->studyScheduler()->updateNotes();
    EXPECT_TRUE(progressOf(note, 0)->isDueForStudy());
    EXPECT_FALSE(progressOf(note, 1)->isDueForStudy());
}

TEST_F(LKStudySchedulerTest, PairsInLearningComeFirstThenTheLongestOverdueThenUniqueId)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode, 3);
    const QList<LKNote *> notes = makeNotes(manualCase, 5);
    // Notes 0 and 1 have answers; note 4 is the longest overdue of the rest.
    scheduledPairs(notes[0]).first()->insertStudyEventForCorrectResponse(true);
    scheduledPairs(notes[1]).first()->insertStudyEventForCorrectResponse(true);
    scheduledPairs(notes[1]).first()->insertStudyEventForCorrectResponse(false);
    for (int n = 0; n < 5; ++n) {
        // Notes 0 to 3 are overdue by 1, 2, 3 and 4 hours, note 4 by 30. By date alone the three
        // places would go to notes 4, 3 and 2; notes 0 and 1 get in only because they have
        // answers, which leaves one place for note 4. Both pairs of a note share a date, so in
        // note 1 the date cannot decide between them.
        for (LKFacetPermutation *pair : scheduledPairs(notes[n]))
            setDueDate(pair->scheduleProgress(), now().addSecs(-3600 * (n == 4 ? 30 : n + 1)));
    }
    manualCase->studyScheduler()->updateNotes();
    EXPECT_TRUE(notes[0]->isDueForStudy());
    EXPECT_TRUE(notes[1]->isDueForStudy());
    EXPECT_FALSE(notes[2]->isDueForStudy());
    EXPECT_FALSE(notes[3]->isDueForStudy());
    EXPECT_TRUE(notes[4]->isDueForStudy());
    // The answered pair of note 1 (two answers) is the one made due.
    EXPECT_TRUE(scheduledPairs(notes[1]).first()->scheduleProgress()->isDueForStudy());
}

TEST_F(LKStudySchedulerTest, LoweringTheLimitKeepsTheFirstDuePairsByUniqueId)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode, 5);
    const QList<LKNote *> notes = makeNotes(manualCase, 5);
    manualCase->studyScheduler()->updateNotes();
    ASSERT_EQ(dueCount(notes), 5);

    // Collected before the limit drops, since the pairs that lose their due flag must stay in the
    // list to be checked. Sorting by unique id makes the index meaningful: with a limit of 2,
    // entries 0 and 1 stay due and 2 to 4 do not.
    QList<LKFacetPermutation *> due =
        LKFacetPermutation::facetPermutationsDueForStudyInManagedObjectContext(context.get());
    std::sort(due.begin(), due.end(),
              [](LKFacetPermutation *a, LKFacetPermutation *b) { return a->uniqueId() < b->uniqueId(); });
    manualCase->setMaximumNotesDue(2);
    manualCase->studyScheduler()->updateNotes();
    EXPECT_EQ(dueCount(notes), 2);
    for (int i = 0; i < due.size(); ++i)
        EXPECT_EQ(due[i]->scheduleProgress()->isDueForStudy(), i < 2) << i;
}

TEST_F(LKStudySchedulerTest, DueAtOneMinuteToMidnightCountsTodayAndMidnightTomorrow)
{
    // At 08:00, 23:59 today is still ahead, so the first two cases show that the cut-off is the
    // end of the day and not the current moment.
    moveToSecondsAfterMidnight(8 * 3600);
    struct Case
    {
        const char *what;
        // Negative values fall before the coming midnight. A week ago is -8 days because the
        // offset counts from the start of tomorrow, one day after the start of today.
        qint64 secondsFromStartOfTomorrow;
        bool due;
    };
    const Case cases[] = {
        {"23:59 today", -60, true},      {"last second of today", -1, true},
        {"midnight tomorrow", 0, false}, {"tomorrow noon", 12 * 3600, false},
        {"a week ago", -8 * day, true},
    };
    for (const Case &c : cases) {
        LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
        LKNote *note = makeNote(manualCase, 2);
        // Every schedulable pair gets the date, otherwise a pair left with its initial date could
        // make the note due by itself.
        for (LKFacetPermutation *pair : scheduledPairs(note))
            setDueDate(pair->scheduleProgress(), startOfTomorrow().addSecs(c.secondsFromStartOfTomorrow));
        manualCase->studyScheduler()->updateNotes();
        EXPECT_EQ(note->isDueForStudy(), c.due) << c.what;
        EXPECT_EQ(progressOf(note)->canBeDue(), c.due) << c.what;
    }
}

TEST_F(LKStudySchedulerTest, ADuePairStaysDueUntilAnsweredAndUnschedulablePairsNeverBecomeDue)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *note = makeNote(manualCase, 2);
    manualCase->studyScheduler()->updateNotes();
    LKFacetPermutation *duePair = nullptr;
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        if (pair->scheduleProgress() && pair->scheduleProgress()->isDueForStudy())
            duePair = pair;
        if (!pair->canBeScheduled()) {
            EXPECT_EQ(pair->scheduleProgress(), nullptr);
        }
    }
    ASSERT_NE(duePair, nullptr);
    // After the two-day advance the due date is still eight days off, so the pair would not
    // qualify afresh. It stays due only because its flag was already set, and the answer below is
    // what clears it.
    setDueDate(duePair->scheduleProgress(), now().addSecs(10 * day));
    clock().advance(2 * day);
    manualCase->studyScheduler()->updateNotes();
    EXPECT_TRUE(duePair->scheduleProgress()->isDueForStudy());

    duePair->updateScheduleForCorrectResponse(true);
    EXPECT_FALSE(duePair->scheduleProgress()->isDueForStudy());
}

TEST_F(LKStudySchedulerTest, OnlyNotesWhoseCaseIsPrimaryAreScheduled)
{
    LKManualCase *home = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKManualCase *elsewhere = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *note = makeNote(home);
    // Links the same note to a second case. That case's scheduler must see none of the note's
    // pairs, while the home scheduler still sees all of them.
    auto *secondary = insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
    secondary->setNote(note);
    secondary->setManualCase(elsewhere);
    EXPECT_TRUE(elsewhere->studyScheduler()->facetPermutations().isEmpty());
    EXPECT_EQ(home->studyScheduler()->facetPermutations().size(), note->facetPermutations().size());
    // Only the second case's scheduler runs, so a due note here could not be the work of the home
    // scheduler.
    elsewhere->studyScheduler()->updateNotes();
    EXPECT_FALSE(note->isDueForStudy());
}

TEST_F(LKStudySchedulerTest, CanBeDueNeedsADueDateOnOrBeforeTodayAndAnIncompleteSchedule)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKScheduleProgress *progress = progressOf(makeNote(manualCase));
    setDueDate(progress, now().addSecs(-day));
    EXPECT_TRUE(progress->canBeDue());
    progress->setIsComplete(true);
    EXPECT_FALSE(progress->canBeDue());
    // Reopened first, so that the missing date alone accounts for the final false.
    progress->setIsComplete(false);
    setDueDate(progress, {});
    EXPECT_FALSE(progress->canBeDue());
}

} // namespace
} // namespace lk::studytest
