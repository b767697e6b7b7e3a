/*
 * Checks a set of object ids that marks rows as deleted, using ids built by hand and ids of rows
 * saved to a real file. The fixture supplies a model, a coordinator and an in-memory store, from
 * which ids are made without inserting a row. The tests go from plain add, look up and remove,
 * through one store per environment and one row reached through two coordinators, to several
 * threads adding and removing at once. Managers built directly in a test start empty and share
 * nothing with the one an environment hands out.
 */
#include "sync/core/QSXChangeIntegrityStoreManager.h"

#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/ManagedObjectExtensions.h"
#include "sync/core/QSCoreDataFactory.h"
#include "sync/core/SyncEnvironment.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <atomic>
#include <thread>
#include <vector>

namespace lk {
namespace {

// The members are set up afresh for each test, because googletest builds a new fixture object per
// test. An id made from one test's store pointer must not be kept for another.
class QSXChangeIntegrityStoreManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model is read from a Qt resource, so the resource must be linked into the test
        // binary. A failed assertion in SetUp keeps the test body from running with a null model.
        model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/QSXSyncChange.json"));
        ASSERT_TRUE(model);
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        store = coordinator->addInMemoryStore();
    }

    // Builds a permanent id for a row that need not exist, the last argument being the temporary
    // flag. Two calls with the same key give ids that count as the same object, which the tests
    // use to look up a record with a freshly made id.
    ObjectID idFor(qint64 key) const
    {
        return ObjectID(model->entityNamed(QStringLiteral("QSXSyncChange")), store, key, false);
    }

    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    PersistentStore *store = nullptr;
};

TEST_F(QSXChangeIntegrityStoreManagerTest, AddContainsRemove)
{
    // This local hides the fixture's member of the same name, so the persistent store has to be
    // written as this->store further down.
    QSXChangeIntegrityStoreManager store;
    const ObjectID id = idFor(1);
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(id));
    store.removeObjectIDFromDeletionIntegrityStore(id); // absent: no effect
    store.addObjectIDToDeletionIntegrityStore(id);
    store.addObjectIDToDeletionIntegrityStore(idFor(1)); // a set: kept once
    EXPECT_TRUE(store.containsDeletionRecordForObjectID(id));
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(idFor(10)));
    // The same key as a temporary id is another object.
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(
        ObjectID(model->entityNamed(QStringLiteral("QSXSyncChange")), this->store, 1, true)));
    EXPECT_EQ(store.deletionRecordCount(), 1);
    store.removeObjectIDFromDeletionIntegrityStore(id);
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(id));
    EXPECT_EQ(store.deletionRecordCount(), 0);

    // A null id is never recorded.
    store.addObjectIDToDeletionIntegrityStore(ObjectID());
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(ObjectID()));
    EXPECT_EQ(store.deletionRecordCount(), 0);
}

TEST_F(QSXChangeIntegrityStoreManagerTest, EachEnvironmentHasItsOwnStore)
{
    std::unique_ptr<Environment> machineA = Environment::makeVirtual();
    std::unique_ptr<Environment> machineB = Environment::makeVirtual();
    const ObjectID id = idFor(7);
    QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(*machineA)
        .addObjectIDToDeletionIntegrityStore(id);
    // Comparing addresses shows that both ways of asking return one object, so a record added
    // through either is visible through the other.
    EXPECT_EQ(&QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(*machineA),
              &SyncEnvironment::of(*machineA).changeIntegrityStore());
    EXPECT_FALSE(QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(*machineB)
                     .containsDeletionRecordForObjectID(id));
    EXPECT_TRUE(SyncEnvironment::of(*machineA).changeIntegrityStore().containsDeletionRecordForObjectID(id));
}

TEST_F(QSXChangeIntegrityStoreManagerTest, OneRowSeenThroughTwoCoordinatorsIsOneRecord)
{
    // The run deletes through its own context; the deletion later reaches
    // the recording context, which may reach the file through another
    // coordinator.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    const QString path = environment->paths().homeDirectory() + QStringLiteral("/Library.sqlite");
    // Two factories on one path give two coordinators over the same file, so the row has two ids.
    QSCoreDataFactory runFactory(QStringLiteral("QSXSyncChange"), environment.get());
    runFactory.setPersistentStoreDataPath(path);
    std::shared_ptr<ManagedObjectContext> runContext = runFactory.managedObjectContext();
    ManagedObject *object =
        ManagedObjectExtensions::objectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *runContext);
    object->setValue(2, QStringLiteral("changeType"));
    object->setValue(QDateTime::fromSecsSinceEpoch(978307200, QTimeZone::utc()),
                     QStringLiteral("localTimeStamp"));
    // The row must be in the file before the second coordinator fetches, or the fetch finds
    // nothing and the test stops at its null check.
    ASSERT_TRUE(runContext->save());

    QSCoreDataFactory recorderFactory(QStringLiteral("QSXSyncChange"), environment.get());
    recorderFactory.setPersistentStoreDataPath(path);
    std::shared_ptr<ManagedObjectContext> recorderContext = recorderFactory.managedObjectContext();
    ManagedObject *seen = ManagedObjectExtensions::firstObjectMatchingPredicate(
        QStringLiteral("QSXSyncChange"), nullptr, *recorderContext);
    ASSERT_NE(seen, nullptr);

    ASSERT_NE(seen->objectID(), object->objectID()); // ids of two coordinators never compare equal

    QSXChangeIntegrityStoreManager store;
    // The record goes in under one coordinator's id and is looked up and removed under the
    // other's. Matching by plain id equality would fail here, as the assertion above shows.
    store.addObjectIDToDeletionIntegrityStore(object->objectID());
    EXPECT_TRUE(store.containsDeletionRecordForObjectID(seen->objectID()));
    store.removeObjectIDFromDeletionIntegrityStore(seen->objectID());
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(object->objectID()));
}

TEST_F(QSXChangeIntegrityStoreManagerTest, ConcurrentAddersAndRemoversLoseNothing)
{
    // The run's thread adds while saving threads test and remove. Each
    // remover takes out exactly the ids of one adder, once it has seen them,
    // so at the end only the ids of the adder with no remover remain.
    QSXChangeIntegrityStoreManager integrity;
    constexpr int Adders = 4;
    constexpr int PerThread = 2000;
    // Gives each adder its own key range: thread 2 with i = 5 becomes 200005. PerThread must stay
    // at or below 100000 or the ranges would overlap. Widening to qint64 before the multiplication
    // keeps the product in 64 bits.
    const auto id = [this](int thread, int i) { return idFor(qint64(thread) * 100000 + i); };
    std::atomic<int> removed{0};
    std::vector<std::thread> threads;
    // The loop variable t is captured by value because it changes while the threads run. The other
    // captures are references, valid because the threads are joined before the function ends.
    for (int t = 0; t < Adders; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                integrity.addObjectIDToDeletionIntegrityStore(id(t, i));
        });
    // One remover fewer than adders, so the last adder's ids have nobody to take them out.
    for (int t = 0; t < Adders - 1; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Spin until the adder has got this far; the adder never
                // waits, so this ends.
                while (!integrity.containsDeletionRecordForObjectID(id(t, i)))
                    std::this_thread::yield();
                integrity.removeObjectIDFromDeletionIntegrityStore(id(t, i));
                ++removed;
            }
        });
    // The totals mean something only after every thread has ended.
    for (std::thread &thread : threads)
        thread.join();

    // With 4 adders and 3 removers, 3 * 2000 = 6000 ids are taken out and 2000 stay, keys 300000
    // to 301999. A lost add would leave a remover spinning or the count too low; a lost removal
    // would leave it too high.
    EXPECT_EQ(removed.load(), (Adders - 1) * PerThread);
    EXPECT_EQ(integrity.deletionRecordCount(), PerThread);
    for (int i = 0; i < PerThread; ++i) {
        ASSERT_TRUE(integrity.containsDeletionRecordForObjectID(id(Adders - 1, i)));
        ASSERT_FALSE(integrity.containsDeletionRecordForObjectID(id(0, i)));
    }
}

} // namespace
} // namespace lk
