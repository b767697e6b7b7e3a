// The library's part of cloud mode against a fake engine: the fake records
// what the library asks of the sync managers, and the tests make the calls
// the managers would make.

#include "support/library/LibraryFixture.h"

#include "library/LKCloudResetSentinel.h"

#include <QUuid>

namespace lk::librarytest {
namespace {

// The container exists from the start, but nothing is loaded until a test asks for it. Loading
// ends before the engine's registrations do; tests report those by calling the library's manager
// callbacks themselves.
class LibraryCloudMode : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = makeLibrary();
        ASSERT_TRUE(library);
        auto cloud = std::make_unique<FakeCloudMode>();
        fake = cloud.get();
        library->setCloudMode(std::move(cloud));
        makeCloudContainer();
    }
    // A cloud-mode load whose registrations the test then answers.
    void loadInCloudMode()
    {
        // The assertions leave this helper alone, so callers need ASSERT_NO_FATAL_FAILURE to stop
        // as well. On failure loads keeps its earlier value.
        std::shared_ptr<LoadResult> result = load(*library, true);
        ASSERT_EQ(result->calls, 1);
        ASSERT_TRUE(result->success) << result->error.toString().toStdString();
        loads = result;
    }
    // A load whose handler counts into `loads`.
    void loadInCloudModeCounting()
    {
        // The library may call this handler again long after the load, for instance when a
        // registration fails. The handler holds its own pointer to the result, so a later load
        // that replaces loads does not receive the old handler's calls.
        loads = std::make_shared<LoadResult>();
        auto result = loads;
        library->loadWithCloudStorageAllowed(true, [result](bool success, const Error &error) {
            ++result->calls;
            result->success = success;
            result->error = error;
        });
        runMainQueue();
    }
    // Both registrations of the engine, as they follow a load.
    void finishRegistrations()
    {
        // The order matters: the end of the application's registration is what makes the library
        // register the document.
        library->applicationSyncManagerDidFinishRegistering();
        library->documentSyncManagerDidFinishRegistering();
        runMainQueue();
    }
    QString devicesList() const
    {
        // Worked out anew on each call, because it follows the library's current cloud folder.
        return QDir(library->cloudStoreURL()).filePath(LKCloudResetSentinel::DevicesListFilename);
    }
    QDateTime now() const { return environment->clock().now(); }
    UserDefaults &defaults() const { return environment->userDefaults(); }

    FakeCloudMode *fake = nullptr;
    std::shared_ptr<LoadResult> loads;
};

TEST_F(LibraryCloudMode, ConfigurationGivesTheStoredClientIdentifierOrAFreshOneAndTheComputersName)
{
    struct Case
    {
        QString storedIdentifier;
        QString computerName;
        QString expectedDescription;
    };
    // The rows cover a missing identifier, a stored one, and names that are blank or empty, both
    // of which become UNKNOWN. The last row must clear the CLIENT-7 left by the second.
    const Case cases[] = {
        {{}, QStringLiteral("study-desk"), QStringLiteral("study-desk")},
        {QStringLiteral("CLIENT-7"), QStringLiteral("  "), QStringLiteral("UNKNOWN")},
        {{}, {}, QStringLiteral("UNKNOWN")},
    };
    for (const Case &c : cases) {
        // An invalid QVariant stands for no stored identifier.
        defaults().setObject(c.storedIdentifier.isEmpty() ? QVariant() : QVariant(c.storedIdentifier),
                             LKLibrary::SyncDeviceIdentifierKey);
        // The name is copied into the function because the library keeps the function beyond this
        // pass of the loop.
        library->setComputerNameSource([name = c.computerName] { return name; });
        ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
        // Read after the load, since a load that finds no identifier makes one and stores it.
        const QString stored = defaults().stringForKey(LKLibrary::SyncDeviceIdentifierKey);
        EXPECT_EQ(fake->clientIdentifier, stored) << "the engine gets the identifier that is kept";
        if (c.storedIdentifier.isEmpty()) {
            // fromString() gives a null QUuid for text that is no UUID, so this checks the form of
            // a value that cannot be known beforehand.
            EXPECT_FALSE(QUuid::fromString(stored).isNull()) << stored.toStdString();
        } else {
            EXPECT_EQ(stored, c.storedIdentifier);
        }
        EXPECT_EQ(fake->clientDescription, c.expectedDescription);
        EXPECT_EQ(fake->configuredFolder, library->cloudStoreURL());
    }
    // The identifier made once is kept for every later load.
    defaults().removeObjectForKey(LKLibrary::SyncDeviceIdentifierKey);
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    const QString first = fake->clientIdentifier;
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    EXPECT_EQ(fake->clientIdentifier, first);
}

// Asking the question also changes state: an answer of true, or a missing date, records the
// present time. An overdue upload is therefore granted once, and asking again at the same moment
// would give false unless the upload is forced.
TEST_F(LibraryCloudMode, UploadRuleAfterDocumentRegistration)
{
    constexpr double interval = LKLibrary::WholeStoreUploadInterval;
    struct Case
    {
        const char *name;
        bool forced;
        std::optional<double> lastUploadAgo; // seconds; none: never recorded
        bool answer;
        bool recordsNow;
    };
    // The interval must be exceeded, not just reached. Without a date the answer is false but the
    // date is set, so the 4 days are counted from then. Force overrides a date of 10 s ago.
    const Case cases[] = {
        {"forced, just uploaded", true, 10, true, true},
        {"never recorded", false, std::nullopt, false, true},
        {"4 days and a second ago", false, interval + 1, true, true},
        {"exactly 4 days ago", false, interval, false, false},
        {"a second short of 4 days", false, interval - 1, false, false},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
        library->documentSyncManagerClientWasDeleted(); // clears force-upload
        // Starting a move into the cloud folder is how the flag gets set here; the handler is of
        // no interest to this test.
        if (c.forced) // sets it
            library->migrateDataToCloudAndLoadWithCompletionBlock([](bool, const Error &) {});
        // Seconds become milliseconds before the cast, so the last row lies exactly 1000 ms inside
        // the interval.
        const QDateTime before = c.lastUploadAgo ? now().addMSecs(-qint64(*c.lastUploadAgo * 1000)) : QDateTime();
        defaults().setObject(before.isValid() ? QVariant(before) : QVariant(), LKLibrary::LastWholeStoreUploadDateKey);
        // The rows mean nothing if the flag is not as they say, hence the ASSERT before the
        // question is asked.
        ASSERT_EQ(library->forceUploadAfterRegistering(), c.forced) << c.name;

        EXPECT_EQ(library->shouldUploadWholeStoreAfterDocumentRegistration(), c.answer) << c.name;
        const QDateTime recorded = defaults().dateForKey(LKLibrary::LastWholeStoreUploadDateKey);
        // Exact equality works because the clock is the environment's and does not move between
        // the call and the check.
        EXPECT_EQ(recorded, c.recordsNow ? now() : before) << c.name;
        EXPECT_EQ(library->forceUploadAfterRegistering(), c.forced) << "the upload does not clear the flag";
        // Leave the move half-done state behind for the next case.
        library->setMigrating(false);
    }
}

// The same rule as for the upload but without a force flag: a missing date is recorded and
// answered with false, and a vacuum is due when more than the interval has passed. No load is
// needed for it.
TEST_F(LibraryCloudMode, VacuumRuleAfterDocumentRegistration)
{
    constexpr double interval = LKLibrary::VacuumInterval;
    struct Case
    {
        std::optional<double> lastVacuumAgo;
        bool answer;
        bool recordsNow;
    };
    const Case cases[] = {
        {std::nullopt, false, true},
        {interval + 1, true, true},
        {interval, false, false},
        {60, false, false},
    };
    for (const Case &c : cases) {
        const QDateTime before = c.lastVacuumAgo ? now().addMSecs(-qint64(*c.lastVacuumAgo * 1000)) : QDateTime();
        defaults().setObject(before.isValid() ? QVariant(before) : QVariant(), LKLibrary::LastVacuumDateKey);
        EXPECT_EQ(library->shouldVacuumUnneededRemoteFilesAfterDocumentRegistration(), c.answer);
        EXPECT_EQ(defaults().dateForKey(LKLibrary::LastVacuumDateKey), c.recordsNow ? now() : before);
    }
}

// The answer and the run are separate: while the engine is still registering, the answer is true
// though no run starts.
TEST_F(LibraryCloudMode, InitiateSyncIfNeededAnswersAndStartsRunsOnlyInLoadedCloudMode)
{
    struct Case
    {
        const char *name;
        bool cloud;
        bool moving;
        bool applicationRegistered;
        bool answer;
        int runs;
    };
    const Case cases[] = {
        {"local mode", false, false, true, false, 0},
        {"cloud, registered", true, false, true, true, 1},
        {"cloud, still registering", true, false, false, true, 0},
        {"cloud, moving the data", true, true, true, false, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(load(*library, c.cloud)->success) << c.name;
        // Set after the load, so the load itself is the same for each row in cloud mode.
        fake->applicationRegistered = c.applicationRegistered;
        library->setMigrating(c.moving);
        // The fake's counter goes on across rows, so a row is judged by the difference.
        const int before = fake->synchronizations;
        EXPECT_EQ(library->initiateSyncIfNeeded(), c.answer) << c.name;
        EXPECT_EQ(fake->synchronizations - before, c.runs) << c.name;
        // Ends the pretended move so that the next row can load.
        library->setMigrating(false);
    }
}

TEST_F(LibraryCloudMode, TheCloudFolderIsEmptyWithoutADevicesListAndItsItemsCanBeLogged)
{
    EXPECT_TRUE(library->cloudStorageIsEmpty()) << "no list yet";
    // Two levels deep, so that the dump below has to go into subfolders.
    QDir(library->cloudStoreURL()).mkpath(QStringLiteral("com.tarnwick.larkspan.v1/Documents"));
    QFile list(devicesList());
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The list stays at zero bytes: its presence makes the folder count as not empty, whatever it
    // contains.
    list.close();
    EXPECT_FALSE(library->cloudStorageIsEmpty());

    SystemLogCapture log;
    library->dumpCloudFileInfo();
    QStringList lines = log.lines();
    // Sorted because the order in which the folder is walked is not part of the check. The lines
    // are paths relative to the cloud folder.
    lines.sort();
    EXPECT_EQ(lines, QStringList({QStringLiteral("LKSyncingDevices.plist"), QStringLiteral("com.tarnwick.larkspan.v1"),
                                  QStringLiteral("com.tarnwick.larkspan.v1/Documents")}));

    // The files are still there, but without the setting the library has no folder to look in.
    defaults().removeObjectForKey(LKLibrary::CloudContainerFolderKey);
    EXPECT_TRUE(library->cloudStorageIsEmpty()) << "no cloud folder";
}

TEST_F(LibraryCloudMode, ARefreshAfterInactivityRestartsTheWatchAndARunOnlyInLoadedCloudMode)
{
    ASSERT_TRUE(load(*library, false)->success);
    library->refreshAfterPeriodOfInactivity();
    EXPECT_EQ(fake->metadataRefreshes, 0);
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    // Taken after the load, so that the comparison leaves out runs started by then.
    const int runs = fake->synchronizations;
    library->refreshAfterPeriodOfInactivity();
    EXPECT_EQ(fake->metadataRefreshes, 1);
    EXPECT_EQ(fake->synchronizations, runs + 1);
}

TEST_F(LibraryCloudMode, MovesWithoutACloudFolderFailWith607)
{
    ASSERT_TRUE(load(*library, false)->success);
    // Removed after a local load has succeeded, so the missing folder is the one cause of the
    // failures below.
    environment->userDefaults().removeObjectForKey(LKLibrary::CloudContainerFolderKey);
    // Both directions need the folder, so both must fail alike, and before they ask the engine to
    // register.
    for (bool intoTheFolder : {true, false}) {
        auto moved = std::make_shared<LoadResult>();
        auto record = [moved](bool success, const Error &error) {
            ++moved->calls;
            moved->success = success;
            moved->error = error;
        };
        if (intoTheFolder)
            library->migrateDataToCloudAndLoadWithCompletionBlock(record);
        else
            library->migrateDataFromCloudAndLoadWithCompletionBlock(record);
        runMainQueue();
        EXPECT_EQ(moved->calls, 1);
        EXPECT_EQ(moved->error.code(), LKLibrary::CloudRegistrationError);
        EXPECT_FALSE(library->migrating()) << "a later load is not refused";
        EXPECT_EQ(fake->registrations, 0);
    }
}

TEST_F(LibraryCloudMode, AfterARegistrationTheDocumentRegistersOrTheRemoteDataAreRemoved)
{
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    library->applicationSyncManagerDidFinishRegistering();
    // The engine is asked to register the document next. Removing the remote data takes its place
    // when a move into the cloud folder has set removeSyncDataAfterRegistering().
    EXPECT_EQ(fake->documentRegistrations, 1);
    EXPECT_EQ(fake->removals, 0);

    // After the document's registration the library saves and synchronises.
    noteWithFacets(1, QStringLiteral("kept"));
    library->documentSyncManagerDidFinishRegistering();
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(fake->synchronizations, 1);
    EXPECT_EQ(fake->downloads, 0);
}

// The load has already succeeded when a registration fails, so its handler is called a second
// time, now with the failure.
TEST_F(LibraryCloudMode, ARegistrationFailureOfEitherManagerAnswers607OnceAfterAReset)
{
    for (bool application : {true, false}) {
        // Starts a new count in each pass, so the 1 and 2 below hold for both managers.
        ASSERT_NO_FATAL_FAILURE(loadInCloudModeCounting());
        ASSERT_EQ(loads->calls, 1);
        ASSERT_TRUE(loads->success);
        SystemLogCapture log;
        // The engine's own code 9 must not reach the handler, which sees CloudRegistrationError
        // instead.
        const Error failure = Error::withDescription(QStringLiteral("QSXErrorDomain"), 9, QStringLiteral("no"));
        if (application)
            library->applicationSyncManagerDidFailToRegister(failure);
        else
            library->documentSyncManagerDidFailToRegister(failure);
        runMainQueue();
        EXPECT_EQ(loads->calls, 2) << "one answer for the failure";
        EXPECT_FALSE(loads->success);
        EXPECT_EQ(loads->error.code(), LKLibrary::CloudRegistrationError);
        EXPECT_EQ(library->diskStore(), nullptr) << "the library was reset";
        EXPECT_FALSE(library->loading());
        EXPECT_FALSE(library->migrating());
        EXPECT_EQ(log.lines()
                      .filter(application ? QStringLiteral("Failed to register application sync manager")
                                          : QStringLiteral("Failed to register document sync manager"))
                      .size(),
                  1);
    }
}

TEST_F(LibraryCloudMode, UploadHandlerRunsOnceWhenTheUploadEndsOrAtOnceWithoutARegisteredManager)
{
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    int handled = 0;

    // Before the document registered there is nothing to upload with.
    library->uploadStoreToCloud([&] { ++handled; });
    // The handler runs within the call, so a caller waiting for it is not left hanging when no
    // upload can start.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(fake->uploads, 0);

    // From here on, even without the end of the document's registration, an upload is started and
    // its handler waits.
    library->applicationSyncManagerDidFinishRegistering();
    for (bool fails : {false, true}) {
        handled = 0;
        SystemLogCapture log;
        library->uploadStoreToCloud([&] { ++handled; });
        EXPECT_EQ(handled, 0) << "waits for the end of the upload";
        // The handler takes no error, so a failed upload ends the wait like a successful one and
        // shows up in the log alone.
        library->wholeStoreUploadDidEnd(fails ? Error::withDescription(QStringLiteral("QSXErrorDomain"), 13, {})
                                              : Error());
        library->wholeStoreUploadDidEnd(Error()); // a second end finds no handler
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(log.lines().filter(QStringLiteral("Whole Store upload failed")).size(), fails ? 1 : 0);
    }
}

TEST_F(LibraryCloudMode, ADownloadFailureAnswers605AndLeavesTheMove)
{
    ASSERT_NO_FATAL_FAILURE(loadInCloudModeCounting());
    // Marks the library for a download, which the end of the document's registration then starts.
    library->documentSyncManagerClientWasDeleted();
    library->applicationSyncManagerDidFinishRegistering();
    library->documentSyncManagerDidFinishRegistering();
    ASSERT_EQ(fake->downloads, 1);
    library->didFailToDownloadWholeStore(Error::withDescription(QStringLiteral("QSXErrorDomain"), 2, {}));
    // The first call was the load's success, the second is the failed download.
    EXPECT_EQ(loads->calls, 2);
    EXPECT_FALSE(loads->success);
    EXPECT_EQ(loads->error.code(), LKLibrary::CloudDownloadError);
    // Both states are left, so a failed download does not hold up a later load or force the same
    // download onto it.
    EXPECT_FALSE(library->forceDownloadAfterRegistering());
    EXPECT_FALSE(library->migrating());
}

// A client found deleted takes the data set's whole store. The store file
// is swapped while the library is open: the old store must be out of the
// coordinator first, and nothing of the old context may be saved into the
// new store.
TEST_F(LibraryCloudMode, AClientFoundDeletedDownloadsTheWholeStoreAndLoadsIt)
{
    // The store another device uploaded: one note.
    const QString otherRoot = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Other.lib"));
    {
        // The inner scope closes the other library before its data file is copied below.
        std::unique_ptr<LKLibrary> other = makeLibrary(otherRoot);
        ASSERT_TRUE(other);
        ASSERT_TRUE(load(*other)->success);
        noteWithFacets(1, QStringLiteral("theirs"), other->managedObjectContext());
        other->save();
    }
    runMainQueue();

    ASSERT_NO_FATAL_FAILURE(loadInCloudModeCounting());
    ASSERT_EQ(loads->calls, 1);
    // One saved and one unsaved note of our own: the first could survive in the old file, the
    // second in the context. Neither may turn up after the swap.
    noteWithFacets(2, QStringLiteral("ours"));
    library->save();
    noteWithFacets(3, QStringLiteral("unsaved"));
    const int runs = fake->synchronizations;

    library->documentSyncManagerClientWasDeleted();
    EXPECT_TRUE(library->forceDownloadAfterRegistering());
    EXPECT_FALSE(library->forceUploadAfterRegistering());
    library->applicationSyncManagerDidFinishRegistering();
    library->documentSyncManagerDidFinishRegistering();
    EXPECT_EQ(fake->downloads, 1);
    EXPECT_EQ(fake->synchronizations, runs) << "the download takes the place of the run";

    // What the engine does around the swap.
    EXPECT_EQ(library->wholeStoreLocation(), rootPath);
    // Must come before the file is touched. It takes the store out of the coordinator and drops
    // the context's unsaved changes, so nothing can be written to the file that takes its place.
    library->willReplaceStoreWithDownloadedStore();
    EXPECT_TRUE(library->migrating());
    EXPECT_FALSE(library->isLoaded());
    EXPECT_EQ(library->diskStore(), nullptr);
    EXPECT_TRUE(library->persistentStoreCoordinator()->persistentStores().isEmpty());
    EXPECT_FALSE(context()->hasChanges());
    // QFile::copy() does not overwrite, so the old file has to go first.
    ASSERT_TRUE(QFile::remove(library->dataFile()));
    ASSERT_TRUE(QFile::copy(QDir(otherRoot).filePath(LKLibrary::DataFileName), library->dataFile()));
    // Ends the move and starts the load of the new file.
    library->didReplaceStoreWithDownloadedStore();
    EXPECT_FALSE(library->migrating());
    EXPECT_FALSE(library->forceDownloadAfterRegistering());
    // One by the first load and one by the load that is now under way.
    EXPECT_EQ(fake->sentinelsInstalled, 2);
    EXPECT_EQ(loads->calls, 1) << "the load waits for the devices list";
    // The fake holds back the end of the update until told; the result of 1 shows that exactly one
    // load was waiting for it.
    EXPECT_EQ(fake->finishDevicesListUpdates(), 1);
    runMainQueue();

    ASSERT_EQ(loads->calls, 2);
    EXPECT_TRUE(loads->success) << loads->error.toString().toStdString();
    EXPECT_TRUE(library->usingCloudStorage());
    // The downloaded store, and nothing of ours.
    QStringList texts;
    for (ManagedObject *text : context()->executeFetchRequest(FetchRequest(QStringLiteral("LKScalableText"))))
        texts << text->valueForKey(QStringLiteral("plainString")).toString();
    texts.sort();
    // The other store had one note with one text, so a single entry proves both that it was loaded
    // and that ours are gone.
    EXPECT_EQ(texts, QStringList{QStringLiteral("theirs side 0")});
}

TEST_F(LibraryCloudMode, AResetOrModelChangeReportHaltsSynchronisationUntilTheNextLoad)
{
    for (const QString &report :
         {LKLibrary::CloudResetDetectedNotification, LKLibrary::ModelVersionChangeDetectedNotification}) {
        ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
        // Shows that a run could start before the report, so that the refusal afterwards is due to
        // the report. In the second pass it also shows that the new load lifted the first halt.
        ASSERT_TRUE(library->initiateSyncIfNeeded());
        const int runs = fake->synchronizations;
        const int cancellations = fake->cancellations;

        // The sender is a mere marker and not the library, so the library must react to the report
        // whoever posts it.
        environment->notificationCenter().post(report, reinterpret_cast<const void *>(0x1));
        EXPECT_TRUE(library->synchronizationHalted());
        EXPECT_EQ(fake->cancellations, cancellations + 1) << "a waiting run is cancelled";
        EXPECT_FALSE(library->initiateSyncIfNeeded());

        // A save (as at Quit) stays local and its handler still runs.
        noteWithFacets(1, QStringLiteral("after the reset"));
        int handled = 0;
        library->saveAndSyncWithCompletionBlock([&] { ++handled; });
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_EQ(handled, 1);
        // The end of a registration saves and starts a run in other cases; during the halt it must
        // not start one.
        library->documentSyncManagerDidFinishRegistering();
        EXPECT_EQ(fake->synchronizations, runs) << report.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    EXPECT_FALSE(library->synchronizationHalted());
    EXPECT_TRUE(library->initiateSyncIfNeeded());
}

TEST_F(LibraryCloudMode, BackgroundSaveAnnouncementCarriesTheChangeCount)
{
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    NotificationLog log(environment->notificationCenter(), {LKLibrary::WillSaveSyncChangesNotification});
    // The engine calls this before it saves; the count has to arrive unchanged in the
    // notification's info.
    library->willPerformBackgroundSaveOfSyncChanges(42);
    ASSERT_EQ(log.posted.size(), 1);
    EXPECT_EQ(log.infos.first().value(LKLibrary::ChangeCountKey).toLongLong(), 42);
}

TEST_F(LibraryCloudMode, MovingThisLibraryIntoTheCloudFolderStartsANewDataSetAndUploads)
{
    ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
    {
        // The inner scope closes the file, and so writes it out, before the move deletes it.
        QFile list(devicesList());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("<plist/>");
    }
    auto moved = std::make_shared<LoadResult>();
    library->migrateDataToCloudAndLoadWithCompletionBlock([moved](bool success, const Error &error) {
        ++moved->calls;
        moved->success = success;
        moved->error = error;
    });
    // Gone as soon as the call returns, before any registration is reported.
    EXPECT_FALSE(QFile::exists(devicesList())) << "the others find themselves outside the new data set";
    EXPECT_TRUE(library->migrating());
    EXPECT_TRUE(library->removeSyncDataAfterRegistering());
    EXPECT_TRUE(library->forceUploadAfterRegistering());

    library->applicationSyncManagerDidFinishRegistering();
    // The removal comes first and the document's registration is held back, so old remote data
    // cannot mix with the new data set. The flag is cleared once the removal has been asked for.
    EXPECT_EQ(fake->removals, 1);
    EXPECT_EQ(fake->documentRegistrations, 0);
    EXPECT_FALSE(library->removeSyncDataAfterRegistering());

    // A failed removal takes the folder away outright, then goes on alike.
    QFile stray(QDir(library->cloudStoreURL()).filePath(QStringLiteral("stray")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    library->applicationSyncManagerDidFailToRemoveAllSyncData(Error::withDescription(QStringLiteral("x"), 1, {}));
    EXPECT_FALSE(stray.exists());
    EXPECT_FALSE(library->cloudStoreURL().isEmpty()) << "the folder is back, empty";
    // As after a download, the load stays unanswered until the update of the devices list has
    // ended.
    EXPECT_EQ(fake->finishDevicesListUpdates(), 1);
    runMainQueue();
    ASSERT_EQ(moved->calls, 1);
    EXPECT_TRUE(moved->success) << moved->error.toString().toStdString();
    EXPECT_FALSE(library->migrating());
    EXPECT_TRUE(library->usingCloudStorage());
    // The force flag outlives the load, so the upload is granted although none of the 4 days have
    // to pass.
    EXPECT_TRUE(library->shouldUploadWholeStoreAfterDocumentRegistration()) << "forced";
}

TEST_F(LibraryCloudMode, TakingTheDataFromTheCloudFolderBacksUpFirstAndRefusesANewerModel)
{
    const QString backups = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Backups"));
    library->setBackupDirectory(backups);
    for (bool current : {false, true}) {
        // The load itself refuses an outdated model, so the version is current while loading and
        // takes the value under test afterwards.
        fake->modelVersionIsCurrent = true;
        ASSERT_NO_FATAL_FAILURE(loadInCloudMode());
        fake->modelVersionIsCurrent = current;
        auto moved = std::make_shared<LoadResult>();
        library->migrateDataFromCloudAndLoadWithCompletionBlock([moved](bool success, const Error &error) {
            ++moved->calls;
            moved->success = success;
            moved->error = error;
        });
        runMainQueue();
        // The sentinel is gone whether the move goes on or is refused.
        EXPECT_FALSE(fake->hasSentinel());
        if (!current) {
            EXPECT_EQ(moved->calls, 1);
            EXPECT_EQ(moved->error.code(), LKLibrary::CloudModelVersionError);
            EXPECT_FALSE(library->migrating());
            continue;
        }
        // The move is not finished yet: the data must first be downloaded, and that waits for both
        // registrations.
        EXPECT_EQ(moved->calls, 0);
        // Counted after both passes, so the single folder belongs to the accepted move and the
        // refused one added none.
        EXPECT_EQ(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        EXPECT_TRUE(library->forceDownloadAfterRegistering());
        library->applicationSyncManagerDidFinishRegistering();
        library->documentSyncManagerDidFinishRegistering();
        EXPECT_EQ(fake->downloads, 1);
    }
}

} // namespace
} // namespace lk::librarytest
