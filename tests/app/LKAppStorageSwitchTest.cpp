// Switching the storage default during a run, reloads, and what a cloud
// library's own events (a reset report, a downloaded store) do to the
// running program; on a virtual clock with a fake cloud mode.

#include "AppFixture.h"

#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"

#include <QPointer>
#include <QThread>

namespace lk::apptest {
namespace {

class StorageSwitch : public AppFixture
{
protected:
    // The program running on a cloud library whose document sync manager
    // has registered (when `documentRegistered`).
    void startInCloudMode(bool documentRegistered)
    {
        useCloud();
        start();
        ASSERT_TRUE(library()->usingCloudStorage());
        if (documentRegistered)
            library()->applicationSyncManagerDidFinishRegistering();
    }
    int dueStatusTimers()
    {
        return environment->scheduler().cancelPreviousRequests(delegate.get(), QStringLiteral("scheduleUpdate"));
    }
};

TEST_F(StorageSwitch, ReactionsToTheDefault)
{
    enum class Action
    {
        Nothing,
        Reload,
        UploadThenReload,
    };
    struct Row
    {
        const char *name;
        bool cloud;
        bool loaded;
        bool wanted;
        bool inconsistent; // switched off by an inconsistency reaction
        Action action;
        bool flagAfter;
    };
    const Row rows[] = {
        {"local, turned on", false, true, true, false, Action::Reload, false},
        {"cloud, turned off by the user", true, true, false, false, Action::UploadThenReload, false},
        {"cloud, turned off by an inconsistency", true, true, false, true, Action::Reload, false},
        {"cloud, not loaded", true, false, false, false, Action::Nothing, false},
        {"local, same value again", false, true, false, false, Action::Nothing, false},
        {"cloud, same value again", true, true, true, false, Action::Nothing, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.cloud) {
            ASSERT_NO_FATAL_FAILURE(startInCloudMode(true));
        } else {
            ASSERT_NO_FATAL_FAILURE(start());
        }
        QPointer<LKLibrary> before(library());
        NotificationLog log(environment->notificationCenter(),
                            {LKLibrary::WillResetNotification, LKLibrary::DidFinishLoadingNotification});
        const int uploadsBefore = cloudMode ? cloudMode->uploads : 0;
        if (!row.loaded)
            library()->setLoading(true);

        if (row.inconsistent) {
            delegate->cloudModelVersionBecameInconsistent(); // sets the flag, writes NO
        } else if (defaults().boolForKey(LKAppDelegate::StoreDataInCloudKey) != row.wanted) {
            defaults().setBool(row.wanted, LKAppDelegate::StoreDataInCloudKey);
        } else {
            delegate->storageDefaultDidChange(); // a write of the same value
        }
        EXPECT_EQ(delegate->dataInconsistencyCausedCloudSyncToBeDisabled(), row.flagAfter);
        const int uploads = cloudMode ? cloudMode->uploads - uploadsBefore : 0;
        EXPECT_EQ(uploads, row.action == Action::UploadThenReload ? 1 : 0);
        EXPECT_EQ(delegate->loadingLibraryPanel() != nullptr, row.action == Action::UploadThenReload);

        advance(0);
        if (row.action == Action::UploadThenReload) {
            EXPECT_EQ(log.count(LKLibrary::WillResetNotification), 0) << "the reload waits for the upload";
            library()->wholeStoreUploadDidEnd(Error::withDescription(QStringLiteral("QSXErrorDomain"), 13, {}));
            advance(0);
        }
        if (!row.loaded)
            library()->setLoading(false);
        const bool reloaded = row.action != Action::Nothing;
        EXPECT_EQ(log.count(LKLibrary::DidFinishLoadingNotification), reloaded ? 1 : 0);
        EXPECT_EQ(library(), before.data()) << "a reload keeps the library";
        if (reloaded) {
            EXPECT_FALSE(library()->usingCloudStorage()) << "a reload is always local";
            EXPECT_EQ(defaults().boolForKey(LKAppDelegate::StoreDataInCloudKey), row.wanted)
                << "the default is left for the next start";
            advance(LKAppDelegate::LoadingPanelHideDelay + 0.1);
            EXPECT_FALSE(delegate->loadingLibraryPanel());
        }
        EXPECT_TRUE(exits.isEmpty());
    }
}

// With no registered document sync manager there is no upload to wait
// for; the windows hidden behind the loading panel must come back.
TEST_F(StorageSwitch, TurningCloudOffWithoutADocumentManagerReloadsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startInCloudMode(false));
    QWidget *window = delegate->mainWindowController()->window();
    ASSERT_TRUE(window->isVisible());
    defaults().setBool(false, LKAppDelegate::StoreDataInCloudKey);
    EXPECT_EQ(cloudMode->uploads, 0);
    advance(0);
    EXPECT_FALSE(library()->usingCloudStorage());
    EXPECT_FALSE(delegate->storageSwitchInProgress());
    advance(LKAppDelegate::LoadingPanelHideDelay + 0.1);
    EXPECT_FALSE(delegate->loadingLibraryPanel());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StorageSwitch, AChangeDuringAReloadIsIgnoredAndEachReloadLeavesOneDueStatusTimer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    NotificationLog log(environment->notificationCenter(), {LKLibrary::DidFinishLoadingNotification});
    for (int reload = 0; reload < 3; ++reload) {
        defaults().setBool(true, LKAppDelegate::StoreDataInCloudKey);
        ASSERT_TRUE(delegate->storageSwitchInProgress());
        defaults().setBool(false, LKAppDelegate::StoreDataInCloudKey); // while it runs
        advance(0);
        EXPECT_FALSE(delegate->storageSwitchInProgress());
    }
    EXPECT_EQ(log.count(LKLibrary::DidFinishLoadingNotification), 3);
    EXPECT_EQ(dueStatusTimers(), 1);
}

TEST_F(StorageSwitch, AWorkerThreadsWriteIsHandledOnTheMainThread)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QThread *worker = QThread::create([this] { defaults().setBool(true, LKAppDelegate::StoreDataInCloudKey); });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_FALSE(delegate->storageSwitchInProgress()) << "nothing ran on the worker";
    runMainQueue();
    EXPECT_TRUE(delegate->storageSwitchInProgress()) << "the main queue ran the reaction";
    advance(0);
    EXPECT_FALSE(delegate->storageSwitchInProgress());
}

// A reset of the data set reported while running: the warning quits, and
// the quit saves this machine's edits without synchronising them into the
// data set that another device replaced.
TEST_F(StorageSwitch, QuitAfterAResetReportSavesLocallyWithoutARun)
{
    ASSERT_NO_FATAL_FAILURE(startInCloudMode(true));
    advance(LKAppDelegate::CloudSaveDelay + LKAppDelegate::CloudDueNotesDelay);
    library()->synchronizationDidEnd();
    const int runs = cloudMode->synchronizations;
    const QString edit = QStringLiteral("edited before the report");
    auto *note = context()->insert<LKNote>(LKNote::EntityName);
    auto *facet = context()->insert<LKNoteFacet>(LKNoteFacet::EntityName);
    auto *text = context()->insert<LKScalableText>(LKScalableText::EntityName);
    text->setPlainString(edit);
    facet->setScalableText(text);
    facet->setNote(note);
    ASSERT_TRUE(context()->hasChanges());

    // The report comes while another alert is up: the reload waits for it
    // to close, the warning (and the Quit it leads to) does not.
    AlertPresenter::Alert other;
    other.message = QStringLiteral("another alert");
    alerts.whileShown = [&](const AlertPresenter::Alert &shown) {
        if (shown.message != other.message)
            return;
        environment->notificationCenter().post(LKLibrary::CloudResetDetectedNotification, cloudMode);
        environment->virtualClock()->advance(LKLibrary::TerminationTimeLimit + 1);
    };
    alerts.runModal(other);
    alerts.whileShown = nullptr;
    advance(0);
    EXPECT_EQ(alerts.shown.count(QStringLiteral("Syncing through the shared folder has been turned off on this "
                                                 "computer. Quit now and wait a few minutes before you open "
                                                 "Larkspan again.")),
              1);
    EXPECT_EQ(exits.size(), 1);
    EXPECT_EQ(cloudMode->synchronizations, runs) << "no run into the reset data set";
    // Saved: a context that read nothing yet finds it in the store.
    LKManagedObjectContext fresh(ManagedObjectContext::ConcurrencyType::Confinement,
                                 library()->persistentStoreCoordinator(), *environment);
    int found = 0;
    for (ManagedObject *saved : fresh.executeFetchRequest(FetchRequest(LKScalableText::EntityName)))
        found += saved->valueForKey(QStringLiteral("plainString")).toString() == edit;
    EXPECT_EQ(found, 1);
}

// A client found deleted downloads the data set's store after the program
// set itself up; the load that follows is a reload, not a second set-up.
TEST_F(StorageSwitch, ADownloadAfterSetUpReloadsWithoutASecondSetUp)
{
    ASSERT_NO_FATAL_FAILURE(startInCloudMode(false));
    QPointer<LKMainWindowController> window(delegate->mainWindowController());
    const int observers = environment->notificationCenter().observerCount();

    library()->documentSyncManagerClientWasDeleted();
    library()->applicationSyncManagerDidFinishRegistering();
    library()->documentSyncManagerDidFinishRegistering();
    ASSERT_EQ(cloudMode->downloads, 1);
    library()->willReplaceStoreWithDownloadedStore();
    library()->didReplaceStoreWithDownloadedStore();
    cloudMode->finishDevicesListUpdates();
    advance(0);
    advance(LKAppDelegate::LoadCompletionDelay + LKAppDelegate::CloudSaveDelay);

    EXPECT_TRUE(library()->isLoaded());
    EXPECT_TRUE(library()->usingCloudStorage());
    EXPECT_EQ(delegate->mainWindowController(), window.data()) << "the same window";
    EXPECT_EQ(environment->notificationCenter().observerCount(), observers) << "no observer twice";
    EXPECT_EQ(environment->scheduler().cancelPreviousRequests(delegate.get(), QStringLiteral("autoSave")), 1);
    EXPECT_EQ(dueStatusTimers(), 1);
    EXPECT_TRUE(exits.isEmpty());
}

} // namespace
} // namespace lk::apptest
