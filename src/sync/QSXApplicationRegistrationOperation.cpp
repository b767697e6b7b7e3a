/*
 * Registers this device in the application's shared folder, creating the folder on first use and
 * settling whether its contents are encrypted. The abstract operation is a chain of steps: each
 * calls a storage step that a subclass supplies, then either moves on to the next step or ends the
 * operation. The file-based subclass below carries out those storage steps with files, a temporary
 * directory and the cryptor. Twice the chain may pause for the delegate, whose reply comes through
 * answerPause. The values shared with other callers are guarded by m_fieldsMutex.
 */
#include "sync/QSXApplicationRegistrationOperation.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "foundation/Environment.h"
#include "foundation/PropertyList.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXPeerFiles.h"
#include "sync/QSXRemotePaths.h"
#include "sync/QSXValueCopies.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QFile>

namespace lk {

namespace {
// Paths starting with ":/" name Qt resources built into the program, which QFile can open like
// files.
const QString ReadMeResource = QStringLiteral(":/sync/ReadMe.txt");
const QString DeviceInfoResource = QStringLiteral(":/sync/deviceInfo.plist");
const QString ClientDeviceDescriptionKey = QStringLiteral("kQSXClientDeviceDescription");
const QString ClientDeviceIdentifierKey = QStringLiteral("kQSXClientDeviceIdentifier");
const QString ClientDeviceUserInfoKey = QStringLiteral("kQSXClientDeviceUserInfo");

using qsx::setOrRemove;
using qsx::unshared;
} // namespace

QSXApplicationRegistrationOperation::QSXApplicationRegistrationOperation(
    SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate)
    : QSXOperation(environment, std::move(delegate))
{
}

QSXApplicationRegistrationOperation::~QSXApplicationRegistrationOperation() = default;

// The getters return copies taken under the lock and not references, so a caller can go on using
// the value while a setter replaces the field.
QString QSXApplicationRegistrationOperation::appIdentifier() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_appIdentifier;
}

void QSXApplicationRegistrationOperation::setAppIdentifier(const QString &identifier)
{
    std::lock_guard lock(m_fieldsMutex);
    m_appIdentifier = unshared(identifier);
}

QString QSXApplicationRegistrationOperation::clientDescription() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_clientDescription;
}

void QSXApplicationRegistrationOperation::setClientDescription(const QString &description)
{
    std::lock_guard lock(m_fieldsMutex);
    m_clientDescription = unshared(description);
}

QVariantMap QSXApplicationRegistrationOperation::applicationUserInfo() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_applicationUserInfo;
}

void QSXApplicationRegistrationOperation::setApplicationUserInfo(const QVariantMap &userInfo)
{
    std::lock_guard lock(m_fieldsMutex);
    m_applicationUserInfo = unshared(userInfo);
}

// Filled by beginFetchOfSaltFileData, and so empty until an existing salt file has been read. The
// salt made for a new folder is not kept here; it is passed straight to beginSavingSaltData.
QByteArray QSXApplicationRegistrationOperation::saltData() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_saltData;
}

// No value means that no password was given, which differs from an empty one. A new encrypted
// folder passes both to the cryptor as an empty string, while an existing encrypted folder refuses
// both.
std::optional<QString> QSXApplicationRegistrationOperation::password() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_password;
}

// Delivers the reply to either pause. The flag overwrites the one derived from the salt file, and
// it later decides whether deviceInfo.plist is encrypted, so a reply to the password request has
// to pass true.
void QSXApplicationRegistrationOperation::answerPause(bool useEncryption,
                                                      const std::optional<QString> &password)
{
    setShouldUseEncryption(useEncryption);
    {
        std::lock_guard lock(m_fieldsMutex);
        m_password = password ? std::optional<QString>(unshared(*password)) : std::nullopt;
    }
    // Comes last, after the lock is released: the waiting thread reads the flag and the password
    // as soon as it wakes, and it takes the same lock to do so.
    endPause();
}

// Drops the password and salt the cryptor holds, so that a later key test cannot pass or fail on
// leftovers of an earlier registration. A cryptor that is not configured is left alone.
void QSXApplicationRegistrationOperation::blitzKeychainItems()
{
    std::shared_ptr<PMQCryptor> cryptor = createCryptorIfNecessary();
    if (cryptor && cryptor->isConfigured()) {
        log(100, "QSXApplicationRegistrationOperation blitzKeychainItems",
            QStringLiteral("Deconfiguring cryptor for new registration"));
        cryptor->clearPasswordAndSalt();
    }
}

// Builds an encryption error with an authentication failure beneath it.
// beginTestForCorrectPassword looks for exactly this shape, so a storage step that sets this error
// makes the chain ask for a password again, where another error would end it.
Error QSXApplicationRegistrationOperation::wrongPasswordError(const char *method, const QString &why) const
{
    const Error authentication =
        Error::withDescription(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError, why);
    return QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, authentication, method);
}

// Checks that decrypted bytes are the archive made by beginSavingPasswordTestData: a single string
// of the application identifier followed by more text.
bool QSXApplicationRegistrationOperation::isPasswordTestContent(const QByteArray &archive) const
{
    const ArchiveClassRegistry registry;
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(archive, registry);
    if (root.typeId() != QMetaType::QString)
        return false;
    const QString text = root.toString();
    const QString prefix = appIdentifier();
    // The suffix is random, so just its presence is checked. For the identifier "org.example.App",
    // "org.example.App1F2E" passes, while "org.example.App" alone or a string with another
    // beginning does not.
    return text.startsWith(prefix) && text.size() > prefix.size();
}

// The steps call one another directly, so the whole registration, including the time spent waiting
// for the delegate, runs inside this call on one thread.
void QSXApplicationRegistrationOperation::mainBody()
{
    createCryptorIfNecessary();
    beginCheckForRemoteGlobalAppDirectory();
}

// 2
void QSXApplicationRegistrationOperation::beginCheckForRemoteGlobalAppDirectory()
{
    const char *method = "QSXApplicationRegistrationOperation beginCheckForRemoteGlobalAppDirectory";
    log(50, method, QStringLiteral("Checking whether the global app directory exists"));
    // The existence checks share one convention: 1 for present, -1 for absent, and other values, 0
    // among them, for a check that failed. Absent and failed must stay apart, since absent starts
    // the creation of a new folder.
    switch (checkWhetherRemoteGlobalAppDirectoryExists()) {
    case -1:
        log(100, method,
            QStringLiteral(
                "Remote app directory doesn't exist so blitzing keychain, then asking delegate whether to "
                "create it"));
        // Clearing has to come before the request: the cryptor is configured with the new password
        // later in the chain, and clearing after that would throw the new key away.
        blitzKeychainItems();
        beginRequestWhetherToEnableEncryption();
        return;
    case 1:
        log(100, method, QStringLiteral("Global App directory exists"));
        beginCheckForSaltFile();
        return;
    default:
        failStep(method, QStringLiteral("Error checking for global app directory"));
    }
}

// 3 and 4
void QSXApplicationRegistrationOperation::beginRequestWhetherToEnableEncryption()
{
    const char *method = "QSXApplicationRegistrationOperation beginRequestWhetherToEnableEncryption";
    // The pause begins before the delegate is told. A quick reply could otherwise call endPause
    // before there was a pause to end, and the wait below would not be released.
    beginPause();
    log(100, method,
        QStringLiteral("Pausing registration as this is the first time this application has been "
                       "registered"));
    // The shared pointer passed along keeps the operation alive while the main thread deals with
    // the message. It requires the operation itself to be owned by a shared pointer.
    auto self = std::static_pointer_cast<QSXApplicationRegistrationOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, false,
        &QSXApplicationRegistrationOperationDelegate::
            registrationOperationPausedToFindOutWhetherToEnableEncryption);
    // Blocks this thread until the pause ends, after which the encryption flag and the password
    // hold the delegate's reply.
    waitWhilePaused();
    log(100, method, QStringLiteral("Continuing application registration after instruction from delegate"));
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, false,
        &QSXApplicationRegistrationOperationDelegate::
            registrationOperationResumedFollowingEncryptionInstruction);
    // Checked after the resumed message, so a delegate that was told of the pause also hears of
    // its end when the operation was cancelled meanwhile.
    if (isCancelled()) {
        operationWasCancelled();
        return;
    }
    beginCreatingRemoteGlobalAppDirectoryStructure();
}

// 5
void QSXApplicationRegistrationOperation::beginCreatingRemoteGlobalAppDirectoryStructure()
{
    const char *method = "QSXApplicationRegistrationOperation beginCreatingRemoteGlobalAppDirectoryStructure";
    log(60, method, QStringLiteral("Creating remote global app directory structure"));
    if (!createRemoteGlobalAppDirectoryStructure()) {
        failStep(method, QStringLiteral("Failed to create global app directory structure"));
        return;
    }
    log(100, method, QStringLiteral("Created Remote global app directory structure"));
    beginCopyingReadMeToGlobalAppDirectory();
}

// 6
void QSXApplicationRegistrationOperation::beginCopyingReadMeToGlobalAppDirectory()
{
    const char *method = "QSXApplicationRegistrationOperation beginCopyingReadMeToGlobalAppDirectory";
    log(60, method, QStringLiteral("Creating ReadMe.txt in root of global app directory structure"));
    if (!copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath(ReadMeResource)) {
        failStep(method, QStringLiteral("Failed to copy ReadMe.txt file"));
        return;
    }
    log(100, method, QStringLiteral("Copied ReadMe.txt file"));
    // An unencrypted folder gets neither salt nor test file. The missing salt file is how a device
    // registering later finds out that there is no encryption.
    if (!shouldUseEncryption()) {
        beginCreatingRemoteClientDeviceDirectory();
        return;
    }
    std::shared_ptr<PMQCryptor> cryptor = createCryptorIfNecessary();
    Error cryptorError;
    // The empty salt asks the cryptor to make a new one, which comes back as the result and must
    // be saved: without it no other device could derive the same key from the password.
    const std::optional<QByteArray> salt =
        cryptor->setPassword(password().value_or(QString()), {}, &cryptorError);
    if (!salt) {
        log(1, method, QStringLiteral("Cryptor failed to create salt data"));
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, cryptorError, method));
        operationDidFailToComplete();
        return;
    }
    // A returned salt does not prove that a key is in place. Stopping here keeps the salt file
    // from being written, and with it the mark that the folder is encrypted.
    if (!cryptor->isConfigured()) {
        log(1, method,
            QStringLiteral(
                "Cryptor provided salt data when asked but responded that it wasn't configured properly"));
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::CryptorNotConfiguredError, method));
        operationDidFailToComplete();
        return;
    }
    beginSavingSaltData(*salt);
}

// 7
void QSXApplicationRegistrationOperation::beginSavingSaltData(const QByteArray &salt)
{
    const char *method = "QSXApplicationRegistrationOperation beginSavingSaltData";
    log(100, method, QStringLiteral("Saving salt data to remote"));
    // From the moment this file exists, beginCheckForSaltFile on another device treats the folder
    // as encrypted.
    if (!saveSaltDataToRemote(salt)) {
        failStep(method, QStringLiteral("Failed to save salt file"));
        return;
    }
    log(100, method, QStringLiteral("Saved salt file"));
    beginSavingPasswordTestData();
}

// 8
void QSXApplicationRegistrationOperation::beginSavingPasswordTestData()
{
    const char *method = "QSXApplicationRegistrationOperation beginSavingPasswordTestData";
    log(60, method, QStringLiteral("Saving password test data"));
    // A known beginning lets another device recognise a correct decryption, and the UUID makes the
    // rest different for each folder. The string is archived because isPasswordTestContent
    // unarchives it again.
    const QByteArray archive =
        KeyedArchiver::archivedDataWithRootObject(QVariant(appIdentifier() + QSXUtilities::uuidString()));
    if (!savePasswordTestData(archive)) {
        failStep(method, QStringLiteral("Failed to save password test data"));
        return;
    }
    beginCreatingRemoteClientDeviceDirectory();
}

// 9
void QSXApplicationRegistrationOperation::beginCreatingRemoteClientDeviceDirectory()
{
    // New and existing folders meet here. By now the folder is either unencrypted or the cryptor
    // has a key that was just set up or has passed the password test, which the next step needs
    // for deviceInfo.plist.
    const char *method = "QSXApplicationRegistrationOperation beginCreatingRemoteClientDeviceDirectory";
    log(60, method, QStringLiteral("Creating client device directory"));
    if (!createRemoteClientDeviceDirectory()) {
        failStep(method, QStringLiteral("Failed to create remote client device directory"));
        return;
    }
    log(100, method, QStringLiteral("Created remote client device directory"));
    beginCreatingDeviceInfoFile();
}

// 10
void QSXApplicationRegistrationOperation::beginCreatingDeviceInfoFile()
{
    const char *method = "QSXApplicationRegistrationOperation beginCreatingDeviceInfoFile";
    log(60, method, QStringLiteral("Creating deviceInfo.plist"));
    // The bundled property list serves as a template: the three client keys are set on top of it,
    // and its other entries go into the saved file as they are.
    QVariantMap deviceInfo = PropertyList::fromResource(DeviceInfoResource).toMap();
    setOrRemove(deviceInfo, ClientDeviceDescriptionKey, clientDescription());
    setOrRemove(deviceInfo, ClientDeviceIdentifierKey, clientIdentifier());
    const QVariantMap userInfo = applicationUserInfo();
    // An empty map is turned into an invalid QVariant, the form for no value, so it is not handed
    // on as an empty dictionary.
    setOrRemove(deviceInfo, ClientDeviceUserInfoKey, userInfo.isEmpty() ? QVariant() : QVariant(userInfo));
    if (!saveRemoteClientDeviceInfoPlistFromDictionary(deviceInfo)) {
        failStep(method, QStringLiteral("Failed to save deviceInfo.plist"));
        return;
    }
    log(100, method, QStringLiteral("Saved deviceInfo.plist"));
    operationDidCompleteSuccessfully();
}

// 11
void QSXApplicationRegistrationOperation::beginCheckForSaltFile()
{
    const char *method = "QSXApplicationRegistrationOperation beginCheckForSaltFile";
    log(60, method, QStringLiteral("Checking for salt file"));
    // The folder decides about encryption here, not the caller: whatever flag was set before is
    // replaced according to whether a salt file is present.
    switch (checkWhetherSaltFileExists()) {
    case -1:
        log(100, method, QStringLiteral("Salt file does not exist"));
        setShouldUseEncryption(false);
        beginCheckForRemoteClientDeviceDirectory();
        return;
    case 1:
        log(100, method, QStringLiteral("Salt file exists"));
        // Set before the fetch because the later steps choose their branch by this flag.
        setShouldUseEncryption(true);
        beginFetchOfSaltFileData();
        return;
    default:
        failStep(method, QStringLiteral("Failed to check for salt file"));
    }
}

// 12
void QSXApplicationRegistrationOperation::beginFetchOfSaltFileData()
{
    const char *method = "QSXApplicationRegistrationOperation beginFetchOfSaltFileData";
    log(60, method, QStringLiteral("Fetching salt data"));
    const std::optional<QByteArray> salt = fetchSaltData();
    if (!salt) {
        failStep(method, QStringLiteral("Error fetching salt data"));
        return;
    }
    log(100, method, QStringLiteral("Fetched salt data"));
    {
        // The lock covers just the assignment. The next step runs the rest of the chain, which
        // takes the same lock again through saltData and password.
        std::lock_guard lock(m_fieldsMutex);
        m_saltData = *salt;
    }
    beginCheckForRemoteClientDeviceDirectory();
}

// 13
void QSXApplicationRegistrationOperation::beginCheckForRemoteClientDeviceDirectory()
{
    const char *method = "QSXApplicationRegistrationOperation beginCheckForRemoteClientDeviceDirectory";
    log(50, method, QStringLiteral("Checking for remote client device directory"));
    // A missing client directory means this device has not registered in the folder yet; an
    // existing one means that at most its key needs testing.
    switch (checkWhetherRemoteClientDeviceDirectoryExists()) {
    case -1:
        log(100, method, QStringLiteral("Client Device Directory does not exist"));
        // Remembered because the directory is created only after the password test, and that test
        // may run several times before it passes.
        m_shouldCreateClientDirectory = true;
        if (shouldUseEncryption()) {
            // A key left on the device is not tried for a new registration; the delegate is asked
            // for the password in any case.
            blitzKeychainItems();
            beginRequestForEncryptionPassword();
        } else {
            beginCreatingRemoteClientDeviceDirectory();
        }
        return;
    case 1:
        log(100, method, QStringLiteral("Client Device Directory exists!"));
        m_shouldCreateClientDirectory = false;
        // A registered device first tests the key it already has, and the delegate is asked just
        // when that test fails with an authentication error.
        if (shouldUseEncryption())
            beginTestForCorrectPassword();
        else
            operationDidCompleteSuccessfully();
        return;
    default:
        failStep(method, QStringLiteral("Error checking for remote client device directory"));
    }
}

// 14 and 15
void QSXApplicationRegistrationOperation::beginTestForCorrectPassword()
{
    const char *method = "QSXApplicationRegistrationOperation beginTestForCorrectPassword";
    log(60, method, QStringLiteral("Fetching encryption password test file"));
    // The test uses whatever key the cryptor has now: the stored one for a device registered
    // earlier, or the one just derived from the delegate's password.
    const std::optional<QByteArray> data = fetchPasswordTestData();
    if (data) {
        log(100, method, QStringLiteral("Fetched test data and decrypted successfully"));
        // A device that was new to the folder still has to create its directory and device info;
        // one that was known has nothing left to do.
        if (m_shouldCreateClientDirectory)
            beginCreatingRemoteClientDeviceDirectory();
        else
            operationDidCompleteSuccessfully();
        return;
    }
    // Kept in a local variable so that the pointer obtained from it on the next line does not come
    // from a temporary.
    const Error failure = error();
    const Error *underlying = failure.underlyingError();
    // An authentication failure is the one case that a different password can cure. Others, such
    // as a missing test file, would come back after each new password, so they end the operation.
    if (underlying && underlying->is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError)) {
        log(100, method, QStringLiteral("Password was incorrect, so ask the delegate for a new one"));
        // The rejected key is removed before asking, so it does not stay stored if the delegate
        // cancels or gives no password.
        blitzKeychainItems();
        beginRequestForEncryptionPassword();
        return;
    }
    failStep(method, QStringLiteral("Failed to fetch test data"));
}

// 16
void QSXApplicationRegistrationOperation::beginRequestForEncryptionPassword()
{
    const char *method = "QSXApplicationRegistrationOperation beginRequestForEncryptionPassword";
    // As with the encryption question, the pause must begin before the delegate can reply to it.
    beginPause();
    log(100, method, QStringLiteral("Pausing registration because an encryption password is needed"));
    auto self = std::static_pointer_cast<QSXApplicationRegistrationOperation>(shared_from_this());
    MainExecutor &executor = syncEnvironment().environment().mainExecutor();
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, false,
        &QSXApplicationRegistrationOperationDelegate::registrationOperationPausedToRequestEncryptionPassword);
    // Until answerPause replaces it, the password field still holds the previous, rejected
    // password.
    waitWhilePaused();
    log(100, method,
        QStringLiteral("Continuing application registration after determining encryption password"));
    DelegateCommunications::alertDelegateOnMainThread(
        executor, self, false,
        &QSXApplicationRegistrationOperationDelegate::registrationOperationResumedFollowingPasswordProvision);
    // Wrong passwords lead from here to the test and back, each round nested in the one before.
    // The rounds end with a password that passes, a missing one, a cancellation or another error.
    continueAfterRequestForEncryptionPassword();
}

// 17
void QSXApplicationRegistrationOperation::continueAfterRequestForEncryptionPassword()
{
    const char *method = "QSXApplicationRegistrationOperation continueAfterRequestForEncryptionPassword";
    // Cancellation is looked at first: a cancelled pause usually brings no password, and the check
    // below would report that as an encryption failure.
    if (isCancelled()) {
        operationWasCancelled();
        return;
    }
    const std::optional<QString> given = password();
    if (!given || given->isEmpty()) {
        // The folder is encrypted and no password came: a key derived from
        // nothing fails the test every time, so asking again would never end.
        log(1, method, QStringLiteral("No password was given for the encrypted application data"));
        setError(wrongPasswordError(method, QStringLiteral("No password was given for the encrypted "
                                                           "synchronisation data.")));
        operationDidFailToComplete();
        return;
    }
    // The salt fetched from the folder is used and no new one is made, because the key must equal
    // the one derived by the device that set the folder up.
    std::shared_ptr<PMQCryptor> cryptor = createCryptorIfNecessary();
    Error cryptorError;
    // Success here means that a key was derived, not that it is the right one: a mistyped password
    // gets this far too and is found out by the test that follows.
    if (!cryptor->setPassword(*given, saltData(), &cryptorError)) {
        log(1, method, QStringLiteral("Failed to configure cryptor with provided information"));
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, cryptorError, method));
        operationDidFailToComplete();
        return;
    }
    beginTestForCorrectPassword();
}

// Storage steps of the abstract operation.

int QSXApplicationRegistrationOperation::checkWhetherRemoteGlobalAppDirectoryExists()
{
    // The base versions of the storage steps report that a subclass has not supplied them and then
    // return their failure value, which sends the calling step into its error branch.
    methodNotOverridden("QSXApplicationRegistrationOperation checkWhetherRemoteGlobalAppDirectoryExists");
    // Zero and not -1: the latter would mean that the folder is absent and would start a first
    // registration.
    return 0;
}

bool QSXApplicationRegistrationOperation::createRemoteGlobalAppDirectoryStructure()
{
    methodNotOverridden("QSXApplicationRegistrationOperation createRemoteGlobalAppDirectoryStructure");
    return false;
}

bool QSXApplicationRegistrationOperation::copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath(const QString &)
{
    methodNotOverridden(
        "QSXApplicationRegistrationOperation copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath");
    return false;
}

bool QSXApplicationRegistrationOperation::saveSaltDataToRemote(const QByteArray &)
{
    methodNotOverridden("QSXApplicationRegistrationOperation saveSaltDataToRemote");
    return false;
}

bool QSXApplicationRegistrationOperation::savePasswordTestData(const QByteArray &)
{
    methodNotOverridden("QSXApplicationRegistrationOperation savePasswordTestData");
    return false;
}

bool QSXApplicationRegistrationOperation::createRemoteClientDeviceDirectory()
{
    methodNotOverridden("QSXApplicationRegistrationOperation createRemoteClientDeviceDirectory");
    return false;
}

bool QSXApplicationRegistrationOperation::saveRemoteClientDeviceInfoPlistFromDictionary(const QVariantMap &)
{
    methodNotOverridden("QSXApplicationRegistrationOperation saveRemoteClientDeviceInfoPlistFromDictionary");
    return false;
}

int QSXApplicationRegistrationOperation::checkWhetherSaltFileExists()
{
    methodNotOverridden("QSXApplicationRegistrationOperation checkWhetherSaltFileExists");
    return 0;
}

std::optional<QByteArray> QSXApplicationRegistrationOperation::fetchSaltData()
{
    methodNotOverridden("QSXApplicationRegistrationOperation fetchSaltData");
    // No value is distinct from an empty array, which the caller would take for a fetched salt.
    return std::nullopt;
}

int QSXApplicationRegistrationOperation::checkWhetherRemoteClientDeviceDirectoryExists()
{
    methodNotOverridden("QSXApplicationRegistrationOperation checkWhetherRemoteClientDeviceDirectoryExists");
    return 0;
}

std::optional<QByteArray> QSXApplicationRegistrationOperation::fetchPasswordTestData()
{
    methodNotOverridden("QSXApplicationRegistrationOperation fetchPasswordTestData");
    // The caller then examines the error that was set; unless an authentication failure lies
    // beneath it, the operation ends without asking for a password.
    return std::nullopt;
}

// The file-based storage steps.

int QSXFileManagerBasedApplicationRegistrationOperation::checkWhetherRemoteGlobalAppDirectoryExists()
{
    // This version gives 1 or -1 and has no result for a failed check, so the error branch of the
    // caller is not reached through it.
    return fileExists(applicationDirectoryPath) ? 1 : -1;
}

bool QSXFileManagerBasedApplicationRegistrationOperation::createRemoteGlobalAppDirectoryStructure()
{
    Error failure;
    if (createDirectoryHierarchy(QSXUtilities::remoteGlobalAppDirectoryHierarchy(), applicationDirectoryPath,
                                 &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError,
                                     "QSXFileManagerBasedApplicationRegistrationOperation "
                                     "createRemoteGlobalAppDirectoryStructure"));
    return false;
}

bool QSXFileManagerBasedApplicationRegistrationOperation::copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath(
    const QString &resourcePath)
{
    const char *method = "QSXFileManagerBasedApplicationRegistrationOperation "
                         "copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath";
    // The resource lives inside the program, not on disk: its bytes are
    // written under its own name.
    QFile resource(resourcePath);
    Error failure;
    if (!resource.open(QIODevice::ReadOnly)) {
        // There is no system error to pass on for a resource that will not open, so the error for
        // a missing file stands in.
        failure = QSXUtilities::fileSystemError(ENOENT, resourcePath);
    } else {
        // Takes the part after the last slash: ":/sync/ReadMe.txt" gives "ReadMe.txt", which is
        // then placed directly in the application directory.
        const QString name = resourcePath.section(QLatin1Char('/'), -1);
        if (writeData(resource.readAll(), applicationDirectoryPath + QLatin1Char('/') + name, &failure))
            return true;
    }
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
    return false;
}

bool QSXFileManagerBasedApplicationRegistrationOperation::saveSaltDataToRemote(const QByteArray &salt)
{
    Error failure;
    // The salt is written unencrypted, and has to be: a new device needs it before it can derive a
    // key to decrypt anything.
    if (writeData(salt, encryptionDirectorySaltDataFilePath, &failure))
        return true;
    setError(
        QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                "QSXFileManagerBasedApplicationRegistrationOperation saveSaltDataToRemote"));
    return false;
}

bool QSXFileManagerBasedApplicationRegistrationOperation::savePasswordTestData(const QByteArray &archive)
{
    const char *method = "QSXFileManagerBasedApplicationRegistrationOperation savePasswordTestData";
    // The cryptor works from file to file, so the plain archive goes to the operation's temporary
    // directory and the shared folder receives just the encrypted result.
    const QString plain = tempFileDirectoryPath() + QLatin1Char('/') + QSXRemoteNames::TestFile;
    Error failure;
    if (!files().writeData(archive, plain, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return false;
    }
    // Relies on the cryptor having been configured earlier in the chain, where
    // beginCopyingReadMeToGlobalAppDirectory checks it. A failure is reported as an encryption
    // error, while one in writing the plain file counts as a file error.
    if (!createCryptorIfNecessary()->encryptFileAtLocation(plain, encryptionDirectoryTestDataFilePath,
                                                           &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
        return false;
    }
    return true;
}

bool QSXFileManagerBasedApplicationRegistrationOperation::createRemoteClientDeviceDirectory()
{
    Error failure;
    if (createDirectory(clientDevicesThisClientDeviceDirectoryPath, true, &failure))
        return true;
    setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure,
                                     "QSXFileManagerBasedApplicationRegistrationOperation "
                                     "createRemoteClientDeviceDirectory"));
    return false;
}

bool QSXFileManagerBasedApplicationRegistrationOperation::saveRemoteClientDeviceInfoPlistFromDictionary(
    const QVariantMap &deviceInfo)
{
    const char *method =
        "QSXFileManagerBasedApplicationRegistrationOperation saveRemoteClientDeviceInfoPlistFromDictionary";
    // The name is the same for the plain and the encrypted form, so a reader cannot tell from it
    // which one it has; the salt file of the folder tells.
    const QString destination =
        clientDevicesThisClientDeviceDirectoryPath + QLatin1Char('/') + QSXRemoteNames::DeviceInfoFile;
    if (!shouldUseEncryption()) {
        // writeObject gives no details of a failure, so the error set below has no underlying one.
        if (writeObject(deviceInfo, destination))
            return true;
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, method));
        return false;
    }
    // For an encrypted folder the property list is written to the temporary directory and
    // encrypted from there, so the plain text does not pass through the shared folder.
    const QString plain = tempFileDirectoryPath() + QLatin1Char('/') + QSXRemoteNames::DeviceInfoFile;
    if (!writeObject(deviceInfo, plain)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, method));
        return false;
    }
    Error failure;
    if (!createCryptorIfNecessary()->encryptFileAtLocation(plain, destination, &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
        return false;
    }
    return true;
}

int QSXFileManagerBasedApplicationRegistrationOperation::checkWhetherSaltFileExists()
{
    // The presence of the file alone marks the folder as encrypted. Its contents are judged later
    // by fetchSaltData, so an empty or damaged file leads to an error and not to an unencrypted
    // registration.
    return fileExists(encryptionDirectorySaltDataFilePath) ? 1 : -1;
}

std::optional<QByteArray> QSXFileManagerBasedApplicationRegistrationOperation::fetchSaltData()
{
    const char *method = "QSXFileManagerBasedApplicationRegistrationOperation fetchSaltData";
    Error failure;
    // The read is limited in size because the file comes from a shared folder, where its length
    // cannot be taken for granted.
    std::optional<QByteArray> salt = QSXPeerFiles::readBounded(encryptionDirectorySaltDataFilePath, &failure);
    if (!salt) {
        // A salt too large to be one is damage, not a passing file error.
        const int code = failure.is(QSXUtilities::PosixErrorDomain, EFBIG) ? QSXError::EncryptionError
                                                                           : QSXError::FileManagerError;
        setError(QSXError::errorWithCode(syncEnvironment(), code, failure, method));
        return std::nullopt;
    }
    // A salt of the wrong length, for instance from a file that was copied halfway, would give a
    // different key and make the right password look wrong. It is therefore refused here, before
    // the delegate is asked for a password.
    if (salt->size() != PMQCryptor::SaltLength) {
        setError(QSXError::errorWithCode(
            syncEnvironment(), QSXError::EncryptionError,
            Error::withDescription(
                PMQCryptor::ErrorDomain, 0,
                QStringLiteral("The salt file of the shared folder holds %1 bytes instead of %2.")
                    .arg(salt->size())
                    .arg(PMQCryptor::SaltLength)),
            method));
        return std::nullopt;
    }
    return salt;
}

int QSXFileManagerBasedApplicationRegistrationOperation::checkWhetherRemoteClientDeviceDirectoryExists()
{
    // The path is that of this device's own directory, so the directories of other clients do not
    // count as a registration.
    return fileExists(clientDevicesThisClientDeviceDirectoryPath) ? 1 : -1;
}

std::optional<QByteArray> QSXFileManagerBasedApplicationRegistrationOperation::fetchPasswordTestData()
{
    const char *method = "QSXFileManagerBasedApplicationRegistrationOperation fetchPasswordTestData";
    Error failure;
    // The size is looked up before decrypting, so that an oversized file is refused without the
    // work and the disk space its decryption would take.
    const std::optional<FileAttributes> attributes =
        files().attributesOfItem(encryptionDirectoryTestDataFilePath, &failure);
    // The file system's error becomes the underlying one, so a missing or unreadable test file is
    // not taken for a wrong password.
    if (!attributes) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
        return std::nullopt;
    }
    // A file of exactly MaximumSize is still accepted. A larger one is reported in the form of a
    // wrong password, so the caller asks the delegate again.
    if (attributes->size > QSXPeerFiles::MaximumSize) {
        setError(
            wrongPasswordError(method, QStringLiteral("The password-test file is too large to be one.")));
        return std::nullopt;
    }
    const QString plain = tempFileDirectoryPath() + QLatin1Char('/') + QSXRemoteNames::TestFile;
    // The cryptor's error is passed on beneath the encryption error. When it is an authentication
    // failure, the caller recognises a wrong password by it and asks for another.
    if (!createCryptorIfNecessary()->decryptFileAtLocation(encryptionDirectoryTestDataFilePath, plain,
                                                           &failure)) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::EncryptionError, failure, method));
        return std::nullopt;
    }
    std::optional<QByteArray> data = QSXPeerFiles::readBounded(plain, &failure);
    if (!data) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, failure, method));
        return std::nullopt;
    }
    // Decrypting without an error is not enough: the contents must also be this application's test
    // string. Anything else is treated like a wrong password.
    if (!isPasswordTestContent(*data)) {
        setError(wrongPasswordError(method, QStringLiteral("The password-test file does not hold this "
                                                           "application's test value.")));
        return std::nullopt;
    }
    // The caller just checks that there is a value; the contents have served their purpose by now.
    return data;
}

} // namespace lk
