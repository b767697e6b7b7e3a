/*
 * Turns an application's sync requests into queued operations and reports their progress and
 * outcome to a delegate. A request posts an activity increase, tells the delegate it has begun,
 * asks a factory member for the operation, sets it up with an end handler and queues it; the end
 * handler, or a fail member when nothing could be queued, reports the outcome and posts the
 * decrease. Registration has its own queue: its success settles whether files are encrypted,
 * passes that to the tasks waiting in the other queue and releases them. The file-based manager
 * redefines the factories so that operations carry paths inside a shared folder.
 */
#include "sync/QSXApplicationSyncManager.h"

#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "objectstore/StoreMaintenance.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXDocumentSyncManager.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QFileInfo>

#include <cerrno>

namespace lk {

using DelegateCommunications::alertDelegate;
using Delegate = QSXApplicationSyncManagerDelegate;

// Posted with the manager as sender when a request begins and again when a paused registration
// goes on. An observer can count increases against decreases to know whether work is under way.
const QString QSXApplicationSyncManager::DidIncreaseActivityNotification =
    QStringLiteral("QSXApplicationSyncManagerDidIncreaseActivityNotification");
// The counterpart, posted when a request ends in whatever way and when a registration pauses to
// wait for the user.
const QString QSXApplicationSyncManager::DidDecreaseActivityNotification =
    QStringLiteral("QSXApplicationSyncManagerDidDecreaseActivityNotification");
// Posted as the last step of a successful registration, after the waiting tasks have been
// released. A failed or cancelled registration is told to the delegate but does not post this.
const QString QSXApplicationSyncManager::DidFinishRegisteringNotification =
    QStringLiteral("QSXApplicationSyncManagerDidFinishRegisteringNotification");
const QString QSXApplicationSyncManager::WillRemoveAllSyncDataNotification =
    QStringLiteral("QSXApplicationSyncManagerWillRemoveAllSyncDataNotification");
const QString QSXApplicationSyncManager::DidRefreshCloudTransferProgressNotification =
    QStringLiteral("QSXApplicationSyncManagerDidRefreshCloudTransferProgressNotification");

// Registration and the other tasks have separate queues because tasks may be requested before the
// application is registered. They wait in the second queue, which starts suspended, while the
// registration runs in the first; applicationRegistrationOperationCompleted then releases them.
QSXApplicationSyncManager::QSXApplicationSyncManager(SyncEnvironment &environment)
    : m_environment(environment),
      m_registrationQueue(std::make_unique<QSXOperationQueue<QSXApplicationRegistrationOperation>>(
          QStringLiteral("QSXApplicationSyncManager registration"))),
      m_otherTasksQueue(std::make_unique<QSXOperationQueue<QSXOperation>>(
          QStringLiteral("QSXApplicationSyncManager other tasks"),
          OperationQueue::DefaultMaxConcurrentOperationCount, true))
{
}

QSXApplicationSyncManager::~QSXApplicationSyncManager()
{
    // The queues wait for their operations, which may be reporting to this
    // manager: stop them first while the manager is whole.
    m_otherTasksQueue->cancelAllOperations();
    m_registrationQueue->cancelAllOperations();
    // A suspended queue starts nothing, so waiting for it to empty could last forever. It is
    // released only after the cancelling, so that a waiting task does not begin its real work on
    // the way out.
    m_otherTasksQueue->setSuspended(false);
    m_otherTasksQueue.reset();
    m_registrationQueue.reset();
}

// Makes the manager on the first call and leaves it with the environment, which hands the same one
// to later calls. It must be held by a shared_ptr, since the factories give operations
// weak_from_this() as their delegate.
std::shared_ptr<QSXApplicationSyncManager>
QSXApplicationSyncManager::defaultApplicationSyncManager(SyncEnvironment &environment)
{
    if (std::shared_ptr<QSXApplicationSyncManager> existing = environment.applicationSyncManager())
        return existing;
    auto made = std::make_shared<QSXApplicationSyncManager>(environment);
    environment.setApplicationSyncManager(made);
    return made;
}

void QSXApplicationSyncManager::setDefaultApplicationSyncManager(
    SyncEnvironment &environment, std::shared_ptr<QSXApplicationSyncManager> manager)
{
    environment.setApplicationSyncManager(std::move(manager));
}

// The one place where activity is posted. A path that posts an increase has to reach exactly one
// decrease for each stretch of work, which is why the early returns below go through a fail member
// or post the decrease themselves.
void QSXApplicationSyncManager::postActivity(bool increase)
{
    m_environment.environment().notificationCenter().post(
        increase ? DidIncreaseActivityNotification : DidDecreaseActivityNotification, this);
}

// Stores what a registration needs without starting one, so the application can register later.
// The delegate is kept as a plain pointer and is not owned: it has to outlive its use here or be
// replaced by configuring again. The state becomes Configured whatever it was before, which is
// also the way back from Failed.
void QSXApplicationSyncManager::configureWithDelegate(QSXApplicationSyncManagerDelegate *delegate,
                                                      const QString &globalAppIdentifier,
                                                      const QString &uniqueClientIdentifier,
                                                      const QString &description, const QVariantMap &userInfo)
{
    const char *method = "QSXApplicationSyncManager configureWithDelegate";
    // The values go in through a single arg call. Chained calls would search the text already
    // filled in, so a description containing "%5" would swallow the user info.
    log(100, method,
        QStringLiteral(
            "Registration Information:\n   Delegate: %1,\n   Global App ID: %2,\n   Client ID: %3,\n   "
            "Description: %4\nUser Info: %5")
            .arg(QString::asprintf("%p", static_cast<void *>(delegate)), globalAppIdentifier,
                 uniqueClientIdentifier, description, QVariant(userInfo).toString()));
    m_delegate = delegate;
    m_appIdentifier = globalAppIdentifier;
    m_clientIdentifier = uniqueClientIdentifier;
    m_clientDescription = description;
    m_applicationUserInfo = userInfo;
    m_state = Configured;
    log(10, method, QStringLiteral("Application sync manager configured for future registration"));
    // Called last, when the fields and the state are set, so that whatever it does can rely on the
    // complete configuration.
    didConfigure();
}

void QSXApplicationSyncManager::registerWithDelegate(QSXApplicationSyncManagerDelegate *delegate,
                                                     const QString &globalAppIdentifier,
                                                     const QString &uniqueClientIdentifier,
                                                     const QString &description, const QVariantMap &userInfo)
{
    configureWithDelegate(delegate, globalAppIdentifier, uniqueClientIdentifier, description, userInfo);
    registerConfiguredApplicationSyncManager();
}

// Ends a registration that never got as far as the queue. The caller has already posted the
// increase and told the delegate of the beginning, so this gives both their counterpart.
void QSXApplicationSyncManager::failRegistration(const Error &error)
{
    log(1, "QSXApplicationSyncManager failRegistration",
        QStringLiteral("Bailing from application registration process"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToRegisterWithError, error);
    postActivity(false);
}

// Starts the registration with the values stored by configureWithDelegate. The result comes later
// through registrationEnded; this call only queues the work. The increase and the beginning are
// announced before the state is checked, so even a refused call gives the delegate a beginning
// followed by a failure.
void QSXApplicationSyncManager::registerConfiguredApplicationSyncManager()
{
    const char *method = "QSXApplicationSyncManager registerConfiguredApplicationSyncManager";
    log(10, method, QStringLiteral("Starting to register application sync manager"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidBeginRegistering);
    // Only Configured may go on. A second call during a registration finds Registering and one
    // after a failure finds Failed; both end with DelayedRegistrationNotConfiguredError and queue
    // nothing.
    if (m_state != Configured) {
        log(1, method,
            QStringLiteral("Unable to register an application sync manager using "
                           "registerPreConfiguredApplicationSyncManager - it hasn't already configured"));
        failRegistration(
            QSXError::errorWithCode(m_environment, QSXError::DelayedRegistrationNotConfiguredError, method));
        return;
    }
    // Set before the operation is queued, because from then on its end may change the state again.
    m_state = Registering;
    std::shared_ptr<QSXApplicationRegistrationOperation> operation = applicationRegistrationOperation();
    if (!operation) {
        const Error error = QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method);
        log(1, method, QStringLiteral("Error registering: %1").arg(error.toString()));
        failRegistration(error);
        return;
    }
    // The flag is what the manager knows so far. The operation may settle it differently from the
    // remote data or the user's answer, and the manager reads it back when the registration
    // completes.
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    operation->setAppIdentifier(m_appIdentifier);
    operation->setClientDescription(m_clientDescription);
    operation->setClientIdentifier(m_clientIdentifier);
    operation->setApplicationUserInfo(m_applicationUserInfo);
    // The handler has to be in place before the operation is queued, or a quick end could pass
    // unheard.
    endWith(*operation, &QSXApplicationSyncManager::registrationEnded);
    m_registrationQueue->addOperation(operation);
}

// Runs the registration again for a key that turned out not to fit, which leads to the password
// question if the folder is encrypted. Requiring Registered makes repeated reports harmless: the
// first one moves the state on to Registering, and a second one arriving meanwhile finds that
// state and returns.
void QSXApplicationSyncManager::registerAgainForEncryptionPassword()
{
    if (m_state != Registered)
        return;
    log(10, "QSXApplicationSyncManager registerAgainForEncryptionPassword",
        QStringLiteral("The encryption key does not open the shared folder's files; registering again"));
    // registerConfiguredApplicationSyncManager refuses a Registered manager, so the state goes
    // back one step. The identifiers and the delegate from the last configuration are used again.
    m_state = Configured;
    registerConfiguredApplicationSyncManager();
}

// The general operation, whose storage steps fail with MethodNotOverriddenError. A manager for a
// particular kind of storage returns its own operation here, or null when it cannot make one,
// which the caller reports as OperationCreationError.
std::shared_ptr<QSXApplicationRegistrationOperation>
QSXApplicationSyncManager::applicationRegistrationOperation()
{
    return std::make_shared<QSXApplicationRegistrationOperation>(m_environment, weak_from_this());
}

// Answers either pause, since both wait on the same answerPause. "  secret " is passed on as true
// with "secret"; "   " becomes false with no password. To the first-time question the latter means
// no encryption, while to the password question it ends the registration as failed.
void QSXApplicationSyncManager::continueRegisteringWithEncryptionPassword(const QString &password)
{
    const QString trimmed = password.trimmed();
    // A copy of the list, whose shared pointers keep the operation alive during the answer even if
    // it ends at once. The last entry is the registration queued most recently; with an empty
    // queue there is no pause to answer and the call does nothing.
    const std::vector<std::shared_ptr<QSXApplicationRegistrationOperation>> operations =
        m_registrationQueue->operations();
    if (operations.empty())
        return;
    const std::shared_ptr<QSXApplicationRegistrationOperation> &operation = operations.back();
    operation->answerPause(!trimmed.isEmpty(),
                           trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

// The way out of a pause without an answer. The end arrives as Cancelled, so the state returns to
// Configured and the application can try again without configuring anew.
void QSXApplicationSyncManager::cancelRegistrationWithoutProvidingEncryptionPassword()
{
    const std::vector<std::shared_ptr<QSXApplicationRegistrationOperation>> operations =
        m_registrationQueue->operations();
    if (operations.empty())
        return;
    const std::shared_ptr<QSXApplicationRegistrationOperation> &operation = operations.back();
    // Cancelled before the pause is ended, so that the thread finds the cancellation when it
    // wakes. In the other order it could go on as if it had been answered.
    operation->cancel();
    operation->endPause();
}

// The operation's thread stays blocked from here until continueRegisteringWithEncryptionPassword
// or cancelRegistrationWithoutProvidingEncryptionPassword is called, however long the user takes.
// The main thread is free meanwhile, so the delegate may show a dialog and answer later, or answer
// from within this call.
void QSXApplicationSyncManager::registrationOperationPausedToFindOutWhetherToEnableEncryption(
    QSXApplicationRegistrationOperation *)
{
    log(20, "QSXApplicationSyncManager registrationOperationPausedToFindOutWhetherToEnableEncryption",
        QStringLiteral(
            "First-time Application Registration paused to find out whether to use encryption for this "
            "application"));
    if (m_delegate)
        m_delegate
            ->applicationSyncManagerDidPauseRegistrationToAskWhetherToUseEncryptionForFirstTimeRegistration(
                this);
    // Waiting for the user does not count as activity. The decrease here is made good by the
    // increase posted on resumption.
    postActivity(false);
}

// Takes the activity up again and tells the delegate that registration continues, so that it can
// go back from the question to showing progress. What was answered is not passed along.
void QSXApplicationSyncManager::registrationOperationResumedFollowingEncryptionInstruction(
    QSXApplicationRegistrationOperation *)
{
    log(20, "QSXApplicationSyncManager registrationOperationResumedFollowingEncryptionInstruction",
        QStringLiteral(
            "First-time Application Registration resumed after finding out whether to use encryption"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidContinueRegistering);
}

// Reached when the folder is already encrypted and a password is needed to open it. Unlike the
// first-time question, an empty answer here does not turn encryption off but fails the
// registration.
void QSXApplicationSyncManager::registrationOperationPausedToRequestEncryptionPassword(
    QSXApplicationRegistrationOperation *)
{
    log(20, "QSXApplicationSyncManager registrationOperationPausedToRequestEncryptionPassword",
        QStringLiteral("Encrypted application registration paused to ask for a password"));
    if (m_delegate)
        m_delegate
            ->applicationSyncManagerDidPauseRegistrationToRequestPasswordForEncryptedApplicationSyncData(
                this);
    postActivity(false);
}

// Says only that a password was given, not that it is right. The test against the password-test
// file comes afterwards, so a failure or another request for a password may still follow.
void QSXApplicationSyncManager::registrationOperationResumedFollowingPasswordProvision(
    QSXApplicationRegistrationOperation *)
{
    log(20, "QSXApplicationSyncManager registrationOperationResumedFollowingPasswordProvision",
        QStringLiteral("Encrypted application registration resumed after being given a password"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidContinueRegistering);
}

// Ends. Each operation is given its end when it is made for a request.

template <class Kind>
void QSXApplicationSyncManager::endWith(Kind &operation,
                                        void (QSXApplicationSyncManager::*ended)(Kind &, End))
{
    // The operation outlives the call (it waits for it), and the manager is
    // its delegate, whose life the handler's runs are bound to.
    operation.setEndHandler([this, &operation, ended](End end) { (this->*ended)(operation, end); });
}

// Sorts the end of a registration into its three outcomes, which leave different states:
// Registered, Configured after a cancellation, and Failed. The operation waits for this call, so
// its fields and error can be read directly.
void QSXApplicationSyncManager::registrationEnded(QSXApplicationRegistrationOperation &operation, End end)
{
    switch (end) {
    case End::Succeeded:
        applicationRegistrationOperationCompleted(&operation);
        break;
    case End::Cancelled:
        applicationRegistrationOperationWasCancelled(&operation);
        break;
    case End::Failed:
        applicationRegistrationOperationFailed(&operation, operation.error());
        break;
    }
}

// Unlike the other ends, a cancelled listing is not reported as an error. It takes the path of an
// empty result, so the delegate hears "found none" and the application can go on as with a new
// folder.
void QSXApplicationSyncManager::documentListingEnded(
    QSXListOfPreviouslySynchronizedDocumentsOperation &operation, End end)
{
    if (end == End::Failed) {
        log(1, "QSXApplicationSyncManager listOfDocumentsOperationFailed",
            QStringLiteral(
                "List Of Previously Synchronized Documents Operation Failed to Complete with Error: %1")
                .arg(operation.error().toString()));
        alertDelegate(
            *this, &Delegate::applicationSyncManagerDidFailToCheckForPreviouslySynchronizedDocumentsWithError,
            operation.error());
        postActivity(false);
        // The failure has told the delegate and posted its decrease, so going on would report a
        // second outcome and post a second decrease.
        return;
    }
    if (end == End::Succeeded)
        log(20, "QSXApplicationSyncManager listOfDocumentsOperationCompleted",
            QStringLiteral("List Of Previously Synchronized Documents Operation Completed"));
    // A cancelled listing found nothing.
    const QVariantList found = end == End::Succeeded ? operation.availableDocuments() : QVariantList();
    // An empty list has a delegate message of its own, so the receiver of the list can count on at
    // least one document in it.
    if (found.isEmpty())
        alertDelegate(
            *this,
            &Delegate::applicationSyncManagerDidFinishCheckingAndFoundNoPreviouslySynchronizedDocuments);
    else
        alertDelegate(
            *this, &Delegate::applicationSyncManagerDidFinishCheckingAndFoundPreviouslySynchronizedDocuments,
            found);
    postActivity(false);
}

// Turns an end other than success into the error for the delegate and logs it. A cancelled
// operation gets a CancelledError made here, so the delegate can tell a cancellation from a real
// failure, whose error is passed on unchanged. The text names the kind of request in the log. Not
// meant for End::Succeeded, which would be logged as a failure.
Error QSXApplicationSyncManager::failureOf(const QSXOperation &operation, End end, const char *what) const
{
    if (end == End::Cancelled) {
        const char *method = "QSXApplicationSyncManager operationWasCancelled";
        log(1, method, QStringLiteral("%1 Operation was Cancelled").arg(QLatin1String(what)));
        return QSXError::errorWithCode(m_environment, QSXError::CancelledError, method);
    }
    log(1, "QSXApplicationSyncManager operationFailedToComplete",
        QStringLiteral("%1 Operation Failed to Complete with Error: %2")
            .arg(QLatin1String(what), operation.error().toString()));
    return operation.error();
}

// A cancelled client listing is reported as a failure with CancelledError. An empty list would be
// misleading here, since a registered application has at least this device.
void QSXApplicationSyncManager::clientListingEnded(QSXListOfApplicationRegisteredClientsOperation &operation,
                                                   End end)
{
    if (end == End::Succeeded) {
        log(20, "QSXApplicationSyncManager listOfClientsOperationCompleted",
            QStringLiteral("List Of Registered Clients Operation Completed"));
        alertDelegate(*this,
                      &Delegate::applicationSyncManagerDidFinishFetchingInformationForAllRegisteredDevices,
                      operation.deviceInfoDictionaries());
    } else {
        alertDelegate(
            *this, &Delegate::applicationSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError,
            failureOf(operation, end, "List Of Registered Clients"));
    }
    postActivity(false);
}

// A finished transfer is only half of a download: the files still lie in the temporary folder. The
// delegate hears of success once placeDownloadedDocument has moved them to the destination, and a
// failure of that step counts as a failed download. The identifier and the destination come from
// the user info set at the request.
void QSXApplicationSyncManager::documentDownloadEnded(QSXWholeStoreDownloadOperation &download, End end)
{
    const QString document = download.userInfo().value(DocumentIdentifierKey).toString();
    Error error;
    if (end != End::Succeeded) {
        // The failure is logged as the download's failure.
        failDocumentDownload(document, end == End::Cancelled ? failureOf(download, end, "Document Download")
                                                             : download.error());
        return;
    }
    if (!placeDownloadedDocument(download, &error)) {
        failDocumentDownload(document, error);
        return;
    }
    log(20, "QSXApplicationSyncManager documentDownloadOperationCompleted",
        QStringLiteral("Document Download Operation Completed"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFinishDownloadingDocumentWithIdentifierAtURL,
                  document, download.userInfo().value(FinalWholeStoreLocationKey).toString());
    postActivity(false);
}

// Ends a deletion. A failed or cancelled one keeps the local integrity key, because the document
// may still exist remotely and the key then still belongs to it.
void QSXApplicationSyncManager::documentDeletionEnded(QSXDocumentDeletionOperation &deletion, End end)
{
    const QString document = deletion.documentIdentifier();
    if (end != End::Succeeded) {
        alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToDeleteDocumentWithIdentifierError,
                      document, failureOf(deletion, end, "Document Deletion"));
        postActivity(false);
        return;
    }
    log(20, "QSXApplicationSyncManager documentDeletionOperationCompleted",
        QStringLiteral("Document Deletion Operation Completed"));
    UserDefaults &defaults = m_environment.environment().userDefaults();
    // The key was stored for the document that is now gone, so it is removed and the defaults are
    // written out before the delegate is told. If the delegate starts syncing the same identifier
    // again from its callback, it meets no leftover key.
    defaults.removeObjectForKey(
        QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(document));
    defaults.synchronize();
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFinishDeletingDocumentWithIdentifier, document);
    postActivity(false);
}

// Success tells the delegate nothing here, because removeAllSyncDataOperationDidRemoveAllSyncData
// has already reported it. Only a failure or a cancellation still needs a message, and each
// outcome needs the decrease.
void QSXApplicationSyncManager::removeAllSyncDataEnded(QSXRemoveAllRemoteSyncDataOperation &operation,
                                                       End end)
{
    if (end == End::Succeeded)
        log(20, "QSXApplicationSyncManager removeAllSyncDataOperationCompleted",
            QStringLiteral("Remove All Sync Data Operation Completed"));
    else
        alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToRemoveAllSyncDataWithError,
                      failureOf(operation, end, "Remove All Sync Data"));
    postActivity(false);
}

// Listings.

void QSXApplicationSyncManager::requestListOfPreviouslySynchronizedDocuments()
{
    // Asks the shared folder for the documents it holds. Like the other requests it may come
    // before registration is complete: the operation then waits in the suspended queue, although
    // the delegate has already heard that checking has begun.
    const char *method = "QSXApplicationSyncManager requestListOfPreviouslySynchronizedDocuments";
    log(10, method, QStringLiteral("Starting process to check for previously synchronized documents"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidBeginCheckingForPreviouslySynchronizedDocuments);
    std::shared_ptr<QSXListOfPreviouslySynchronizedDocumentsOperation> operation =
        listOfPreviouslySynchronizedDocumentsOperation();
    if (!operation) {
        alertDelegate(
            *this, &Delegate::applicationSyncManagerDidFailToCheckForPreviouslySynchronizedDocumentsWithError,
            QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method));
        postActivity(false);
        return;
    }
    // The value at the time of the request. If the operation is still waiting when a registration
    // completes, it is replaced by the settled one.
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    endWith(*operation, &QSXApplicationSyncManager::documentListingEnded);
    m_otherTasksQueue->addOperation(operation);
}

// Lists the devices registered in the shared folder and, if asked, the documents each has
// registered. The outcome comes through clientListingEnded.
void QSXApplicationSyncManager::requestListOfSynchronizedClientsIncludingDocuments(bool includeDocuments)
{
    const char *method = "QSXApplicationSyncManager requestListOfSynchronizedClientsIncludingDocuments";
    log(10, method, QStringLiteral("Starting process to fetch information for all registered devices"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidBeginToFetchInformationForAllRegisteredDevices);
    std::shared_ptr<QSXListOfApplicationRegisteredClientsOperation> operation =
        listOfApplicationRegisteredClientsOperation();
    if (!operation) {
        alertDelegate(
            *this, &Delegate::applicationSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError,
            QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method));
        postActivity(false);
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    // Finding documents per device means looking in the documents folder as well, which is why the
    // file-based factory sets that path along with the one for the devices.
    operation->setShouldIncludeRegisteredDocuments(includeDocuments);
    endWith(*operation, &QSXApplicationSyncManager::clientListingEnded);
    m_otherTasksQueue->addOperation(operation);
}

// Here and in the factories below the operation gets only the environment and the delegate. A
// storage-specific manager adds the locations, while the caller sets what is the same for any
// storage: the encryption flag, identifiers and end handler.
std::shared_ptr<QSXListOfPreviouslySynchronizedDocumentsOperation>
QSXApplicationSyncManager::listOfPreviouslySynchronizedDocumentsOperation()
{
    return std::make_shared<QSXListOfPreviouslySynchronizedDocumentsOperation>(m_environment,
                                                                               weak_from_this());
}

std::shared_ptr<QSXListOfApplicationRegisteredClientsOperation>
QSXApplicationSyncManager::listOfApplicationRegisteredClientsOperation()
{
    return std::make_shared<QSXListOfApplicationRegisteredClientsOperation>(m_environment, weak_from_this());
}

// Downloading a document.

const QString QSXApplicationSyncManager::FinalWholeStoreLocationKey =
    QStringLiteral("kQSXDocumentDownloadFinalWholeStoreLocation");
// With the key above, carries the request's identifier and destination inside the operation to
// documentDownloadEnded. Several downloads can therefore be queued at once without the manager
// having to remember which belongs where.
const QString QSXApplicationSyncManager::DocumentIdentifierKey = QStringLiteral("kQSXDocumentIdentifier");

// Downloads into a temporary folder of the document's own, not to the destination, so that an
// interrupted transfer leaves an existing store there untouched. The destination is first used in
// placeDownloadedDocument. Failures up to the queueing end in failDocumentDownload.
void QSXApplicationSyncManager::requestDownloadOfDocumentWithIdentifier(const QString &documentIdentifier,
                                                                        const QString &destination)
{
    const char *method = "QSXApplicationSyncManager requestDownloadOfDocumentWithIdentifier";
    log(10, method,
        QStringLiteral("Starting process to download document with identifier: %1").arg(documentIdentifier));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidBeginDownloadingDocumentWithIdentifier,
                  documentIdentifier);
    Error failure;
    const QString folder =
        QSXApplicationPaths::documentDownloadDirectoryPath(m_environment, documentIdentifier, &failure);
    // An empty path is the sign of failure, and it has to stop here: the removal and the creation
    // below would otherwise act on an empty path.
    if (folder.isEmpty()) {
        failDocumentDownload(documentIdentifier, failure);
        return;
    }
    // Emptied first, as the document manager's: leftovers of an earlier
    // download would stop this one.
    if (SharedFolderFiles::attributesOfItem(folder))
        SharedFolderFiles::removeItem(folder);
    // An error is logged with its cause and passed on as FileManagerError with that cause inside,
    // so the delegate sees one kind of error and can still look up the reason.
    if (!SharedFolderFiles::createDirectory(folder, true, &failure)) {
        log(1, method,
            QStringLiteral("Failed to create temporary directory for document download: %1")
                .arg(failure.toString()));
        failDocumentDownload(
            documentIdentifier,
            QSXError::errorWithCode(m_environment, QSXError::FileManagerError, failure, method));
        return;
    }
    std::shared_ptr<QSXWholeStoreDownloadOperation> operation =
        wholeStoreDownloadOperationForDocumentWithIdentifier(documentIdentifier);
    if (!operation) {
        failDocumentDownload(
            documentIdentifier,
            QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method));
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    // A waiting operation keeps this identifier. Configuring the manager differently later does
    // not change it.
    operation->setClientIdentifier(m_clientIdentifier);
    operation->setUserInfo(
        {{FinalWholeStoreLocationKey, destination}, {DocumentIdentifierKey, documentIdentifier}});
    // The store and its applied change sets lie side by side in the temporary folder. Both paths
    // are read again after the download, the first to move the store and the second to hand the
    // change sets to the document's manager.
    operation->localWholeStoreFileLocation = folder + QLatin1Char('/') + QSXRemoteNames::WholeStoreFile;
    operation->localAppliedSyncChangeSetsFileLocation =
        folder + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
    endWith(*operation, &QSXApplicationSyncManager::documentDownloadEnded);
    m_otherTasksQueue->addOperation(operation);
}

// The common end of a failed download, used both before anything is queued and after the operation
// or the placing has failed. It posts the decrease, so callers return right after it.
void QSXApplicationSyncManager::failDocumentDownload(const QString &documentIdentifier, const Error &error)
{
    log(1, "QSXApplicationSyncManager failDocumentDownload",
        QStringLiteral("Document Download Operation Failed to Complete with Error: %1")
            .arg(error.toString()));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToDownloadDocumentWithIdentifierError,
                  documentIdentifier, error);
    postActivity(false);
}

// Puts the downloaded store at the requested place in steps that can be undone: give it a new
// identity, move the old item aside, move the new one in, remove the old one, then pass on the
// applied change sets. The order matters, because up to the removal the previous item still
// exists. On false the error is set, so the pointer must not be null.
bool QSXApplicationSyncManager::placeDownloadedDocument(QSXWholeStoreDownloadOperation &operation,
                                                        Error *error)
{
    const char *method = "QSXApplicationSyncManager placeDownloadedDocument";
    const QString document = operation.userInfo().value(DocumentIdentifierKey).toString();
    const QString destination = operation.userInfo().value(FinalWholeStoreLocationKey).toString();
    const QString downloaded = operation.localWholeStoreFileLocation;
    // Wraps a cause in FileManagerError and returns false, so that each step can fail in one
    // statement.
    auto fail = [&](const Error &cause) {
        *error = QSXError::errorWithCode(m_environment, QSXError::FileManagerError, cause, method);
        return false;
    };
    // The store gets an identity of its own before anything is replaced.
    QString store = downloaded;
    // The download may be a single store file or a folder with the store inside. In a folder, the
    // first visible entry with SQLite store metadata is taken and others are passed over. An
    // unreadable folder counts as empty and leads to the failure below.
    if (QFileInfo(downloaded).isDir()) {
        store.clear();
        for (const QString &name : SharedFolderFiles::withoutHiddenNames(
                 SharedFolderFiles::contentsOfDirectory(downloaded).value_or(QStringList()))) {
            const QString path = downloaded + QLatin1Char('/') + name;
            if (!StoreMaintenance::metadataForSqliteStore(path).isEmpty()) {
                store = path;
                break;
            }
        }
    }
    Error cause;
    // With no store found, the second half is not run and the cause stays null, so EINVAL on the
    // downloaded path is reported. If assigning the identifier fails, its own cause is used. In
    // both cases the destination has not been touched.
    if (store.isEmpty() || StoreMaintenance::assignNewStoreIdentifier(store, &cause).isEmpty())
        return fail(cause.isNull() ? QSXUtilities::fileSystemError(EINVAL, downloaded) : cause);

    // What lies at the destination goes aside, and is removed only once
    // the download is in its place.
    QString aside;
    if (destination.isEmpty())
        return fail(QSXUtilities::fileSystemError(EINVAL, destination));
    if (SharedFolderFiles::attributesOfItem(destination)) {
        // Told before anything moves, so the application can still close the store it has open at
        // this place. With nothing at the destination this message does not come.
        alertDelegate(
            *this, &Delegate::applicationSyncManagerWillReplaceWholeStoreFileForDocumentWithIdentifierAtURL,
            document, destination);
        // Moved aside within its own folder, so that putting it back stays a short move. A
        // destination "/docs/a.sqlite" goes to "/docs/", the staging prefix, "replaced-" and a
        // fresh UUID, which keeps the name from meeting that of an earlier replacement.
        aside = QFileInfo(destination).absolutePath() + QLatin1Char('/') + SharedFolderFiles::StagingPrefix +
                QStringLiteral("replaced-") + QSXUtilities::uuidString();
        if (!SharedFolderFiles::moveStaged(destination, aside, &cause))
            return fail(cause);
    }
    if (!SharedFolderFiles::moveStaged(downloaded, destination, &cause)) {
        // The download did not get into place, so the previous item goes back. If that fails too,
        // it is kept under its aside name and the log says where. The error reported is that of
        // the first move.
        if (!aside.isEmpty() && !SharedFolderFiles::moveStaged(aside, destination))
            log(1, method, QStringLiteral("Cannot put %1 back from %2").arg(destination, aside));
        return fail(cause);
    }
    // By now the new store is in place, so a leftover old one is no reason to fail the download.
    // It is only logged.
    if (!aside.isEmpty() && !SharedFolderFiles::removeItem(aside, &cause))
        log(1, method, QStringLiteral("Cannot remove the replaced %1: %2").arg(aside, cause.toString()));

    QSXDocumentSyncManager *manager = nullptr;
    // Asked only after the move, so the delegate can set up a document manager on the store that
    // now stands at the destination. Returning null is allowed.
    if (m_delegate)
        manager = m_delegate->applicationSyncManagerPreConfiguredDocumentSyncManagerForDownloadedDocument(
            this, document, destination);
    if (!manager) {
        log(20, method,
            QStringLiteral("No document sync manager for the downloaded document, so its applied change sets "
                           "are left out"));
        return true;
    }
    // The change sets recorded as applied have to match the downloaded store, which already
    // contains their effects. The document manager therefore takes over the downloaded record in
    // place of its own.
    if (!manager->replaceAppliedSyncChangeSetsWithDownloadedFile(
            operation.localAppliedSyncChangeSetsFileLocation, &cause))
        return fail(cause);
    return true;
}

// The identifier is left unnamed because the general operation has no path to build from it. The
// file-based manager uses it to find the document's folder.
std::shared_ptr<QSXWholeStoreDownloadOperation>
QSXApplicationSyncManager::wholeStoreDownloadOperationForDocumentWithIdentifier(const QString &)
{
    return std::make_shared<QSXWholeStoreDownloadOperation>(m_environment, weak_from_this());
}

// Deleting a document.

void QSXApplicationSyncManager::deleteDocumentWithIdentifier(const QString &documentIdentifier)
{
    // Removes a document from the shared folder for all devices that use it. The operation reports
    // before and after the removal itself, and documentDeletionEnded gives the final outcome.
    const char *method = "QSXApplicationSyncManager deleteDocumentWithIdentifier";
    log(10, method,
        QStringLiteral("Starting process to delete document with identifier: %1").arg(documentIdentifier));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidBeginDeletionProcessForDocumentWithIdentifier,
                  documentIdentifier);
    Error bad;
    // Checked before an operation is made, because the identifier becomes part of paths that are
    // deleted. A refused one ends here with the check's own error instead of the general
    // OperationCreationError.
    if (!QSXPathComponents::check(m_environment, documentIdentifier, &bad)) {
        failDocumentDeletion(documentIdentifier, bad);
        return;
    }
    std::shared_ptr<QSXDocumentDeletionOperation> operation =
        documentDeletionOperationForDocumentWithIdentifier(documentIdentifier);
    if (!operation) {
        failDocumentDeletion(
            documentIdentifier,
            QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method));
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    operation->setDocumentIdentifier(documentIdentifier);
    endWith(*operation, &QSXApplicationSyncManager::documentDeletionEnded);
    m_otherTasksQueue->addOperation(operation);
}

// For deletions that were never queued. Those that fail later are logged by failureOf and reported
// in documentDeletionEnded, so one failure does not pass through both.
void QSXApplicationSyncManager::failDocumentDeletion(const QString &documentIdentifier, const Error &error)
{
    log(1, "QSXApplicationSyncManager failDocumentDeletion",
        QStringLiteral("Request to delete document failed with error: %1").arg(error.toString()));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToDeleteDocumentWithIdentifierError,
                  documentIdentifier, error);
    postActivity(false);
}

std::shared_ptr<QSXDocumentDeletionOperation>
QSXApplicationSyncManager::documentDeletionOperationForDocumentWithIdentifier(const QString &)
{
    return std::make_shared<QSXDocumentDeletionOperation>(m_environment, weak_from_this());
}

// Comes from the running operation just before the document's folder goes. The identifier is read
// from the operation, as several deletions may be in the queue.
void QSXApplicationSyncManager::documentDeletionOperationWillDeleteDocument(
    QSXDocumentDeletionOperation *operation)
{
    alertDelegate(*this, &Delegate::applicationSyncManagerWillDeleteDirectoryForDocumentWithIdentifier,
                  operation->documentIdentifier());
}

// Says that the folder is gone, not that the deletion is complete. The integrity key is still
// stored at this point; documentDeletionEnded removes it and reports the finish.
void QSXApplicationSyncManager::documentDeletionOperationDidDeleteDocument(
    QSXDocumentDeletionOperation *operation)
{
    alertDelegate(*this, &Delegate::applicationSyncManagerDidDeleteDirectoryForDocumentWithIdentifier,
                  operation->documentIdentifier());
}

// Removing all remote data.

void QSXApplicationSyncManager::removeAllSyncDataFromRemote()
{
    // Gives up the present registration and the queued work, then empties the shared folder
    // through one last operation. Afterwards the application has to register again before other
    // tasks can run.
    const char *method = "QSXApplicationSyncManager removeAllSyncDataFromRemote";
    log(100, method, QStringLiteral("Initiating removal process for all remote sync data"));
    // In this state registerConfiguredApplicationSyncManager and
    // registerAgainForEncryptionPassword both decline, so nothing registers on the strength of the
    // old configuration while the folder is being emptied.
    m_state = Failed;
    log(10, method, QStringLiteral("Starting process to remove all remote sync data"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerWillRemoveAllSyncData);

    log(100, method, QStringLiteral("Cancelling any existing operations"));
    // Cancelled before the queues are released below. The other way round, tasks still waiting for
    // a registration would start and work on data that is about to go.
    m_otherTasksQueue->cancelAllOperations();
    m_registrationQueue->cancelAllOperations();
    log(100, method, QStringLiteral("Cancelled existing operations"));
    // The removal runs in this queue, which is still suspended if no registration has succeeded.
    // Without the release it would wait for a registration that the removal itself has ruled out.
    m_otherTasksQueue->setSuspended(false);
    m_registrationQueue->setSuspended(false);

    std::shared_ptr<QSXRemoveAllRemoteSyncDataOperation> operation = removeAllSyncDataOperation();
    if (!operation) {
        log(1, method, QStringLiteral("Failed to create 'remove all remote sync data' operation object"));
        // The secret goes even though nothing else can be done.
        PMQCryptor(m_environment).clearPasswordAndSalt();
        failRemoveAllSyncData(
            QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method));
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    endWith(*operation, &QSXApplicationSyncManager::removeAllSyncDataEnded);
    m_otherTasksQueue->addOperation(operation);
}

// Used when no removal could be queued. A failure of the operation itself is reported in
// removeAllSyncDataEnded instead.
void QSXApplicationSyncManager::failRemoveAllSyncData(const Error &error)
{
    const char *method = "QSXApplicationSyncManager failRemoveAllSyncData";
    log(1, method,
        QStringLiteral("Request to remove all remote sync data failed with error: %1").arg(error.toString()));
    log(1, method, QStringLiteral("Bailing from remove all remote sync data request"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToRemoveAllSyncDataWithError, error);
    postActivity(false);
}

std::shared_ptr<QSXRemoveAllRemoteSyncDataOperation> QSXApplicationSyncManager::removeAllSyncDataOperation()
{
    return std::make_shared<QSXRemoveAllRemoteSyncDataOperation>(m_environment, weak_from_this());
}

// Comes when the removal is about to begin. Suspending the queue holds back tasks requested from
// now on, which would otherwise look for or write to folders that are disappearing.
void QSXApplicationSyncManager::removeAllSyncDataOperationWillRemoveAllSyncData(
    QSXRemoveAllRemoteSyncDataOperation *)
{
    // Held until the next successful registration releases it.
    m_otherTasksQueue->setSuspended(true);
    log(100, "QSXApplicationSyncManager removeAllSyncDataOperationWillRemoveAllSyncData",
        QStringLiteral("Remove all sync data operation will remove all sync data"));
    alertDelegate(*this, &Delegate::applicationSyncManagerWillRemoveAllSyncData);
}

// The delegate's message of success. The queue stays suspended after it, since the folder
// structure is made again only by a new registration.
void QSXApplicationSyncManager::removeAllSyncDataOperationDidRemoveAllSyncData(
    QSXRemoveAllRemoteSyncDataOperation *)
{
    log(100, "QSXApplicationSyncManager removeAllSyncDataOperationDidRemoveAllSyncData",
        QStringLiteral("Remove all sync data operation did remove all sync data"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFinishRemovingAllSyncData);
}

// Takes over the result of a successful registration. The order counts: the encryption flag and
// the state are settled first, then the delegate is told, then the waiting tasks are corrected and
// released. A task the delegate requests from its callback is thus already in the queue and
// treated like the rest.
void QSXApplicationSyncManager::applicationRegistrationOperationCompleted(
    QSXApplicationRegistrationOperation *operation)
{
    const char *method = "QSXApplicationSyncManager applicationRegistrationOperationCompleted";
    log(20, method, QStringLiteral("Application Registration Operation Completed"));
    m_shouldUseEncryption = operation->shouldUseEncryption();
    m_state = Registered;
    log(10, method, QStringLiteral("Finished registering application sync manager"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFinishRegistering);
    postActivity(false);
    log(100, method, QStringLiteral("Resuming Operation Queues"));
    // Waiting tasks took the flag at their request, perhaps before it was known. Example: a
    // listing queued with false before registration, in a folder that proves to be encrypted, is
    // set to true here. After the release it could already be reading files with the wrong
    // setting.
    for (const std::shared_ptr<QSXOperation> &waiting : m_otherTasksQueue->operations())
        waiting->setShouldUseEncryption(m_shouldUseEncryption);
    m_otherTasksQueue->setSuspended(false);
    m_environment.environment().notificationCenter().post(DidFinishRegisteringNotification, this);
}

// A cancellation says nothing against the configuration, so the state goes back to Configured and
// registerConfiguredApplicationSyncManager works again at once. The tasks in the other queue stay
// there and are not told.
void QSXApplicationSyncManager::applicationRegistrationOperationWasCancelled(
    QSXApplicationRegistrationOperation *)
{
    const char *method = "QSXApplicationSyncManager applicationRegistrationOperationWasCancelled";
    m_state = Configured;
    log(1, method, QStringLiteral("Application Registration Operation was Cancelled"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToRegisterWithError,
                  QSXError::errorWithCode(m_environment, QSXError::CancelledError, method));
    postActivity(false);
}

// In contrast to a cancellation, the state becomes Failed, and a new attempt has to go through
// configureWithDelegate or registerWithDelegate. Waiting tasks are kept until a later registration
// succeeds.
void QSXApplicationSyncManager::applicationRegistrationOperationFailed(QSXApplicationRegistrationOperation *,
                                                                       const Error &error)
{
    m_state = Failed;
    log(1, "QSXApplicationSyncManager applicationRegistrationOperationFailed",
        QStringLiteral("Application Registration Operation Failed to Complete with Error: %1")
            .arg(error.toString()));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToRegisterWithError, error);
    postActivity(false);
}

// The file-based manager.

std::shared_ptr<QSXFileManagerBasedApplicationSyncManager>
QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(SyncEnvironment &environment)
{
    // If a manager is already set, none is made, even if it is of another kind. The result is then
    // whatever the environment holds as its file-based manager, so the existing one is not
    // replaced behind its users' backs.
    if (environment.applicationSyncManager())
        return environment.fileManagerBasedApplicationSyncManager();
    auto made = std::make_shared<QSXFileManagerBasedApplicationSyncManager>(environment);
    // Passed twice because the environment keeps it both as the general manager and as the
    // file-based one. Callers that know only the general kind get the same object.
    environment.setApplicationSyncManager(made, made);
    return made;
}

void QSXFileManagerBasedApplicationSyncManager::setDefaultApplicationSyncManager(
    SyncEnvironment &environment, std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> manager)
{
    environment.setApplicationSyncManager(manager, manager);
}

// Works the layout out anew at each call from the containing directory and the identifiers of the
// moment. A change to them reaches the next operation, while those already made keep the paths
// they were given.
std::optional<QSXApplicationPaths> QSXFileManagerBasedApplicationSyncManager::paths(Error *error) const
{
    return QSXApplicationPaths::make(syncEnvironment(), m_containingDirectory, appIdentifier(),
                                     clientIdentifier(), error);
}

// Returns an empty string when there is no valid layout. removeAllSyncDataOperation relies on that
// to refuse.
QString QSXFileManagerBasedApplicationSyncManager::applicationDirectoryPath() const
{
    const std::optional<QSXApplicationPaths> layout = paths();
    return layout ? layout->applicationDirectoryPath() : QString();
}

// Gives the registration its paths as plain strings, so it needs nothing from the manager while it
// runs on its own thread. Null makes the caller report OperationCreationError, which does not
// carry the cause; the reason is therefore logged here.
std::shared_ptr<QSXApplicationRegistrationOperation>
QSXFileManagerBasedApplicationSyncManager::applicationRegistrationOperation()
{
    Error error;
    const std::optional<QSXApplicationPaths> layout = paths(&error);
    // The containing directory is tested apart from the layout, here and in the factories below,
    // so that no operation is built on paths that lack the shared folder at their head.
    if (!layout || m_containingDirectory.isEmpty()) {
        log(1, "QSXFileManagerBasedApplicationSyncManager applicationRegistrationOperation",
            QStringLiteral("No shared folder layout: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation = std::make_shared<QSXFileManagerBasedApplicationRegistrationOperation>(syncEnvironment(),
                                                                                           weak_from_this());
    operation->applicationDirectoryPath = layout->applicationDirectoryPath();
    operation->encryptionDirectorySaltDataFilePath = layout->encryptionDirectorySaltDataFilePath();
    operation->encryptionDirectoryTestDataFilePath = layout->encryptionDirectoryTestDataFilePath();
    operation->clientDevicesDirectoryPath = layout->clientDevicesDirectoryPath();
    operation->clientDevicesThisClientDeviceDirectoryPath =
        layout->clientDevicesThisClientDeviceDirectoryPath();
    return operation;
}

// The path given here is the folder to be removed with its contents, so an empty application path
// or containing directory yields no operation at all. The manager then clears the stored secret
// and reports the failure.
std::shared_ptr<QSXRemoveAllRemoteSyncDataOperation>
QSXFileManagerBasedApplicationSyncManager::removeAllSyncDataOperation()
{
    const QString applicationDirectory = applicationDirectoryPath();
    if (applicationDirectory.isEmpty() || m_containingDirectory.isEmpty()) {
        log(1, "QSXFileManagerBasedApplicationSyncManager removeAllSyncDataOperation",
            QStringLiteral("No shared folder layout"));
        return nullptr;
    }
    auto operation = std::make_shared<QSXFileManagerBasedRemoveAllRemoteSyncDataOperation>(syncEnvironment(),
                                                                                           weak_from_this());
    operation->applicationDirectoryPath = applicationDirectory;
    return operation;
}

std::shared_ptr<QSXDocumentDeletionOperation>
QSXFileManagerBasedApplicationSyncManager::documentDeletionOperationForDocumentWithIdentifier(
    const QString &documentIdentifier)
{
    Error error;
    const std::optional<QSXApplicationPaths> layout = paths(&error);
    if (!layout || m_containingDirectory.isEmpty())
        return nullptr;
    // Joins the identifier to the documents folder and returns an empty string if it cannot serve
    // as a path component. This holds even if the factory is reached without the check in
    // deleteDocumentWithIdentifier.
    const QString directory = QSXPathComponents::join(syncEnvironment(), layout->documentsDirectoryPath(),
                                                      documentIdentifier, &error);
    if (directory.isEmpty())
        return nullptr;
    auto operation =
        std::make_shared<QSXFileManagerBasedDocumentDeletionOperation>(syncEnvironment(), weak_from_this());
    operation->documentDirectoryPath = directory;
    operation->documentInfoPlistFilePath = directory + QLatin1Char('/') + QSXRemoteNames::DocumentInfoFile;
    // For the document "Notes" this is "Notes.plist" in the folder of deleted documents, outside
    // the folder being deleted, so it can outlast it. The identifier can be put in directly
    // because the join above has already accepted it.
    operation->deletedDocumentsDirectoryIdentifierPlistFilePath = layout->deletedDocumentsDirectoryPath() +
                                                                  QLatin1Char('/') + documentIdentifier +
                                                                  QStringLiteral(".plist");
    return operation;
}

// Sets where the download reads from; the caller adds where it writes to. As in the deletion
// factory, an unusable layout or identifier gives null, and the request ends with
// OperationCreationError.
std::shared_ptr<QSXWholeStoreDownloadOperation>
QSXFileManagerBasedApplicationSyncManager::wholeStoreDownloadOperationForDocumentWithIdentifier(
    const QString &documentIdentifier)
{
    Error error;
    const std::optional<QSXApplicationPaths> layout = paths(&error);
    if (!layout || m_containingDirectory.isEmpty())
        return nullptr;
    const QString directory = QSXPathComponents::join(syncEnvironment(), layout->documentsDirectoryPath(),
                                                      documentIdentifier, &error);
    if (directory.isEmpty())
        return nullptr;
    auto operation =
        std::make_shared<QSXFileManagerBasedWholeStoreDownloadOperation>(syncEnvironment(), weak_from_this());
    operation->thisDocumentDirectoryPath = directory;
    // The whole stores lie in a folder below the document's own. The operation gets both paths,
    // and which store it takes from there is its own decision.
    operation->thisDocumentWholeStoreDirectoryPath =
        directory + QLatin1Char('/') + QSXRemoteNames::WholeStore;
    return operation;
}

// Needs only the folder that holds the documents, since that is where previously synchronized ones
// are found. Without a layout it returns null and the caller reports the failure.
std::shared_ptr<QSXListOfPreviouslySynchronizedDocumentsOperation>
QSXFileManagerBasedApplicationSyncManager::listOfPreviouslySynchronizedDocumentsOperation()
{
    const std::optional<QSXApplicationPaths> layout = paths();
    if (!layout || m_containingDirectory.isEmpty())
        return nullptr;
    auto operation = std::make_shared<QSXFileManagerBasedListOfPreviouslySynchronizedDocumentsOperation>(
        syncEnvironment(), weak_from_this());
    operation->documentsDirectoryPath = layout->documentsDirectoryPath();
    return operation;
}

std::shared_ptr<QSXListOfApplicationRegisteredClientsOperation>
QSXFileManagerBasedApplicationSyncManager::listOfApplicationRegisteredClientsOperation()
{
    const std::optional<QSXApplicationPaths> layout = paths();
    if (!layout || m_containingDirectory.isEmpty())
        return nullptr;
    auto operation = std::make_shared<QSXFileManagerBasedListOfApplicationRegisteredClientsOperation>(
        syncEnvironment(), weak_from_this());
    operation->clientDevicesDirectoryPath = layout->clientDevicesDirectoryPath();
    // Set whether or not documents were asked for, because the caller sets
    // shouldIncludeRegisteredDocuments only after this returns.
    operation->documentsDirectoryPath = layout->documentsDirectoryPath();
    return operation;
}

} // namespace lk
