#include "sync/core/QSXChangeIntegrityStoreManager.h"
#include "sync/core/SyncEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lk {
namespace {

QString idFor(int thread, int i)
{
    return QStringLiteral("x-lkstore://S/Note/p%1").arg(thread * 100000 + i);
}

TEST(QSXChangeIntegrityStoreManagerTest, AddContainsRemove)
{
    QSXChangeIntegrityStoreManager store;
    const QString id = QStringLiteral("x-lkstore://S/Note/p1");
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(id));
    store.removeObjectIDFromDeletionIntegrityStore(id); // absent: no effect
    store.addObjectIDToDeletionIntegrityStore(id);
    store.addObjectIDToDeletionIntegrityStore(id); // a set: added once
    EXPECT_TRUE(store.containsDeletionRecordForObjectID(id));
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(QStringLiteral("x-lkstore://S/Note/p10")));
    EXPECT_EQ(store.deletionRecordCount(), 1);
    store.removeObjectIDFromDeletionIntegrityStore(id);
    EXPECT_FALSE(store.containsDeletionRecordForObjectID(id));
    EXPECT_EQ(store.deletionRecordCount(), 0);
}

TEST(QSXChangeIntegrityStoreManagerTest, EachEnvironmentHasItsOwnStore)
{
    SyncEnvironment machineA;
    SyncEnvironment machineB;
    const QString id = QStringLiteral("x-lkstore://S/Tag/p7");
    {
        SyncEnvironment::ScopedCurrent scope(machineA);
        QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager()
            .addObjectIDToDeletionIntegrityStore(id);
        EXPECT_EQ(&QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(),
                  &machineA.changeIntegrityStore());
    }
    SyncEnvironment::ScopedCurrent scope(machineB);
    EXPECT_FALSE(
        QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager().containsDeletionRecordForObjectID(
            id));
    EXPECT_TRUE(machineA.changeIntegrityStore().containsDeletionRecordForObjectID(id));
}

TEST(QSXChangeIntegrityStoreManagerTest, ConcurrentAddersAndRemoversLoseNothing)
{
    // The run's thread adds while saving threads test and remove. Each
    // remover takes out exactly the ids of one adder, once it has seen them,
    // so at the end only the ids of the adder with no remover remain.
    QSXChangeIntegrityStoreManager store;
    constexpr int Adders = 4;
    constexpr int PerThread = 2000;
    std::atomic<int> removed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Adders; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                store.addObjectIDToDeletionIntegrityStore(idFor(t, i));
        });
    for (int t = 0; t < Adders - 1; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Spin until the adder has got this far; the adder never
                // waits, so this ends.
                while (!store.containsDeletionRecordForObjectID(idFor(t, i)))
                    std::this_thread::yield();
                store.removeObjectIDFromDeletionIntegrityStore(idFor(t, i));
                ++removed;
            }
        });
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(removed.load(), (Adders - 1) * PerThread);
    EXPECT_EQ(store.deletionRecordCount(), PerThread);
    for (int i = 0; i < PerThread; ++i) {
        ASSERT_TRUE(store.containsDeletionRecordForObjectID(idFor(Adders - 1, i)));
        ASSERT_FALSE(store.containsDeletionRecordForObjectID(idFor(0, i)));
    }
}

} // namespace
} // namespace lk
