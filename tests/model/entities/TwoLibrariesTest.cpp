// Two libraries of two simulated machines in one process: each reaches its
// clock, notification centre, user defaults and temporary folder through its
// own contexts, never through a process-wide one.

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKTag.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/QSCoreDataFactory.h"
#include "sync/core/QSXDocumentSyncManagerBase.h"
#include "sync/core/QSXSyncChangeDataFolder.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace lk {
namespace {

using Type = ManagedObjectContext::ConcurrencyType;

// What one library's notification centre delivered: names and senders.
struct Heard
{
    // add() runs on whichever thread delivers the notification, and one test saves on a worker
    // thread, so both containers are touched only under this lock.
    std::mutex mutex;
    // Senders are kept as bare addresses that are compared but not dereferenced, so an entry may
    // outlive the object that posted it.
    QList<QPair<QString, const void *>> notifications;
    QSet<QThread *> threads;

    void add(const Notification &n)
    {
        std::lock_guard lock(mutex);
        notifications.append({n.name, n.object});
        threads.insert(QThread::currentThread());
    }
    // A null sender counts the name from every sender. With a sender given, saves that other
    // contexts post to the same centre are left out.
    int count(const QString &name, const void *sender = nullptr)
    {
        std::lock_guard lock(mutex);
        int found = 0;
        for (const auto &[heardName, heardSender] : notifications)
            found += heardName == name && (!sender || heardSender == sender);
        return found;
    }
};

// One library of one simulated machine: an environment on a virtual clock
// of its own with its folders below a temporary home, an SQLite store in
// that home, and a recording context whose saves record sync changes.
class Library
{
public:
    // The order of steps matters: the environment comes first because the context and the sync
    // manager both take a pointer to it, and the sync manager is joined to the context last.
    // Failures are recorded with EXPECT because a constructor cannot use ASSERT, so construction
    // runs on after one.
    Library(const QDateTime &start, const QString &defaultTemplateId)
    {
        EXPECT_TRUE(home.isValid());
        environment = std::make_unique<Environment>(std::make_unique<VirtualClock>(start),
                                                    Paths::underHome(home.path()));
        // The empty name and null sender ask for every notification. The lambda holds this
        // library's address, so the observer is registered with the library as owner and the
        // destructor can remove it by that owner.
        environment->notificationCenter().addObserver(
            {}, nullptr, [this](const Notification &n) { heard.add(n); }, this);
        // Written after the observer is added, so it already counts as one DidChangeNotification
        // in heard. The first test's totals of 2 and 1 include it.
        environment->userDefaults().setObject(defaultTemplateId,
                                              LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey);

        Error error;
        model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"), &error);
        EXPECT_TRUE(model) << error.toString().toStdString();
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        EXPECT_TRUE(coordinator->addSqliteStore(home.filePath(QStringLiteral("Library.sqlite")), &error))
            << error.toString().toStdString();
        // The environment is lent as a bare pointer. It is declared before the context, so it also
        // outlives it.
        context = std::make_unique<QSXSynchronizedManagedObjectContext>(Type::MainQueue, coordinator,
                                                                        environment.get());
        EXPECT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Helper"))));
        syncManager = std::make_unique<QSXDocumentSyncManagerBase>(home.filePath(QStringLiteral("Helper")),
                                                                   environment.get());
        EXPECT_TRUE(syncManager->addSyncChangesMocForDocumentMoc(context.get()));
    }
    ~Library()
    {
        // The observer goes first, so that nothing posted during teardown reaches heard through
        // this library. The resets then fix the order: left to themselves, members are destroyed
        // in reverse order of declaration, which would take the sync manager before the context.
        environment->notificationCenter().removeObserversOwnedBy(this);
        context.reset();
        syncManager.reset();
    }

    QDateTime now() const { return environment->clock().now(); }
    // Moves this library's clock alone; the tests rely on the other library's clock staying where
    // it was.
    void advance(double seconds) { environment->virtualClock()->advance(seconds); }
    template <class T> T *insert(const QString &entity, ManagedObjectContext *in = nullptr)
    {
        // Without a context argument the object goes into the library's own context. The cast
        // gives null if the object was not made as a T, and callers use the result directly, so
        // the entity classes must be registered beforehand.
        return dynamic_cast<T *>((in ? in : context.get())->insertNewObject(entity));
    }
    void save()
    {
        Error error;
        EXPECT_TRUE(context->save(&error)) << error.toString().toStdString();
    }
    QString spillFolder() { return SyncEnvironment::of(*environment).syncChangeDataFolder().path(); }
    // Lists plain files only, so a subfolder would not change the counts the tests compare.
    QStringList spillFiles() { return QDir(spillFolder()).entryList(QDir::Files); }

    // Declared first and so destroyed last: the folder is deleted only after the store, contexts
    // and environment that use it are gone.
    QTemporaryDir home;
    std::unique_ptr<Environment> environment;
    Heard heard;
    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<QSXSynchronizedManagedObjectContext> context;
    std::unique_ptr<QSXDocumentSyncManagerBase> syncManager;
};

class TwoLibrariesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test and so several times in one process; both registrations have to
        // bear being repeated. They must come before the first insert<T>().
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
    }

    static QDateTime utc(int year, int month, int day)
    {
        // The fixed time of 09:00 UTC lets a clock advanced by whole days be compared with another
        // utc() date: 15 July plus 2 * 86400 seconds is exactly utc(2030, 7, 17).
        return QDateTime(QDate(year, month, day), QTime(9, 0), QTimeZone::utc());
    }
};

TEST_F(TwoLibrariesTest, EachLibraryDatesNotifiesReadsDefaultsAndSpillsInItsOwnEnvironment)
{
    Library a(utc(2021, 3, 1), QStringLiteral("template-a"));
    Library b(utc(2030, 7, 15), QStringLiteral("template-b"));
    // Fatal on purpose: with a shared home the folder checks at the end would prove nothing.
    ASSERT_NE(a.home.path(), b.home.path());

    // Used in turn on one thread: inserts, clocks moved apart, saves.
    LKTag *tagA = a.insert<LKTag>(LKTag::EntityName);
    LKTag *tagB = b.insert<LKTag>(LKTag::EntityName);
    LKManualCase *caseA = a.insert<LKManualCase>(LKManualCase::EntityName);
    LKManualCase *caseB = b.insert<LKManualCase>(LKManualCase::EntityName);
    // Both libraries hold both templates, so finding the right one later depends on the user
    // defaults alone and not on which templates exist.
    for (Library *library : {&a, &b}) {
        for (const char *id : {"template-a", "template-b"}) {
            auto *t = library->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
            t->setUniqueId(QString::fromLatin1(id));
            t->setTitle(QString::fromLatin1(id));
        }
    }
    // Large data: its sync record is spilled to the temporary folder.
    a.insert<LKMediaFile>(LKMediaFile::EntityName)->setData(QByteArray(20000, 'a'));
    b.insert<LKMediaFile>(LKMediaFile::EntityName)->setData(QByteArray(20000, 'b'));
    // Checked before the clocks move and before a save, so the creation date has to be set on
    // insertion.
    EXPECT_EQ(tagA->creationDate(), utc(2021, 3, 1));
    EXPECT_EQ(tagB->creationDate(), utc(2030, 7, 15));
    EXPECT_EQ(caseA->creationDate(), utc(2021, 3, 1));
    EXPECT_EQ(caseB->creationDate(), utc(2030, 7, 15));

    // The steps differ, so a mixed-up clock shows: a moves one hour to 10:00 the same day, b two
    // days to 17 July.
    a.advance(3600);
    b.advance(2 * 86400);
    a.save();
    b.save();
    // Saves date their objects by their own clocks.
    EXPECT_EQ(caseA->lastModifiedDate(), utc(2021, 3, 1).addSecs(3600));
    EXPECT_EQ(caseB->lastModifiedDate(), utc(2030, 7, 17));

    // Each centre heard its own context's saves and nothing of the other's.
    EXPECT_EQ(a.heard.count(ManagedObjectContext::DidSaveNotification, a.context.get()), 1);
    EXPECT_EQ(b.heard.count(ManagedObjectContext::DidSaveNotification, b.context.get()), 1);
    EXPECT_EQ(a.heard.count(ManagedObjectContext::DidSaveNotification, b.context.get()), 0);
    EXPECT_EQ(b.heard.count(ManagedObjectContext::DidSaveNotification, a.context.get()), 0);
    a.environment->userDefaults().setBool(true, QStringLiteral("LKSomeSetting"));
    EXPECT_EQ(a.heard.count(UserDefaults::DidChangeNotification), 2); // the template id, then this
    // Only the template id set in b's constructor. A second one here would mean that a's change
    // had reached b's centre.
    EXPECT_EQ(b.heard.count(UserDefaults::DidChangeNotification), 1);
    EXPECT_FALSE(b.environment->userDefaults().boolForKey(QStringLiteral("LKSomeSetting")));

    // Each reads its own user defaults.
    LKNoteTemplate *defaultA = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(a.context.get());
    LKNoteTemplate *defaultB = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(b.context.get());
    ASSERT_NE(defaultA, nullptr);
    ASSERT_NE(defaultB, nullptr);
    EXPECT_EQ(defaultA->uniqueId(), QStringLiteral("template-a"));
    EXPECT_EQ(defaultB->uniqueId(), QStringLiteral("template-b"));

    // Each spilled its large record into its own temporary folder.
    EXPECT_TRUE(a.spillFolder().startsWith(a.home.path() + QLatin1Char('/')))
        << a.spillFolder().toStdString();
    // The added slash keeps a sibling folder whose name merely begins with b's home path from
    // passing.
    EXPECT_TRUE(b.spillFolder().startsWith(b.home.path() + QLatin1Char('/')))
        << b.spillFolder().toStdString();
    // Exactly one file: the 20000-byte media record is spilled, while those of the tag, case and
    // templates saved with it are not.
    EXPECT_EQ(a.spillFiles().size(), 1);
    EXPECT_EQ(b.spillFiles().size(), 1);
}

TEST_F(TwoLibrariesTest, ALibraryOnAWorkerQueueKeepsToItsEnvironmentWhileTheOtherWorks)
{
    Library a(utc(2021, 3, 1), QStringLiteral("template-a"));
    Library b(utc(2030, 7, 15), QStringLiteral("template-b"));
    // Moved before the worker starts, so its dates must read 16 July rather than the starting 15
    // July. This thread leaves b's clock alone from here on.
    b.advance(86400);
    // A second context on b's coordinator, given b's environment explicitly. Declared after b, it
    // is destroyed before the coordinator and environment it uses.
    ManagedObjectContext worker(Type::PrivateQueue, b.coordinator, b.environment.get());

    // b's worker inserts and saves on its own thread while a works on this one.
    QDateTime workerTagDate;
    // The block fills these locals by reference. They may be read here only after performAndWait()
    // below has returned.
    QDateTime workerCaseModified;
    QThread *workerThread = nullptr;
    worker.perform([&] {
        workerThread = QThread::currentThread();
        auto *tag = dynamic_cast<LKTag *>(worker.insertNewObject(LKTag::EntityName));
        auto *manualCase = dynamic_cast<LKManualCase *>(worker.insertNewObject(LKManualCase::EntityName));
        Error error;
        EXPECT_TRUE(worker.save(&error)) << error.toString().toStdString();
        // The dates are copied out inside the block because the objects belong to the worker's
        // queue and should not be read from the test's thread.
        workerTagDate = tag->creationDate();
        workerCaseModified = manualCase->lastModifiedDate();
    });
    // Each round saves once, which gives the 20 notifications expected below. The clock moves 20 *
    // 60 seconds in all, so a stays on 1 March 2021.
    for (int i = 0; i < 20; ++i) {
        a.insert<LKTag>(LKTag::EntityName)->setLabel(QString::number(i));
        a.advance(60);
        a.save();
    }
    // An empty block serves as a barrier: the queue runs its blocks in order, so once this one has
    // finished, the insert and save before it have too.
    worker.performAndWait([] {});

    EXPECT_EQ(workerTagDate, utc(2030, 7, 16));
    EXPECT_EQ(workerCaseModified, utc(2030, 7, 16));
    // Still null if the block never ran, in which case the thread comparisons would mean nothing.
    ASSERT_NE(workerThread, nullptr);
    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(b.heard.count(ManagedObjectContext::DidSaveNotification, &worker), 1);
    EXPECT_EQ(a.heard.count(ManagedObjectContext::DidSaveNotification, &worker), 0);
    EXPECT_EQ(a.heard.count(ManagedObjectContext::DidSaveNotification, a.context.get()), 20);
    {
        // The set is read directly here rather than through count(), so the lock has to be taken
        // by hand.
        std::lock_guard lock(a.heard.mutex);
        EXPECT_FALSE(a.heard.threads.contains(workerThread));
    }
    // The year 2022 lies between the two clocks, so a tag dated by b's 2030 clock would fail.
    for (ManagedObject *object : a.context->executeFetchRequest(FetchRequest(LKTag::EntityName)))
        EXPECT_LT(static_cast<LKTag *>(object)->creationDate(), utc(2022, 1, 1));
}

TEST_F(TwoLibrariesTest, EachLibraryRemembersObjectsFoundByAUniqueAttributeInItsOwnTable)
{
    Library a(utc(2021, 3, 1), QStringLiteral("template-a"));
    Library b(utc(2021, 3, 1), QStringLiteral("template-b"));
    // One class object, found through a's model, serves both libraries below; only the context
    // passed to it selects the table.
    const LKManagedObjectClass *tags = LKManagedObjectClass::forEntity(a.model->entityNamed(LKTag::EntityName));
    ASSERT_NE(tags, nullptr);
    const QString label = QStringLiteral("label");
    const QString pasted = QStringLiteral("pasted");
    LKTag *tagA = a.insert<LKTag>(LKTag::EntityName);
    LKTag *tagB = b.insert<LKTag>(LKTag::EntityName);
    // Both tags get the same label, so a table shared by the process could not answer with a
    // different tag for each context. The value is set first because setExistingObject() is given
    // only the attribute's name.
    for (LKTag *tag : {tagA, tagB}) {
        tag->setValue(pasted, label);
        tags->setExistingObject(tag, label);
    }
    ASSERT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, a.context.get()), tagA);
    ASSERT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, b.context.get()), tagB);

    // A paste into one library that ends empties its table only.
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(b.context.get());
    // tagB is still in b's context, so null shows that the lookup answers from the table and does
    // not search the context.
    EXPECT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, b.context.get()), nullptr);
    EXPECT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, a.context.get()), tagA);

    // An object leaving memory leaves its own table; one that was cleared
    // out of its table before goes without touching it.
    a.context->reset();
    // Both original tags are gone after the resets, so tagA and tagB must not be used from here
    // on.
    b.context->reset();
    EXPECT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, a.context.get()), nullptr);
    // Filling b's table again shows that it still works after being cleared and after the reset,
    // and the last check that a's stays empty meanwhile.
    LKTag *again = b.insert<LKTag>(LKTag::EntityName);
    again->setValue(pasted, label);
    tags->setExistingObject(again, label);
    EXPECT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, b.context.get()), again);
    EXPECT_EQ(tags->existingObjectForUniqueAttribute(label, pasted, a.context.get()), nullptr);
}

TEST_F(TwoLibrariesTest, AnObjectOutOfItsContextHasNoEnvironmentToFallBackOn)
{
    Library a(utc(2021, 3, 1), QStringLiteral("template-a"));
    LKTag *tag = a.insert<LKTag>(LKTag::EntityName);
    // Addresses are compared because the object must answer the very environment its context was
    // given, not an equal one.
    EXPECT_EQ(&tag->environment(), a.environment.get());
    a.save();
    // Deleting takes a second save to complete; after it the tag has lost its context, yet the
    // object itself is still there to be asked.
    a.context->deleteObject(tag);
    a.save();
    ASSERT_EQ(tag->managedObjectContext(), nullptr);
    try {
        // Only an LKException is accepted. FAIL() is reached if nothing is thrown, and an
        // exception of another type leaves the test body and fails it as well.
        tag->environment();
        FAIL() << "an object without a context answered an environment";
    } catch (const LKException &e) {
        // The reason must name the entity as well as the cause, so rewording the message has to
        // keep both.
        EXPECT_TRUE(e.reason().contains(QStringLiteral("LKTag"))) << e.reason().toStdString();
        EXPECT_TRUE(e.reason().contains(QStringLiteral("no context"))) << e.reason().toStdString();
    }
}

// Contexts, factories and managers take their environment when they are made
// and fail at once without one, even with a process default installed: none
// falls back on it. A child context takes its parent's.
TEST_F(TwoLibrariesTest, NothingIsMadeWithoutAnEnvironment)
{
    Library a(utc(2021, 3, 1), QStringLiteral("template-a"));
    Library b(utc(2030, 7, 15), QStringLiteral("template-b"));
    // Installs b as the process default, so code that fell back on it would succeed and be caught
    // by ADD_FAILURE below. Declared after b, the scope ends before b's environment is destroyed.
    Environment::ScopedCurrent scope(*b.environment);
    // The folder exists already, so the missing environment is the one thing wrong with the
    // manager's arguments.
    const QString helper = a.home.filePath(QStringLiteral("Helper"));

    const struct
    {
        const char *what;
        // Wrapped in a function so that construction happens inside the try block, not while the
        // table is being built.
        std::function<void()> make;
    } cases[] = {
        {"context", [&] { ManagedObjectContext context(a.coordinator, nullptr); }},
        {"main-queue context",
         [&] { ManagedObjectContext context(Type::MainQueue, a.coordinator, nullptr); }},
        {"private-queue context",
         [&] { ManagedObjectContext context(Type::PrivateQueue, a.coordinator, nullptr); }},
        {"recording context",
         [&] { QSXSynchronizedManagedObjectContext context(Type::Confinement, a.coordinator, nullptr); }},
        {"core data factory", [&] { QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), nullptr); }},
        {"document sync manager", [&] { QSXDocumentSyncManagerBase manager(helper, nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.make();
            // Records the failure and goes on to the next case, where FAIL() would leave the test
            // at once.
            ADD_FAILURE() << "made without an environment";
        } catch (const InvalidArgumentException &e) {
            EXPECT_TRUE(e.reason().contains(QStringLiteral("needs an environment")))
                << e.reason().toStdString();
        }
    }

    // No environment is passed, only the parent. The process default is still b, so the 2021 date
    // below can come only from a.
    ManagedObjectContext child(Type::Confinement, a.context.get());
    EXPECT_EQ(&child.environment(), a.environment.get());
    auto *tag = a.insert<LKTag>(LKTag::EntityName, &child);
    EXPECT_EQ(tag->creationDate(), utc(2021, 3, 1));
}

} // namespace
} // namespace lk
