/*
 * Exercises the removal of all remote sync data, from the call on the application sync manager to
 * the notices its delegate receives. Each test gives a device a secret, starts the removal, pumps
 * events until an end notice arrives, and then checks the remote tree, the secret and the state of
 * the manager. The failing case swaps in a manager whose removal operation refuses its storage
 * step. Whatever the outcome, the secret has to be gone from the device that asked.
 */
#include "SyncRigHelpers.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXRemoveAllRemoteSyncDataOperation.h"
#include "sync/core/QSXError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace lk::test {
namespace {

// A removal whose storage step fails as a file system refusing it would.
class FailingRemoval : public QSXFileManagerBasedRemoveAllRemoteSyncDataOperation
{
public:
    using QSXFileManagerBasedRemoveAllRemoteSyncDataOperation::
        QSXFileManagerBasedRemoveAllRemoteSyncDataOperation;

protected:
    bool removeRemoteSyncDataDirectory() override
    {
        // The error is set before returning false, so it is there when the failure is reported.
        // Nothing is deleted, which is why the remote tree is expected to survive.
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, "test"));
        return false;
    }
};

class FailingRemovalManager : public QSXFileManagerBasedApplicationSyncManager
{
public:
    using QSXFileManagerBasedApplicationSyncManager::QSXFileManagerBasedApplicationSyncManager;
    // The manager passes itself as a weak delegate, so it hears how the operation ends without
    // being kept alive by it.
    std::shared_ptr<QSXRemoveAllRemoteSyncDataOperation> removeAllSyncDataOperation() override
    {
        return std::make_shared<FailingRemoval>(syncEnvironment(), weak_from_this());
    }
};

class RemoveAllSyncDataTest : public TwoDevices
{
protected:
    // Returns void because the fatal checks need it. Such a failure leaves only this helper, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    static void giveSecret(SimulatedDevice &device)
    {
        PMQCryptor cryptor(*device.syncEnvironment);
        ASSERT_TRUE(cryptor.setPassword(QStringLiteral("a password")));
        ASSERT_TRUE(cryptor.isConfigured());
    }
    static bool hasSecret(SimulatedDevice &device)
    {
        // Asks a newly made cryptor each time, so the answer reflects what the device holds now
        // and not what an earlier object remembered.
        return PMQCryptor(*device.syncEnvironment).isConfigured();
    }
    // True on either outcome, so a removal that ends the wrong way fails on the counts that follow
    // instead of running out the wait.
    static bool ended(SimulatedDevice &device)
    {
        return device.delegate.count(QStringLiteral("App.DidFailToRemoveAllSyncData")) +
                   device.delegate.count(QStringLiteral("App.DidFinishRemovingAllSyncData")) >
               0;
    }
};

// With no remote tree at all the removal succeeds: both will-notices, the
// did-notice, and the secret gone.
TEST_F(RemoveAllSyncDataTest, NoRemoteTreeSucceedsWithBothNoticesAndClearsTheSecret)
{
    ASSERT_NO_FATAL_FAILURE(giveSecret(a));
    a.configureForSync();
    ASSERT_FALSE(QFileInfo::exists(a.applicationDirectory()));
    a.applicationSyncManager->removeAllSyncDataFromRemote();
    // Checked before any events are pumped: the state changes within the call itself, not when the
    // removal ends.
    EXPECT_EQ(a.applicationSyncManager->state(), QSXApplicationSyncManager::Failed);
    ASSERT_TRUE(pumpUntil([&] {
        return a.applicationSyncManager->otherTasksQueue().operationCount() == 0 &&
               a.delegate.count(QStringLiteral("App.DidFinishRemovingAllSyncData"));
    }));
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.WillRemoveAllSyncData")), 2);
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFailToRemoveAllSyncData")), 0);
    EXPECT_FALSE(hasSecret(a));
}

// A registered tree of two devices is wiped by A; B keeps its own secret.
// Afterwards A's other-tasks queue holds work back and the state stays -100
// until A registers again.
TEST_F(RemoveAllSyncDataTest, WipesTheTreeAndHoldsWorkBackUntilANewRegistration)
{
    // Stops both devices at application registration, so no document is set up and the tree holds
    // what registering put there.
    a.delegate.registerDocumentAfterApplication = false;
    b.delegate.registerDocumentAfterApplication = false;
    a.startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));
    b.startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return b.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));
    ASSERT_NO_FATAL_FAILURE(giveSecret(a));
    ASSERT_NO_FATAL_FAILURE(giveSecret(b));
    // B's folder is visible under A's application directory, which confirms that the two devices
    // share one remote tree before it is wiped.
    ASSERT_TRUE(QFileInfo::exists(a.applicationDirectory() + QStringLiteral("/ClientDevices/DeviceB-0002")));

    a.applicationSyncManager->removeAllSyncDataFromRemote();
    ASSERT_TRUE(pumpUntil([&] { return ended(a); }));
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFinishRemovingAllSyncData")), 1);
    EXPECT_FALSE(QFileInfo::exists(a.applicationDirectory()));
    EXPECT_FALSE(hasSecret(a));
    EXPECT_TRUE(hasSecret(b));

    auto held =
        std::make_shared<TestTaskOperation>(*a.syncEnvironment, std::weak_ptr<QSXOperationDelegate>());
    a.applicationSyncManager->otherTasksQueue().addOperation(held);
    // The condition is never true, so this simply pumps for the whole limit and gives the held
    // operation every chance to start.
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(held->ran);
    EXPECT_EQ(a.applicationSyncManager->state(), QSXApplicationSyncManager::Failed);

    // The operation queued earlier is not added again; registering anew releases the queue and it
    // runs from there.
    a.startSync();
    ASSERT_TRUE(pumpUntil([&] { return held->ran.load(); }));
    EXPECT_EQ(a.applicationSyncManager->state(), QSXApplicationSyncManager::Registered);
}

// A removal that fails reports 2 and no did-notice; the secret is gone all
// the same, and the queue stays held.
TEST_F(RemoveAllSyncDataTest, AFailedRemovalReportsTwoAndStillClearsTheSecret)
{
    // Put in place before startSync, so that both the registration and the removal go through the
    // failing manager.
    QSXFileManagerBasedApplicationSyncManager::setDefaultApplicationSyncManager(
        *a.syncEnvironment, std::make_shared<FailingRemovalManager>(*a.syncEnvironment));
    a.delegate.registerDocumentAfterApplication = false;
    a.startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));
    ASSERT_NO_FATAL_FAILURE(giveSecret(a));

    a.applicationSyncManager->removeAllSyncDataFromRemote();
    ASSERT_TRUE(pumpUntil([&] { return ended(a); }));
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFailToRemoveAllSyncData")), 1);
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.DidFinishRemovingAllSyncData")), 0);
    EXPECT_EQ(a.delegate.count(QStringLiteral("App.WillRemoveAllSyncData")), 2);
    // Fatal when empty, because last() on an empty list is not allowed.
    ASSERT_FALSE(a.delegate.applicationErrors.isEmpty());
    EXPECT_TRUE(a.delegate.applicationErrors.last().is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_TRUE(QFileInfo::exists(a.applicationDirectory()));
    EXPECT_FALSE(hasSecret(a));
    EXPECT_TRUE(a.applicationSyncManager->otherTasksQueue().isSuspended());
}

} // namespace
} // namespace lk::test
