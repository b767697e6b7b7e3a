#include "SchedulingFixture.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "objectstore/EntityClassRegistry.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKRegularStudyScheduler.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/scheduling/LKScheduleManagerClass.h"

#include <thread>

namespace lk::studytest {
namespace {

// A scheduler whose due selection always fails.
class FailingScheduler : public LKRegularStudyScheduler
{
public:
    using LKRegularStudyScheduler::LKRegularStudyScheduler;
    void updateNotes() override
    {
        ++calls;
        throw LKException(QStringLiteral("no selection today"));
    }
    static inline int calls = 0;
};

class LKScheduleManagerTest : public SchedulingFixture
{
protected:
    void SetUp() override
    {
        SchedulingFixture::SetUp();
        undo = std::make_unique<UndoManager>(environment->notificationCenter(), &environment->scheduler());
        context->setUndoManager(undo.get());
        observer = environment->notificationCenter().addObserver(
            LKScheduleManager::DueNotesDidUpdateNotification, nullptr, [this](const Notification &n) {
                ++posts;
                postedObject = n.object;
                postedOnMainThread = environment->mainExecutor().isMainThread();
            });
    }
    void TearDown() override
    {
        environment->notificationCenter().removeObserver(observer);
        context->setUndoManager(nullptr);
        LKRegularStudyScheduler::registerEntityClass();
        SchedulingFixture::TearDown();
    }

    // The fixture's own edits are undoable; the history starts empty from here.
    void forgetUndo()
    {
        context->processPendingChanges();
        clock().runUntilIdle();
        undo->removeAllActions();
    }

    // Runs the daily update and waits (bounded) for a background run to end.
    void runDailyUpdate(LKScheduleManager *manager)
    {
        manager->updateDueStatusOfAllNotesIfNewDay();
        ASSERT_TRUE(pumpEventsUntil([&] { return !manager->isUpdatingDueStatusInBackground(); }, 10000));
        environment->mainExecutor().runPending();
    }

    std::unique_ptr<UndoManager> undo;
    ObserverToken observer;
    int posts = 0;
    const void *postedObject = nullptr;
    bool postedOnMainThread = false;
};

TEST_F(LKScheduleManagerTest, TheSharedManagerIsMadeWithoutUndoAndFoundNewestFirst)
{
    EXPECT_EQ(LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get()), nullptr);
    EXPECT_EQ(LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(nullptr), nullptr);
    LKScheduleManager *first =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->uniqueId(), QStringLiteral("LKSharedDueNotesManager"));
    EXPECT_EQ(first->creationDate(), now());
    EXPECT_FALSE(first->dateOfLastDueStatusUpdate().isValid());
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());

    clock().advance(10);
    LKScheduleManager *second =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    EXPECT_EQ(LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get()), second);
}

TEST_F(LKScheduleManagerTest, AfterASyncMergeTheOldestManagerSurvives)
{
    LKScheduleManager *older =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    clock().advance(60);
    LKScheduleManager *newer =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    SystemLogCapture log;
    older->objectClass()->performPostMergeUpdateInManagedObjectContext(context.get());
    context->processPendingChanges();
    EXPECT_FALSE(older->isDeleted());
    EXPECT_TRUE(newer->isDeleted());
    EXPECT_TRUE(log.contains(QStringLiteral("Deleting extraneous LKScheduleManager objects")));
    EXPECT_EQ(LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get()), older);
}

TEST_F(LKScheduleManagerTest, TheAllNotesUpdateStampsTheDateAndPostsOnceOnTheMainThread)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *note = makeNote(manualCase);
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    clock().advance(60);
    forgetUndo();
    manager->updateDueStatusOfAllNotes();
    EXPECT_TRUE(note->isDueForStudy());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(postedObject, manager);
    EXPECT_TRUE(postedOnMainThread);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(LKScheduleManagerTest, TheAllNotesUpdateOffTheMainThreadUpdatesButPostsNothing)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    context->setUndoManager(nullptr);
    // The context is handed to the worker and back; nothing else uses it meanwhile.
    std::thread worker([&] { manager->updateDueStatusOfAllNotes(); });
    worker.join();
    EXPECT_TRUE(note->isDueForStudy());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_EQ(posts, 0);
}

TEST_F(LKScheduleManagerTest, ThePerCaseUpdatePostsOnlyWhenAsked)
{
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKManualCase *other = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *note = makeNote(manualCase);
    LKNote *untouched = makeNote(other);
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    forgetUndo();

    manager->updateDueStatusOfNotesInManualCase(manualCase);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(note->isDueForStudy());
    EXPECT_FALSE(untouched->isDueForStudy());
    EXPECT_FALSE(manager->dateOfLastDueStatusUpdate().isValid());

    manager->updateDueStatusOfNotesInManualCase(manualCase, true);
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(LKScheduleManagerTest, TwoFailedAttemptsKeepTheOldDateAndAreLogged)
{
    EntityClassRegistry::shared().registerClass<FailingScheduler>(LKRegularStudyScheduler::EntityName);
    FailingScheduler::calls = 0;
    makeCase(LKStudyScheduler::RegularStudyMode);
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    const QDateTime yesterday = now().addSecs(-day);
    manager->setDateOfLastDueStatusUpdate(yesterday);

    SystemLogCapture log;
    runDailyUpdate(manager);
    EXPECT_EQ(FailingScheduler::calls, 2);
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), yesterday);
    EXPECT_EQ(
        log.lines().count(QStringLiteral("Exception thrown updating study schedules: no selection today")),
        2);

    // The next tick tries again.
    runDailyUpdate(manager);
    EXPECT_EQ(FailingScheduler::calls, 4);

    // The per-case update catches and logs too.
    auto *manualCase = makeCase(LKStudyScheduler::RegularStudyMode);
    manager->updateDueStatusOfNotesInManualCase(manualCase, true);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Failed to update note schedules. Exception: no selection today")));
}

TEST_F(LKScheduleManagerTest, TheDailyUpdateRunsOncePerDayAndAgainAfterMidnight)
{
    moveToSecondsAfterMidnight(10 * 3600);
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *note = makeNote(manualCase, 2);
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();

    // Never run before: runs at once.
    runDailyUpdate(manager);
    EXPECT_TRUE(note->isDueForStudy());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(postedObject, manager);
    EXPECT_TRUE(postedOnMainThread);

    // Cleared while still due today: a second run the same day would make it due again.
    undo->disableUndoRegistration();
    for (LKFacetPermutation *pair : scheduledPairs(note))
        pair->scheduleProgress()->setIsDueForStudy(false);
    undo->enableUndoRegistration();
    ASSERT_FALSE(note->isDueForStudy());
    clock().advance(13 * 3600 + 59 * 60); // 23:59
    runDailyUpdate(manager);
    EXPECT_FALSE(note->isDueForStudy());
    EXPECT_EQ(posts, 1);

    // After midnight it runs again.
    clock().advance(120);
    runDailyUpdate(manager);
    EXPECT_TRUE(note->isDueForStudy());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(LKScheduleManagerTest, StoredRetentionIsRefreshedForPairsADayOld)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKFacetPermutation *pair = scheduledPairs(note).first();
    pair->insertStudyEventForCorrectResponse(true);
    const double atAnswer = pair->oneYearRetentionAtLastUpdate();
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    forgetUndo();

    clock().advance(3600);
    manager->updateRetentionProbabilities();
    EXPECT_EQ(pair->oneYearRetentionAtLastUpdate(), atAnswer);

    clock().advance(day);
    manager->updateRetentionProbabilities();
    EXPECT_LT(pair->oneYearRetentionAtLastUpdate(), atAnswer);
    EXPECT_EQ(pair->dateOfLastUpdate(), now());
    EXPECT_FALSE(undo->canUndo());
}

} // namespace
} // namespace lk::studytest
