/*
 * Runs one synchronised document from configuration to its daily tasks: it prepares a local helper
 * folder, opens the context that records unsent changes, queues a registration operation, and
 * hands later work to a tasks object. Control leaves through queueRegistrationOperation and comes
 * back through registrationEnded, which sets m_state and, on success, lets the waiting task queues
 * run. The delegate is asked or told at the turning points, while the activity notifications
 * bracket the working phases. The file-based subclass supplies the operations with paths in the
 * shared folder and can watch that folder to start synchronisation when other devices write to it.
 */
#include "sync/QSXDocumentSyncManager.h"

#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/StoreMaintenance.h"
#include "sync/QSKQDirectoryWatcher.h"
#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDeletionOperations.h"
#include "sync/QSXDocumentSyncTasks.h"
#include "sync/QSXListingOperations.h"
#include "sync/QSXVacuumOperation.h"
#include "sync/QSXWholeStoreDownloadOperation.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace lk {

using DelegateCommunications::alertDelegate;
using DelegateCommunications::boolFromDelegate;
using Delegate = QSXDocumentSyncManagerDelegate;

// This and the decrease notification are posted by postActivity with the manager as sender, so an
// observer can keep a running count. A registration that pauses for an answer posts a decrease and
// its resumption an increase, so the count falls while the user is being asked.
const QString QSXDocumentSyncManager::DidIncreaseActivityNotification =
    QStringLiteral("QSXDocumentSyncManagerDidIncreaseActivityNotification");
const QString QSXDocumentSyncManager::DidDecreaseActivityNotification =
    QStringLiteral("QSXDocumentSyncManagerDidDecreaseActivityNotification");
// Posted when m_state is already Registered but before the document's key is adopted and before
// the delegate hears of the end. An observer that needs the new integrity key should not expect it
// at this moment.
const QString QSXDocumentSyncManager::DidRegisterSuccessfullyNotification =
    QStringLiteral("QSXDocumentSyncManagerDidRegisterSuccessfullyNotification");

namespace {
// Makes one folder with its parents; false with the file system's error.
bool makePath(const QString &path, Error *error)
{
    // mkpath also answers true when the folder is already there, so calling makePath again on an
    // existing folder is harmless.
    if (QDir().mkpath(path))
        return true;
    // QDir gives no reason for a failure, so one is derived. If something exists at the path
    // although mkpath failed, it is taken to be a non-folder and ENOTDIR is reported; if nothing
    // is there, EACCES stands in for whatever stopped it. With a plain file at "/a/b", asking for
    // "/a/b" gives ENOTDIR.
    if (error)
        *error = QSXUtilities::fileSystemError(QFileInfo::exists(path) ? ENOTDIR : EACCES, path);
    return false;
}
} // namespace

// The manager has to be owned by a shared_ptr before it registers: operations and observers
// receive weak_from_this(), which is empty for an object that no shared_ptr owns, and they would
// then have no delegate to reach. It passes itself to the tasks object twice, as manager and as
// host.
QSXDocumentSyncManager::QSXDocumentSyncManager(SyncEnvironment &environment)
    : QSXDocumentSyncManagerBase(QString(), &environment.environment()), m_environment(environment),
      m_registrationQueue(std::make_unique<QSXOperationQueue<QSXDocumentRegistrationOperation>>(
          QStringLiteral("QSXDocumentSyncManager registration"),
          OperationQueue::DefaultMaxConcurrentOperationCount, true)),
      m_tasks(std::make_unique<QSXDocumentSyncTasks>(*this, static_cast<QSXDocumentSyncTasks::Host &>(*this)))
{
}

// When this body runs the derived part is already gone, so a virtual call made while the queues
// empty reaches this class's version and not the subclass's.
QSXDocumentSyncManager::~QSXDocumentSyncManager()
{
    if (m_appRegisteredObserver.isValid())
        m_environment.environment().notificationCenter().removeObserver(m_appRegisteredObserver);
    // Cancelled operations still have to run to their end before their
    // queue can go, so the queues are let go once emptied of work.
    m_registrationQueue->cancelAllOperations();
    // A suspended queue would not start its cancelled operations, and they could then not reach
    // their end. This is the case when the application manager had not yet registered.
    m_registrationQueue->setSuspended(false);
    // Both are released by hand in the body, while the other members still exist, because end
    // handlers capture this manager by raw pointer and may touch its fields as the queues empty.
    m_tasks.reset();
    m_registrationQueue.reset();
}

// Callers keep the two kinds in balance. A registration posts an increase at its start and a
// decrease at its end or early failure; a pause posts a decrease and the resumption the matching
// increase. A new return path in a registration has to keep to this, or an observer's count
// drifts.
void QSXDocumentSyncManager::postActivity(bool increase)
{
    m_environment.environment().notificationCenter().post(
        increase ? DidIncreaseActivityNotification : DidDecreaseActivityNotification, this);
}

// Keeps the key in memory and in the user defaults under a name derived from the document
// identifier. registerWithDelegate and configureWithDelegate read it back from there, and the next
// registration operation receives it as the local key. m_documentIdentifier must therefore be set
// before this is called.
void QSXDocumentSyncManager::adoptIntegrityKey(const QString &key)
{
    m_integrityKey = key;
    UserDefaults &defaults = m_environment.environment().userDefaults();
    defaults.setObject(
        key, QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(m_documentIdentifier));
    defaults.synchronize();
}

// Algorithms 3

QString QSXDocumentSyncManager::defaultHelperFileLocation() const
{
    return QSXDocumentPaths::defaultHelperFileDirectory(m_environment, m_documentIdentifier);
}

bool QSXDocumentSyncManager::createHelperFileDirectoryFileStructure(Error *error)
{
    // The folder names are appended to this location, so setHelperFileDirectoryLocation has to
    // come first. checkForHelperFileDirectoryOrCreateIfNecessary keeps to that order in both of
    // its branches.
    const QString helper = helperFileDirectoryLocation();
    // Folders already present are passed over, so the method can be repeated on a complete or
    // half-made structure. It stops at the first failure and leaves what it has made so far; a
    // later call carries on from there.
    for (const QString &name :
         {QSXRemoteNames::UnappliedSyncChanges, QSXRemoteNames::UnappliedSyncCommands}) {
        const QString path = helper + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir())
            continue;
        // The file system's error is collected here and then wrapped, so that the caller receives
        // a FileManagerError that carries the cause.
        Error failure;
        if (!makePath(path, &failure)) {
            if (error)
                *error =
                    QSXError::errorWithCode(m_environment, QSXError::FileManagerError, failure,
                                            "QSXDocumentSyncManager createHelperFileDirectoryFileStructure");
            return false;
        }
    }
    return true;
}

// Settles where the helper files live, with different rules for the two sources. A folder named by
// the delegate must exist already and is not created, its absence being an error; the default
// folder is created when missing. In both cases the two subfolders are completed afterwards.
bool QSXDocumentSyncManager::checkForHelperFileDirectoryOrCreateIfNecessary(Error *error)
{
    const char *method = "QSXDocumentSyncManager checkForHelperFileDirectoryOrCreateIfNecessary";
    log(20, method, QStringLiteral("Asking delegate for location of helper file directory"));
    // An empty string means that the delegate has no preference, or that no answer came, and leads
    // to the default location below.
    const QString given = DelegateCommunications::objectFromDelegate(
        *this, &Delegate::documentSyncManagerHelperFileDirectoryURLForDocumentWithIdentifier,
        m_documentIdentifier, m_documentDescription, m_documentUserInfo);
    log(100, method, QStringLiteral("Checking that delegate-provided helper file directory exists"));
    if (!given.isEmpty()) {
        if (!QFileInfo::exists(given)) {
            m_state = HelperFileDirectoryMissing;
            log(1, method, QStringLiteral("Delegate-provided helper file directory does not exist"));
            if (error)
                *error =
                    QSXError::errorWithCode(m_environment, QSXError::HelperFileDirectoryMissingError, method);
            return false;
        }
        log(20, method, QStringLiteral("Delegate-provided helper file directory"));
        setHelperFileDirectoryLocation(given);
        return createHelperFileDirectoryFileStructure(error);
    }
    log(100, method,
        QStringLiteral("Delegate did not provide a location for helper files, so checking default location"));
    // Used for two different failures: first when the default path cannot be worked out, where it
    // is passed on as it is, then when the folder cannot be made, where it is wrapped in a
    // FileManagerError.
    Error failure;
    const QString fallback =
        QSXDocumentPaths::defaultHelperFileDirectory(m_environment, m_documentIdentifier, &failure);
    if (fallback.isEmpty()) {
        m_state = HelperFileDirectoryNotCreatable;
        if (error)
            *error = failure;
        return false;
    }
    // Set before the folder is known to exist, because createHelperFileDirectoryFileStructure
    // reads the location from the member and not from an argument.
    setHelperFileDirectoryLocation(fallback);
    if (QFileInfo::exists(fallback)) {
        log(100, method, QStringLiteral("Default helper file location exists, so using it"));
        return createHelperFileDirectoryFileStructure(error);
    }
    log(100, method, QStringLiteral("Default helper file location does not exist, so creating it"));
    if (!makePath(fallback, &failure)) {
        m_state = HelperFileDirectoryNotCreatable;
        log(1, method,
            QStringLiteral("Failed to create default helper file directory: %1").arg(failure.toString()));
        if (error)
            *error = QSXError::errorWithCode(m_environment, QSXError::FileManagerError, failure, method);
        return false;
    }
    if (!createHelperFileDirectoryFileStructure(error))
        return false;
    log(20, method, QStringLiteral("Created default helper file directory"));
    return true;
}

// Moves to Configured only when the helper folder is complete. registerWithDelegate uses that
// state to skip this step, and registerConfiguredDocumentSyncManager refuses to go on without it.
bool QSXDocumentSyncManager::startDocumentConfigurationProcess(Error *error)
{
    if (!checkForHelperFileDirectoryOrCreateIfNecessary(error))
        return false;
    m_state = Configured;
    return true;
}

void QSXDocumentSyncManager::removeThenRecreateExistingHelperFileDirectory()
{
    const char *method = "QSXDocumentSyncManager removeThenRecreateExistingHelperFileDirectory";
    log(100, method, QStringLiteral("Removing existing helper file directory"));
    // The store of unsynchronised changes lives in the folder: close it so
    // that later records go to a fresh store, not to the removed file.
    releaseSyncChangesStore();
    // The location itself is kept, so the folder is rebuilt in the same place, whether the
    // delegate or the default supplied it.
    const QString helper = helperFileDirectoryLocation();
    // Neither failure in this method is returned, since its callers are in the middle of a
    // registration that goes on regardless. removeRecursively answers only true or false, so the
    // EACCES in the log is a fixed value and not the cause the system gave.
    if (!helper.isEmpty() && QFileInfo::exists(helper) && !QDir(helper).removeRecursively())
        log(1, method,
            QStringLiteral(
                "Failed to delete existing local helper files for this document, but not absolutely "
                "catastrophic, so continuing. Error: %1")
                .arg(QSXUtilities::fileSystemError(EACCES, helper).toString()));
    log(100, method, QStringLiteral("Recreating document helper file directory"));
    Error failure;
    if (!createHelperFileDirectoryFileStructure(&failure))
        log(1, method,
            QStringLiteral(
                "Failed to recreate helper file directory structure for this document, but probably "
                "related to a previous error so continuing. Error: %1")
                .arg(failure.toString()));
}

// Algorithms 1

void QSXDocumentSyncManager::bailFromRegistrationProcessWithError(const Error &error)
{
    // For failures that occur before an operation is in the queue. It posts the decrease that
    // matches the increase from the start of the registration, so it must be called once per
    // attempt, and not from configureWithDelegate, whose activity has already ended.
    log(1, "QSXDocumentSyncManager bailFromRegistrationProcessWithError",
        QStringLiteral("Bailing from registration process"));
    alertDelegate(*this, &Delegate::documentSyncManagerDidFailToRegisterWithError, error);
    postActivity(false);
}

void QSXDocumentSyncManager::registerWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                                                  std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                                                  QSXSynchronizedManagedObjectContext *managedObjectContext,
                                                  const QString &documentIdentifier,
                                                  const QString &description, const QVariantMap &userInfo)
{
    const char *method = "QSXDocumentSyncManager registerWithDelegate";
    postActivity(true);
    alertDelegate(*this, &Delegate::documentSyncManagerDidBeginRegistering);

    m_delegate = delegate;
    // The identifier has to be in place before the configuration below, because both the default
    // helper folder and the question to the delegate are built from it.
    m_documentIdentifier = documentIdentifier;
    // Without an application manager encryption is off. The value is provisional when that manager
    // has not finished registering; it is read again in appSyncManagerDidRegister and once more
    // when the document's registration completes.
    m_shouldUseEncryption = appSyncManager && appSyncManager->shouldUseEncryption();
    UserDefaults &defaults = m_environment.environment().userDefaults();
    // The key kept from an earlier registration of this document. It goes to the operation as the
    // local key, which is compared with the one in the shared folder to notice that the document
    // was replaced.
    m_integrityKey = defaults.stringForKey(
        QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(documentIdentifier));

    Error error;
    // A manager that preConfigureWithDelegate has prepared is already Configured and keeps its
    // helper folder. From the other states, Failed included, the folder is checked again, so this
    // method can be used to retry after a failure.
    if (m_state != Configured && !startDocumentConfigurationProcess(&error)) {
        bailFromRegistrationProcessWithError(error);
        return;
    }
    m_state = Registering;
    log(10, method, QStringLiteral("Starting to register document sync manager"));

    m_primaryDocumentMOC = managedObjectContext;
    log(100, method, QStringLiteral("Creating SyncChangesMOC"));
    // Adding the context returns nothing that is used here, so success is judged by looking it up
    // right afterwards. The helper folder must be ready by now, because the store of
    // unsynchronised changes lives in it.
    addSyncChangesMocForDocumentMoc(managedObjectContext);
    if (!syncChangesMocForDocumentMoc(managedObjectContext)) {
        log(1, method, QStringLiteral("Failed to create sync changes MOC"));
        bailFromRegistrationProcessWithError(
            QSXError::errorWithCode(m_environment, QSXError::SyncChangesContextCreationError, method));
        return;
    }
    log(100, method, QStringLiteral("Finished creating SyncChangesMOC"));
    log(100, method,
        QStringLiteral(
            "Registration Information:\n   Delegate: %1,\n   App Sync Manager: %2,\n   Document ID: %3,\n   "
            "Description: %4,\n   User Info: %5")
            .arg(QString::asprintf("%p", static_cast<void *>(delegate)),
                 QString::asprintf("%p", static_cast<void *>(appSyncManager.get())), documentIdentifier,
                 description, QVariant(userInfo).toString()));

    // Set before queueRegistrationOperation, which takes its arguments from these members. This is
    // what lets the delayed path through registerConfiguredDocumentSyncManager share it.
    m_applicationSyncManager = appSyncManager;
    m_documentDescription = description;
    m_clientIdentifier = appSyncManager ? appSyncManager->clientIdentifier() : QString();
    m_documentUserInfo = userInfo;

    queueRegistrationOperation();
}

// Queues one registration from the values held in the members. If the application manager is still
// registering, the operation waits in the queue until appSyncManagerDidRegister lets it run;
// otherwise the queue is opened at once. Callers must already have posted the activity increase,
// which registrationEnded or the bail-out below balances.
void QSXDocumentSyncManager::queueRegistrationOperation()
{
    const char *method = "QSXDocumentSyncManager queueRegistrationOperation";
    const std::shared_ptr<QSXApplicationSyncManager> &appSyncManager = m_applicationSyncManager;
    // A missing application manager counts as nothing to wait for, so the queue is opened in that
    // case too.
    if (appSyncManager && appSyncManager->state() != QSXApplicationSyncManager::Registered) {
        // One observer is enough however often registration is queued; a second would run
        // appSyncManagerDidRegister twice for one notification.
        if (!m_appRegisteredObserver.isValid()) {
            // The handler holds the manager weakly, so the observer does not keep it alive, and a
            // notification that arrives when it is already going finds nothing to lock and does
            // nothing.
            std::weak_ptr<QSXDocumentSyncManager> weak = weak_from_this();
            m_appRegisteredObserver = m_environment.environment().notificationCenter().addObserver(
                QSXApplicationSyncManager::DidFinishRegisteringNotification, appSyncManager.get(),
                [weak](const Notification &) {
                    if (auto self = weak.lock())
                        self->appSyncManagerDidRegister();
                },
                this);
        }
    } else {
        m_registrationQueue->setSuspended(false);
    }

    std::shared_ptr<QSXDocumentRegistrationOperation> operation = documentRegistrationOperation();
    // A null operation comes from a subclass that could not work out its paths. Nothing has been
    // queued then, so no end handler would run and the failure has to be reported here.
    if (!operation) {
        const Error error = QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method);
        log(1, method, QStringLiteral("Error registering: %1").arg(error.toString()));
        bailFromRegistrationProcessWithError(error);
        return;
    }
    // The operation carries its own copy of the setting. If it has to wait for the application
    // manager, the copy is refreshed by stampEncryptionOnWaitingOperations before it starts.
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    operation->setDocumentIdentifier(m_documentIdentifier);
    operation->setIntegrityKey(m_integrityKey);
    operation->setClientIdentifier(m_clientIdentifier);
    operation->setClientDescription(appSyncManager ? appSyncManager->clientDescription() : QString());
    operation->setDocumentDescription(m_documentDescription);
    operation->setDocumentUserInfo(m_documentUserInfo);
    // Bound to this manager's life: it is the operation's delegate.
    operation->setEndHandler([this, registration = operation.get()](QSXOperation::End end) {
        // The operation is passed as a raw pointer because the handler belongs to that same
        // operation; a shared pointer captured here would make it own itself.
        registrationEnded(*registration, end);
    });
    // Added last, because an open queue may start the operation straight away, and by then its
    // fields and end handler must be complete.
    m_registrationQueue->addOperation(operation);
}

// Prepares only the helper folder, with an activity pair of its own. It sets no context, so the
// state becomes Configured while m_primaryDocumentMOC may still be null, and
// registerConfiguredDocumentSyncManager needs both. On failure the delegate has been told by the
// time false is returned.
bool QSXDocumentSyncManager::preConfigureWithDelegate(
    QSXDocumentSyncManagerDelegate *delegate, std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
    const QString &documentIdentifier)
{
    m_delegate = delegate;
    m_documentIdentifier = documentIdentifier;
    m_shouldUseEncryption = appSyncManager && appSyncManager->shouldUseEncryption();
    postActivity(true);
    Error error;
    const bool configured = startDocumentConfigurationProcess(&error);
    if (!configured)
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToRegisterWithError, error);
    postActivity(false);
    return configured;
}

// Does the preparation of registerWithDelegate without queuing anything, so that
// registerConfiguredDocumentSyncManager can start the registration later. m_state stays Configured
// on success.
void QSXDocumentSyncManager::configureWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                                                   std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                                                   QSXSynchronizedManagedObjectContext *managedObjectContext,
                                                   const QString &documentIdentifier,
                                                   const QString &description, const QVariantMap &userInfo)
{
    const char *method = "QSXDocumentSyncManager configureWithDelegate";
    // The failure has already been reported inside the call, so a second alert here would tell the
    // delegate twice.
    if (!preConfigureWithDelegate(delegate, appSyncManager, documentIdentifier))
        return;
    m_primaryDocumentMOC = managedObjectContext;
    addSyncChangesMocForDocumentMoc(managedObjectContext);
    if (!syncChangesMocForDocumentMoc(managedObjectContext)) {
        log(1, method, QStringLiteral("Failed to create sync changes MOC"));
        // The configuration's own activity has ended already: only the
        // failure is told.
        alertDelegate(
            *this, &Delegate::documentSyncManagerDidFailToRegisterWithError,
            QSXError::errorWithCode(m_environment, QSXError::SyncChangesContextCreationError, method));
        return;
    }
    // The argument is moved from here, so the lines below read the member instead of the
    // parameter, which is now empty.
    m_applicationSyncManager = std::move(appSyncManager);
    m_documentDescription = description;
    m_clientIdentifier = m_applicationSyncManager ? m_applicationSyncManager->clientIdentifier() : QString();
    m_documentUserInfo = userInfo;
    m_integrityKey = m_environment.environment().userDefaults().stringForKey(
        QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(documentIdentifier));
    log(10, method, QStringLiteral("Document sync manager configured for future registration"));
}

// Starts what configureWithDelegate prepared. It can also be used after a cancelled registration,
// which returns m_state to Configured; after a failed one the state is Failed and this method
// refuses until the manager is configured again.
void QSXDocumentSyncManager::registerConfiguredDocumentSyncManager()
{
    const char *method = "QSXDocumentSyncManager registerConfiguredDocumentSyncManager";
    postActivity(true);
    alertDelegate(*this, &Delegate::documentSyncManagerDidBeginRegistering);
    // Both conditions are needed. After preConfigureWithDelegate alone the state is Configured but
    // there is no document context, and the call ends with DelayedRegistrationNotConfiguredError.
    if (m_state != Configured || !m_primaryDocumentMOC) {
        log(1, method,
            QStringLiteral("Can't register this document sync manager because it wasn't configured"));
        bailFromRegistrationProcessWithError(
            QSXError::errorWithCode(m_environment, QSXError::DelayedRegistrationNotConfiguredError, method));
        return;
    }
    // The observer is bound to the application manager it was made for, which a later
    // configuration may have replaced. Clearing it lets queueRegistrationOperation, which adds one
    // only when none is valid, attach to the present manager if it still has to register.
    if (m_appRegisteredObserver.isValid()) {
        m_environment.environment().notificationCenter().removeObserver(m_appRegisteredObserver);
        m_appRegisteredObserver = {};
    }
    queueRegistrationOperation();
}

// Operations copy the encryption setting when they are created, so those still waiting may hold an
// outdated value. This writes the present one into them. The registration queue is included when
// the application manager has just registered, and left out once the document's own registration
// is over.
void QSXDocumentSyncManager::stampEncryptionOnWaitingOperations(bool includeRegistrationQueue)
{
    m_tasks->stampEncryptionOnWaitingOperations(m_shouldUseEncryption);
    if (includeRegistrationQueue)
        for (const std::shared_ptr<QSXDocumentRegistrationOperation> &waiting :
             m_registrationQueue->operations())
            waiting->setShouldUseEncryption(m_shouldUseEncryption);
}

// The application's registration can settle the encryption setting, so it is read again and
// stamped on the waiting operations before the queue is opened. In the opposite order an operation
// could start with the old value.
void QSXDocumentSyncManager::appSyncManagerDidRegister()
{
    m_shouldUseEncryption = m_applicationSyncManager && m_applicationSyncManager->shouldUseEncryption();
    stampEncryptionOnWaitingOperations(true);
    m_registrationQueue->setSuspended(false);
}

// Gives the general operation, whose storage steps fail with MethodNotOverriddenError; a subclass
// overrides this to supply one that reaches real storage. The weak pointer makes this manager its
// delegate without keeping it alive.
std::shared_ptr<QSXDocumentRegistrationOperation> QSXDocumentSyncManager::documentRegistrationOperation()
{
    return std::make_shared<QSXDocumentRegistrationOperation>(m_environment, weak_from_this());
}

// Algorithms 4 and 5

void QSXDocumentSyncManager::registrationOperationPausedToFindOutWhetherToCreateRemoteDocumentStructure(
    QSXDocumentRegistrationOperation *operation)
{
    const char *method =
        "QSXDocumentSyncManager registrationOperationPausedToFindOutWhetherToCreateRemoteDocumentStructure";
    log(20, method,
        QStringLiteral("Registration operation paused to find out whether to create document structure"));
    // Two situations lead here and the delegate is asked a different question for each. For a
    // document that was deleted, the local helper files still describe the deleted one and are
    // dropped; for one that does not exist yet they are kept, as they may hold changes recorded
    // before the registration.
    if (operation->documentWasDeleted()) {
        log(100, method,
            QStringLiteral("Document was deleted, so deleting local helper files for this document"));
        // Done before the delegate is asked, since it may answer from within the call and must
        // then find the folder already reset.
        removeThenRecreateExistingHelperFileDirectory();
        if (m_delegate)
            m_delegate
                ->documentSyncManagerDidPauseRegistrationAsRemoteFileStructureWasDeletedForDocumentWithIdentifier(
                    this, m_documentIdentifier, m_documentDescription, m_documentUserInfo);
    } else if (m_delegate) {
        m_delegate
            ->documentSyncManagerDidPauseRegistrationAsRemoteFileStructureDoesNotExistForDocumentWithIdentifier(
                this, m_documentIdentifier, m_documentDescription, m_documentUserInfo);
    }
    // Nothing is being worked on while an answer is awaited, so the activity ends here; the
    // resumption callback starts it again.
    postActivity(false);
}

// Carries the delegate's answer to the paused registration. It comes back later through
// registrationOperationResumedFollowingDocumentStructureCreationInstruction.
void QSXDocumentSyncManager::continueRegistrationByCreatingRemoteFileStructure(bool create)
{
    // A document made anew has no whole store in the shared folder for other devices to download,
    // so the completion of the registration uploads one without asking the delegate.
    m_mustUploadStoreAfterRegistration = true;
    const std::vector<std::shared_ptr<QSXDocumentRegistrationOperation>> operations =
        m_registrationQueue->operations();
    // The answer goes to the operation queued last, the latest registration. With an empty queue,
    // for example after a cancellation has finished, the answer has no receiver and is dropped.
    if (!operations.empty())
        operations.back()->answerPause(create);
}

// The counterpart of the pause: the delegate hears that registration goes on, and the activity
// that the pause ended is posted again, so that the end of the operation has an increase to
// balance.
void QSXDocumentSyncManager::registrationOperationResumedFollowingDocumentStructureCreationInstruction(
    QSXDocumentRegistrationOperation *)
{
    log(20,
        "QSXDocumentSyncManager registrationOperationResumedFollowingDocumentStructureCreationInstruction",
        QStringLiteral(
            "Registration operation resumed after finding out whether to create document structure"));
    alertDelegate(*this, &Delegate::documentSyncManagerDidContinueRegistering);
    postActivity(true);
}

// The helper folder is reset before the delegate is told, so whatever the delegate does in reply
// meets a fresh folder. No activity is posted, because the registration has not paused in the
// sense of the creation question and carries on when this returns.
void QSXDocumentSyncManager::
    registrationOperationDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentRegistrationOperation *)
{
    const char *method =
        "QSXDocumentSyncManager registrationOperationDidDetermineThatClientHadPreviouslyBeenDeleted";
    log(100, method,
        QStringLiteral("Document was deleted, so deleting local helper files for this document"));
    removeThenRecreateExistingHelperFileDirectory();
    log(100, method, QStringLiteral("Alerting delegate that client was deleted from synchronizing document"));
    alertDelegate(
        *this,
        &Delegate::
            documentSyncManagerDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument);
}

// Algorithms 6

void QSXDocumentSyncManager::registrationEnded(QSXDocumentRegistrationOperation &operation,
                                               QSXOperation::End end)
{
    // Each end leads to one method that sets m_state, alerts the delegate and posts the decrease.
    // The error is read from the operation only in the failed case; a cancellation gets an error
    // made by its own method.
    switch (end) {
    case QSXOperation::End::Succeeded:
        documentRegistrationOperationCompleted(&operation);
        break;
    case QSXOperation::End::Cancelled:
        documentRegistrationOperationWasCancelled(&operation);
        break;
    case QSXOperation::End::Failed:
        documentRegistrationOperationFailedToCompleteWithError(&operation, operation.error());
        break;
    }
}

void QSXDocumentSyncManager::documentRegistrationOperationCompleted(
    QSXDocumentRegistrationOperation *operation)
{
    const char *method = "QSXDocumentSyncManager documentRegistrationOperationCompleted";
    log(20, method, QStringLiteral("Document Registration Operation Completed"));
    // Set first, so that observers of the notification and the delegate called below already find
    // the manager registered.
    m_state = Registered;
    log(10, method, QStringLiteral("Finished registering document sync manager"));
    m_environment.environment().notificationCenter().post(DidRegisterSuccessfullyNotification, this);
    // The operation's key can differ from the one it was given: a new document gets a generated
    // key, and when two devices create it at once the winning one counts. Without adopting it, the
    // next registration would compare an outdated key and take the document for a replaced one.
    adoptIntegrityKey(operation->integrityKey());
    alertDelegate(*this, &Delegate::documentSyncManagerDidFinishRegistering);
    postActivity(false);

    log(100, method, QStringLiteral("Checking whether to upload whole store after registration"));
    // A required upload comes first and the delegate is not consulted; it is asked only when this
    // registration did not follow the creation question.
    if (m_mustUploadStoreAfterRegistration) {
        log(100, method,
            QStringLiteral("Must upload store because this is the first time this document has been "
                           "registered"));
        m_tasks->start(Task::Upload);
    } else if (boolFromDelegate(
                   *this, &Delegate::documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration)) {
        log(100, method, QStringLiteral("Delegate allowed whole store upload after registration"));
        m_tasks->start(Task::Upload);
    } else {
        log(100, method, QStringLiteral("Delegate denied whole store upload after registration"));
    }

    // Read again because the setting may have changed since the registration was queued. The
    // stamping has to come before the queues are opened, so that tasks started above, or requested
    // before the registration ended, run with the present value.
    m_shouldUseEncryption = m_applicationSyncManager && m_applicationSyncManager->shouldUseEncryption();
    log(100, method, QStringLiteral("Resuming Operation Queues"));
    stampEncryptionOnWaitingOperations(false);
    m_tasks->otherTasksQueue().setSuspended(false);
    // After a required upload the synchronisation queue is not opened here and no vacuum is
    // offered. Opening it at this point would let a synchronisation compete with the first upload
    // of the whole store.
    if (m_mustUploadStoreAfterRegistration)
        return;
    m_tasks->synchronizationQueue().setSuspended(false);
    log(100, method, QStringLiteral("Asking delegate whether to vacuum unneeded files after registration"));
    if (boolFromDelegate(
            *this, &Delegate::documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration)) {
        log(100, method, QStringLiteral("Delegate allowed vacuum after registration"));
        m_tasks->start(Task::Vacuum);
    } else {
        log(100, method, QStringLiteral("Delegate denied vacuum after registration"));
    }
}

// A cancelled registration is not a broken one: the state returns to Configured, so
// registerConfiguredDocumentSyncManager can be called again without a new configuration. The
// delegate learns of it through the failure call, where CancelledError tells the two apart.
void QSXDocumentSyncManager::documentRegistrationOperationWasCancelled(QSXDocumentRegistrationOperation *)
{
    const char *method = "QSXDocumentSyncManager documentRegistrationOperationWasCancelled";
    m_state = Configured;
    log(1, method, QStringLiteral("Document Registration Operation was Cancelled"));
    alertDelegate(*this, &Delegate::documentSyncManagerDidFailToRegisterWithError,
                  QSXError::errorWithCode(m_environment, QSXError::CancelledError, method));
    postActivity(false);
}

// Failed, unlike Configured, makes registerConfiguredDocumentSyncManager refuse and
// registerWithDelegate check the helper folder again.
void QSXDocumentSyncManager::documentRegistrationOperationFailedToCompleteWithError(
    QSXDocumentRegistrationOperation *, const Error &error)
{
    m_state = Failed;
    log(1, "QSXDocumentSyncManager documentRegistrationOperationFailedToCompleteWithError",
        QStringLiteral("Document Registration Operation Failed to Complete with Error: %1")
            .arg(error.toString()));
    alertDelegate(*this, &Delegate::documentSyncManagerDidFailToRegisterWithError, error);
    postActivity(false);
}

// Tasks

void QSXDocumentSyncManager::initiateSynchronization()
{
    // Also reached from synchronizedMOCDidSave and from the directory watcher, so this log line
    // does not prove that a user asked for the run.
    log(100, "QSXDocumentSyncManager initiateSynchronization",
        QStringLiteral("Manual initiation of synchronization"));
    m_tasks->start(Task::Synchronization);
}

void QSXDocumentSyncManager::initiateUploadOfWholeStore()
{
    log(100, "QSXDocumentSyncManager initiateUploadOfWholeStore",
        QStringLiteral("Manual initiation of whole store upload"));
    m_tasks->start(Task::Upload);
}

void QSXDocumentSyncManager::initiateDownloadOfWholeStore()
{
    log(100, "QSXDocumentSyncManager initiateDownloadOfWholeStore",
        QStringLiteral("Manual initiation of whole store download"));
    m_tasks->start(Task::Download);
}

void QSXDocumentSyncManager::initiateVacuumOfUnneededRemoteFiles()
{
    log(100, "QSXDocumentSyncManager initiateVacuumOfUnneededRemoteFiles",
        QStringLiteral("Manual initiation of vacuum process"));
    m_tasks->start(Task::Vacuum);
}

void QSXDocumentSyncManager::requestInformationForAllRegisteredDevices()
{
    log(100, "QSXDocumentSyncManager requestInformationForAllRegisteredDevices",
        QStringLiteral("Manual initiation of registered device information request"));
    m_tasks->start(Task::ClientListing);
}

void QSXDocumentSyncManager::deleteDocumentSynchronizationDataForClientWithIdentifier(
    const QString &clientIdentifier)
{
    log(100, "QSXDocumentSyncManager deleteDocumentSynchronizationDataForClientWithIdentifier",
        QStringLiteral("Manual initiation of request to delete document synchronization data for client %1")
            .arg(clientIdentifier));
    m_tasks->start(Task::ClientDeletion, clientIdentifier);
}

// The answer goes to the front of the queue, the operation queued earliest, since others may have
// been added behind it while it waited. continueRegistrationByCreatingRemoteFileStructure takes
// the last one instead. With an empty queue the answer is ignored.
void QSXDocumentSyncManager::continueSynchronizationByResolvingConflictWithResolutionType(int resolutionType)
{
    const std::vector<std::shared_ptr<QSXSynchronizationOperation>> queued =
        m_tasks->synchronizationQueue().operations();
    if (!queued.empty())
        queued.front()->resolveConflict(resolutionType);
}

std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation>
QSXDocumentSyncManager::listOfDocumentRegisteredClientsOperation()
{
    return std::make_shared<QSXListOfDocumentRegisteredClientsOperation>(m_environment, weak_from_this());
}

// Like the other operation factories here, this gives the general operation; the file-based
// manager overrides it with one that knows its paths and may answer null when it cannot work them
// out.
std::shared_ptr<QSXDocumentClientDeletionOperation> QSXDocumentSyncManager::documentClientDeletionOperation()
{
    return std::make_shared<QSXDocumentClientDeletionOperation>(m_environment, weak_from_this());
}

std::shared_ptr<QSXWholeStoreUploadOperation> QSXDocumentSyncManager::wholeStoreUploadOperation()
{
    return std::make_shared<QSXWholeStoreUploadOperation>(m_environment, weak_from_this());
}

std::shared_ptr<QSXWholeStoreDownloadOperation> QSXDocumentSyncManager::wholeStoreDownloadOperation()
{
    return std::make_shared<QSXWholeStoreDownloadOperation>(m_environment, weak_from_this());
}

bool QSXDocumentSyncManager::replaceLocalStore(PersistentStoreCoordinator &coordinator,
                                               const QString &storePath, const QString &replacementPath,
                                               Error *error)
{
    return StoreMaintenance::replaceStore(coordinator, storePath, replacementPath, error);
}

// Puts the record of applied change sets that came with a downloaded store in place of the local
// one. It belongs with the store, so the old record goes even when the download brought none.
bool QSXDocumentSyncManager::replaceAppliedSyncChangeSetsWithDownloadedFile(const QString &downloadedFile,
                                                                            Error *error)
{
    const QString helper = helperFileDirectoryLocation();
    if (helper.isEmpty()) {
        log(20, "QSXDocumentSyncManager replaceAppliedSyncChangeSetsWithDownloadedFile",
            QStringLiteral(
                "No helper folder for the downloaded document, so its applied change sets are left out"));
        // Success, because without a helper folder there is no local record to replace; the caller
        // can keep the downloaded store.
        return true;
    }
    const QString applied = helper + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
    // A missing old record is fine and skips the removal. If the removal fails the method stops,
    // so the new file is not moved onto the old one.
    if (SharedFolderFiles::attributesOfItem(applied) && !SharedFolderFiles::removeItem(applied, error))
        return false;
    // No downloaded file counts as success and leaves the document without a record. If the file
    // is there, the result is that of the move; should the move fail, the old record is already
    // gone.
    return !SharedFolderFiles::attributesOfItem(downloadedFile) ||
           SharedFolderFiles::moveStaged(downloadedFile, applied, error);
}

std::shared_ptr<QSXSynchronizationOperation> QSXDocumentSyncManager::synchronizationOperation()
{
    return std::make_shared<QSXSynchronizationOperation>(m_environment, weak_from_this());
}

// Synchronisation-run calls (main thread; the run waits except for progress)

void QSXDocumentSyncManager::synchronizationOperationProcessedChangeNumber(QSXSynchronizationOperation *,
                                                                           qint64 number, qint64 total,
                                                                           const QString &progress)
{
    alertDelegate(*this, &Delegate::documentSyncManagerProcessedChangeNumber, number, total, progress);
}

void QSXDocumentSyncManager::synchronizationOperationWillSaveSyncChangesWithCount(
    QSXSynchronizationOperation *, qint64 count)
{
    alertDelegate(*this, &Delegate::documentSyncManagerWillPerformBackgroundSaveOfSyncChangesWithCount,
                  count);
}

void QSXDocumentSyncManager::synchronizationOperationPausedToDetermineResolutionOfConflict(
    QSXSynchronizationOperation *, const QSXSyncConflict &conflict)
{
    // The run waits for continueSynchronizationByResolvingConflictWithResolutionType. Until then
    // the activity is ended, as with the registration's pause, and the resumption callback posts
    // the increase again.
    if (m_delegate)
        m_delegate->documentSyncManagerDidPauseSynchronizationAwaitingResolutionOfSyncConflict(this,
                                                                                               conflict);
    postActivity(false);
}

void QSXDocumentSyncManager::synchronizationOperationResumedFollowingResolutionOfConflict(
    QSXSynchronizationOperation *)
{
    alertDelegate(*this, &Delegate::documentSyncManagerDidContinueSynchronizing);
    postActivity(true);
}

void QSXDocumentSyncManager::backgroundManagedObjectContextDidSave(QSXSynchronizationOperation *,
                                                                   const Notification &notification)
{
    alertDelegate(
        *this,
        &Delegate::documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification,
        notification);
}

// The same delegate call as for a synchronisation run: whichever operation saved in the
// background, the delegate gets the save notification and can bring its own context up to date.
void QSXDocumentSyncManager::backgroundManagedObjectContextDidSave(QSXWholeStoreUploadOperation *,
                                                                   const Notification &notification)
{
    alertDelegate(
        *this,
        &Delegate::documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification,
        notification);
}

// Algorithms 7

bool QSXDocumentSyncManager::synchronizedMOCDidSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                                    Error *error)
{
    const char *method = "QSXDocumentSyncManager synchronizedMOCDidSave";
    alertDelegate(*this,
                  &Delegate::documentSyncManagerDidBeginProcessingSyncChangesAfterManagedObjectContextDidSave,
                  documentMoc);
    // Kept in a local because the caller may pass a null error while the delegate still needs the
    // cause. A non-null error is overwritten on success too, with the empty value.
    Error failure;
    const bool stored = QSXDocumentSyncManagerBase::synchronizedMOCDidSave(documentMoc, &failure);
    if (error)
        *error = failure;
    // Without stored changes there is nothing new to send, so the delegate is not asked about
    // synchronising and the method ends here.
    if (!stored) {
        alertDelegate(
            *this,
            &Delegate::
                documentSyncManagerDidFailToProcessSyncChangesAfterManagedObjectContextDidSaveWithError,
            documentMoc, failure);
        return false;
    }
    alertDelegate(
        *this, &Delegate::documentSyncManagerDidFinishProcessingSyncChangesAfterManagedObjectContextDidSave,
        documentMoc);
    log(100, method, QStringLiteral("Asking delegate if we should sync after saving"));
    if (boolFromDelegate(
            *this, &Delegate::documentSyncManagerShouldBeginSynchronizingAfterManagedObjectContextDidSave,
            documentMoc)) {
        log(100, method, QStringLiteral("Delegate allowed synchronization after saving"));
        initiateSynchronization();
    } else {
        log(100, method, QStringLiteral("Delegate denied synchronization after saving"));
    }
    // The result speaks of storing the changes. A synchronisation has merely been started at this
    // point, and its outcome reaches the delegate separately.
    return true;
}

// The file-based manager.

QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager(SyncEnvironment &environment)
    : QSXDocumentSyncManager(environment)
{
    // The folder is emptied before use, so that nothing left at that path from earlier gets mixed
    // into a store being prepared. If no path can be had the manager still works, but
    // wholeStoreUploadOperation then gives no operation.
    m_temporaryDirectory = QSXDocumentPaths::newTemporaryDirectoryPath(environment);
    if (!m_temporaryDirectory.isEmpty()) {
        QDir(m_temporaryDirectory).removeRecursively();
        QDir().mkpath(m_temporaryDirectory);
    }
}

QSXFileManagerBasedDocumentSyncManager::~QSXFileManagerBasedDocumentSyncManager()
{
    // The observer was registered for this particular watcher as sender, so it is removed while
    // the watcher still exists, and no activity reaches a manager that is being destroyed.
    if (m_directoryObserver.isValid())
        syncEnvironment().environment().notificationCenter().removeObserver(m_directoryObserver);
    m_directoryWatcher.reset();
    if (!m_temporaryDirectory.isEmpty())
        QDir(m_temporaryDirectory).removeRecursively();
}

// Worked out afresh on each call and not stored, because the identifiers, the helper folder and
// the application folder are filled in step by step during configuration. Nothing is returned, and
// the error is set, when the layout cannot be made.
std::optional<QSXDocumentPaths> QSXFileManagerBasedDocumentSyncManager::paths(Error *error) const
{
    return QSXDocumentPaths::make(syncEnvironment(), m_applicationDirectoryPath, documentIdentifier(),
                                  clientIdentifier(), helperFileDirectoryLocation(), m_temporaryDirectory,
                                  error);
}

void QSXFileManagerBasedDocumentSyncManager::registerWithDelegate(
    QSXDocumentSyncManagerDelegate *delegate, std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
    QSXSynchronizedManagedObjectContext *managedObjectContext, const QString &documentIdentifier,
    const QString &description, const QVariantMap &userInfo)
{
    // Read before the base class runs, because its registration reaches
    // documentRegistrationOperation below, which gives no operation while this path is empty. It
    // also has to precede the move of the pointer in the next statement.
    if (appSyncManager)
        m_applicationDirectoryPath = appSyncManager->applicationDirectoryPath();
    QSXDocumentSyncManager::registerWithDelegate(delegate, std::move(appSyncManager), managedObjectContext,
                                                 documentIdentifier, description, userInfo);
}

// configureWithDelegate stores the application manager without its folder, so the path is fetched
// here, at the last moment before the operation is built, when that manager may have learnt it.
void QSXFileManagerBasedDocumentSyncManager::registerConfiguredDocumentSyncManager()
{
    if (std::shared_ptr<QSXApplicationSyncManager> manager = applicationSyncManager())
        m_applicationDirectoryPath = manager->applicationDirectoryPath();
    QSXDocumentSyncManager::registerConfiguredDocumentSyncManager();
}

// Gives null when the layout cannot be made or the application folder is unknown;
// queueRegistrationOperation turns that into OperationCreationError for the delegate. The paths
// are copied into the operation, so one already queued does not follow a later change in this
// manager.
std::shared_ptr<QSXDocumentRegistrationOperation>
QSXFileManagerBasedDocumentSyncManager::documentRegistrationOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager documentRegistrationOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation = std::make_shared<QSXFileManagerBasedDocumentRegistrationOperation>(syncEnvironment(),
                                                                                        weak_from_this());
    operation->documentsDirectoryPath = layout->documentsDirectoryPath();
    operation->clientDevicesDirectoryPath = layout->clientDevicesDirectoryPath();
    operation->deletedDocumentsThisDocumentIdentifierPlistPath =
        layout->deletedDocumentsThisDocumentIdentifierPlistPath();
    operation->thisDocumentDeletedClientsDirectoryPath = layout->thisDocumentDeletedClientsDirectoryPath();
    operation->thisDocumentDirectoryPath = layout->thisDocumentDirectoryPath();
    operation->thisDocumentSyncChangesThisClientDirectoryPath =
        layout->thisDocumentSyncChangesThisClientDirectoryPath();
    operation->thisDocumentSyncCommandsThisClientDirectoryPath =
        layout->thisDocumentSyncCommandsThisClientDirectoryPath();
    return operation;
}

// The whole-store and recent-sync folders are those of all devices, but for change sets the
// operation receives just this device's own folder, so these paths do not lead it to the sets of
// others.
std::shared_ptr<QSXVacuumOperation> QSXFileManagerBasedDocumentSyncManager::vacuumOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager vacuumOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation =
        std::make_shared<QSXFileManagerBasedVacuumOperation>(syncEnvironment(), weak_from_this());
    operation->thisDocumentWholeStoreDirectoryPath = layout->thisDocumentWholeStoreDirectoryPath();
    operation->thisDocumentRecentSyncsDirectoryPath = layout->thisDocumentRecentSyncsDirectoryPath();
    operation->thisDocumentSyncChangesThisClientDirectoryPath =
        layout->thisDocumentSyncChangesThisClientDirectoryPath();
    return operation;
}

std::shared_ptr<QSXSynchronizationOperation>
QSXFileManagerBasedDocumentSyncManager::synchronizationOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager synchronizationOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation =
        std::make_shared<QSXFileManagerBasedSynchronizationOperation>(syncEnvironment(), weak_from_this());
    operation->thisDocumentDirectoryPath = layout->thisDocumentDirectoryPath();
    operation->thisDocumentSyncChangesDirectoryPath = layout->thisDocumentSyncChangesDirectoryPath();
    operation->thisDocumentSyncChangesThisClientDirectoryPath =
        layout->thisDocumentSyncChangesThisClientDirectoryPath();
    operation->thisDocumentRecentSyncsThisClientFilePath =
        layout->thisDocumentRecentSyncsThisClientFilePath();
    // This file belongs to the application and not to the document, so its path is built from the
    // application folder instead of the document's layout.
    operation->encryptionDirectoryTestDataFilePath = slash(
        m_applicationDirectoryPath, QSXApplicationPaths::relativePathToEncryptionDirectoryTestDataFilePath());
    return operation;
}

// Receives the folders that span the devices instead of this device's own, since the listing has
// to gather what is known of each one registered with the document.
std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation>
QSXFileManagerBasedDocumentSyncManager::listOfDocumentRegisteredClientsOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager listOfDocumentRegisteredClientsOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation = std::make_shared<QSXFileManagerBasedListOfDocumentRegisteredClientsOperation>(
        syncEnvironment(), weak_from_this());
    operation->thisDocumentSyncChangesDirectoryPath = layout->thisDocumentSyncChangesDirectoryPath();
    operation->clientDevicesDirectoryPath = layout->clientDevicesDirectoryPath();
    operation->thisDocumentRecentSyncsDirectoryPath = layout->thisDocumentRecentSyncsDirectoryPath();
    operation->thisDocumentWholeStoreDirectoryPath = layout->thisDocumentWholeStoreDirectoryPath();
    return operation;
}

std::shared_ptr<QSXWholeStoreUploadOperation>
QSXFileManagerBasedDocumentSyncManager::wholeStoreUploadOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    // An upload also needs the temporary folder, where the store and its applied change sets are
    // prepared before they go to the shared folder. The other factories can do without it.
    if (!layout || m_applicationDirectoryPath.isEmpty() || m_temporaryDirectory.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager wholeStoreUploadOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation =
        std::make_shared<QSXFileManagerBasedWholeStoreUploadOperation>(syncEnvironment(), weak_from_this());
    operation->thisDocumentTemporaryWholeStoreThisClientDirectoryPath =
        layout->thisDocumentTemporaryWholeStoreThisClientDirectoryPath();
    operation->thisDocumentTemporaryWholeStoreThisClientDirectoryWholeStoreFilePath =
        layout->thisDocumentTemporaryWholeStoreFilePath();
    operation->thisDocumentTemporaryWholeStoreThisClientDirectoryAppliedSyncChangeSetsFilePath =
        layout->thisDocumentTemporaryAppliedSyncChangeSetsFilePath();
    operation->thisDocumentWholeStoreThisClientDirectoryPath =
        layout->thisDocumentWholeStoreThisClientDirectoryPath();
    return operation;
}

std::shared_ptr<QSXWholeStoreDownloadOperation>
QSXFileManagerBasedDocumentSyncManager::wholeStoreDownloadOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager wholeStoreDownloadOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation =
        std::make_shared<QSXFileManagerBasedWholeStoreDownloadOperation>(syncEnvironment(), weak_from_this());
    operation->thisDocumentDirectoryPath = layout->thisDocumentDirectoryPath();
    operation->thisDocumentWholeStoreDirectoryPath = layout->thisDocumentWholeStoreDirectoryPath();
    return operation;
}

// The client to delete is named by identifier and may be another device, so the operation gets the
// parent folders and not the ones of this client.
std::shared_ptr<QSXDocumentClientDeletionOperation>
QSXFileManagerBasedDocumentSyncManager::documentClientDeletionOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, "QSXFileManagerBasedDocumentSyncManager documentClientDeletionOperation",
            QStringLiteral("No shared folder layout for the document: %1").arg(error.toString()));
        return nullptr;
    }
    auto operation = std::make_shared<QSXFileManagerBasedDocumentClientDeletionOperation>(syncEnvironment(),
                                                                                          weak_from_this());
    operation->clientDevicesDirectoryPath = layout->clientDevicesDirectoryPath();
    operation->thisDocumentDeletedClientsDirectoryPath = layout->thisDocumentDeletedClientsDirectoryPath();
    operation->thisDocumentSyncChangesDirectoryPath = layout->thisDocumentSyncChangesDirectoryPath();
    operation->thisDocumentSyncCommandsDirectoryPath = layout->thisDocumentSyncCommandsDirectoryPath();
    operation->thisDocumentRecentSyncsDirectoryPath = layout->thisDocumentRecentSyncsDirectoryPath();
    operation->thisDocumentWholeStoreDirectoryPath = layout->thisDocumentWholeStoreDirectoryPath();
    return operation;
}

// Automatic synchronisation on other clients' activity

bool QSXFileManagerBasedDocumentSyncManager::
    enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients()
{
    const char *method = "QSXFileManagerBasedDocumentSyncManager "
                         "enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients";
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
    if (!layout || m_applicationDirectoryPath.isEmpty()) {
        log(1, method, QStringLiteral("Failed to watch document's SyncChanges directory"));
        // Without a layout no new watch can be set up. The answer then tells whether a watcher
        // from an earlier call is still held.
        return m_directoryWatcher != nullptr;
    }
    const QString syncChanges = layout->thisDocumentSyncChangesDirectoryPath();
    if (m_directoryWatcher) {
        // A second call while the watch is still in force changes nothing. Client folders that
        // appeared in the meantime are picked up by directoryContentsDidChange.
        if (m_directoryWatcher->watchedDirectories().contains(syncChanges))
            return true;
        // The folder went (all remote data removed, say) and its watch with
        // it: a watcher that sees nothing is made anew.
        syncEnvironment().environment().notificationCenter().removeObserver(m_directoryObserver);
        m_directoryObserver = {};
        m_directoryWatcher.reset();
        m_watchedClientDirectoryIdentifiers.clear();
    }
    // Held in a local until the SyncChanges folder is watched and found readable. A failure before
    // that leaves m_directoryWatcher null, so the next call starts from the beginning.
    auto watcher = std::make_unique<QSKQDirectoryWatcher>(syncEnvironment());
    if (!watcher->watchDirectory(syncChanges)) {
        log(1, method, QStringLiteral("Failed to watch document's SyncChanges directory"));
        return false;
    }
    const QDir folder(syncChanges);
    // Checked separately because entryList gives an empty list for an unreadable folder, just as
    // for one without other devices, and the method would then report success while watching no
    // client.
    if (!folder.exists() || !folder.isReadable()) {
        log(1, method,
            QStringLiteral("Failed to get contents of document's SyncChanges directory: %1")
                .arg(QSXUtilities::fileSystemError(EACCES, syncChanges).toString()));
        return false;
    }
    m_directoryWatcher = std::move(watcher);
    m_watchedSyncChangesDirectory = syncChanges;
    m_watchedClientDirectoryIdentifiers.clear();
    for (const QString &client : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Hidden folders are not clients. This device's own folder is left out because its changes
        // are written here; watching it would make each synchronisation that writes a set start
        // another.
        if (client.startsWith(QLatin1Char('.')) || client == clientIdentifier())
            continue;
        // One folder that cannot be watched undoes the whole set-up, so a true result means that
        // the other devices' folders found here are watched.
        if (!watchClientDirectory(syncChanges, client)) {
            log(1, method, QStringLiteral("Failed to watch client's SyncChanges directory"));
            m_directoryWatcher.reset();
            m_watchedClientDirectoryIdentifiers.clear();
            return false;
        }
    }
    std::weak_ptr<QSXDocumentSyncManager> weak = weak_from_this();
    m_directoryObserver = syncEnvironment().environment().notificationCenter().addObserver(
        QSKQDirectoryWatcher::ObservedDirectoryActivityNotification, m_directoryWatcher.get(),
        [weak](const Notification &notification) {
            // The cast holds because the weak pointer was taken from an object of this class. If
            // the manager is gone, lock gives null, the cast keeps it null, and the notification
            // is dropped.
            if (auto self = std::static_pointer_cast<QSXFileManagerBasedDocumentSyncManager>(weak.lock()))
                self->directoryContentsDidChange(notification);
        },
        this);
    // Scheduled last, when the observer is in place, so that activity reported from the first
    // moment has a receiver. On failure the observer, watcher and client list are all cleared,
    // which lets a later call try again.
    if (!m_directoryWatcher->scheduleWatcherOnMainRunLoop()) {
        log(1, method, QStringLiteral("Failed to schedule directory watcher on the run loop"));
        syncEnvironment().environment().notificationCenter().removeObserver(m_directoryObserver);
        m_directoryObserver = {};
        m_directoryWatcher.reset();
        m_watchedClientDirectoryIdentifiers.clear();
        return false;
    }
    return true;
}

bool QSXFileManagerBasedDocumentSyncManager::watchClientDirectory(const QString &syncChanges,
                                                                  const QString &client)
{
    if (!m_directoryWatcher->watchDirectory(syncChanges + QLatin1Char('/') + client))
        return false;
    // Recorded only after the watch succeeded. A client that could not be watched stays out of the
    // list, so the next change in the SyncChanges folder tries it again.
    m_watchedClientDirectoryIdentifiers.append(client);
    return true;
}

// Tells apart two kinds of change by the folder reported. Activity in a client's folder starts a
// synchronisation; activity in the SyncChanges folder itself means that client folders came or
// went, and adjusts the set of watches.
void QSXFileManagerBasedDocumentSyncManager::directoryContentsDidChange(const Notification &notification)
{
    const char *method = "QSXFileManagerBasedDocumentSyncManager directoryContentsDidChange";
    const QString changed =
        notification.userInfo.value(QSKQDirectoryWatcher::ExpandedDirectoryKey).toString();
    // Both paths are normalised so that a difference in spelling does not matter:
    // "/s/SyncChanges/" and "/s/SyncChanges" compare equal. Otherwise a change in the parent
    // folder would be taken for one in a client's.
    if (QDir::cleanPath(changed) != QDir::cleanPath(m_watchedSyncChangesDirectory)) {
        // A client's folder changed: it has placed (or removed) a set.
        initiateSynchronization();
        return;
    }
    // A client's folder may have gone (its watch went with it; one made
    // again under the same name is watched anew) or appeared.
    const QDir folder(changed);
    // Dropping the vanished clients first is what allows a folder made again to be watched by the
    // loop below. With A and B recorded and the folder now holding B, C and this device's own, A
    // is dropped, B and the own folder are passed over, and C is added, leaving B and C.
    m_watchedClientDirectoryIdentifiers.removeIf(
        [&](const QString &client) { return !QFileInfo(folder.filePath(client)).isDir(); });
    for (const QString &client : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (client == clientIdentifier() || m_watchedClientDirectoryIdentifiers.contains(client))
            continue;
        log(100, method, QStringLiteral("Not yet watching %1, so adding a directory watcher").arg(client));
        // Unlike in the first set-up, one failure does not undo the rest: the existing watches
        // stay, the loop goes on, and the client is tried again at the next change here.
        if (!watchClientDirectory(changed, client))
            log(1, method, QStringLiteral("Failed to watch directory"));
    }
}

} // namespace lk
