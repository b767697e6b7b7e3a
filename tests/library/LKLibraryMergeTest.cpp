/*
 * Checks which saves made in other contexts reach the library's main context, in what order they
 * are announced and what is cleaned up afterwards. A save in the editing context, a child of the
 * main context or another context on the library's coordinator is merged by the library itself.
 * The sync engine's context is left out of that: its DidSave notification has to be caught and
 * handed to mergeChangesFromSyncBackgroundSave. That call merges and saves at once but leaves the
 * post-merge updates to the main queue, so the sync tests run the queue again before they look at
 * the cleanup.
 */
#include "support/library/LibraryFixture.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "foundation/Logging.h"
#include "foundation/UndoManager.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/QSXSynchronizationOperationManagedObjectContext.h"

#include <QFileInfo>

#include <stdexcept>

namespace lk::librarytest {
namespace {

using ConcurrencyType = ManagedObjectContext::ConcurrencyType;

// Starts each test with a loaded library, because the main context that saves are merged into does
// not exist before the first load.
class LibraryMerge : public LibraryFixture
{
protected:
    void SetUp() override
    {
        // The base has to be set up first, since openLibrary works with what it prepares.
        LibraryFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // library without checking it.
        ASSERT_NO_FATAL_FAILURE(openLibrary());
    }
    const ManagedObjectContext *savingContextOf(const QVariantMap &info) const
    {
        // A missing key or a value of another type gives null, which then fails the comparison
        // with the saving context. The pointer is only compared, not used.
        return info.value(LKLibrary::SavingContextKey).value<const ManagedObjectContext *>();
    }
};

TEST_F(LibraryMerge, OnlyContextsOfTheLibraryAreMergedIntoTheMainContext)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<ManagedObjectContext>()> make; // null: the main context itself
        bool merged;
    };
    // Declared outside the table so that the other coordinator lives as long as the test, and with
    // it the context made on it.
    std::shared_ptr<PersistentStoreCoordinator> foreign;
    const Case cases[] = {
        {"the editing context",
         [&]() -> std::unique_ptr<ManagedObjectContext> {
             library->beginEditingContext();
             return nullptr;
         },
         true},
        {"a worker child of the main context",
         [&] {
             return std::make_unique<LKManagedObjectContext>(ConcurrencyType::PrivateQueue, context());
         },
         true},
        {"another context on the coordinator",
         [&] {
             return std::make_unique<LKManagedObjectContext>(
                 ConcurrencyType::Confinement, library->persistentStoreCoordinator(), *environment);
         },
         true},
        {"a context on another coordinator",
         [&] {
             foreign = std::make_shared<PersistentStoreCoordinator>(library->managedObjectModel());
             // Gives the other coordinator a store, so the save in this row succeeds and only the
             // merge is absent.
             foreign->addInMemoryStore();
             return std::make_unique<LKManagedObjectContext>(ConcurrencyType::Confinement, foreign, *environment);
         },
         false},
        {"the sync engine's context",
         [&] {
             // The coordinator is the library's own, as in the row of the other merged context.
             // What keeps this save out is the kind of context, not the store it writes to.
             return std::make_unique<QSXSynchronizationOperationManagedObjectContext>(
                 ConcurrencyType::Confinement, library->persistentStoreCoordinator(), environment.get());
         },
         false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ManagedObjectContext> made = c.make();
        // A null from make selects the editing context, which beginEditingContext has just
        // started. It belongs to the library and is ended through endEditingContext, not by made.
        ManagedObjectContext *saving = made ? made.get() : library->editingManagedObjectContext();
        NotificationLog log(environment->notificationCenter(),
                            {LKLibrary::WillMergeChangesNotification, LKLibrary::DidMergeChangesNotification});
        // A context with a private queue may be used only on that queue, so the insert and the
        // save go through performAndWait. It blocks until the block is done, which makes capturing
        // locals by reference possible.
        saving->performAndWait([&] {
            insert<LKTag>(saving)->setLabel(QString::fromLatin1(c.name));
            Error error;
            EXPECT_TRUE(saving->save(&error)) << c.name << error.toString().toStdString();
        });
        // A merge may be waiting on the main queue, so the log is complete only after this. For
        // the rows that expect no merge, it makes the empty log meaningful.
        runMainQueue();
        if (c.merged) {
            EXPECT_EQ(log.posted, (QStringList{LKLibrary::WillMergeChangesNotification,
                                               LKLibrary::DidMergeChangesNotification}))
                << c.name;
            // Entry 1 is the information of the second notification, the one posted after the
            // merge.
            EXPECT_EQ(savingContextOf(log.infos.value(1)), saving) << c.name;
            EXPECT_FALSE(context()->hasChanges()) << c.name << ": the main context is saved after the merge";
            EXPECT_NE(findTag(QString::fromLatin1(c.name)), nullptr) << c.name;
        } else {
            EXPECT_TRUE(log.posted.isEmpty()) << c.name;
        }
        // The context made for the row goes away before the next row starts. endEditingContext
        // follows in each row, also in those that began no editing.
        made.reset();
        library->endEditingContext();
    }

    // The main context's own save is no merge.
    NotificationLog log(environment->notificationCenter(), {LKLibrary::DidMergeChangesNotification});
    insert<LKTag>()->setLabel(QStringLiteral("main"));
    library->saveAndSync(false);
    runMainQueue();
    EXPECT_TRUE(log.posted.isEmpty());
}

TEST_F(LibraryMerge, AMergeOfAWorkersSaveIsAnnouncedBeforeItHappensAndAMainThreadOneAfter)
{
    for (bool onWorker : {false, true}) {
        auto other = std::make_unique<LKManagedObjectContext>(
            onWorker ? ConcurrencyType::PrivateQueue : ConcurrencyType::Confinement,
            library->persistentStoreCoordinator(), *environment);
        ObjectID saved;
        QList<bool> registeredAtNotification;
        NotificationLog log(environment->notificationCenter(),
                            {LKLibrary::WillMergeChangesNotification, LKLibrary::DidMergeChangesNotification});
        // Looks, at the moment of each post, whether the main context already knows the new tag.
        // The order of the names alone would not show on which side of the merge a notification
        // falls.
        log.onPost = [&](const Notification &) {
            registeredAtNotification.append(context()->objectRegisteredForID(saved) != nullptr);
        };
        other->performAndWait([&] {
            LKTag *tag = insert<LKTag>(other.get());
            tag->setLabel(QStringLiteral("worker %1").arg(onWorker));
            // The permanent ID is obtained before the save so that saved already holds the ID the
            // main context will register. A temporary ID would not be found there.
            ASSERT_TRUE(other->obtainPermanentIDsForObjects({tag}));
            saved = tag->objectID();
            ASSERT_TRUE(other->save());
        });
        runMainQueue();
        EXPECT_EQ(log.posted, (QStringList{LKLibrary::WillMergeChangesNotification,
                                           LKLibrary::DidMergeChangesNotification}));
        // With a worker the list is false, true: the first notification comes before the merge.
        // With a main-thread save it is true, true, because the tag is already registered when the
        // first one is posted.
        EXPECT_EQ(registeredAtNotification, (QList<bool>{!onWorker, true})) << "worker " << onWorker;
    }
}

TEST_F(LibraryMerge, ASyncMergeAnnouncesItselfInItsOwnOrderThenRunsThePostMergeUpdates)
{
    QSXSynchronizationOperationManagedObjectContext engine(ConcurrencyType::Confinement,
                                                           library->persistentStoreCoordinator(), environment.get());
    noteWithFacets(1, QStringLiteral("kept"), &engine);
    // Progress of no pair has no business here once merged.
    insert<LKLongTermScheduleProgress>(&engine);
    Notification didSave;
    // Only posts by this engine are observed. The library does not merge this save itself, so the
    // copy kept in didSave is what the test hands over later.
    const ObserverToken token = environment->notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, &engine, [&](const Notification &n) { didSave = n; });
    ASSERT_TRUE(engine.save());
    // The callback writes to a local variable and is needed for one save only.
    environment->notificationCenter().removeObserver(token);
    // Lets work queued by the save run first, so that the log started below holds nothing but the
    // sync merge.
    runMainQueue();

    // Puts something on the undo stack, so that finding it empty at the end means it was cleared.
    insert<LKTag>()->setLabel(QStringLiteral("an undoable edit"));
    context()->processPendingChanges();
    NotificationLog log(environment->notificationCenter(),
                        {LKLibrary::WillMergeChangesNotification, LKLibrary::DidMergeChangesNotification,
                         LKLibrary::WillMergeSyncChangesNotification, LKLibrary::DidMergeSyncChangesNotification});
    SystemLogCapture system;
    library->mergeChangesFromSyncBackgroundSave(didSave);
    // Inside the call only the two Did notifications are posted, the sync one first. The Will
    // notifications follow from the main queue and are added to the same log.
    EXPECT_EQ(log.posted, (QStringList{LKLibrary::DidMergeSyncChangesNotification,
                                       LKLibrary::DidMergeChangesNotification}));
    EXPECT_FALSE(context()->hasChanges()) << "merged and saved without synchronising";
    EXPECT_EQ(countOf(LKLongTermScheduleProgress::EntityName), 1) << "the post-merge updates have not run yet";

    runMainQueue();
    EXPECT_EQ(log.posted, (QStringList{LKLibrary::DidMergeSyncChangesNotification,
                                       LKLibrary::DidMergeChangesNotification,
                                       LKLibrary::WillMergeChangesNotification,
                                       LKLibrary::WillMergeSyncChangesNotification}));
    // The announced number covers inserted, updated and deleted objects together. At least 4 are
    // expected because the note, its facet, the text and the progress were all inserted in one
    // save.
    const qulonglong saved = didSave.userInfo.value(ManagedObjectContext::InsertedObjectIDsKey).toList().size() +
                             didSave.userInfo.value(ManagedObjectContext::UpdatedObjectIDsKey).toList().size() +
                             didSave.userInfo.value(ManagedObjectContext::DeletedObjectIDsKey).toList().size();
    EXPECT_GE(saved, 4u) << "a note, a facet, its text and the progress";
    // Entry 3 belongs to WillMergeSyncChangesNotification, the last of the four posted.
    EXPECT_EQ(log.infos.value(3).value(LKLibrary::NumberOfObjectsKey).toULongLong(), saved);
    EXPECT_TRUE(system.contains(QStringLiteral("Deleting extraneous LKLongTermScheduleProgress")));
    EXPECT_EQ(countOf(LKLongTermScheduleProgress::EntityName), 0);
    EXPECT_EQ(countOf(LKNote::EntityName), 1);
    EXPECT_FALSE(library->undoManager()->canUndo()) << "the undo stack is emptied";
    library->saveAndSync(false);
    // Reopening shows that the deletion reached the data file and not just the main context.
    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    EXPECT_EQ(countOf(LKNote::EntityName), 1);
    EXPECT_EQ(countOf(LKLongTermScheduleProgress::EntityName), 0);
}

// A tag whose post-merge check throws for the label "boom" and counts the
// checks of every other tag, standing in for a faulty class.
class ThrowingPostMergeTag : public LKTag
{
public:
    using LKTag::LKTag;
    static inline int checked = 0;
    void performPostMergeUpdate() override
    {
        // The throw comes before the count, so the tag labelled boom is not included in checked.
        if (label() == QStringLiteral("boom"))
            throw std::runtime_error("post-merge check failed");
        ++checked;
    }
};

TEST_F(LibraryMerge, AThrowingPostMergeUpdateDoesNotStopTheOthers)
{
    LKManagedObjectClass::registerEntityClass<ThrowingPostMergeTag, LKTagClass>(LKTag::EntityName);
    // The registration above applies to the entity, not to this test alone. The destructor puts
    // the normal class back even when an assertion returns early.
    struct Restore
    {
        ~Restore() { LKTag::registerEntityClass(); }
    } restore;
    // The counter is static and would otherwise keep the value of an earlier run in the same
    // process.
    ThrowingPostMergeTag::checked = 0;

    QSXSynchronizationOperationManagedObjectContext engine(ConcurrencyType::Confinement,
                                                           library->persistentStoreCoordinator(), environment.get());
    // Two tags of one label: the class-level update merges them after the
    // object-level checks, the throwing one among them.
    for (const QString &label : {QStringLiteral("boom"), QStringLiteral("dup"), QStringLiteral("dup"),
                                 QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        insert<LKTag>(&engine)->setLabel(label);
    }
    Notification didSave;
    const ObserverToken token = environment->notificationCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, &engine, [&](const Notification &n) { didSave = n; });
    ASSERT_TRUE(engine.save());
    environment->notificationCenter().removeObserver(token);
    runMainQueue();

    SystemLogCapture system;
    library->mergeChangesFromSyncBackgroundSave(didSave);
    runMainQueue();
    EXPECT_TRUE(system.contains(QStringLiteral("Exception raised during post merge checks: post-merge check failed")));
    // Six tags were inserted and boom is not counted, which leaves 5. Both dup tags are among
    // them, since the object-level checks run before the duplicates are merged.
    EXPECT_EQ(ThrowingPostMergeTag::checked, 5) << "every other tag was checked";
    EXPECT_EQ(LKTag::allTagLabelsInManagedObjectContext(context()),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("boom"), QStringLiteral("c"),
                           QStringLiteral("dup")}))
        << "the class-level update still merged the duplicates";
    library->saveAndSync(false);
    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    // Six tags less one merged duplicate make 5. The tag whose check threw is kept as well.
    EXPECT_EQ(countOf(LKTag::EntityName), 5);
}

TEST_F(LibraryMerge, PostMergeObjectsAreTheMainContextsOwnAndOnlyRegisteredOnesWhenAsked)
{
    LKTag *registered = insert<LKTag>();
    registered->setLabel(QStringLiteral("registered"));
    library->saveAndSync(false);
    auto other = std::make_unique<LKManagedObjectContext>(ConcurrencyType::Confinement,
                                                          library->persistentStoreCoordinator(), *environment);
    LKTag *unregistered = insert<LKTag>(other.get());
    unregistered->setLabel(QStringLiteral("elsewhere"));
    // No runMainQueue is needed here: the save is made on the main thread, and the tag is
    // registered in the main context by the time save returns.
    ASSERT_TRUE(other->save());
    // Built by hand with object IDs instead of objects, so the lookup has to find the main
    // context's own object for each ID.
    const QVariantMap info{{ManagedObjectContext::InsertedObjectsKey,
                            QVariantList{QVariant::fromValue(registered->objectID()),
                                         QVariant::fromValue(unregistered->objectID())}}};
    EXPECT_EQ(library->objectsForMergeNotificationInfo(info, ManagedObjectContext::InsertedObjectsKey, true).size(),
              2)
        << "the merge of the other save registered the second";
    // After the reset the context has no registered objects, so the same information gives an
    // empty set when only registered ones are wanted. With false as the last argument both are
    // fetched again. The tag pointers from before must not be used any more, but the IDs stay
    // valid.
    context()->reset();
    EXPECT_TRUE(
        library->objectsForMergeNotificationInfo(info, ManagedObjectContext::InsertedObjectsKey, true).isEmpty());
    const QSet<ManagedObject *> fetched =
        library->objectsForMergeNotificationInfo(info, ManagedObjectContext::InsertedObjectsKey, false);
    EXPECT_EQ(fetched.size(), 2);
    for (ManagedObject *object : fetched)
        EXPECT_EQ(object->managedObjectContext(), context());
    // A key that the information does not contain gives an empty set, not an error.
    EXPECT_TRUE(
        library->objectsForMergeNotificationInfo(info, ManagedObjectContext::UpdatedObjectsKey, false).isEmpty());
}

} // namespace
} // namespace lk::librarytest
