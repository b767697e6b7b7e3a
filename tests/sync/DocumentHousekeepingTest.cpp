// The document manager's housekeeping tasks (vacuum, client listing and
// client deletion), on devices A and B of one shared folder.
#include "SyncRigHelpers.h"

#include "sync/QSKQDirectoryWatcher.h"
#include "sync/core/QSXError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;

// A manager whose housekeeping factories make nothing.
class NoHousekeepingManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    // Only the three housekeeping factories are replaced by ones that return null. Everything else
    // is inherited, so the device can still register and upload its whole store before the tasks
    // are tried.
    std::shared_ptr<QSXVacuumOperation> vacuumOperation() override { return nullptr; }
    std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation>
    listOfDocumentRegisteredClientsOperation() override
    {
        return nullptr;
    }
    std::shared_ptr<QSXDocumentClientDeletionOperation> documentClientDeletionOperation() override
    {
        return nullptr;
    }
};

// Two registered, idle devices on one shared folder. Tests ask A for a task through runOnA, which
// returns the delegate calls of that task alone, while B mostly serves as the other client to be
// listed, deleted or watched.
class DocumentHousekeeping : public test::TwoDevices
{
protected:
    void SetUp() override
    {
        TwoDevices::SetUp();
        // The observers are added before registration, so that increases and decreases are counted
        // from the first one on. Each lambda copies the device pointer, so it keeps its own device
        // after the loop moves on.
        for (SimulatedDevice *device : {&a, &b}) {
            device->delegate.syncAfterRegistering = false;
            auto *centre = &device->environment->notificationCenter();
            centre->addObserver(QSXDocumentSyncManager::DidIncreaseActivityNotification, nullptr,
                                [this, device](const Notification &) { ++activity[device]; });
            centre->addObserver(QSXDocumentSyncManager::DidDecreaseActivityNotification, nullptr,
                                [this, device](const Notification &) { --activity[device]; });
        }
        ASSERT_TRUE(registerAndWait(a));
        ASSERT_TRUE(registerAndWait(b));
        // Work that follows registration can still occupy the tasks queue. Waiting for both queues
        // keeps its callbacks and activity changes out of the first task a test measures.
        ASSERT_TRUE(pumpUntil([&] { return idle(a) && idle(b); }));
    }

    static bool idle(SimulatedDevice &device)
    {
        return device.documentSyncManager->otherTasksQueue().operationCount() == 0;
    }
    // Runs one client task of A's to its end: the calls it made, from its
    // begin callback on.
    QStringList runOnA(const std::function<void()> &request)
    {
        const qsizetype before = a.delegate.calls.size();
        const int activityBefore = activity[&a];
        request();
        // Two calls mean that both the begin and the end callback have arrived. The queue must be
        // empty as well, so that the next task does not overlap with this one.
        const bool ended = pumpUntil([&] {
            const QStringList made = a.delegate.calls.mid(before);
            return made.size() >= 2 && idle(a);
        });
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(ended);
        EXPECT_EQ(activity[&a], activityBefore) << "one increase and one decrease per task";
        return a.delegate.calls.mid(before);
    }
    QString clientFolder(const QString &client) const
    {
        return a.documentDirectory() + QStringLiteral("/SyncChanges/") + client;
    }

    // Increases minus decreases per device. A device not yet in the hash starts at 0, since
    // operator[] inserts a default value.
    QHash<SimulatedDevice *, int> activity;
};

TEST_F(DocumentHousekeeping, ListingAndDeletingAClient)
{
    QStringList calls = runOnA([&] { a.documentSyncManager->requestInformationForAllRegisteredDevices(); });
    EXPECT_EQ(calls, QStringList({"Doc.DidBeginFetchingDevices", "Doc.DidFinishFetchingDevices"}));
    EXPECT_EQ(QStringList(a.delegate.listedDocumentClients.keys()),
              QStringList({"DeviceA-0001", "DeviceB-0002"}));
    const QVariantMap infoOfB = a.delegate.listedDocumentClients.value("DeviceB-0002").toMap();
    EXPECT_EQ(infoOfB.value("kQSXClientDeviceIdentifier").toString(), QStringLiteral("DeviceB-0002"));

    calls = runOnA([&] {
        a.documentSyncManager->deleteDocumentSynchronizationDataForClientWithIdentifier("DeviceB-0002");
    });
    EXPECT_EQ(calls, QStringList({"Doc.DidBeginDeletingClient", "Doc.DidFinishDeletingClient"}));
    EXPECT_EQ(a.delegate.deletedClients, QStringList({"DeviceB-0002"}));
    // Deletion removes B's change sets and leaves a marker in DeletedClients, while A's own folder
    // stays.
    EXPECT_FALSE(QFileInfo::exists(clientFolder("DeviceB-0002")));
    EXPECT_TRUE(QFileInfo::exists(a.documentDirectory() + "/DeletedClients/DeviceB-0002.plist"));
    EXPECT_TRUE(QFileInfo::exists(clientFolder("DeviceA-0001")));

    // Listed again, because the callback must now report A alone: the deleted client no longer
    // counts as registered.
    runOnA([&] { a.documentSyncManager->requestInformationForAllRegisteredDevices(); });
    EXPECT_EQ(QStringList(a.delegate.listedDocumentClients.keys()), QStringList({"DeviceA-0001"}));
}

TEST_F(DocumentHousekeeping, FailuresReachTheTaskFailureCallback)
{
    struct Case
    {
        const char *what;
        // Runs only when the loop reaches the case, so the damage it does to the folder does not
        // affect earlier cases.
        std::function<void()> request;
        // The full text of the expected last call; for a client deletion it includes the
        // identifier exactly as it was passed.
        QString failure;
        int code;
    };
    const QString garbage = a.applicationDirectory() + "/ClientDevices/DeviceB-0002/deviceInfo.plist";
    const QString oldSet = clientFolder("DeviceA-0001") + "/old.syncchg";
    ASSERT_TRUE(test::writeFile(oldSet, "set"));
    // Access time first, then modification time, both 1000000000 seconds after the Unix epoch. The
    // change set thus looks very old, and the last check of the test shows that the failed vacuum
    // still left it alone.
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(oldSet).constData(), longAgo, 0), 0);
    // The cases share one folder and nothing is restored between them. B's deviceInfo.plist is
    // spoiled in the last case, so the earlier ones still meet a readable one.
    const Case cases[] = {
        {"a vacuum over a WholeStore holding only shared external data",
         [&] {
             // The first upload left A's whole store: only the shared data stays.
             ASSERT_TRUE(QDir(a.documentDirectory() + "/WholeStore/DeviceA-0001").removeRecursively());
             // Makes sure WholeStore itself still exists, so the vacuum fails over its contents
             // and not over a missing folder.
             ASSERT_TRUE(QDir().mkpath(a.documentDirectory() + "/WholeStore/SharedExternalData"));
             a.documentSyncManager->initiateVacuumOfUnneededRemoteFiles();
         },
         "Doc.DidFailToVacuum", QSXError::FileManagerError},
        {"a client identifier that is not a plain name",
         [&] {
             a.documentSyncManager->deleteDocumentSynchronizationDataForClientWithIdentifier(
                 "../DeviceB-0002");
         },
         "Doc.DidFailToDeleteClient ../DeviceB-0002", QSXError::UnexpectedFileLocationError},
        {"a deviceInfo.plist that is not a property list",
         [&] {
             ASSERT_TRUE(test::writeFile(garbage, QByteArray("\x01\x02 not a plist")));
             a.documentSyncManager->requestInformationForAllRegisteredDevices();
         },
         "Doc.DidFailToFetchDevices", QSXError::FileManagerError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that entry 0 belongs to the request just run.
        a.delegate.housekeepingErrors.clear();
        const QStringList calls = runOnA(c.request);
        // Fatal, because the next line reads calls[1]; the size check on the errors guards entry 0
        // in the same way.
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls[1], c.failure);
        ASSERT_EQ(a.delegate.housekeepingErrors.size(), 1);
        EXPECT_TRUE(a.delegate.housekeepingErrors[0].is(QSXError::Domain, c.code))
            << a.delegate.housekeepingErrors[0].toString().toStdString();
    }
    // The list is cleared only at the start of a case, so it still holds the last error here. Its
    // text must name the unreadable file.
    EXPECT_TRUE(a.delegate.housekeepingErrors[0].toString().contains("deviceInfo.plist"));
    // Shows that the refused identifier "../DeviceB-0002" did not cost the real client B its
    // change sets.
    EXPECT_TRUE(QFileInfo::exists(clientFolder("DeviceB-0002")));
    EXPECT_TRUE(QFileInfo::exists(oldSet));
}

// Automatic synchronisation needs the document's SyncChanges folder: without
// it nothing is watched, and a later call, once the folder is there (again),
// watches.
TEST_F(DocumentHousekeeping, AutomaticSynchronizationNeedsTheSyncChangesFolder)
{
    const QString syncChanges = a.documentDirectory() + "/SyncChanges";
    const QString moved = a.documentDirectory() + "/SyncChanges.moved";
    // Renamed and not deleted, so that B's folder inside comes back when the name is restored.
    ASSERT_TRUE(QDir().rename(syncChanges, moved));
    EXPECT_FALSE(a.documentSyncManager->enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients());
    EXPECT_EQ(a.documentSyncManager->directoryWatcher(), nullptr);
    EXPECT_TRUE(a.documentSyncManager->watchedClientDirectoryIdentifiers().isEmpty());
    ASSERT_TRUE(QDir().rename(moved, syncChanges));
    EXPECT_TRUE(a.documentSyncManager->enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients());
    ASSERT_NE(a.documentSyncManager->directoryWatcher(), nullptr);
    EXPECT_TRUE(a.documentSyncManager->directoryWatcher()->isScheduled());
    // Only the other client is listed; A does not watch its own folder.
    EXPECT_EQ(a.documentSyncManager->watchedClientDirectoryIdentifiers(), QStringList({"DeviceB-0002"}));

    // The folder goes with its watch, as when all remote data is removed,
    // and is made again: a new call watches the new folder.
    ASSERT_TRUE(QDir(syncChanges).removeRecursively());
    // The watcher learns of the removal through events, so the event loop has to run. Until the
    // old path is dropped, finding it in the list later would not prove that a new watch was made.
    ASSERT_TRUE(pumpUntil([&] {
        return !a.documentSyncManager->directoryWatcher()->watchedDirectories().contains(syncChanges);
    }));
    // The new SyncChanges holds just B's folder, which is enough for the same client list as
    // before.
    ASSERT_TRUE(QDir().mkpath(syncChanges + "/DeviceB-0002"));
    EXPECT_TRUE(a.documentSyncManager->enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients());
    EXPECT_TRUE(a.documentSyncManager->directoryWatcher()->watchedDirectories().contains(syncChanges));
    EXPECT_EQ(a.documentSyncManager->watchedClientDirectoryIdentifiers(), QStringList({"DeviceB-0002"}));
}

// A manager that makes no operation fails each housekeeping task with code 7
// at once; nothing is queued.
TEST(HousekeepingWithoutOperations, FailsWithCode7)
{
    test::SharedFolder shared;
    SimulatedDevice device(QStringLiteral("DeviceA-0001"), shared.path());
    // A fatal assertion inside open() would only leave open(); this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(device.open());
    device.delegate.syncAfterRegistering = false;
    // Must be in place before startSync, so that the device is started with the manager that has
    // no housekeeping operations.
    device.makeDocumentSyncManager = [](SyncEnvironment &sync) {
        return std::make_shared<NoHousekeepingManager>(sync);
    };
    device.startSync();
    // Registered, and the first whole-store upload done.
    ASSERT_TRUE(pumpUntil([&] {
        return device.isRegistered() && device.documentSyncManager->otherTasksQueue().operationCount() == 0;
    }));
    // The counts are checked right after the three calls, without pumping the event loop, so each
    // failure callback must come before its call returns.
    device.documentSyncManager->initiateVacuumOfUnneededRemoteFiles();
    device.documentSyncManager->requestInformationForAllRegisteredDevices();
    // DeviceB-0002 never joined this folder, but that plays no part: the failure comes from the
    // missing operation, as the error code checked below shows.
    device.documentSyncManager->deleteDocumentSynchronizationDataForClientWithIdentifier("DeviceB-0002");
    EXPECT_EQ(device.delegate.count("Doc.DidFailToVacuum"), 1);
    EXPECT_EQ(device.delegate.count("Doc.DidFailToFetchDevices"), 1);
    EXPECT_EQ(device.delegate.count("Doc.DidFailToDeleteClient DeviceB-0002"), 1);
    ASSERT_EQ(device.delegate.housekeepingErrors.size(), 3);
    // std::as_const keeps the range-based loop from detaching, and so copying, the implicitly
    // shared Qt list.
    for (const Error &error : std::as_const(device.delegate.housekeepingErrors))
        EXPECT_TRUE(error.is(QSXError::Domain, QSXError::OperationCreationError));
    EXPECT_EQ(device.documentSyncManager->otherTasksQueue().operationCount(), 0);
}

} // namespace
} // namespace lk
