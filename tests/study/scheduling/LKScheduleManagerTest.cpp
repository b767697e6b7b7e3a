#include "SchedulingFixture.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/RelationshipDescription.h"
#include "study/scheduling/DailyDueUpdate.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKRegularScheduleProgress.h"
#include "study/scheduling/LKRegularStudyScheduler.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/scheduling/LKScheduleManagerClass.h"

#include "study/scheduling/LKLongTermStudyScheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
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
    bool hasOwnDueSelection() const override { return true; }
    static inline int calls = 0;
};

// A long-term scheduler that, off the main thread, waits after its
// selection until the test has made its edits on the main thread: after
// every case, or only after the pauseAt-th case of the run (pausedCase
// names it).
class PausingScheduler : public LKLongTermStudyScheduler
{
public:
    using LKLongTermStudyScheduler::LKLongTermStudyScheduler;
    void updateNotes() override
    {
        LKLongTermStudyScheduler::updateNotes();
        if (environment().mainExecutor().isMainThread())
            return;
        std::unique_lock lock(mutex);
        ++calls;
        if (pauseAt != 0 && calls != pauseAt)
            return;
        selected = true;
        pausedCase = manualCase()->title();
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [] { return resume; });
    }
    // Its own: the daily update then calls it case by case.
    bool hasOwnDueSelection() const override { return true; }
    static bool hasSelected()
    {
        std::lock_guard lock(mutex);
        return selected;
    }
    static void goOn()
    {
        std::lock_guard lock(mutex);
        resume = true;
        changed.notify_all();
    }
    static void reset(int pauseAtCall)
    {
        std::lock_guard lock(mutex);
        selected = false;
        resume = false;
        calls = 0;
        pauseAt = pauseAtCall;
        pausedCase.clear();
    }
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool selected = false;
    static inline bool resume = false;
    static inline int calls = 0;
    static inline int pauseAt = 0; // 0: every case
    static inline QString pausedCase;
};

// A row of the tables of stops: the stop is asked for from the
// asksAnsweredNo-th ask on, and the reads then complete or not.
struct StopRow
{
    const char *name;
    int asksAnsweredNo; // then every ask is answered yes
    bool complete;
};

// The library's main context is a main-queue context.
class LKScheduleManagerTest : public SchedulingFixture
{
protected:
    OpenOptions options() const override { return {.contextType = ConcurrencyType::MainQueue}; }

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
        LKLongTermStudyScheduler::registerEntityClass();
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
        ASSERT_TRUE(pumpUntil([&] { return !manager->isUpdatingDueStatusInBackground(); }));
        runMainQueue();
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
    makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    bool due = false;
    QDateTime stamped;
    std::thread worker([&] {
        const std::unique_ptr<test::DatedContext> own = newContext();
        LKScheduleManager *manager =
            LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(own.get());
        manager->updateDueStatusOfAllNotes();
        due = !LKFacetPermutation::facetPermutationsDueForStudyInManagedObjectContext(own.get()).isEmpty();
        stamped = manager->dateOfLastDueStatusUpdate();
    });
    worker.join();
    EXPECT_TRUE(due);
    EXPECT_EQ(stamped, now());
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

TEST_F(LKScheduleManagerTest, AnEditMadeDuringTheBackgroundUpdateIsKeptAndNothingItWritesIsUndoable)
{
    EntityClassRegistry::shared().registerClass<PausingScheduler>(LKLongTermStudyScheduler::EntityName);
    PausingScheduler::reset(0);
    LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKNote *answered = makeNote(manualCase);
    LKNote *other = makeNote(manualCase);
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();

    manager->updateDueStatusOfAllNotesIfNewDay();
    ASSERT_TRUE(manager->isUpdatingDueStatusInBackground());
    ASSERT_TRUE(pumpEventsUntil([] { return PausingScheduler::hasSelected(); }, 10000));
    // Meanwhile, on the main thread: the user flags a note (an undoable
    // edit) and answers the pair that the update has just chosen as due.
    answered->setIsFlagged(true);
    LKFacetPermutation *pair = scheduledPairs(answered).first();
    undo->disableUndoRegistration();
    pair->updateScheduleForCorrectResponse(true);
    undo->enableUndoRegistration();
    const QDateTime answeredDue = pair->scheduleProgress()->dueDate();
    PausingScheduler::goOn();
    ASSERT_TRUE(pumpEventsUntil([&] { return !manager->isUpdatingDueStatusInBackground(); }, 10000));

    // The answered pair keeps the user's state; the rest of the update landed.
    EXPECT_FALSE(pair->scheduleProgress()->isDueForStudy());
    EXPECT_EQ(pair->scheduleProgress()->dueDate(), answeredDue);
    EXPECT_TRUE(answered->isFlagged());
    EXPECT_TRUE(other->isDueForStudy());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(postedOnMainThread);

    // Undo takes back the user's edit and nothing of the update.
    context->undo();
    EXPECT_FALSE(answered->isFlagged());
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(other->isDueForStudy());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
}

// The daily update of a saved library reads its cases in a few batch reads
// and hands them on as soon as they are done: the main context ends up with
// the changed due states, and without the notes, facets, pairs and
// occurrences that only the background child had to read.
TEST_F(LKScheduleManagerTest, TheDailyUpdateOfASavedLibraryLeavesTheMainContextOnlyWhatItChanged)
{
    LKManualCase *unlimited = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKManualCase *limited = makeCase(LKStudyScheduler::LongTermStudyMode, 1);
    unlimited->setTitle(QStringLiteral("open"));
    limited->setTitle(QStringLiteral("limited"));
    for (int i = 0; i < 3; ++i) {
        makeNote(unlimited);
        makeNote(limited);
    }
    // A note of the open case is listed in the limited one as well.
    auto *extra = insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
    extra->setNote(unlimited->noteOccurrences().first()->note());
    extra->setManualCase(limited);
    extra->setManualCaseIsPrimary(false);
    LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();
    context->reset();

    LKScheduleManager *manager =
        LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get());
    ASSERT_NE(manager, nullptr);
    runDailyUpdate(manager);
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_EQ(posts, 1);

    std::map<QString, int> loaded;
    for (ManagedObject *object : context->registeredObjects())
        ++loaded[object->entity()->name()];
    for (const char *entity :
         {"LKNote", "LKNoteFacet", "LKFacetPermutation", "LKNoteOccurrence", "LKStudyEvent"}) {
        SCOPED_TRACE(entity);
        EXPECT_EQ(loaded[QString::fromLatin1(entity)], 0);
    }
    // One progress per due note: four notes became due.
    EXPECT_EQ(loaded[QStringLiteral("LKLongTermScheduleProgress")], 4);

    std::map<QString, int> dueNotes;
    for (LKNote *note : LKNote::allNotesInManagedObjectContext(context.get())) {
        if (note->isDueForStudy())
            ++dueNotes[note->primaryManualCase()->title()];
    }
    EXPECT_EQ(dueNotes,
              (std::map<QString, int>{{QStringLiteral("open"), 3}, {QStringLiteral("limited"), 1}}));
    EXPECT_FALSE(undo->canUndo());
}

// The same fixture on the library's own stores: a SQLite file and the
// in-memory store.
class LKScheduleManagerSqliteTest : public LKScheduleManagerTest
{
protected:
    OpenOptions options() const override
    {
        return {.stores = Stores::SqliteAndInMemory, .contextType = ConcurrencyType::MainQueue};
    }

    // Every stored value of every object the context holds, by object: its
    // attributes, and its to-one targets by their ids.
    static std::map<QString, QVariantMap> storedValues(const QList<ManagedObject *> &objects)
    {
        std::map<QString, QVariantMap> values;
        for (ManagedObject *object : objects) {
            QVariantMap &these = values[object->objectID().uriPath()];
            for (const AttributeDescription *a : object->entity()->attributes()) {
                if (a->isTransient())
                    continue;
                QVariant value = object->valueForKey(a->name());
                // A null text is stored as no value.
                if (value.metaType() == QMetaType::fromType<QString>() && value.toString().isNull())
                    value = QVariant();
                these.insert(a->name(), value);
            }
            for (const RelationshipDescription *r : object->entity()->relationships()) {
                if (r->isToMany() || r->isTransient())
                    continue;
                ManagedObject *target = object->toOne(r);
                these.insert(r->name(), target ? target->objectID().uriPath() : QString());
            }
        }
        return values;
    }

    // Notes of four cases made in turns (two long-term cases, one limited;
    // a regular case limited to one note; a cyclic case, whose selection is
    // its own), with overdue, future and answered pairs, two notes holding
    // two due pairs, a note listed in a second case, a note whose facets
    // grew since its pairs were made and a note that now studies its facets
    // separately. Answers the cases.
    QList<LKManualCase *> makeCasesMadeInTurns()
    {
        const QList<LKManualCase *> cases = {
            makeCase(LKStudyScheduler::LongTermStudyMode), makeCase(LKStudyScheduler::LongTermStudyMode, 3),
            makeCase(LKStudyScheduler::RegularStudyMode, 1), makeCase(LKStudyScheduler::CyclicStudyMode, 2)};
        for (int i = 0; i < 24; ++i) {
            LKNote *note = makeNote(cases.at(i % 4), i % 5 == 0 ? 3 : 2);
            const QList<LKFacetPermutation *> pairs = scheduledPairs(note);
            for (qsizetype j = 0; j < pairs.size(); ++j) {
                const QDateTime due = now().addSecs((i % 3 == 0 ? 5 : -1 - i - j) * day);
                LKScheduleProgress *progress = pairs.at(j)->scheduleProgress();
                if (auto *longTerm = dynamic_cast<LKLongTermScheduleProgress *>(progress))
                    longTerm->setDueDate(due);
                else if (auto *regular = dynamic_cast<LKRegularScheduleProgress *>(progress))
                    regular->setDueDate(due);
                if (j == 0 && i % 4 == 1)
                    pairs.at(j)->insertStudyEventForCorrectResponse(i % 8 == 1);
            }
            if (i == 4 || i == 9) {
                pairs.at(0)->scheduleProgress()->setIsDueForStudy(true);
                pairs.at(1)->scheduleProgress()->setIsDueForStudy(true);
            }
            if (i == 9)
                note->setStudyResponseFacetsSeparately(true);
            if (i == 12)
                addFacet(note);
        }
        auto *extra = insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
        extra->setNote(cases.at(0)->noteOccurrences().first()->note());
        extra->setManualCase(cases.at(1));
        extra->setManualCaseIsPrimary(false);
        return cases;
    }

    // Every note's due flags, pair by pair in the order of their unique
    // ids, by note (the saved ones by id, a note not saved as "unsaved").
    std::map<QString, QList<bool>> dueFlagsByNote()
    {
        std::map<QString, QList<bool>> flags;
        for (LKNote *note : LKNote::allNotesInManagedObjectContext(context.get())) {
            QList<bool> &these = flags[note->objectID().isTemporary() ? QStringLiteral("unsaved")
                                                                      : note->objectID().uriPath()];
            for (LKFacetPermutation *pair : scheduledPairs(note))
                these.append(pair->scheduleProgress() && pair->scheduleProgress()->isDueForStudy());
        }
        return flags;
    }
};

// What the daily update writes to the file is what it left in the main
// context: a fresh read of every object it changed gives back each value
// the saving context held (due flags set and cleared, counts of answers,
// the manager's date), with no value of the rows it did not change lost.
TEST_F(LKScheduleManagerSqliteTest, AFreshReadAfterTheDailyUpdateMatchesWhatItSaved)
{
    LKManualCase *open = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKManualCase *limited = makeCase(LKStudyScheduler::LongTermStudyMode, 2);
    QList<LKNote *> notes;
    for (int i = 0; i < 4; ++i) {
        notes.append(makeNote(open, 2 + i % 2, i == 3));
        notes.append(makeNote(limited));
    }
    // Overdue and future pairs, answered and not; one note holding two due
    // pairs; counts of answers that disagree with the events.
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const QList<LKFacetPermutation *> pairs = scheduledPairs(notes.at(i));
        for (qsizetype j = 0; j < pairs.size(); ++j) {
            auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(pairs.at(j)->scheduleProgress());
            ASSERT_NE(progress, nullptr);
            progress->setDueDate(now().addSecs((i % 3 == 0 ? 5 : -1 - i - j) * day));
            if (j == 0 && i % 2 == 1)
                pairs.at(j)->insertStudyEventForCorrectResponse(i % 4 == 1);
        }
        if (i == 2 && pairs.size() > 1) {
            progressOf(notes.at(i), 0)->setIsDueForStudy(true);
            progressOf(notes.at(i), 1)->setIsDueForStudy(true);
        }
        if (i % 3 == 1)
            notes.at(i)->setNumberOfResponses(7);
    }
    LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();
    reopen();
    undo = std::make_unique<UndoManager>(environment->notificationCenter(), &environment->scheduler());
    context->setUndoManager(undo.get());
    clock().advance(day);

    LKScheduleManager *manager =
        LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get());
    ASSERT_NE(manager, nullptr);
    runDailyUpdate(manager);
    QStringList changedEntities;
    for (ManagedObject *object : context->updatedObjects())
        changedEntities.append(object->entity()->name());
    changedEntities.removeDuplicates();
    changedEntities.sort();
    // Due flags, counts of answers and the manager's date all changed.
    EXPECT_EQ(changedEntities, (QStringList{QStringLiteral("LKLongTermScheduleProgress"),
                                            QStringLiteral("LKNote"), QStringLiteral("LKScheduleManager")}));
    save();
    const std::map<QString, QVariantMap> saved = storedValues(context->registeredObjects());

    context->setUndoManager(nullptr);
    reopen();
    QList<ManagedObject *> again;
    for (const auto &[uri, values] : saved) {
        ManagedObject *object = context->existingObjectWithID(context->objectIDForURIRepresentation(uri));
        ASSERT_NE(object, nullptr) << qPrintable(uri);
        again.append(object);
    }
    const std::map<QString, QVariantMap> read = storedValues(again);
    for (const auto &[uri, values] : saved) {
        SCOPED_TRACE(qPrintable(uri));
        const QVariantMap &fresh = read.at(uri);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const QVariant got = fresh.value(it.key());
            EXPECT_EQ(got.isValid(), it.value().isValid()) << qPrintable(it.key());
            if (got.isValid() && it.value().isValid()) {
                EXPECT_EQ(got, it.value()) << qPrintable(it.key());
            }
        }
    }
    // The due selection read back: the open case's overdue notes and the
    // limited case's first two are due.
    int due = 0;
    for (LKNote *note : LKNote::allNotesInManagedObjectContext(context.get()))
        due += note->isDueForStudy() ? 1 : 0;
    EXPECT_GT(due, 2);
}

// The batch reads take the notes of several cases in their order in the
// file, not case by case. With the notes of two cases made in turns (so
// lying interleaved in the file) and one note not saved yet, they leave no
// note, pair or progress to be read one by one, and the due selection
// after them is the one that reads each object as it reaches it.
TEST_F(LKScheduleManagerSqliteTest, BatchReadsOfCasesMadeInTurnsSelectAsReadingOneByOne)
{
    LKManualCase *open = makeCase(LKStudyScheduler::LongTermStudyMode);
    LKManualCase *limited = makeCase(LKStudyScheduler::LongTermStudyMode, 2);
    for (int i = 0; i < 8; ++i) {
        const QList<LKFacetPermutation *> pairs = scheduledPairs(makeNote(i % 2 ? limited : open));
        for (qsizetype j = 0; j < pairs.size(); ++j) {
            auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(pairs.at(j)->scheduleProgress());
            ASSERT_NE(progress, nullptr);
            progress->setDueDate(now().addSecs((i % 3 == 0 ? 5 : -1 - i - j) * day));
            if (j == 0 && i % 4 == 1)
                pairs.at(j)->insertStudyEventForCorrectResponse(i % 8 == 1);
        }
    }
    save();
    forgetUndo();
    context->setUndoManager(nullptr);
    clock().advance(day);

    // Each saved note's due flag after the selection of both cases, in the
    // library opened afresh with a note added to the open case.
    auto select = [&](bool batchReads) {
        reopen();
        QList<LKManualCase *> cases;
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
            cases.append(static_cast<LKManualCase *>(object));
        for (LKManualCase *manualCase : std::as_const(cases)) {
            if (manualCase->maximumNotesDue() == 0)
                makeNote(manualCase);
        }
        if (batchReads) {
            EXPECT_TRUE(noteScheduling::prefetchForDueSelectionOfCases(cases));
            for (ManagedObject *object : context->registeredObjects()) {
                if (dynamic_cast<LKNote *>(object) || dynamic_cast<LKFacetPermutation *>(object) ||
                    dynamic_cast<LKScheduleProgress *>(object)) {
                    EXPECT_FALSE(object->isFault()) << qPrintable(object->objectID().uriPath());
                }
            }
        }
        for (LKManualCase *manualCase : std::as_const(cases))
            manualCase->studyScheduler()->updateNotes();
        std::map<QString, bool> due;
        for (LKNote *note : LKNote::allNotesInManagedObjectContext(context.get())) {
            if (!note->objectID().isTemporary())
                due[note->objectID().uriPath()] = note->isDueForStudy();
        }
        return due;
    };
    const std::map<QString, bool> oneByOne = select(false);
    const std::map<QString, bool> batched = select(true);
    EXPECT_EQ(oneByOne.size(), 8u);
    EXPECT_EQ(batched, oneByOne);
    EXPECT_TRUE(
        std::any_of(oneByOne.cbegin(), oneByOne.cend(), [](const auto &entry) { return entry.second; }));
}

// The daily update reads the notes of the cases under the common selection
// in their order in the file and selects each case on what it kept of
// them; the result is the one of selecting each case on its own loaded
// notes, unsaved changes of the main context included.
TEST_F(LKScheduleManagerSqliteTest, TheDailyUpdateInFileOrderSelectsAsEachCaseOnItsOwn)
{
    makeCasesMadeInTurns();
    LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();
    context->setUndoManager(nullptr);
    clock().advance(day);

    auto select = [&](bool inFileOrder) {
        reopen();
        // A note added to the open case and not saved yet.
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKManualCase::EntityName))) {
            auto *manualCase = static_cast<LKManualCase *>(object);
            if (manualCase->maximumNotesDue() == 0)
                makeNote(manualCase);
        }
        LKScheduleManager *manager =
            LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get());
        EXPECT_NE(manager, nullptr);
        if (!manager)
            return std::map<QString, QList<bool>>();
        if (inFileOrder)
            runDailyUpdate(manager);
        else
            manager->updateDueStatusOfAllNotes();
        EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
        return dueFlagsByNote();
    };
    const std::map<QString, QList<bool>> caseByCase = select(false);
    const std::map<QString, QList<bool>> inFileOrder = select(true);
    EXPECT_EQ(inFileOrder, caseByCase);
    EXPECT_EQ(caseByCase.size(), 25u);
    ASSERT_TRUE(caseByCase.count(QStringLiteral("unsaved")));
    EXPECT_TRUE(caseByCase.at(QStringLiteral("unsaved")).contains(true));
    int duePairs = 0;
    for (const auto &[note, flags] : caseByCase)
        duePairs += int(flags.count(true));
    EXPECT_GT(duePairs, 6);
}

// The update in file order asks to stop between its reads and answers
// false once told to; no case's selection is then handed over, half done
// or whole.
TEST_F(LKScheduleManagerSqliteTest, TheDailyUpdateInFileOrderStopsWhenAsked)
{
    const QList<LKManualCase *> cases = makeCasesMadeInTurns();
    save();
    forgetUndo();
    context->setUndoManager(nullptr);
    QStringList common;
    for (LKManualCase *manualCase : cases) {
        if (!manualCase->studyScheduler()->hasOwnDueSelection())
            common.append(manualCase->objectID().uriPath());
    }
    clock().advance(day);
    const std::map<QString, QList<bool>> before = dueFlagsByNote();

    const StopRow rows[] = {
        {"stop at once", 0, false},
        {"stop during the notes' reads", 3, false},
        {"no stop", 1000, true},
    };
    for (const StopRow &row : rows) {
        SCOPED_TRACE(row.name);
        reopen();
        QList<ObjectID> caseIDs;
        for (const QString &uri : std::as_const(common))
            caseIDs.append(context->objectIDForURIRepresentation(uri));
        ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::PrivateQueue, context.get());
        int asks = 0;
        bool stopped = false;
        auto stop = [&] { return stopped = stopped || asks++ >= row.asksAnsweredNo; };
        std::atomic<bool> done = false;
        bool complete = false;
        child.perform([&] {
            complete = dailyDueUpdate::updateCases(
                child, caseIDs,
                [&] {
                    if (!stopped)
                        context->performAndWait([&] { EXPECT_TRUE(child.save()); });
                    child.reset();
                },
                stop);
            done = true;
        });
        ASSERT_TRUE(pumpEventsUntil([&] { return done.load(); }, 10000));
        EXPECT_EQ(complete, row.complete);
        const std::map<QString, QList<bool>> after = dueFlagsByNote();
        if (row.complete) {
            EXPECT_NE(after, before);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// Quitting cancels a daily update in flight: the cases already handed to
// the main context stay (they are saved with it), the case in hand is
// dropped, the update is not dated, so the next one does the day again.
TEST_F(LKScheduleManagerTest, ACancelledDailyUpdateKeepsTheCasesHandedOverAndIsNotDated)
{
    EntityClassRegistry::shared().registerClass<PausingScheduler>(LKLongTermStudyScheduler::EntityName);
    PausingScheduler::reset(11); // the first case of the second batch of ten
    for (int i = 0; i < 12; ++i) {
        LKManualCase *manualCase = makeCase(LKStudyScheduler::LongTermStudyMode);
        manualCase->setTitle(QStringLiteral("case %1").arg(i));
        makeNote(manualCase);
    }
    LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();
    context->reset();
    LKScheduleManager *manager =
        LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get());
    ASSERT_NE(manager, nullptr);

    manager->updateDueStatusOfAllNotesIfNewDay();
    ASSERT_TRUE(pumpEventsUntil([] { return PausingScheduler::hasSelected(); }, 10000));
    manager->cancelDueStatusUpdate();
    PausingScheduler::goOn();
    ASSERT_TRUE(pumpEventsUntil([&] { return !manager->isUpdatingDueStatusInBackground(); }, 10000));
    runMainQueue();

    EXPECT_EQ(PausingScheduler::calls, 11) << "no case after the cancel";
    QStringList due;
    for (LKNote *note : LKNote::allNotesInManagedObjectContext(context.get())) {
        if (note->isDueForStudy())
            due.append(note->primaryManualCase()->title());
    }
    EXPECT_EQ(due.size(), 10) << due.join(u',').toStdString();
    EXPECT_FALSE(due.contains(PausingScheduler::pausedCase));
    EXPECT_FALSE(manager->dateOfLastDueStatusUpdate().isValid());
    EXPECT_EQ(posts, 0);

    // The next update runs the whole day again.
    PausingScheduler::reset(0);
    PausingScheduler::goOn();
    runDailyUpdate(manager);
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    int dueAfter = 0;
    for (LKNote *note : LKNote::allNotesInManagedObjectContext(context.get()))
        dueAfter += note->isDueForStudy() ? 1 : 0;
    EXPECT_EQ(dueAfter, 12);
    EXPECT_FALSE(undo->canUndo());
}

// A quit need not wait out a batch's reads: once the stop is asked for, no
// further read starts and the caller learns that the batch is incomplete
// (so it selects and hands over nothing of it).
TEST_F(LKScheduleManagerTest, TheBatchReadsOfTheDailyUpdateStopWhenAsked)
{
    for (int i = 0; i < 3; ++i)
        makeNote(makeCase(LKStudyScheduler::LongTermStudyMode));
    save();
    forgetUndo();

    const StopRow rows[] = {
        {"stop after the cases' occurrences", 1, false},
        {"stop before the notes' pairs", 3, false},
        {"no stop", 1000, true},
    };
    for (const StopRow &row : rows) {
        SCOPED_TRACE(row.name);
        context->reset();
        QList<LKManualCase *> cases;
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
            cases.append(static_cast<LKManualCase *>(object));
        int asks = 0;
        const bool complete = noteScheduling::prefetchForDueSelectionOfCases(
            cases, [&] { return asks++ >= row.asksAnsweredNo; });
        int pairsLoaded = 0;
        for (ManagedObject *object : context->registeredObjects())
            pairsLoaded += dynamic_cast<LKFacetPermutation *>(object) && !object->isFault() ? 1 : 0;
        EXPECT_EQ(complete, row.complete);
        EXPECT_EQ(pairsLoaded, row.complete ? 12 : 0); // four pairs a note
        EXPECT_LE(asks, row.asksAnsweredNo + 1) << "a read started after the stop";
    }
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

// The scheduled update queues the daily update and then the retention
// refresh on the main queue; a manager gone before they run is skipped.
TEST_F(LKScheduleManagerTest, TheScheduledUpdateQueuesTheDailyUpdateThenTheRetentionRefresh)
{
    LKNote *note = makeNote(makeCase(LKStudyScheduler::LongTermStudyMode), 2);
    LKFacetPermutation *pair = scheduledPairs(note).first();
    pair->insertStudyEventForCorrectResponse(true);
    const double atAnswer = pair->oneYearRetentionAtLastUpdate();
    LKScheduleManager *manager =
        LKScheduleManager::makeSharedDueNotesManagerInManagedObjectContext(context.get());
    save();
    forgetUndo();
    runMainQueue();
    clock().advance(3 * day);

    manager->scheduledUpdate();
    // Nothing runs inside the call.
    EXPECT_FALSE(manager->dateOfLastDueStatusUpdate().isValid());
    EXPECT_FALSE(manager->isUpdatingDueStatusInBackground());
    EXPECT_EQ(pair->oneYearRetentionAtLastUpdate(), atAnswer);

    runMainQueue();
    ASSERT_TRUE(pumpUntil([&] { return !manager->isUpdatingDueStatusInBackground(); }));
    runMainQueue();
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), now());
    EXPECT_TRUE(note->isDueForStudy());
    EXPECT_EQ(posts, 1);
    EXPECT_LT(pair->oneYearRetentionAtLastUpdate(), atAnswer);
    EXPECT_EQ(pair->dateOfLastUpdate(), now());
    EXPECT_FALSE(undo->canUndo());

    // Queued, then the manager goes with a reset of its context.
    save();
    const QDateTime updated = now();
    clock().advance(day);
    manager->scheduledUpdate();
    context->reset();
    runMainQueue();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(posts, 1);
    manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->isUpdatingDueStatusInBackground());
    EXPECT_EQ(manager->dateOfLastDueStatusUpdate(), updated);
}

} // namespace
} // namespace lk::studytest
