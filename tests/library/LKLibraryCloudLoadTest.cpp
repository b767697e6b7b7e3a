/*
 * Loads a library in cloud mode against a fake engine and checks the answer to the load handler,
 * the error code, the notifications and what the library asked of the engine. The fixture makes
 * the library without loading it and gives it the fake, whose fields set the engine's answers and
 * count its calls. Each test then creates the cloud container or leaves it out, may damage the
 * data file, starts the load and moves the clock to let timed retries run. The last tests cover
 * saving with a synchronisation run and waiting for the engine's queue.
 */
#include "support/library/LibraryFixture.h"

namespace lk::librarytest {
namespace {

class LibraryCloudLoad : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = makeLibrary();
        ASSERT_TRUE(library);
        // The library takes ownership of the fake. The raw pointer is kept so that tests can set
        // its answers and read its counters while the library holds it.
        auto cloud = std::make_unique<FakeCloudMode>();
        fake = cloud.get();
        library->setCloudMode(std::move(cloud));
    }
    // A data file that no store can open.
    void damageDataFile()
    {
        // WriteOnly creates the file or cuts an existing one to nothing first. A failed ASSERT
        // leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        QFile f(library->dataFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }

    FakeCloudMode *fake = nullptr;
};

TEST_F(LibraryCloudLoad, NoContainerAnswers607OnceAndAddsNoStore)
{
    // Both ways of having no container must end alike: first no setting at all, then a setting
    // that names a folder that does not exist.
    for (bool withContainerSetting : {false, true}) {
        if (withContainerSetting) // named, but its folder is missing
            environment->userDefaults().setObject(QStringLiteral("/nonexistent/container"),
                                                  LKLibrary::CloudContainerFolderKey);
        NotificationLog log(environment->notificationCenter(), {LKLibrary::DidFinishLoadingNotification});
        std::shared_ptr<LoadResult> result = load(*library, true);
        // Long enough for several of the 10 s retries that follow a store that will not open; the
        // count of 1 shows that this failure is not retried.
        advance(60);
        EXPECT_EQ(result->calls, 1);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(result->error.code(), LKLibrary::CloudRegistrationError);
        EXPECT_EQ(library->diskStore(), nullptr);
        // True after a refused load as well, so isLoaded() alone does not tell whether there is a
        // store.
        EXPECT_TRUE(library->isLoaded());
        EXPECT_EQ(fake->registrations, 0);
        EXPECT_EQ(log.count(LKLibrary::DidFinishLoadingNotification), 0);
        EXPECT_TRUE(library->cloudStoreURL().isEmpty());
    }
}

TEST_F(LibraryCloudLoad, ARegisteredDeviceLoadsConfiguresAndRegisters)
{
    makeCloudContainer();
    std::shared_ptr<LoadResult> result = load(*library, true);
    EXPECT_EQ(result->calls, 1);
    EXPECT_TRUE(result->success) << result->error.toString().toStdString();
    EXPECT_TRUE(library->usingCloudStorage());
    // The sentinel watches the very folder the store's cloud data live in, not the container above
    // it.
    EXPECT_EQ(fake->sentinelFolder, library->cloudStoreURL());
    EXPECT_TRUE(library->cloudStoreURL().endsWith(QStringLiteral("/MainStore")));
    EXPECT_EQ(fake->devicesListUpdates, 1);
    EXPECT_EQ(fake->configurations, 1);
    EXPECT_EQ(fake->registrations, 1);
    // False although cloud storage is in use, so this answer cannot stand in for
    // usingCloudStorage().
    EXPECT_FALSE(library->cloudStorageIsAvailable());

    // A local load afterwards lets go of the document sync manager.
    EXPECT_EQ(load(*library, false)->calls, 1);
    EXPECT_EQ(fake->documentManagerDrops, 1);
    EXPECT_FALSE(fake->hasSentinel());
}

TEST_F(LibraryCloudLoad, RegistrationAnswersThatRefuseTheLoad)
{
    makeCloudContainer();
    struct Case
    {
        bool registered;
        bool versionCurrent;
        int code;
        QString notification;
    };
    // A missing registration outranks an outdated model: the second row has both and is reported
    // as a reset.
    const Case cases[] = {
        {false, true, LKLibrary::CloudDataResetError, LKLibrary::CloudResetDetectedNotification},
        {false, false, LKLibrary::CloudDataResetError, LKLibrary::CloudResetDetectedNotification},
        {true, false, LKLibrary::CloudModelVersionError, LKLibrary::ModelVersionChangeDetectedNotification},
    };
    for (const Case &c : cases) {
        fake->registered = c.registered;
        fake->modelVersionIsCurrent = c.versionCurrent;
        NotificationLog log(environment->notificationCenter(),
                            {LKLibrary::CloudResetDetectedNotification,
                             LKLibrary::ModelVersionChangeDetectedNotification});
        bool notifiedAfterHandler = false;
        int calls = 0;
        // Calls the library directly, because the handler itself must look at the log: it has to
        // be empty at that moment, as the notification is posted after the handler has run.
        library->loadWithCloudStorageAllowed(true, [&](bool success, const Error &error) {
            ++calls;
            EXPECT_FALSE(success);
            EXPECT_EQ(error.code(), c.code);
            notifiedAfterHandler = log.posted.isEmpty();
        });
        runMainQueue();
        EXPECT_EQ(calls, 1) << c.code;
        EXPECT_TRUE(notifiedAfterHandler);
        EXPECT_EQ(log.posted, QStringList{c.notification});
        // A refused load leaves neither a sentinel nor a store, though it counts as finished.
        EXPECT_FALSE(fake->hasSentinel());
        EXPECT_EQ(library->diskStore(), nullptr);
        EXPECT_TRUE(library->isLoaded());
    }
}

// The first attempt is made at once and each of the next 20 follows a pause of 10 s, so the answer
// comes after 20 x 10 = 200 s.
TEST_F(LibraryCloudLoad, AStoreThatWillNotOpenIsTried21Times10SecondsApartThenFails603)
{
    makeCloudContainer();
    ASSERT_NO_FATAL_FAILURE(damageDataFile());
    SystemLogCapture log;
    NotificationLog resets(environment->notificationCenter(), {LKLibrary::WillResetNotification});
    const QDateTime start = environment->clock().now();
    std::shared_ptr<LoadResult> result = load(*library, true);
    // Steps of one second stop the clock close to the moment of the answer, which the check for
    // 200 s relies on. The limit of 400 ends the loop if no answer comes.
    for (int second = 0; second < 400 && result->calls == 0; ++second)
        advance(1);
    EXPECT_EQ(result->calls, 1);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error.code(), LKLibrary::StoreNotAddedError);
    EXPECT_EQ(start.secsTo(environment->clock().now()), 200) << "20 pauses of 10 s";
    EXPECT_EQ(fake->registrationChecks, 21);
    const QStringList delays =
        log.lines().filter(QStringLiteral("Could not load disk store. Delaying next load to allow the shared folder to sync."));
    EXPECT_EQ(delays.size(), 20);
    // A lower bound, so resets outside the attempts do not fail the test.
    EXPECT_GE(resets.count(LKLibrary::WillResetNotification), 21) << "a reset before every attempt";
    EXPECT_EQ(library->loadErrorCount(), 0) << "giving up starts the count again";
    EXPECT_FALSE(library->loading());
    advance(60);
    EXPECT_EQ(result->calls, 1) << "no attempt after the last";
}

// Attempts at 0, 10 and 20 s fail and bring the count to 3. The damaged file is then removed, the
// attempt at 30 s succeeds, and the count still reads 3.
TEST_F(LibraryCloudLoad, ASuccessfulLoadDoesNotClearTheFailureCount)
{
    makeCloudContainer();
    ASSERT_NO_FATAL_FAILURE(damageDataFile());
    std::shared_ptr<LoadResult> result = load(*library, true);
    advance(10);
    advance(10);
    ASSERT_EQ(library->loadErrorCount(), 3);
    // With the damaged file out of the way, the next attempt can make a new store.
    ASSERT_TRUE(QFile::remove(library->dataFile()));
    advance(10);
    EXPECT_EQ(result->calls, 1);
    EXPECT_TRUE(result->success) << result->error.toString().toStdString();
    EXPECT_EQ(library->loadErrorCount(), 3);
}

TEST_F(LibraryCloudLoad, SaveAndSyncStartsARunOnlyOnceRegisteredAndTheHandlerWaitsForItsEnd)
{
    makeCloudContainer();
    ASSERT_TRUE(load(*library, true)->success);
    int handled = 0;

    // The engine is not registered yet, so no run starts, but the handler is kept and the end of
    // the next run calls it.
    fake->applicationRegistered = false;
    library->saveAndSyncWithCompletionBlock([&] { ++handled; });
    EXPECT_EQ(fake->synchronizations, 0);
    EXPECT_EQ(handled, 0) << "waits for the run after the registration";
    library->synchronizationDidEnd();
    EXPECT_EQ(handled, 1);

    fake->applicationRegistered = true;
    // The second call replaces the handler of the first while both start a run. From 1 the total
    // goes to 101; it would be 111 if both handlers were called.
    library->saveAndSyncWithCompletionBlock([&] { handled += 10; });
    library->saveAndSyncWithCompletionBlock([&] { handled += 100; });
    EXPECT_EQ(fake->synchronizations, 2);
    library->synchronizationDidEnd();
    EXPECT_EQ(handled, 101) << "a replaced handler is never called";

    library->saveAndSync(false);
    EXPECT_EQ(fake->synchronizations, 2) << "no run when none is asked for";
}

TEST_F(LibraryCloudLoad, SaveSyncAndWaitGivesUpAfter30SecondsAndCancelsTheQueue)
{
    makeCloudContainer();
    ASSERT_TRUE(load(*library, true)->success);
    // A queue that stays busy forces the wait to run into its limit.
    fake->queueBusy = true;
    const QDateTime start = environment->clock().now();
    library->saveSyncAndWait();
    const qint64 waited = start.msecsTo(environment->clock().now());
    EXPECT_GE(waited, 30000);
    // The extra second leaves room for the interval at which the wait looks at the queue again.
    EXPECT_LE(waited, 31000);
    EXPECT_EQ(fake->cancellations, 1);

    fake->queueBusy = false;
    const QDateTime again = environment->clock().now();
    library->saveSyncAndWait();
    // The clock has not moved at all, so the call returned without one pause.
    EXPECT_EQ(again, environment->clock().now()) << "an idle queue is not waited for";
}

} // namespace
} // namespace lk::librarytest
