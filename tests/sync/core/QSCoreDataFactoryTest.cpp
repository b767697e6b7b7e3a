/*
 * Tests the factory that builds a Core Data style stack on demand: model, store coordinator, main
 * context and extra contexts. Each test sets up a factory, asks for one of these parts, and checks
 * what was built, what was written to disk and which errors reached the delegate. Settings are
 * made before the first request, because the parts are kept once they exist. A store that cannot
 * be opened does not stop the factory from handing out a context; the failure shows in the
 * delegate, in mostRecentError and in a later save. Paths come from a virtual environment.
 */
#include "sync/core/QSCoreDataFactory.h"

#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/ManagedObjectExtensions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace lk {
namespace {

// A fixed time in UTC, so that the saved records depend neither on the clock nor on the time zone
// of the machine.
const QDateTime kStamp = QDateTime::fromSecsSinceEpoch(978307200 + 12345, QTimeZone::utc());

// Keeps the errors in the order they arrive, so a test can check how often the factory reported as
// well as what.
class RecordingFactoryDelegate : public QSCoreDataFactoryDelegate
{
public:
    void coreDataFactoryEncounteredError(QSCoreDataFactory *factory, const Error &error) override
    {
        sender = factory;
        errors.append(error);
    }
    QSCoreDataFactory *sender = nullptr;
    QList<Error> errors;
};

class QSCoreDataFactoryTest : public ::testing::Test
{
protected:
    // Must stay ahead of folder, whose initializer asks this environment for its home directory.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QString folder = environment->paths().homeDirectory();
    // Shared by the factories of a test, so its error list adds up over all of them and a final
    // check for emptiness covers each one.
    RecordingFactoryDelegate delegate;

    // Returns a factory for an SQLite store at the given path with nothing opened by the test yet,
    // so a caller can still prepare the disk or change settings before asking for a context.
    std::unique_ptr<QSCoreDataFactory> syncChangeFactory(const QString &path)
    {
        auto factory =
            QSCoreDataFactory::coreDataFactoryWithMomdName(QStringLiteral("QSXSyncChange"), *environment);
        factory->setDelegate(&delegate);
        factory->setPersistentStoreType(QSCoreDataFactory::SQLiteStoreType);
        factory->setPersistentStoreDataPath(path);
        return factory;
    }
};

TEST_F(QSCoreDataFactoryTest, StoreOfANamedModelSavesAndReopens)
{
    const QString path = folder + QStringLiteral("/UnsynchronizedSyncChanges.syncchg");
    {
        // Factory and context live in this block alone. Once both are gone, the second factory
        // below has to read the record back from the file.
        auto factory = syncChangeFactory(path);
        std::shared_ptr<ManagedObjectContext> context = factory->managedObjectContext();
        ASSERT_TRUE(context);
        EXPECT_EQ(factory->managedObjectContext(), context); // made once
        // The named model brings its one entity; a merge of all models would also bring
        // QSXyncChangeSet.
        ASSERT_EQ(context->model().entities().size(), 1u);
        ManagedObject *change =
            ManagedObjectExtensions::objectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context);
        ASSERT_NE(change, nullptr);
        change->setValue(2, QStringLiteral("changeType"));
        change->setValue(QStringLiteral("S1"), QStringLiteral("objectSyncID"));
        change->setValue(kStamp, QStringLiteral("localTimeStamp"));
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
        EXPECT_TRUE(delegate.errors.isEmpty());
        EXPECT_TRUE(factory->mostRecentError().isNull());
    }
    // Journal mode DELETE: between saves the store is its one file.
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));

    // A new factory on the same path, sharing no objects with the first.
    auto factory = syncChangeFactory(path);
    std::shared_ptr<ManagedObjectContext> context = factory->managedObjectContext();
    Error error;
    EXPECT_EQ(ManagedObjectExtensions::numberOfObjectsInManagedObjectContext(QStringLiteral("QSXSyncChange"),
                                                                             *context, &error),
              1);
    ManagedObject *found = ManagedObjectExtensions::firstObjectInManagedObjectContext(
        QStringLiteral("QSXSyncChange"), *context, &error, QStringLiteral("objectSyncID == %@"),
        {QStringLiteral("S1")});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueForKey(QStringLiteral("changeType")).toInt(), 2);

    // A secondary context is new at every call, on the same store, and the
    // factory keeps its own.
    std::shared_ptr<ManagedObjectContext> secondary = factory->secondaryManagedObjectContext();
    ASSERT_TRUE(secondary);
    EXPECT_NE(secondary, context);
    EXPECT_NE(factory->secondaryManagedObjectContext(), secondary);
    EXPECT_EQ(factory->managedObjectContext(), context);
    // Both contexts work through one coordinator, so a record saved earlier is visible from
    // either; a separate coordinator would mean a second stack on the same file.
    EXPECT_EQ(secondary->persistentStoreCoordinator(), context->persistentStoreCoordinator());
    EXPECT_EQ(ManagedObjectExtensions::numberOfObjectsInManagedObjectContext(QStringLiteral("QSXSyncChange"),
                                                                             *secondary, &error),
              1);
}

TEST_F(QSCoreDataFactoryTest, StoreThatCannotOpenStillGivesAContextAndIsToldOnce)
{
    // A folder where the store file should be.
    const QString path = folder + QStringLiteral("/blocked.syncchg");
    // SQLite cannot open a directory as a database file, which makes the failure certain without
    // touching permissions.
    ASSERT_TRUE(QDir().mkpath(path));
    auto factory = syncChangeFactory(path);
    std::shared_ptr<ManagedObjectContext> context = factory->managedObjectContext();
    ASSERT_TRUE(context);
    // The coordinator exists but holds no store, which is why a context can still be made and why
    // saving through it fails.
    EXPECT_TRUE(factory->persistentStoreCoordinator()->persistentStores().isEmpty());
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(delegate.sender, factory.get());
    // The delegate and mostRecentError give the same error, so a caller without a delegate can
    // still learn of the failure.
    EXPECT_EQ(factory->mostRecentError(), delegate.errors.first());

    // Asking again reports nothing new; a save fails.
    factory->persistentStoreCoordinator();
    factory->managedObjectContext();
    // The failed attempt is remembered: repeated requests return the parts already made and do not
    // try the store again, so the count stays at 1.
    EXPECT_EQ(delegate.errors.size(), 1);
    // Inserting works without a store, since it needs the model and the context; the lack shows
    // when the context is saved.
    ManagedObject *change =
        ManagedObjectExtensions::objectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context);
    ASSERT_NE(change, nullptr);
    change->setValue(1, QStringLiteral("changeType"));
    change->setValue(kStamp, QStringLiteral("localTimeStamp"));
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.isNull());
}

TEST_F(QSCoreDataFactoryTest, ModelWithoutAFileIsEveryModelMerged)
{
    // A name that matches no model file and a null name lead to the same merged model.
    for (const QString &name : {QStringLiteral("NoSuchModel"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        QSCoreDataFactory factory(name, environment.get());
        factory.setDelegate(&delegate);
        std::shared_ptr<const ManagedObjectModel> model = factory.managedObjectModel();
        ASSERT_TRUE(model);
        // The two entities come from different model files, so finding both in one model shows the
        // merge.
        EXPECT_NE(model->entityNamed(QStringLiteral("QSXSyncChange")), nullptr);
        EXPECT_NE(model->entityNamed(QStringLiteral("QSXyncChangeSet")), nullptr);
    }
    // Falling back to the merged model is normal behaviour and is not reported as an error.
    EXPECT_TRUE(delegate.errors.isEmpty());
}

TEST_F(QSCoreDataFactoryTest, DefaultPathIsInTheProgramsApplicationSupportFolder)
{
    const QString support = environment->paths().applicationSupportDirectory();
    // The virtual environment starts without this folder, and the factory does not create it, so
    // the test has to.
    ASSERT_TRUE(QDir().mkpath(support));
    QSCoreDataFactory factory(QStringLiteral("QSXSyncChangeSet"), environment.get());
    factory.setDelegate(&delegate);
    EXPECT_EQ(factory.persistentStoreDataFileName(), QStringLiteral("Larkspan.sqlite"));
    // The default path adds a folder named after the program below application support and puts
    // the default file name in it.
    EXPECT_EQ(factory.persistentStoreDataPath(), support + QStringLiteral("/Larkspan/Larkspan.sqlite"));
    // The folder is there before any context was requested: asking for the path is enough to
    // create it, provided its parent exists.
    EXPECT_TRUE(QFileInfo(support + QStringLiteral("/Larkspan")).isDir());
    ASSERT_TRUE(factory.managedObjectContext());
    EXPECT_EQ(factory.persistentStoreCoordinator()->persistentStores().size(), 1);
    EXPECT_TRUE(delegate.errors.isEmpty());
}

TEST_F(QSCoreDataFactoryTest, MissingApplicationSupportIsReportedOnceAndNotCreated)
{
    const QString support = environment->paths().applicationSupportDirectory();
    // Guards the premise: if the environment ever came with this folder, the test would pass
    // through the ordinary case instead.
    ASSERT_FALSE(QFileInfo::exists(support));
    QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), environment.get());
    factory.setDelegate(&delegate);
    // The context is handed out all the same, as with a store that cannot be opened.
    ASSERT_TRUE(factory.managedObjectContext());
    EXPECT_EQ(delegate.errors.size(), 1);
    // The code is the system's "no such file or directory", so a caller can tell a missing folder
    // from other failures.
    EXPECT_EQ(factory.mostRecentError().code(), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(support));
}

TEST_F(QSCoreDataFactoryTest, InMemoryStoreNeedsNoPath)
{
    QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), environment.get());
    // With this type the factory never needs the default path, so the missing application support
    // folder, an error in the test above, does not matter here.
    factory.setPersistentStoreType(QSCoreDataFactory::InMemoryStoreType);
    factory.setDelegate(&delegate);
    std::shared_ptr<ManagedObjectContext> context = factory.managedObjectContext();
    ASSERT_TRUE(context);
    ManagedObject *change =
        ManagedObjectExtensions::objectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context);
    ASSERT_NE(change, nullptr);
    change->setValue(1, QStringLiteral("changeType"));
    change->setValue(kStamp, QStringLiteral("localTimeStamp"));
    Error error;
    EXPECT_TRUE(context->save(&error)) << error.toString().toStdString();
    EXPECT_TRUE(delegate.errors.isEmpty());
    // Neither building the stack nor saving created the folder.
    EXPECT_FALSE(QFileInfo::exists(environment->paths().applicationSupportDirectory()));
}

// What is set before first use is what the factory uses: the file name and
// options of its store, and a model or coordinator given to it.
TEST_F(QSCoreDataFactoryTest, PartsSetBeforeFirstUseAreTheOnesUsed)
{
    const QString support = environment->paths().applicationSupportDirectory();
    ASSERT_TRUE(QDir().mkpath(support));
    {
        QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), environment.get());
        factory.setDelegate(&delegate);
        // Replaces just the last part of the default path; the program's folder in front of it
        // stays.
        factory.setPersistentStoreDataFileName(QStringLiteral("Changes.syncchg"));
        SqliteStoreOptions options;
        options.journalMode = SqliteStoreOptions::JournalMode::Wal;
        // Has to come before the context is requested, because the journal mode is applied when
        // the store is opened.
        factory.setPersistentStoreOptions(options);
        const QString path = support + QStringLiteral("/Larkspan/Changes.syncchg");
        EXPECT_EQ(factory.persistentStoreDataPath(), path);
        std::shared_ptr<ManagedObjectContext> context = factory.managedObjectContext();
        ASSERT_TRUE(context);
        ManagedObject *change =
            ManagedObjectExtensions::objectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context);
        ASSERT_NE(change, nullptr);
        change->setValue(1, QStringLiteral("changeType"));
        change->setValue(kStamp, QStringLiteral("localTimeStamp"));
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
        // Checked while the context is still open: SQLite normally removes the write-ahead log
        // when the last connection closes, so after this block the file could be gone.
        EXPECT_TRUE(QFileInfo(path).isFile());
        // The default journal (DELETE) leaves no write-ahead log beside the
        // store; the options set ask for one.
        EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    }
    {
        // The temporary factory is destroyed at the end of this statement; the shared pointer
        // keeps its model alive.
        std::shared_ptr<const ManagedObjectModel> model =
            QSCoreDataFactory(QStringLiteral("QSXSyncChange"), environment.get()).managedObjectModel();
        ASSERT_TRUE(model);
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        // The store is added by hand, so the coordinator is complete before the factory receives
        // it.
        coordinator->addInMemoryStore();
        // Named after no model file, so that a model it loaded itself would
        // be every model merged.
        QSCoreDataFactory factory(QStringLiteral("NoSuchModel"), environment.get());
        factory.setDelegate(&delegate);
        factory.setManagedObjectModel(model);
        factory.setPersistentStoreCoordinator(coordinator);
        // Compares pointers, so an equal model loaded a second time would not pass.
        EXPECT_EQ(factory.managedObjectModel(), model);
        std::shared_ptr<ManagedObjectContext> context = factory.managedObjectContext();
        ASSERT_TRUE(context);
        EXPECT_EQ(context->persistentStoreCoordinator(), coordinator.get());
        // Still the one store added above: the factory uses the given coordinator as it is and
        // adds no store of its own.
        EXPECT_EQ(coordinator->persistentStores().size(), 1);
    }
    EXPECT_TRUE(delegate.errors.isEmpty());
}

} // namespace
} // namespace lk
