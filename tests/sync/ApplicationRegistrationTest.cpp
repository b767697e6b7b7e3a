/*
 * Tests how devices register with a shared application folder, plain or encrypted, and what is
 * left behind when that fails. The fixture stops each device after the application's registration,
 * so the document manager plays no part. In the encrypted cases device A usually creates the
 * folder first; B then joins it, and its state, recorded calls, secret store and device file show
 * the outcome. Registration runs asynchronously, so tests start it, pump until a condition holds,
 * and read the results after that. Later tests cover the shared manager, configuration, the
 * abstract manager, early queued operations and activity notifications.
 */
#include "SyncRigHelpers.h"

#include "archive/KeyedArchiver.h"
#include "foundation/PropertyList.h"
#include "sync/PMQCryptor.h"
#include "sync/core/QSXError.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;

// Paths are built from A's application directory, but the folder is shared, so damage done through
// salt() or testFile() is what B meets as well.
class ApplicationRegistration : public test::TwoDevices
{
protected:
    void SetUp() override
    {
        TwoDevices::SetUp();
        // Otherwise a finished application registration would go on to the document's, and its
        // "Doc." callbacks would spoil the exact comparisons of calls below.
        for (SimulatedDevice *device : {&a, &b})
            device->delegate.registerDocumentAfterApplication = false;
    }

    // Registers the device and waits until its registration ends either way.
    static bool registerApplication(SimulatedDevice &device)
    {
        device.startSync();
        // True says that the registration ended, not that it succeeded, so callers check
        // registered() or the state next.
        return pumpUntil([&] {
            const int state = device.applicationSyncManager->state();
            return state == QSXApplicationSyncManager::Registered ||
                   state == QSXApplicationSyncManager::Failed;
        });
    }
    // Needs a device whose application manager exists already, so it is asked after startSync() or
    // configureForSync().
    static bool registered(SimulatedDevice &device)
    {
        return device.applicationSyncManager->state() == QSXApplicationSyncManager::Registered;
    }
    QString salt() const { return a.applicationDirectory() + QStringLiteral("/Encryption/salt.qsxync"); }
    QString testFile() const { return a.applicationDirectory() + QStringLiteral("/Encryption/test.qsxync"); }
    // For A this is ClientDevices/DeviceA-0001/deviceInfo.plist in the application folder. Its
    // presence shows that the registration got as far as writing the device.
    static QString deviceInfo(const SimulatedDevice &device)
    {
        return device.applicationDirectory() + QStringLiteral("/ClientDevices/") + device.clientIdentifier +
               QStringLiteral("/deviceInfo.plist");
    }
    // A failed ASSERT leaves this helper but not the test that called it. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE, or they would go on without an encrypted folder.
    void registerAEncrypted()
    {
        a.delegate.password = QStringLiteral("secret");
        ASSERT_TRUE(registerApplication(a));
        ASSERT_TRUE(registered(a));
    }
    // B's registration failed with EncryptionError, never asked more than
    // `asked` times, and stored no key.
    void expectBFailsWithoutKey(int asked)
    {
        ASSERT_TRUE(registerApplication(b));
        EXPECT_EQ(b.applicationSyncManager->state(), QSXApplicationSyncManager::Failed);
        // Must stop here on any other size, since the next line reads element 0.
        ASSERT_EQ(b.delegate.applicationErrors.size(), 1);
        EXPECT_TRUE(b.delegate.applicationErrors[0].is(QSXError::Domain, QSXError::EncryptionError))
            << b.delegate.applicationErrors[0].toString().toStdString();
        // Compared for equality, so a pause too few fails the test just as one too many does.
        EXPECT_EQ(b.delegate.count(QStringLiteral("App.DidPauseToRequestPassword")), asked);
        EXPECT_TRUE(b.secretStore->items().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(deviceInfo(b)));
    }
};

// The delegate has no password set, so it answers the encryption question with a null string and
// the folder stays plain.
TEST_F(ApplicationRegistration, FirstRegistrationWithoutPasswordMakesThePlainTree)
{
    ASSERT_TRUE(registerApplication(a));
    ASSERT_TRUE(registered(a));
    EXPECT_EQ(a.delegate.calls,
              QStringList({"App.DidBeginRegistering", "App.DidPauseToAskWhetherToUseEncryption",
                           "App.DidContinueRegistering", "App.DidFinishRegistering"}));
    const QSet<QString> expected{"ReadMe.txt",
                                 "ClientDevices",
                                 "ClientDevices/DeviceA-0001",
                                 "ClientDevices/DeviceA-0001/deviceInfo.plist",
                                 "Documents",
                                 "Encryption",
                                 "Information",
                                 "Information/DeletedDocuments",
                                 "Information/DeletedClients"};
    // The sets must match exactly. The Encryption folder is there but empty, so a stray salt or
    // test file would fail the comparison.
    EXPECT_EQ(test::treeOf(a.applicationDirectory()), expected);
    EXPECT_FALSE(a.applicationSyncManager->shouldUseEncryption());
    // Readable as a property list because the folder is plain; the encrypted case below expects
    // the same reading to fail.
    const QVariantMap info = PropertyList::fromFile(deviceInfo(a)).toMap();
    EXPECT_EQ(info.value("kQSXClientDeviceIdentifier").toString(), a.clientIdentifier);
    EXPECT_EQ(info.value("kQSXClientDeviceDescription").toString(), QStringLiteral("Computer DeviceA-0001"));
    EXPECT_FALSE(info.contains("kQSXClientDeviceUserInfo"));
}

TEST_F(ApplicationRegistration, PaddedPasswordIsTrimmedAndEncryptsTheFolder)
{
    // The padding covers both spaces and a newline. Had it been kept as part of the password, B
    // could not open the folder with plain "secret" further down.
    a.delegate.password = QStringLiteral("  secret \n");
    ASSERT_TRUE(registerApplication(a));
    ASSERT_TRUE(registered(a));
    EXPECT_TRUE(a.applicationSyncManager->shouldUseEncryption());
    // The size a valid salt has; the table of bad input below tries 15 and 17 bytes.
    EXPECT_EQ(test::readFile(salt()).size(), 16);
    EXPECT_TRUE(QFileInfo::exists(testFile()));
    EXPECT_FALSE(PropertyList::fromFile(deviceInfo(a)).isValid()) << "deviceInfo.plist must be encrypted";
    EXPECT_EQ(a.secretStore->items().size(), 1);

    // The trimmed password opens the folder on B, with A's salt.
    b.delegate.password = QStringLiteral("secret");
    ASSERT_TRUE(registerApplication(b));
    ASSERT_TRUE(registered(b));
    // The encrypted folder decides which question B hears: it is asked for the existing password,
    // not whether to use encryption.
    EXPECT_EQ(b.delegate.count(QStringLiteral("App.DidPauseToRequestPassword")), 1);
    EXPECT_EQ(b.delegate.count(QStringLiteral("App.DidPauseToAskWhetherToUseEncryption")), 0);
    EXPECT_TRUE(b.applicationSyncManager->shouldUseEncryption());
    // Equal items show that both devices ended up with the same key, not merely that each stored
    // one.
    EXPECT_EQ(b.secretStore->items(), a.secretStore->items());
    EXPECT_TRUE(QFileInfo::exists(deviceInfo(b)));
    EXPECT_FALSE(PropertyList::fromFile(deviceInfo(b)).isValid());
}

TEST_F(ApplicationRegistration, WrongPasswordIsAskedAgainWithoutAKeyInBetween)
{
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    // Keeping the answers back lets the test look at B's secret store between the wrong password
    // and the right one.
    b.delegate.answerLater = true;
    b.delegate.passwordsInTurn = QStringList{QStringLiteral("wrong")};
    b.delegate.password = QStringLiteral("secret");
    b.startSync();
    ASSERT_TRUE(pumpUntil([&] { return b.delegate.count("App.DidPauseToRequestPassword") == 1; }));
    // Gives "wrong", which was taken from passwordsInTurn at the first pause. That list is then
    // empty, so the second pause takes "secret" from password.
    EXPECT_EQ(b.delegate.answerPending(), 1);
    ASSERT_TRUE(pumpUntil([&] { return b.delegate.count("App.DidPauseToRequestPassword") == 2; }));
    // Checked while the second pause still waits, so a key stored for the wrong password would
    // show here.
    EXPECT_TRUE(b.secretStore->items().isEmpty());
    EXPECT_EQ(b.delegate.answerPending(), 1);
    ASSERT_TRUE(pumpUntil([&] { return registered(b); }));
    EXPECT_EQ(b.secretStore->items(), a.secretStore->items());
}

// A registration paused for a password and then cancelled ends there: it
// asks nothing more, stores no key and writes nothing for the device.
TEST_F(ApplicationRegistration, CancellingAPausedRegistrationStoresNothing)
{
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    // Holds the answer back so that the registration is still paused when it is cancelled;
    // answerPending() is not called afterwards.
    b.delegate.answerLater = true;
    b.startSync();
    ASSERT_TRUE(pumpUntil([&] { return b.delegate.count("App.DidPauseToRequestPassword") == 1; }));
    b.applicationSyncManager->cancelRegistrationWithoutProvidingEncryptionPassword();
    // Waits for the queue to empty rather than for a state, as the test does not fix which state a
    // cancelled registration has, except that it is not Registered.
    ASSERT_TRUE(
        pumpUntil([&] { return b.applicationSyncManager->registrationQueue().operationCount() == 0; }));
    EXPECT_NE(b.applicationSyncManager->state(), QSXApplicationSyncManager::Registered);
    EXPECT_EQ(b.delegate.count("App.DidPauseToRequestPassword"), 1);
    EXPECT_TRUE(b.secretStore->items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(deviceInfo(b)));
}

TEST_F(ApplicationRegistration, RegisteredDeviceWithItsKeyNeitherPausesNorRewrites)
{
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    // The raw bytes are kept for comparison, since the encrypted file cannot be read as a property
    // list.
    const QByteArray before = test::readFile(deviceInfo(a));
    // Drops the first registration's calls, so that the wait for one finish and the exact list
    // below concern the second alone.
    a.delegate.calls.clear();
    // Passes a new description, so a rewrite of the device's file would have something to change.
    a.applicationSyncManager->registerWithDelegate(&a.delegate, SimulatedDevice::ApplicationIdentifier,
                                                   a.clientIdentifier, QStringLiteral("renamed"), {});
    ASSERT_TRUE(pumpUntil([&] { return a.delegate.count("App.DidFinishRegistering") == 1; }));
    EXPECT_EQ(a.delegate.calls, QStringList({"App.DidBeginRegistering", "App.DidFinishRegistering"}));
    EXPECT_EQ(test::readFile(deviceInfo(a)), before);
}

TEST_F(ApplicationRegistration, FolderWithoutSaltStaysPlainWhateverIsAsked)
{
    // A registers without a password and so leaves a folder without a salt. B then has a password
    // ready, but that must not turn encryption on for a folder that is already plain.
    ASSERT_TRUE(registerApplication(a));
    b.delegate.password = QStringLiteral("secret");
    ASSERT_TRUE(registerApplication(b));
    ASSERT_TRUE(registered(b));
    EXPECT_FALSE(b.applicationSyncManager->shouldUseEncryption());
    EXPECT_EQ(b.delegate.count("App.DidPauseToRequestPassword"), 0);
    // Being readable as a property list shows that B's file was written unencrypted.
    EXPECT_TRUE(PropertyList::fromFile(deviceInfo(b)).isValid());
    EXPECT_TRUE(b.secretStore->items().isEmpty());
}

TEST_F(ApplicationRegistration, MissingTestFileFails)
{
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    // The salt stays in place, so B is still asked for the password. The right one is then refused
    // because there is nothing to check it against, and B is not asked again.
    ASSERT_TRUE(QFile::remove(testFile()));
    b.delegate.password = QStringLiteral("secret");
    ASSERT_TRUE(registerApplication(b));
    EXPECT_EQ(b.applicationSyncManager->state(), QSXApplicationSyncManager::Failed);
    ASSERT_EQ(b.delegate.applicationErrors.size(), 1);
    EXPECT_TRUE(b.delegate.applicationErrors[0].is(QSXError::Domain, QSXError::EncryptionError));
    EXPECT_EQ(b.delegate.count("App.DidPauseToRequestPassword"), 1);
}

// The library answers every password pause without a password: that ends
// the registration once instead of asking for ever.
TEST_F(ApplicationRegistration, PasswordPauseAnsweredWithoutPasswordFailsOnce)
{
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    ASSERT_NO_FATAL_FAILURE(expectBFailsWithoutKey(1));
    // Points into the error kept by the delegate, so it is valid as long as applicationErrors is
    // left alone.
    const Error *underlying = b.delegate.applicationErrors[0].underlyingError();
    ASSERT_NE(underlying, nullptr);
    // The outer error is the general EncryptionError; the cause inside it tells a failed
    // authentication from a damaged or missing file.
    EXPECT_TRUE(underlying->is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError));
}

// One row of the table: a way to damage A's encrypted folder and the number of password pauses B
// must then see.
struct BadInput
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    std::function<void(const QString &salt, const QString &testFile, SimulatedDevice &a)> damage;
    // Asked for the password this often before the answer without one.
    int asked;
};

// Adds the table row to the fixture, so that TEST_P can use the same devices and helpers as the
// TEST_F tests.
class ApplicationRegistrationBadInput : public ApplicationRegistration,
                                        public ::testing::WithParamInterface<BadInput>
{
};

TEST_P(ApplicationRegistrationBadInput, FailsWithoutStoringAKey)
{
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    // Done after A has finished and before B starts, so B is the first to meet the damage.
    GetParam().damage(salt(), testFile(), a);
    // The right password first; a damaged folder then asks again, and the
    // answer without a password ends it.
    b.delegate.passwordsInTurn = QStringList{QStringLiteral("secret")};
    // The first pause takes "secret" and a second gets a null string, so a damaged test file gives
    // 2 pauses. A bad salt gives 0, as it is refused before a password is asked for.
    ASSERT_NO_FATAL_FAILURE(expectBFailsWithoutKey(GetParam().asked));
}

void resize(const QString &path, qint64 size)
{
    // ReadWrite keeps the existing content, whereas WriteOnly alone would empty the file first.
    // Resizing a 16-byte salt to 15 therefore cuts its last byte, and 17 makes it one byte longer.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}

// The oversized cases grow the file to 100 * 1024 * 1024 = 104857600 bytes, far beyond the 1 MB in
// their names.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplicationRegistrationBadInput,
    ::testing::Values(
        BadInput{"Salt15", [](const QString &salt, const QString &, SimulatedDevice &) { resize(salt, 15); },
                 0},
        BadInput{"Salt17", [](const QString &salt, const QString &, SimulatedDevice &) { resize(salt, 17); },
                 0},
        BadInput{
            "SaltOver1MB",
            [](const QString &salt, const QString &, SimulatedDevice &) { resize(salt, 100 * 1024 * 1024); },
            0},
        BadInput{
            "TestFileOver1MB",
            [](const QString &, const QString &test, SimulatedDevice &) { resize(test, 100 * 1024 * 1024); },
            2},
        BadInput{"TestFileOfRandomBytes",
                 [](const QString &, const QString &test, SimulatedDevice &) {
                     // Computed bytes instead of random ones keep the case the same in each run:
                     // they begin 13, 252, 235. As 7919 is odd, each byte value occurs once in 256
                     // steps, 16 times in the 4096.
                     QByteArray noise(4096, '\0');
                     for (int i = 0; i < noise.size(); ++i)
                         noise[i] = char((i * 7919 + 13) & 0xff);
                     ASSERT_TRUE(test::writeFile(test, noise));
                 },
                 2},
        BadInput{"TestFileOfAnotherArchive",
                 [](const QString &, const QString &test, SimulatedDevice &a) {
                     // A properly encrypted archive that holds a different string. Being able to
                     // read the test file is thus not enough for a password to be accepted; its
                     // content has to match too.
                     const QString plain = a.environment->paths().temporaryDirectory() + "/other.archive";
                     ASSERT_TRUE(test::writeFile(plain, KeyedArchiver::archivedDataWithRootObject(
                                                            QStringLiteral("org.other.app-1234"))));
                     PMQCryptor cryptor(*a.syncEnvironment);
                     Error error;
                     ASSERT_TRUE(cryptor.encryptFileAtLocation(plain, test, &error))
                         << error.toString().toStdString();
                 },
                 2}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

// The application manager's own rules.

// The shared manager is made once, as the class asked first. One set in its
// place is what both classes answer from then on, the file-based class only
// when it is one.
TEST_F(ApplicationRegistration, TheSharedManagerKeepsTheClassItWasMadeAs)
{
    // A device of its own, so the shared manager is made by the first call below and not by the
    // fixture's devices.
    test::SyncDevice device;
    const std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> fileBased =
        QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(device.sync);
    ASSERT_TRUE(fileBased);
    EXPECT_EQ(QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(device.sync),
              fileBased);
    EXPECT_EQ(QSXApplicationSyncManager::defaultApplicationSyncManager(device.sync), fileBased);

    const auto plain = std::make_shared<QSXApplicationSyncManager>(device.sync);
    QSXApplicationSyncManager::setDefaultApplicationSyncManager(device.sync, plain);
    EXPECT_EQ(QSXApplicationSyncManager::defaultApplicationSyncManager(device.sync), plain);
    // Null, and not a new file-based manager: asking through the derived class does not replace
    // the plain one that was set.
    EXPECT_EQ(QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(device.sync), nullptr);

    QSXFileManagerBasedApplicationSyncManager::setDefaultApplicationSyncManager(device.sync, fileBased);
    EXPECT_EQ(QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(device.sync),
              fileBased);

    // Setting null empties the place, so the next request makes a manager again, this time of the
    // base class because that one asks.
    QSXApplicationSyncManager::setDefaultApplicationSyncManager(device.sync, nullptr);
    const std::shared_ptr<QSXApplicationSyncManager> made =
        QSXApplicationSyncManager::defaultApplicationSyncManager(device.sync);
    ASSERT_TRUE(made);
    // Both older managers are still held by this test, so the new one cannot have been given the
    // address of either and the comparison is sound.
    EXPECT_NE(made, plain);
    EXPECT_NE(made, fileBased);
    EXPECT_EQ(QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(device.sync), nullptr);
    EXPECT_TRUE(made->applicationDirectoryPath().isEmpty());
}

// A manager must be configured (-50) to register: unconfigured, or
// registered already, it refuses after telling the delegate it began.
TEST_F(ApplicationRegistration, RegisteringUnconfiguredFailsAfterTheBeginCallback)
{
    // No delegate has been set, so there is nobody to tell; the refusal shows in the unchanged
    // state and the empty queue.
    auto unconfigured = std::make_shared<QSXApplicationSyncManager>(*b.syncEnvironment);
    unconfigured->registerConfiguredApplicationSyncManager();
    EXPECT_EQ(unconfigured->state(), QSXApplicationSyncManager::NotConfigured);
    EXPECT_EQ(unconfigured->registrationQueue().operationCount(), 0);

    ASSERT_TRUE(registerApplication(a));
    a.delegate.calls.clear();
    a.applicationSyncManager->registerConfiguredApplicationSyncManager();
    EXPECT_EQ(a.delegate.calls, QStringList({"App.DidBeginRegistering", "App.DidFailToRegister"}));
    ASSERT_EQ(a.delegate.applicationErrors.size(), 1);
    EXPECT_TRUE(a.delegate.applicationErrors[0].is(QSXError::Domain,
                                                   QSXError::DelayedRegistrationNotConfiguredError));
    // The refusal is reported to the delegate but does not turn a registered manager into a failed
    // one.
    EXPECT_EQ(a.applicationSyncManager->state(), QSXApplicationSyncManager::Registered);
}

// The abstract manager makes the abstract registration operation, whose
// storage steps belong to a subclass: run as it is, it fails with QSXError
// MethodNotOverriddenError, which the delegate hears (the reason those steps
// stay ordinary virtuals that report the error instead of pure ones).
TEST_F(ApplicationRegistration, TheAbstractManagersOperationFailsWithMethodNotOverridden)
{
    // Uses B's environment and delegate without starting B's own manager, so the delegate hears
    // this one alone.
    auto abstract = std::make_shared<QSXApplicationSyncManager>(*b.syncEnvironment);
    abstract->registerWithDelegate(&b.delegate, "Larkspan", "DeviceB-0002", "B", {});
    ASSERT_TRUE(pumpUntil([&] { return b.delegate.count("App.DidFailToRegister") == 1; }));
    ASSERT_EQ(b.delegate.applicationErrors.size(), 1);
    EXPECT_TRUE(b.delegate.applicationErrors[0].is(QSXError::Domain, QSXError::MethodNotOverriddenError))
        << b.delegate.applicationErrors[0].toString().toStdString();
    EXPECT_EQ(abstract->state(), QSXApplicationSyncManager::Failed);
}

TEST_F(ApplicationRegistration, ConfiguringAgainAfterAFailureAllowsANewRegistration)
{
    // A container that is a file cannot hold the application folder.
    const QString blocker = shared.path() + QStringLiteral("/not-a-folder");
    ASSERT_TRUE(test::writeFile(blocker, "x"));
    // Set before the registration starts, so that the manager is configured with the blocked
    // container.
    a.sharedFolder = blocker;
    ASSERT_TRUE(registerApplication(a));
    EXPECT_EQ(a.applicationSyncManager->state(), QSXApplicationSyncManager::Failed);
    a.sharedFolder = shared.path();
    // The corrected folder is taken up by configuring again, which also brings the state from
    // Failed back to Configured, from where registering is allowed.
    a.configureForSync();
    EXPECT_EQ(a.applicationSyncManager->state(), QSXApplicationSyncManager::Configured);
    a.registerForSync();
    ASSERT_TRUE(pumpUntil([&] { return registered(a); }));
}

TEST_F(ApplicationRegistration, OperationsQueuedEarlyRunWithTheSettledFlag)
{
    a.delegate.password = QStringLiteral("secret");
    a.configureForSync();
    auto early =
        std::make_shared<test::TestTaskOperation>(*a.syncEnvironment, std::weak_ptr<QSXOperationDelegate>());
    // Added between configuring and registering, when it is not yet settled whether the folder is
    // encrypted.
    a.applicationSyncManager->otherTasksQueue().addOperation(early);
    a.registerForSync();
    ASSERT_TRUE(pumpUntil([&] { return early->isFinished(); }));
    EXPECT_TRUE(registered(a));
    // Shows that the operation waited: had it run when it was queued, it would not have seen the
    // encryption that the password brings during registration.
    EXPECT_TRUE(early->ranEncrypted);
}

TEST_F(ApplicationRegistration, EveryPathPostsMatchedActivityNotifications)
{
    int increases = 0;
    int decreases = 0;
    // B's own notification centre, so A's registration below does not add to the counts.
    NotificationCenter &centre = b.environment->notificationCenter();
    centre.addObserver(QSXApplicationSyncManager::DidIncreaseActivityNotification, nullptr,
                       [&](const Notification &) { ++increases; });
    centre.addObserver(QSXApplicationSyncManager::DidDecreaseActivityNotification, nullptr,
                       [&](const Notification &) { ++decreases; });
    ASSERT_NO_FATAL_FAILURE(registerAEncrypted());
    ASSERT_NO_FATAL_FAILURE(expectBFailsWithoutKey(1));
    // The condition never holds, so this pumps until the time runs out and lets a late or surplus
    // notification arrive before the counts are compared.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(increases, 2); // the start and the resumption after the pause
    EXPECT_EQ(decreases, 2); // the pause and the failure
}

} // namespace
} // namespace lk
