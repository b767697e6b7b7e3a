/*
 * Checks what saving the library does when things go wrong: repair and retry, the alert when it
 * gives up, the completion handler and the commit of open edits. Several tests put their objects
 * in a scripted store that fails on demand, set its errors first and call saveAndSync afterwards.
 * They then compare the store's save count, the repair lines in the system log, the alerts and
 * whether the context still has changes. The other tests work without scripted errors and let
 * validation or the commit handler cause the trouble.
 */
#include "support/library/LibraryFixture.h"

#include "foundation/UndoManager.h"

#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKManualCase.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/PersistentStoreCoordinator.h"

namespace lk::librarytest {
namespace {

// With a null object the user info stays empty, so the error names nothing that a repair could act
// on.
Error validationError(qint64 code, ManagedObject *object)
{
    QVariantMap info;
    if (object)
        info.insert(ManagedObjectContext::ValidationObjectErrorKey, objectVariant(object));
    return Error(QStringLiteral("NSCocoaErrorDomain"), code, info);
}

class LibrarySave : public LibraryFixture
{
protected:
    // A fatal failure inside openLibrary returns only from that function. The wrapper ends the
    // set-up there, before a store is added to a library that did not open.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        store = addScriptedStore();
    }
    // Naming the store at insertion makes the object's save go to the scripted store and meet its
    // errors. The cast gives null if the entity yields another class, and callers use the result
    // at once.
    template <class T> T *insertInScriptedStore()
    {
        return dynamic_cast<T *>(context()->insertNewObject(T::EntityName, store));
    }
    // Counts one log line for each repair attempt, whether or not the attempt deleted anything.
    // The capture has to exist before the save under test.
    int repairs(const SystemLogCapture &log) const
    {
        return int(log.lines().filter(QStringLiteral("Repairing error after aborted save")).size());
    }

    ScriptedStore *store = nullptr;
};

TEST_F(LibrarySave, FailedSavesAreRepairedAndRetriedUpToTwentyOneTimes)
{
    struct Case
    {
        const char *name;
        int failures; // -1: every save fails
        int expectedSaves;
        int expectedRepairs;
        int expectedAlerts;
    };
    // The first save is not a retry, so 21 failing saves have 20 repairs between them and end in
    // one alert. With two failures, saves 1 and 2 are each followed by a repair and save 3 goes
    // through: 3 saves, 2 repairs, no alert.
    const Case cases[] = {
        {"always fails", -1, 21, 20, 1},
        {"fails twice", 2, 3, 2, 0},
        {"saves at once", 0, 1, 0, 0},
    };
    // The rounds share one library and store, so each adds a new tag to have something to save and
    // resets the counters, the alerts and the log.
    for (const Case &c : cases) {
        // A tag is never deleted by a repair: the failures are the store's.
        insertInScriptedStore<LKTag>()->setLabel(QString::fromLatin1(c.name));
        store->saves = 0;
        store->failAlways = c.failures < 0;
        store->alwaysError = validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, nullptr);
        // For -1 and 0 the loop body does not run, so errors are queued only for the case that
        // fails twice.
        for (int i = 0; i < c.failures; ++i)
            store->failures.push_back(validationError(ManagedObjectContext::ManagedObjectValidationError, nullptr));
        alerts.alerts.clear();
        SystemLogCapture log;
        library->saveAndSync(false);
        EXPECT_EQ(store->saves, c.expectedSaves) << c.name;
        EXPECT_EQ(repairs(log), c.expectedRepairs) << c.name;
        EXPECT_EQ(alerts.alerts.size(), c.expectedAlerts) << c.name;
        // This line goes with the alert, not with the single attempt: 21 failed saves still log it
        // once.
        EXPECT_EQ(log.lines().filter(QStringLiteral("could not save the merged changes from the shared folder")).size(),
                  c.expectedAlerts)
            << c.name;
        if (c.expectedAlerts) {
            EXPECT_TRUE(alerts.alerts.first().startsWith(
                QStringLiteral("A problem arose, and Larkspan could not save changes.|You should quit")));
            EXPECT_TRUE(context()->hasChanges()) << "the changes stay for the next save";
            // Once the store accepts saves again, the tag left over from the failed round is
            // saved, and the next round starts with a context free of changes.
            store->failAlways = false;
            library->saveAndSync(false);
        }
        EXPECT_FALSE(context()->hasChanges()) << c.name;
    }
}

TEST_F(LibrarySave, RepairsReachTheObjectsTheErrorNames)
{
    // Study schedulers are deleted by their repair; the saves of their
    // cases fail as the store says.
    struct Case
    {
        const char *name;
        // The error is built by a function because the schedulers it names are made anew in each
        // round.
        std::function<Error(const QList<LKStudyScheduler *> &)> error;
        int expectedDeleted;
    };
    const Case cases[] = {
        {"three detailed errors",
         [](const QList<LKStudyScheduler *> &shows) {
             // The outer error names no object itself; the objects are found only in the nested
             // errors, so the repair has to look into each of them.
             QVariantList details;
             for (LKStudyScheduler *show : shows)
                 details.append(QVariant::fromValue(
                     validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, show)));
             return Error(QStringLiteral("NSCocoaErrorDomain"), ManagedObjectContext::ValidationMultipleErrorsError,
                          {{ManagedObjectContext::DetailedErrorsKey, details}});
         },
         3},
        {"one error naming one object",
         [](const QList<LKStudyScheduler *> &shows) {
             // Only the middle scheduler is named, so the other two must survive the repair.
             return validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, shows[1]);
         },
         1},
        {"an error naming no object",
         [](const QList<LKStudyScheduler *> &) {
             return validationError(ManagedObjectContext::ValidationMissingMandatoryPropertyError, nullptr);
         },
         0},
    };
    for (const Case &c : cases) {
        QList<LKStudyScheduler *> shows;
        for (int i = 0; i < 3; ++i) {
            auto *aCase = insertInScriptedStore<LKManualCase>();
            aCase->setStudyMode(LKStudyScheduler::LongTermStudyMode);
            // The scheduler was not inserted through the helper, so it is put in the scripted
            // store explicitly, next to its case.
            context()->assignObjectToPersistentStore(aCase->studyScheduler(), store);
            shows.append(aCase->studyScheduler());
        }
        store->saves = 0;
        // A single queued error makes the first save fail and lets the second through, which
        // leaves room for just one repair.
        store->failures = {c.error(shows)};
        library->saveAndSync(false);
        int deleted = 0;
        // A deleted object may have left its context already or still be marked as deleted there;
        // either counts as one.
        for (LKStudyScheduler *show : shows)
            deleted += show->managedObjectContext() == nullptr || show->isDeleted();
        EXPECT_EQ(deleted, c.expectedDeleted) << c.name;
        EXPECT_FALSE(context()->hasChanges()) << c.name << ": one repair, then the save went through";
        EXPECT_TRUE(alerts.alerts.isEmpty());
        EXPECT_FALSE(library->undoManager()->canUndo()) << c.name << ": a repair is not an undo step";
    }
}

TEST_F(LibrarySave, ObjectsThatFailValidationAreRepairedAway)
{
    // Texts of no facet fail validation together (one error of three); their
    // repair deletes them and the second save goes through.
    QList<LKScalableText *> texts;
    for (int i = 0; i < 3; ++i)
        texts.append(insert<LKScalableText>());
    // A valid object in the same save shows that the repair removes the failing texts and leaves
    // the rest to be saved.
    insert<LKTag>()->setLabel(QStringLiteral("valid"));
    SystemLogCapture log;
    library->saveAndSync(false);
    EXPECT_EQ(repairs(log), 1);
    for (LKScalableText *text : texts)
        EXPECT_TRUE(text->managedObjectContext() == nullptr || text->isDeleted());
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_NE(findTag(QStringLiteral("valid")), nullptr);
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(LibrarySave, ASaveThatRaisesIsRetriedWithoutRepair)
{
    insertInScriptedStore<LKTag>()->setLabel(QStringLiteral("thrown"));
    // Two empty errors make the first two saves fail without naming any object, so the third save
    // is the one that succeeds.
    store->failures = {Error(), Error()};
    SystemLogCapture log;
    library->saveAndSync(false);
    EXPECT_EQ(store->saves, 3);
    EXPECT_EQ(repairs(log), 2) << "logged";
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(LibrarySave, InLocalModeTheHandlerRunsBeforeSaveAndSyncReturns)
{
    int handled = 0;
    insert<LKTag>()->setLabel(QStringLiteral("local"));
    library->saveAndSyncWithCompletionBlock([&] { ++handled; });
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(context()->hasChanges());
    // The handler belongs to one save: this second save must leave the count at 1.
    library->saveAndSync(true);
    EXPECT_EQ(handled, 1) << "called once, then cleared";
    library->saveSyncAndWait(); // local mode: returns at once
}

TEST_F(LibrarySave, UncommittedEditsAreCommittedFirstAndAFailureIsOnlyLogged)
{
    int commits = 0;
    bool commitSucceeds = true;
    // The handler inserts a tag itself, so the save has something to write only if the commit
    // comes before it.
    library->setCommitEditingHandler([&] {
        ++commits;
        insert<LKTag>()->setLabel(QStringLiteral("edited %1").arg(commits));
        return commitSucceeds;
    });
    library->saveAndSync(false);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(context()->hasChanges()) << "what the editor committed is saved";
    // The handler still inserts its tag but now reports failure. The save must go on regardless,
    // which the empty list of changes shows.
    commitSucceeds = false;
    SystemLogCapture log;
    library->saveAndSync(false);
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to commit editing before saving")));
    EXPECT_FALSE(context()->hasChanges());
}

} // namespace
} // namespace lk::librarytest
