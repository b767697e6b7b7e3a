/*
 * Drives the document manager through registration and checks its states, queues, delegate calls
 * and begin and end notifications, including the tasks that follow a registration. The manager
 * under test replaces its upload, synchronisation and vacuum tasks with ones that do no real work:
 * each waits at a gate, adds its name to a list shared with the manager and reports success. A
 * test can hold an upload at its gate, look at the queues meanwhile and then read the order in
 * which tasks ran. The fixture installs this manager on both devices before anything registers.
 */
#include "SyncRigHelpers.h"

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;

// Where a task waits until the test lets it go (`gate = true`) or the task
// is cancelled (wake()).
class Gate
{
public:
    // The flag changes under the lock, so a waiter cannot miss it between check and wait;
    // notifying after the unlock lets the woken thread take the mutex at once.
    Gate &operator=(bool open)
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = open;
        }
        m_changed.notify_all();
        return *this;
    }
    // For a change made elsewhere that stop() reads: taking the lock first
    // keeps the waiter from missing it between its check and its wait.
    void wake()
    {
        {
            std::lock_guard lock(m_mutex);
        }
        m_changed.notify_all();
    }
    // Returns at once if the gate is open. Otherwise stop() is checked again at each wake-up, with
    // the mutex held, so it must not touch this gate. A change that only stop() can see goes
    // unnoticed until wake() is called.
    void waitUntilOpenOr(const std::function<bool()> &stop)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open || stop(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Open from the start, so a task runs straight through unless its gate was closed; only the
    // upload factory does that, when holdUploads is set.
    bool m_open = true;
};

// A task whose body waits until the test lets it go, and that notes the
// order in which tasks ran.
template <class Kind> class GatedTask : public Kind
{
public:
    // The list and its mutex are shared pointers, so a task that outlives its manager can still
    // add its name.
    GatedTask(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate, QString name,
              std::shared_ptr<QStringList> order, std::shared_ptr<std::mutex> mutex)
        : Kind(environment, std::move(delegate)), m_name(std::move(name)), m_order(std::move(order)),
          m_mutex(std::move(mutex))
    {
    }
    Gate release;
    std::atomic<bool> started{false};

protected:
    void mainBody() override
    {
        // Set before the wait, so a test that sees started knows the task has begun and, with a
        // closed gate, is held. It is atomic because the test may read it from another thread.
        started = true;
        release.waitUntilOpenOr([this] { return this->isCancelled(); });
        {
            // Tasks from different queues share one list, and QStringList does not guard itself
            // against appends from two threads. A cancelled task passes the gate as well, so its
            // name is noted too.
            std::lock_guard lock(*m_mutex);
            m_order->append(m_name);
        }
        this->operationDidCompleteSuccessfully();
    }

    void didCancel() override
    {
        Kind::didCancel();
        // Makes the waiter look at isCancelled() again; without this a task held at a closed gate
        // would sleep on after being cancelled.
        release.wake();
    }

private:
    QString m_name;
    std::shared_ptr<QStringList> m_order;
    std::shared_ptr<std::mutex> m_mutex;
};

// A document manager whose upload, synchronisation and vacuum factories
// make gated test tasks.
class TaskingDocumentSyncManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    std::shared_ptr<QStringList> order = std::make_shared<QStringList>();
    std::shared_ptr<std::mutex> orderMutex = std::make_shared<std::mutex>();
    // Read when an upload task is made, so it must be set before that; changing it later has no
    // effect on a task already there, whose own gate must be used.
    bool holdUploads = false;
    std::shared_ptr<GatedTask<QSXWholeStoreUploadOperation>> lastUpload;
    std::shared_ptr<GatedTask<QSXSynchronizationOperation>> lastSynchronization;

    QStringList ran() const
    {
        std::lock_guard lock(*orderMutex);
        return *order;
    }
    std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation() override
    {
        lastUpload = make<QSXWholeStoreUploadOperation>("upload");
        lastUpload->release = !holdUploads;
        return lastUpload;
    }
    std::shared_ptr<QSXSynchronizationOperation> synchronizationOperation() override
    {
        lastSynchronization = make<QSXSynchronizationOperation>("synchronization");
        return lastSynchronization;
    }
    std::shared_ptr<QSXVacuumOperation> vacuumOperation() override
    {
        return make<QSXFileManagerBasedVacuumOperation>("vacuum");
    }

private:
    template <class Kind> std::shared_ptr<GatedTask<Kind>> make(const QString &name)
    {
        // weak_from_this() works only while a shared_ptr owns the manager, which
        // makeDocumentSyncManager sees to. The task gets a weak pointer as its delegate and so
        // does not keep the manager alive.
        return std::make_shared<GatedTask<Kind>>(syncEnvironment(), weak_from_this(), name, order,
                                                 orderMutex);
    }
};

class DocumentSyncManagerRegistration : public test::TwoDevices
{
protected:
    void SetUp() override
    {
        // Goes first because the loop below needs the devices' environments. The factory must be
        // in place before a registration, since the manager is made from it.
        TwoDevices::SetUp();
        for (SimulatedDevice *device : {&a, &b}) {
            device->makeDocumentSyncManager = [](SyncEnvironment &sync) {
                return std::make_shared<TaskingDocumentSyncManager>(sync);
            };
            // Each device has its own notification centre, so the counts stay apart. An increase
            // adds 1 and a decrease takes 1 off: 0 at the end means that each begin was matched by
            // an end.
            auto *centre = &device->environment->notificationCenter();
            centre->addObserver(QSXDocumentSyncManager::DidIncreaseActivityNotification, nullptr,
                                [this, device](const Notification &) { ++activity[device]; });
            centre->addObserver(QSXDocumentSyncManager::DidDecreaseActivityNotification, nullptr,
                                [this, device](const Notification &) { --activity[device]; });
        }
    }
    // The cast is valid because the factory set in SetUp makes no other type; the device must
    // already have a manager.
    static TaskingDocumentSyncManager &manager(SimulatedDevice &device)
    {
        return static_cast<TaskingDocumentSyncManager &>(*device.documentSyncManager);
    }
    // False while the device has no manager yet. The registration queue is not looked at, so tests
    // add isRegistered() or wait for the registration first.
    static bool settled(SimulatedDevice &device)
    {
        return device.documentSyncManager &&
               device.documentSyncManager->otherTasksQueue().operationCount() == 0 &&
               device.documentSyncManager->synchronizationQueue().operationCount() == 0;
    }
    QHash<SimulatedDevice *, int> activity;
};

TEST_F(DocumentSyncManagerRegistration, WaitsForTheApplicationAndGoesThroughItsStates)
{
    a.delegate.registerDocumentAfterApplication = false;
    a.configureForSync();
    a.documentSyncManager = a.makeDocumentSyncManager(*a.syncEnvironment);
    QList<int> states{a.documentSyncManager->state()};
    a.documentSyncManager->registerWithDelegate(&a.delegate, a.applicationSyncManager, a.context.get(),
                                                "Larkspan", "Application's data", {});
    states << a.documentSyncManager->state();
    // Gives a registration that starts too early the time to show itself; a check made at once
    // would pass either way.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(a.delegate.count("Doc.DidPauseAsRemoteFileStructureDoesNotExist"), 0)
        << "the registration waits for the application's";
    EXPECT_TRUE(a.documentSyncManager->registrationQueue().isSuspended());
    a.registerForSync();
    ASSERT_TRUE(pumpUntil([&] { return a.isRegistered(); }));
    states << a.documentSyncManager->state();
    // The three values are the state of a new manager, the state while it waits for the
    // application, and the state once registered. Written as numbers, they also fail if the
    // enumeration's values change.
    EXPECT_EQ(states, QList<int>({0, -110, 1}));
    const QString helper = a.documentSyncManager->helperFileDirectoryLocation();
    EXPECT_TRUE(helper.endsWith("/Documents/Larkspan"));
    EXPECT_TRUE(QFileInfo(helper + "/UnappliedSyncChanges").isDir());
    EXPECT_TRUE(QFileInfo(helper + "/UnappliedSyncCommands").isDir());
}

TEST_F(DocumentSyncManagerRegistration, DelayedRegistrationRegistersFromTheConfiguredStateOnly)
{
    a.delegate.registerDocumentAfterApplication = false;
    a.startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.applicationSyncManager->state() == QSXApplicationSyncManager::Registered; }));
    a.documentSyncManager = a.makeDocumentSyncManager(*a.syncEnvironment);
    a.documentSyncManager->configureWithDelegate(&a.delegate, a.applicationSyncManager, a.context.get(),
                                                 "Larkspan", "Application's data", {});
    EXPECT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::Configured);
    EXPECT_EQ(a.delegate.count("Doc.DidPauseAsRemoteFileStructureDoesNotExist"), 0);
    a.documentSyncManager->registerConfiguredDocumentSyncManager();
    ASSERT_TRUE(pumpUntil([&] { return a.isRegistered() && settled(a); }));
    EXPECT_EQ(a.delegate.count("Doc.DidPauseAsRemoteFileStructureDoesNotExist"), 1);
    EXPECT_EQ(activity[&a], 0);

    // Registered now, so no longer configured: refused after the begin.
    a.delegate.calls.clear();
    a.documentSyncManager->registerConfiguredDocumentSyncManager();
    // No pumping comes before this check, so the refusal must reach the delegate within the call
    // itself. The error list was not cleared, so a size of 1 below also shows that the successful
    // registration reported none.
    EXPECT_EQ(a.delegate.calls, QStringList({"Doc.DidBeginRegistering", "Doc.DidFailToRegister"}));
    ASSERT_EQ(a.delegate.documentErrors.size(), 1);
    EXPECT_TRUE(
        a.delegate.documentErrors[0].is(QSXError::Domain, QSXError::DelayedRegistrationNotConfiguredError));
    EXPECT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::Registered);
    EXPECT_EQ(activity[&a], 0);
}

TEST_F(DocumentSyncManagerRegistration, PauseAnsweredLaterGoesOn)
{
    a.delegate.answerLater = true;
    a.startSync();
    // answerPending() is called again on each turn until it has answered one question. The
    // document's own question comes later and stays open, which keeps the state at Registering
    // below.
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.answerPending() == 1; })); // the application's question
    ASSERT_TRUE(
        pumpUntil([&] { return a.delegate.count("Doc.DidPauseAsRemoteFileStructureDoesNotExist") == 1; }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::Registering);
    EXPECT_EQ(a.delegate.answerPending(), 1);
    ASSERT_TRUE(pumpUntil([&] { return a.isRegistered(); }));
    EXPECT_EQ(a.delegate.count("Doc.DidContinueRegistering"), 1);
}

TEST_F(DocumentSyncManagerRegistration, UncreatableDefaultFolderFails)
{
    // A plain file stands where the root folder should be, so no folder can be made beneath it,
    // whatever rights the user running the test has.
    const QString blocker = a.environment->paths().homeDirectory() + "/blocker";
    ASSERT_TRUE(test::writeFile(blocker, "x"));
    a.syncEnvironment->setHelperFileDirectoryRoot(blocker);
    a.startSync();
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("Doc.DidFailToRegister") == 1; }));
    EXPECT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::HelperFileDirectoryNotCreatable);
    EXPECT_TRUE(a.delegate.documentErrors[0].is(QSXError::Domain, QSXError::FileManagerError));
    EXPECT_EQ(activity[&a], 0);
}

TEST_F(DocumentSyncManagerRegistration, MissingDelegateFolderFailsWithoutFallingBack)
{
    a.delegate.helperFileDirectory = a.environment->paths().homeDirectory() + "/no-such-folder";
    a.startSync();
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("Doc.DidFailToRegister") == 1; }));
    EXPECT_EQ(a.documentSyncManager->state(), QSXDocumentSyncManager::HelperFileDirectoryMissing);
    EXPECT_TRUE(a.delegate.documentErrors[0].is(QSXError::Domain, QSXError::HelperFileDirectoryMissingError));
    // An empty queue shows that no registration is left waiting. The next check shows that the
    // default folder was not made in place of the missing one the delegate named.
    EXPECT_EQ(a.documentSyncManager->registrationQueue().operationCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(a.documentSyncManager->defaultHelperFileLocation()));
    EXPECT_EQ(activity[&a], 0);
}

TEST_F(DocumentSyncManagerRegistration, FirstRegistrationUploadsBeforeAnySynchronization)
{
    a.configureForSync();
    a.registerForSync();
    ASSERT_TRUE(pumpUntil([&] { return a.documentSyncManager != nullptr; }));
    // Must come after the manager exists and before it makes the upload task, so the test starts
    // the steps one by one instead of calling registerAndWait.
    manager(a).holdUploads = true;
    ASSERT_TRUE(pumpUntil([&] { return manager(a).lastUpload && manager(a).lastUpload->started; }));
    EXPECT_TRUE(a.documentSyncManager->mustUploadStoreAfterRegistration());
    // The delegate asked for a synchronisation when registered: it waits.
    EXPECT_EQ(a.delegate.count("Doc.DidBeginSynchronizing"), 1);
    EXPECT_TRUE(a.documentSyncManager->synchronizationQueue().isSuspended());
    // The first upload is compulsory, so the delegate is not asked about it, nor about a vacuum.
    EXPECT_EQ(a.delegate.count("Doc.ShouldVacuumAfterRegistration"), 0);
    EXPECT_EQ(a.delegate.count("Doc.ShouldUploadWholeStoreAfterRegistration"), 0);
    manager(a).lastUpload->release = true;
    ASSERT_TRUE(pumpUntil([&] { return settled(a) && manager(a).ran().size() == 2; }));
    EXPECT_EQ(manager(a).ran(), QStringList({"upload", "synchronization"}));
    EXPECT_FALSE(a.documentSyncManager->synchronizationQueue().isSuspended());
    EXPECT_EQ(activity[&a], 0);
}

TEST_F(DocumentSyncManagerRegistration, ExistingDocumentUploadsOnlyWhenTheDelegateSaysSo)
{
    ASSERT_TRUE(registerAndWait(a));
    ASSERT_TRUE(pumpUntil([&] { return settled(a); }));
    // First time on B: no upload date yet, so no upload; vacuum asked.
    ASSERT_TRUE(registerAndWait(b));
    ASSERT_TRUE(pumpUntil([&] { return settled(b); }));
    EXPECT_FALSE(b.documentSyncManager->mustUploadStoreAfterRegistration());
    // The delegate was asked, yet ran() below lists no upload: being asked does not by itself
    // start one.
    EXPECT_EQ(b.delegate.count("Doc.ShouldUploadWholeStoreAfterRegistration"), 1);
    EXPECT_EQ(b.delegate.count("Doc.ShouldVacuumAfterRegistration"), 1);
    EXPECT_FALSE(b.documentSyncManager->synchronizationQueue().isSuspended());
    EXPECT_EQ(manager(b).ran(), QStringList({"synchronization"}));
    // Five days later the delegate wants an upload, and a vacuum.
    b.environment->virtualClock()->advance(5 * 86400);
    // A new manager starts with an empty list, so the three names expected are all from this
    // registration. They are sorted before comparing because their order is not what is checked
    // here.
    b.registerDocumentSyncManager();
    ASSERT_TRUE(pumpUntil([&] { return b.isRegistered() && settled(b) && manager(b).ran().size() == 3; }));
    QStringList ran = manager(b).ran();
    ran.sort();
    EXPECT_EQ(ran, QStringList({"synchronization", "upload", "vacuum"}));
    EXPECT_EQ(activity[&b], 0);
}

// The key in the device's defaults goes to the operation (here it is not the
// document's, so the device is told and starts afresh) and the document's
// key comes back into the defaults.
TEST_F(DocumentSyncManagerRegistration, TheStoredKeyGoesToTheOperationAndBack)
{
    ASSERT_TRUE(registerAndWait(a));
    const QString key = QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier("Larkspan");
    EXPECT_EQ(key, QStringLiteral("QSXync.integrityKey.Larkspan"));
    b.environment->userDefaults().setObject(QStringLiteral("KeyOfAnEarlierDocument"), key);
    ASSERT_TRUE(registerAndWait(b));
    EXPECT_EQ(b.delegate.count("Doc.DidDetermineClientWasDeleted"), 1);
    EXPECT_EQ(b.environment->userDefaults().stringForKey(key), a.documentSyncManager->integrityKey());
    EXPECT_EQ(b.documentSyncManager->integrityKey(), a.documentSyncManager->integrityKey());
}

TEST_F(DocumentSyncManagerRegistration, ResetLeavesExactlyTheTwoFolders)
{
    ASSERT_TRUE(registerAndWait(a));
    ASSERT_TRUE(pumpUntil([&] { return settled(a); }));
    const QString helper = a.documentSyncManager->helperFileDirectoryLocation();
    a.insert<ManagedObject>(QStringLiteral("LKTag"));
    a.save();
    // The file must be there before the reset, or its absence afterwards would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(helper + "/UnsynchronizedSyncChanges.syncchg"));
    ASSERT_TRUE(test::writeFile(helper + "/AppliedSyncChangeSets.qsxync", "x"));
    // Lies inside a folder that the reset brings back, so the check covers the emptying of kept
    // folders as well as the removal of loose files.
    ASSERT_TRUE(test::writeFile(helper + "/UnappliedSyncChanges/0000000001.000000-x.syncchg", "x"));
    a.documentSyncManager->removeThenRecreateExistingHelperFileDirectory();
    EXPECT_EQ(test::treeOf(helper), QSet<QString>({"UnappliedSyncChanges", "UnappliedSyncCommands"}));
    // Records go on into a fresh store.
    a.insert<ManagedObject>(QStringLiteral("LKTag"));
    a.save();
    EXPECT_TRUE(QFileInfo::exists(helper + "/UnsynchronizedSyncChanges.syncchg"));
}

TEST_F(DocumentSyncManagerRegistration, EveryPathEndsWhatItBegan)
{
    // Answered NO; a later registration that fails; and two that succeed.
    a.delegate.createRemoteStructure = false;
    a.startSync();
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("Doc.DidFailToRegister") == 1; }));
    EXPECT_EQ(activity[&a], 0);
    a.delegate.createRemoteStructure = true;
    a.registerDocumentSyncManager();
    ASSERT_TRUE(pumpUntil([&] { return a.isRegistered() && settled(a); }));
    EXPECT_EQ(activity[&a], 0);
    // Makes B's registration fail after the folder was found, so the failure path is checked for a
    // matching end along with the refusal and the success above.
    ASSERT_TRUE(QDir(a.documentDirectory() + "/SyncChanges").removeRecursively());
    b.startSync();
    ASSERT_TRUE(pumpUntil([&] { return b.delegate.count("Doc.DidFailToRegister") == 1; }));
    EXPECT_EQ(activity[&b], 0);
}

} // namespace
} // namespace lk
