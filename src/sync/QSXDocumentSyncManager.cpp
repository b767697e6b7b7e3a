#include "sync/QSXDocumentSyncManager.h"

#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/StoreMaintenance.h"
#include "sync/QSKQDirectoryWatcher.h"
#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDeletionOperations.h"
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

const QString QSXDocumentSyncManager::DidIncreaseActivityNotification =
    QStringLiteral("QSXDocumentSyncManagerDidIncreaseActivityNotification");
const QString QSXDocumentSyncManager::DidDecreaseActivityNotification =
    QStringLiteral("QSXDocumentSyncManagerDidDecreaseActivityNotification");
const QString QSXDocumentSyncManager::DidRegisterSuccessfullyNotification =
    QStringLiteral("QSXDocumentSyncManagerDidRegisterSuccessfullyNotification");

namespace {
// The client a deletion task was about.
QString deletedClientOf(QSXOperation *operation)
{
    auto *deletion = dynamic_cast<QSXDocumentClientDeletionOperation *>(operation);
    return deletion ? deletion->identifierOfClientToBeDeleted() : QString();
}

enum Outcome
{
    Completed,
    Cancelled,
    FailedOutcome,
};

// The records waiting in a sync-changes context, saved or not; -1 on error.
qint64 countForUnsynchronizedChanges(ManagedObjectContext &context, Error *error)
{
    return context.countForFetchRequest(FetchRequest(QStringLiteral("QSXSyncChange")), error);
}

// Makes one folder with its parents; false with the file system's error.
bool makePath(const QString &path, Error *error)
{
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = QSXUtilities::fileSystemError(QFileInfo::exists(path) ? ENOTDIR : EACCES, path);
    return false;
}
} // namespace

struct QSXDocumentSyncManager::TaskLines
{
    const char *start;
    const char *creationFailure;
    const char *bail;
    const char *completed;
    const char *cancelled;
    const char *failed;
};

const QSXDocumentSyncManager::TaskLines &QSXDocumentSyncManager::linesOf(Task task)
{
    static const TaskLines upload{"Starting whole store upload process",
                                  "Failed to create whole store operation object",
                                  "Bailing from whole store upload process",
                                  "Whole Store Upload Operation Completed",
                                  "Whole Store Upload Operation was Cancelled",
                                  "Whole Store Upload Operation Failed to Complete with Error: %1"};
    static const TaskLines synchronization{"Starting synchronization process",
                                           "Failed to create synchronization operation object",
                                           "Bailing from synchronization process",
                                           "Synchronization Operation Completed",
                                           "Synchronization Operation was Cancelled",
                                           "Synchronization Operation Failed to Complete with Error: %1"};
    static const TaskLines vacuum{"Starting vacuum process to remove unneeded files from the remote",
                                  "Failed to create vacuum operation object",
                                  "Bailing from vacuum process",
                                  "Vacuum Operation Completed",
                                  "Vacuum Operation was Cancelled",
                                  "Vacuum Operation Failed to Complete with Error: %1"};
    static const TaskLines listing{
        "Starting process to fetch information on all devices registered to synchronize this document",
        "Failed to create registered devices operation object",
        "Bailing from device information request",
        "Registered Device Information Operation Completed",
        "Registered Device Information Operation was Cancelled",
        "Registered Device Information Operation Failed to Complete with Error: %1"};
    static const TaskLines deletion{
        "Starting process to delete synchronization data from the document for client %1",
        "Failed to create document client deletion operation object",
        "Bailing from client device deletion from document synchronization request",
        "Document Client Deletion Operation Completed",
        "Document Client Deletion Operation was Cancelled",
        "Document Client Deletion Operation Failed to Complete with Error: %1"};
    static const TaskLines download{"Starting to download whole store",
                                    "Failed to create whole store download operation",
                                    "Bailing from whole store download process",
                                    "Whole Store Download complete",
                                    "Whole Store Download operation was cancelled",
                                    "Whole Store Download operation failed to complete with error: %1"};
    switch (task) {
    case Task::Upload:
        return upload;
    case Task::Download:
        return download;
    case Task::Synchronization:
        return synchronization;
    case Task::ClientListing:
        return listing;
    case Task::ClientDeletion:
        return deletion;
    case Task::Vacuum:
        break;
    }
    return vacuum;
}

QSXDocumentSyncManager::QSXDocumentSyncManager(SyncEnvironment &environment)
    : QSXDocumentSyncManagerBase(QString(), &environment.environment()), m_environment(environment),
      m_registrationQueue(
          std::make_unique<OperationQueue>(QStringLiteral("QSXDocumentSyncManager registration"),
                                           OperationQueue::DefaultMaxConcurrentOperationCount, true)),
      m_synchronizationQueue(std::make_unique<OperationQueue>(
          QStringLiteral("QSXDocumentSyncManager synchronization"), 1, true)),
      m_otherTasksQueue(
          std::make_unique<OperationQueue>(QStringLiteral("QSXDocumentSyncManager other tasks"), 1, true))
{
}

QSXDocumentSyncManager::~QSXDocumentSyncManager()
{
    if (m_appRegisteredObserver.isValid())
        m_environment.environment().notificationCenter().removeObserver(m_appRegisteredObserver);
    // Cancelled operations still have to run to their end before their
    // queue can go, so the queues are let go once emptied of work.
    for (OperationQueue *queue :
         {m_registrationQueue.get(), m_synchronizationQueue.get(), m_otherTasksQueue.get()}) {
        queue->cancelAllOperations();
        queue->setSuspended(false);
    }
    m_otherTasksQueue.reset();
    m_synchronizationQueue.reset();
    m_registrationQueue.reset();
}

void QSXDocumentSyncManager::log(int level, const char *method, const QString &message) const
{
    QSXLog::logWithVerbosity(m_environment, level, QSXLog::lineFromMethod(method, message));
}

void QSXDocumentSyncManager::postActivity(bool increase)
{
    m_environment.environment().notificationCenter().post(
        increase ? DidIncreaseActivityNotification : DidDecreaseActivityNotification, this);
}

// Algorithms 3

QString QSXDocumentSyncManager::defaultHelperFileLocation() const
{
    return QSXDocumentPaths::defaultHelperFileDirectory(m_environment, m_documentIdentifier);
}

bool QSXDocumentSyncManager::createHelperFileDirectoryFileStructure(Error *error)
{
    const QString helper = helperFileDirectoryLocation();
    for (const QString &name :
         {QSXRemoteNames::UnappliedSyncChanges, QSXRemoteNames::UnappliedSyncCommands}) {
        const QString path = helper + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir())
            continue;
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

bool QSXDocumentSyncManager::checkForHelperFileDirectoryOrCreateIfNecessary(Error *error)
{
    const char *method = "QSXDocumentSyncManager checkForHelperFileDirectoryOrCreateIfNecessary";
    log(20, method, QStringLiteral("Asking delegate for location of helper file directory"));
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
    Error failure;
    const QString fallback =
        QSXDocumentPaths::defaultHelperFileDirectory(m_environment, m_documentIdentifier, &failure);
    if (fallback.isEmpty()) {
        m_state = HelperFileDirectoryNotCreatable;
        if (error)
            *error = failure;
        return false;
    }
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
    const QString helper = helperFileDirectoryLocation();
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
    m_documentIdentifier = documentIdentifier;
    m_shouldUseEncryption = appSyncManager && appSyncManager->shouldUseEncryption();
    UserDefaults &defaults = m_environment.environment().userDefaults();
    m_integrityKey = defaults.stringForKey(
        QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(documentIdentifier));

    Error error;
    if (m_state != Configured && !startDocumentConfigurationProcess(&error)) {
        bailFromRegistrationProcessWithError(error);
        return;
    }
    m_state = Registering;
    log(10, method, QStringLiteral("Starting to register document sync manager"));

    m_primaryDocumentMOC = managedObjectContext;
    log(100, method, QStringLiteral("Creating SyncChangesMOC"));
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

    m_applicationSyncManager = appSyncManager;
    m_documentDescription = description;
    m_clientIdentifier = appSyncManager ? appSyncManager->clientIdentifier() : QString();
    m_documentUserInfo = userInfo;

    queueRegistrationOperation();
}

void QSXDocumentSyncManager::queueRegistrationOperation()
{
    const char *method = "QSXDocumentSyncManager queueRegistrationOperation";
    const std::shared_ptr<QSXApplicationSyncManager> &appSyncManager = m_applicationSyncManager;
    if (appSyncManager && appSyncManager->state() != QSXApplicationSyncManager::Registered) {
        if (!m_appRegisteredObserver.isValid()) {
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
    if (!operation) {
        const Error error = QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method);
        log(1, method, QStringLiteral("Error registering: %1").arg(error.toString()));
        bailFromRegistrationProcessWithError(error);
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    operation->setDocumentIdentifier(m_documentIdentifier);
    operation->setIntegrityKey(m_integrityKey);
    operation->setClientIdentifier(m_clientIdentifier);
    operation->setClientDescription(appSyncManager ? appSyncManager->clientDescription() : QString());
    operation->setDocumentDescription(m_documentDescription);
    operation->setDocumentUserInfo(m_documentUserInfo);
    m_registrationQueue->addOperation(operation);
}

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

void QSXDocumentSyncManager::configureWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                                                   std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                                                   QSXSynchronizedManagedObjectContext *managedObjectContext,
                                                   const QString &documentIdentifier,
                                                   const QString &description, const QVariantMap &userInfo)
{
    const char *method = "QSXDocumentSyncManager configureWithDelegate";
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
    m_applicationSyncManager = std::move(appSyncManager);
    m_documentDescription = description;
    m_clientIdentifier = m_applicationSyncManager ? m_applicationSyncManager->clientIdentifier() : QString();
    m_documentUserInfo = userInfo;
    m_integrityKey = m_environment.environment().userDefaults().stringForKey(
        QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(documentIdentifier));
    log(10, method, QStringLiteral("Document sync manager configured for future registration"));
}

void QSXDocumentSyncManager::registerConfiguredDocumentSyncManager()
{
    const char *method = "QSXDocumentSyncManager registerConfiguredDocumentSyncManager";
    postActivity(true);
    alertDelegate(*this, &Delegate::documentSyncManagerDidBeginRegistering);
    if (m_state != Configured || !m_primaryDocumentMOC) {
        log(1, method,
            QStringLiteral("Can't register this document sync manager because it wasn't configured"));
        bailFromRegistrationProcessWithError(
            QSXError::errorWithCode(m_environment, QSXError::DelayedRegistrationNotConfiguredError, method));
        return;
    }
    if (m_appRegisteredObserver.isValid()) {
        m_environment.environment().notificationCenter().removeObserver(m_appRegisteredObserver);
        m_appRegisteredObserver = {};
    }
    queueRegistrationOperation();
}

void QSXDocumentSyncManager::stampEncryptionOnWaitingOperations(bool includeRegistrationQueue)
{
    std::vector<OperationQueue *> queues{m_synchronizationQueue.get(), m_otherTasksQueue.get()};
    if (includeRegistrationQueue)
        queues.push_back(m_registrationQueue.get());
    for (OperationQueue *queue : queues)
        for (const std::shared_ptr<Operation> &waiting : queue->operations())
            if (auto *operation = dynamic_cast<QSXOperation *>(waiting.get()))
                operation->setShouldUseEncryption(m_shouldUseEncryption);
}

void QSXDocumentSyncManager::appSyncManagerDidRegister()
{
    m_shouldUseEncryption = m_applicationSyncManager && m_applicationSyncManager->shouldUseEncryption();
    stampEncryptionOnWaitingOperations(true);
    m_registrationQueue->setSuspended(false);
}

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
    if (operation->documentWasDeleted()) {
        log(100, method,
            QStringLiteral("Document was deleted, so deleting local helper files for this document"));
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
    postActivity(false);
}

void QSXDocumentSyncManager::continueRegistrationByCreatingRemoteFileStructure(bool create)
{
    m_mustUploadStoreAfterRegistration = true;
    const std::vector<std::shared_ptr<Operation>> operations = m_registrationQueue->operations();
    if (operations.empty())
        return;
    if (auto operation = std::dynamic_pointer_cast<QSXDocumentRegistrationOperation>(operations.back()))
        operation->answerPause(create);
}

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

void QSXDocumentSyncManager::operationCompletedSuccessfully(QSXOperation *operation)
{
    if (auto *registration = dynamic_cast<QSXDocumentRegistrationOperation *>(operation)) {
        documentRegistrationOperationCompleted(registration);
        return;
    }
    if (m_tasks.contains(operation))
        taskEnded(m_tasks.take(operation), Completed, Error(), operation);
}

void QSXDocumentSyncManager::operationWasCancelled(QSXOperation *operation)
{
    if (auto *registration = dynamic_cast<QSXDocumentRegistrationOperation *>(operation)) {
        documentRegistrationOperationWasCancelled(registration);
        return;
    }
    if (m_tasks.contains(operation))
        taskEnded(m_tasks.take(operation), Cancelled, Error(), operation);
}

void QSXDocumentSyncManager::operationFailedToComplete(QSXOperation *operation)
{
    if (auto *registration = dynamic_cast<QSXDocumentRegistrationOperation *>(operation)) {
        documentRegistrationOperationFailedToCompleteWithError(registration, operation->error());
        return;
    }
    if (m_tasks.contains(operation))
        taskEnded(m_tasks.take(operation), FailedOutcome, operation->error(), operation);
}

void QSXDocumentSyncManager::documentRegistrationOperationCompleted(
    QSXDocumentRegistrationOperation *operation)
{
    const char *method = "QSXDocumentSyncManager documentRegistrationOperationCompleted";
    log(20, method, QStringLiteral("Document Registration Operation Completed"));
    m_state = Registered;
    log(10, method, QStringLiteral("Finished registering document sync manager"));
    m_environment.environment().notificationCenter().post(DidRegisterSuccessfullyNotification, this);
    m_integrityKey = operation->integrityKey();
    UserDefaults &defaults = m_environment.environment().userDefaults();
    defaults.setObject(m_integrityKey, QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(
                                           m_documentIdentifier));
    defaults.synchronize();
    alertDelegate(*this, &Delegate::documentSyncManagerDidFinishRegistering);
    postActivity(false);

    log(100, method, QStringLiteral("Checking whether to upload whole store after registration"));
    if (m_mustUploadStoreAfterRegistration) {
        log(100, method,
            QStringLiteral("Must upload store because this is the first time this document has been "
                           "registered"));
        startTask(Task::Upload);
    } else if (boolFromDelegate(
                   *this, &Delegate::documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration)) {
        log(100, method, QStringLiteral("Delegate allowed whole store upload after registration"));
        startTask(Task::Upload);
    } else {
        log(100, method, QStringLiteral("Delegate denied whole store upload after registration"));
    }

    m_shouldUseEncryption = m_applicationSyncManager && m_applicationSyncManager->shouldUseEncryption();
    log(100, method, QStringLiteral("Resuming Operation Queues"));
    stampEncryptionOnWaitingOperations(false);
    m_otherTasksQueue->setSuspended(false);
    if (m_mustUploadStoreAfterRegistration)
        return;
    m_synchronizationQueue->setSuspended(false);
    log(100, method, QStringLiteral("Asking delegate whether to vacuum unneeded files after registration"));
    if (boolFromDelegate(
            *this, &Delegate::documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration)) {
        log(100, method, QStringLiteral("Delegate allowed vacuum after registration"));
        startTask(Task::Vacuum);
    } else {
        log(100, method, QStringLiteral("Delegate denied vacuum after registration"));
    }
}

void QSXDocumentSyncManager::documentRegistrationOperationWasCancelled(QSXDocumentRegistrationOperation *)
{
    const char *method = "QSXDocumentSyncManager documentRegistrationOperationWasCancelled";
    m_state = Configured;
    log(1, method, QStringLiteral("Document Registration Operation was Cancelled"));
    alertDelegate(*this, &Delegate::documentSyncManagerDidFailToRegisterWithError,
                  QSXError::errorWithCode(m_environment, QSXError::CancelledError, method));
    postActivity(false);
}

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
    log(100, "QSXDocumentSyncManager initiateSynchronization",
        QStringLiteral("Manual initiation of synchronization"));
    startTask(Task::Synchronization);
}

void QSXDocumentSyncManager::initiateUploadOfWholeStore()
{
    log(100, "QSXDocumentSyncManager initiateUploadOfWholeStore",
        QStringLiteral("Manual initiation of whole store upload"));
    startTask(Task::Upload);
}

void QSXDocumentSyncManager::initiateDownloadOfWholeStore()
{
    log(100, "QSXDocumentSyncManager initiateDownloadOfWholeStore",
        QStringLiteral("Manual initiation of whole store download"));
    startTask(Task::Download);
}

void QSXDocumentSyncManager::initiateVacuumOfUnneededRemoteFiles()
{
    log(100, "QSXDocumentSyncManager initiateVacuumOfUnneededRemoteFiles",
        QStringLiteral("Manual initiation of vacuum process"));
    startTask(Task::Vacuum);
}

void QSXDocumentSyncManager::requestInformationForAllRegisteredDevices()
{
    log(100, "QSXDocumentSyncManager requestInformationForAllRegisteredDevices",
        QStringLiteral("Manual initiation of registered device information request"));
    startTask(Task::ClientListing);
}

void QSXDocumentSyncManager::deleteDocumentSynchronizationDataForClientWithIdentifier(
    const QString &clientIdentifier)
{
    log(100, "QSXDocumentSyncManager deleteDocumentSynchronizationDataForClientWithIdentifier",
        QStringLiteral("Manual initiation of request to delete document synchronization data for client %1")
            .arg(clientIdentifier));
    startTask(Task::ClientDeletion, clientIdentifier);
}

void QSXDocumentSyncManager::bailFromTask(Task task, const Error &error, const QString &client)
{
    log(1, "QSXDocumentSyncManager bailFromTask", QString::fromLatin1(linesOf(task).bail));
    switch (task) {
    case Task::Upload:
        noteUploadFailure();
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToUploadWholeStoreWithError, error);
        break;
    case Task::Download:
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToDownloadWholeStoreWithError, error);
        break;
    case Task::Synchronization:
        if (m_delegate)
            m_delegate->documentSyncManagerDidFailToSynchronizeWithError(this, error);
        break;
    case Task::Vacuum:
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToVacuumUnneededRemoteFilesWithError,
                      error);
        break;
    case Task::ClientListing:
        alertDelegate(*this,
                      &Delegate::documentSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError,
                      error);
        break;
    case Task::ClientDeletion:
        alertDelegate(
            *this,
            &Delegate::
                documentSyncManagerDidFailToDeleteSynchronizationDataFromDocumentForClientWithIdentifierWithError,
            client, error);
        break;
    }
    postActivity(false);
}

void QSXDocumentSyncManager::startTask(Task task, const QString &client)
{
    const char *method = "QSXDocumentSyncManager startTask";
    const TaskLines &lines = linesOf(task);
    log(10, method,
        task == Task::ClientDeletion ? QString::fromLatin1(lines.start).arg(client)
                                     : QString::fromLatin1(lines.start));
    postActivity(true);
    std::shared_ptr<QSXOperation> operation;
    OperationQueue *queue = m_otherTasksQueue.get();
    switch (task) {
    case Task::Upload: {
        alertDelegate(*this, &Delegate::documentSyncManagerDidBeginUploadingWholeStore);
        log(100, method, QStringLiteral("Checking to see if there are unsynchronized SyncChanges"));
        if (ManagedObjectContext *changes = syncChangesMocForDocumentMoc(m_primaryDocumentMOC)) {
            Error countError;
            const qint64 count = countForUnsynchronizedChanges(*changes, &countError);
            if (count < 0) {
                log(1, method,
                    QStringLiteral("Failed to count number of SyncChange objects: %1")
                        .arg(countError.toString()));
                bailFromTask(
                    task, QSXError::errorWithCode(m_environment, QSXError::FetchError, countError, method));
                return;
            }
            if (count > 0) {
                log(100, method,
                    QStringLiteral(
                        "There are unsynchronized local Sync Changes so cannot upload whole store"));
                bailFromTask(task, QSXError::errorWithCode(m_environment,
                                                           QSXError::UnsynchronizedChangesPreventUploadError,
                                                           method));
                return;
            }
        }
        log(20, method, QStringLiteral("Asking delegate for URL of whole store to upload"));
        const QString store =
            m_delegate ? m_delegate->documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
                             this, m_documentIdentifier, m_documentDescription, m_documentUserInfo)
                       : QString();
        if (store.isEmpty() || !QFileInfo::exists(store)) {
            log(1, method, QStringLiteral("Store does not exist at provided path"));
            bailFromTask(
                task, QSXError::errorWithCode(m_environment, QSXError::UnexpectedFileLocationError, method));
            return;
        }
        operation = wholeStoreUploadOperation();
        if (auto *upload = dynamic_cast<QSXWholeStoreUploadOperation *>(operation.get())) {
            upload->localWholeStoreFileLocation = store;
            upload->localAppliedSyncChangeSetsFileLocation =
                helperFileDirectoryLocation() + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
            if (m_primaryDocumentMOC)
                upload->configureBackgroundApplicationContextForPersistentStoreCoordinator(
                    m_primaryDocumentMOC->sharedPersistentStoreCoordinator());
        }
        break;
    }
    case Task::Download: {
        alertDelegate(*this, &Delegate::documentSyncManagerDidBeginDownloadingWholeStore);
        Error failure;
        const QString folder =
            QSXApplicationPaths::documentDownloadDirectoryPath(m_environment, m_documentIdentifier, &failure);
        // Emptied first: files left by an earlier download that failed to
        // move them out would otherwise stop this one.
        if (!folder.isEmpty() && QFileInfo::exists(folder))
            QDir(folder).removeRecursively();
        if (folder.isEmpty() || !makePath(folder, &failure)) {
            log(1, method,
                QStringLiteral("Failed to create temporary directory for whole store download: %1")
                    .arg(failure.toString()));
            bailFromTask(task,
                         QSXError::errorWithCode(m_environment, QSXError::FileManagerError, failure, method));
            return;
        }
        operation = wholeStoreDownloadOperation();
        if (auto *download = dynamic_cast<QSXWholeStoreDownloadOperation *>(operation.get())) {
            download->localWholeStoreFileLocation =
                folder + QLatin1Char('/') + QSXRemoteNames::WholeStoreFile;
            download->localAppliedSyncChangeSetsFileLocation =
                folder + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
        }
        break;
    }
    case Task::Synchronization: {
        alertDelegate(*this, &Delegate::documentSyncManagerDidBeginSynchronizing);
        // The pending changes are handed over now, at the request: records
        // made while the run waits in its queue go to the next one.
        QString mergeLocation;
        Error handOverError;
        if (!moveUnsynchronizedSyncChangesToMergeLocation(m_primaryDocumentMOC, &mergeLocation,
                                                          &handOverError)) {
            bailFromTask(task, handOverError);
            return;
        }
        operation = synchronizationOperation();
        if (auto *run = dynamic_cast<QSXSynchronizationOperation *>(operation.get()))
            configureSynchronizationOperation(*run, mergeLocation);
        queue = m_synchronizationQueue.get();
        break;
    }
    case Task::Vacuum:
        alertDelegate(*this, &Delegate::documentSyncManagerDidBeginVacuumingUnneededRemoteFiles);
        operation = vacuumOperation();
        break;
    case Task::ClientListing:
        alertDelegate(*this,
                      &Delegate::documentSyncManagerDidBeginFetchingInformationForAllRegisteredDevices);
        operation = listOfDocumentRegisteredClientsOperation();
        break;
    case Task::ClientDeletion:
        alertDelegate(
            *this,
            &Delegate::
                documentSyncManagerDidBeginDeletingSynchronizationDataFromDocumentForClientWithIdentifier,
            client);
        operation = documentClientDeletionOperation();
        // The operation itself refuses an identifier that is not a plain
        // name, before it touches anything.
        if (auto *deletion = dynamic_cast<QSXDocumentClientDeletionOperation *>(operation.get()))
            deletion->setIdentifierOfClientToBeDeleted(client);
        break;
    }
    if (!operation) {
        log(1, method, QString::fromLatin1(lines.creationFailure));
        bailFromTask(task, QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method),
                     client);
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    operation->setClientIdentifier(m_clientIdentifier);
    m_tasks.insert(operation.get(), task);
    queue->addOperation(operation);

    // A first upload that failed would hold the runs back for good: the
    // request starts it again (its changes are handed over by now, so it
    // is not refused for them), and the run waits for it.
    if (task == Task::Synchronization && firstUploadIsOutstanding()) {
        log(100, method,
            QStringLiteral("The first whole store upload has not succeeded yet, so starting it again"));
        m_firstUploadFailed = false;
        startTask(Task::Upload);
    }
}

bool QSXDocumentSyncManager::firstUploadIsOutstanding() const
{
    if (!m_firstUploadFailed || !m_synchronizationQueue->isSuspended())
        return false;
    for (Task queued : m_tasks)
        if (queued == Task::Upload)
            return false;
    return true;
}

void QSXDocumentSyncManager::noteUploadFailure()
{
    if (m_mustUploadStoreAfterRegistration && m_state == Registered && m_synchronizationQueue->isSuspended())
        m_firstUploadFailed = true;
}

void QSXDocumentSyncManager::taskEnded(Task task, int outcome, const Error &error, QSXOperation *operation)
{
    const char *method = "QSXDocumentSyncManager taskEnded";
    const TaskLines &lines = linesOf(task);
    Error reported = error;
    if (outcome == Completed && task == Task::Download) {
        Error failure;
        if (wholeStoreDownloadOperationCompleted(operation, &failure)) {
            log(10, method, QString::fromLatin1(lines.completed));
            alertDelegate(*this, &Delegate::documentSyncManagerDidFinishDownloadingWholeStore);
            postActivity(false);
            return;
        }
        outcome = FailedOutcome;
        reported = failure;
    }
    if (outcome == Completed) {
        log(20, method, QString::fromLatin1(lines.completed));
        switch (task) {
        case Task::Upload:
            alertDelegate(*this, &Delegate::documentSyncManagerDidFinishUploadingWholeStore);
            if (m_mustUploadStoreAfterRegistration)
                m_synchronizationQueue->setSuspended(false);
            break;
        case Task::Synchronization:
            if (auto *run = dynamic_cast<QSXSynchronizationOperation *>(operation)) {
                const QList<QVariantMap> warnings = run->synchronizationWarnings();
                if (!warnings.isEmpty()) {
                    QStringList lines;
                    for (const QVariantMap &warning : warnings)
                        lines << warning.value(QStringLiteral("kQSXSyncWarningDescription")).toString();
                    log(1, method,
                        QStringLiteral("Synchronization encountered warnings: \n%1")
                            .arg(lines.join(QLatin1Char('\n'))));
                    alertDelegate(*this, &Delegate::documentSyncManagerDidEncounterWarningsWhileSynchronizing,
                                  warnings);
                }
            }
            alertDelegate(*this, &Delegate::documentSyncManagerDidFinishSynchronizing);
            break;
        case Task::Vacuum:
            alertDelegate(*this, &Delegate::documentSyncManagerDidFinishVacuumingUnneededRemoteFiles);
            break;
        case Task::ClientListing: {
            auto *listing = dynamic_cast<QSXListOfDocumentRegisteredClientsOperation *>(operation);
            alertDelegate(*this,
                          &Delegate::documentSyncManagerDidFinishFetchingInformationForAllRegisteredDevices,
                          listing ? listing->deviceInfoDictionaries() : QVariantMap());
            break;
        }
        case Task::ClientDeletion:
            alertDelegate(
                *this,
                &Delegate::
                    documentSyncManagerDidFinishDeletingSynchronizationDataFromDocumentForClientWithIdentifier,
                deletedClientOf(operation));
            break;
        case Task::Download:
            break;
        }
        postActivity(false);
        return;
    }
    if (outcome == Cancelled) {
        log(1, method, QString::fromLatin1(lines.cancelled));
        reported = QSXError::errorWithCode(m_environment, QSXError::CancelledError, method);
    } else {
        log(1, method, QString::fromLatin1(lines.failed).arg(reported.toString()));
    }
    switch (task) {
    case Task::Upload:
        noteUploadFailure();
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToUploadWholeStoreWithError, reported);
        break;
    case Task::Download:
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToDownloadWholeStoreWithError, reported);
        break;
    case Task::Synchronization:
        if (outcome == FailedOutcome && reported.is(QSXError::Domain, QSXError::IntegrityKeyMismatchError)) {
            log(100, method,
                QStringLiteral("Removing helper file directory because integrity keys do not match"));
            removeThenRecreateExistingHelperFileDirectory();
        }
        if (m_delegate)
            m_delegate->documentSyncManagerDidFailToSynchronizeWithError(this, reported);
        break;
    case Task::Vacuum:
        alertDelegate(*this, &Delegate::documentSyncManagerDidFailToVacuumUnneededRemoteFilesWithError,
                      reported);
        break;
    case Task::ClientListing:
        alertDelegate(*this,
                      &Delegate::documentSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError,
                      reported);
        break;
    case Task::ClientDeletion:
        alertDelegate(
            *this,
            &Delegate::
                documentSyncManagerDidFailToDeleteSynchronizationDataFromDocumentForClientWithIdentifierWithError,
            deletedClientOf(operation), reported);
        break;
    }
    postActivity(false);
}

void QSXDocumentSyncManager::continueSynchronizationByResolvingConflictWithResolutionType(int resolutionType)
{
    const std::vector<std::shared_ptr<Operation>> queued = m_synchronizationQueue->operations();
    if (queued.empty())
        return;
    if (auto *run = dynamic_cast<QSXSynchronizationOperation *>(queued.front().get()))
        run->resolveConflict(resolutionType);
}

std::shared_ptr<QSXOperation> QSXDocumentSyncManager::listOfDocumentRegisteredClientsOperation()
{
    return std::make_shared<QSXListOfDocumentRegisteredClientsOperation>(m_environment, weak_from_this());
}

std::shared_ptr<QSXOperation> QSXDocumentSyncManager::documentClientDeletionOperation()
{
    return std::make_shared<QSXDocumentClientDeletionOperation>(m_environment, weak_from_this());
}

std::shared_ptr<QSXOperation> QSXDocumentSyncManager::wholeStoreUploadOperation()
{
    return std::make_shared<QSXWholeStoreUploadOperation>(m_environment, weak_from_this());
}

std::shared_ptr<QSXOperation> QSXDocumentSyncManager::wholeStoreDownloadOperation()
{
    return std::make_shared<QSXWholeStoreDownloadOperation>(m_environment, weak_from_this());
}

namespace {
// The SQLite store of the coordinator at the file path, or inside the
// folder path; null when none.
SqliteStore *sqliteStoreAt(const PersistentStoreCoordinator &coordinator, const QString &path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    for (PersistentStore *store : coordinator.persistentStores()) {
        auto *sqlite = dynamic_cast<SqliteStore *>(store);
        if (!sqlite)
            continue;
        const QFileInfo info(sqlite->path());
        if (info.absoluteFilePath() == target || info.absolutePath() == target)
            return sqlite;
    }
    return nullptr;
}

// Removes a store file of the engine's bookkeeping with its journals.
bool removeStoreFiles(const QString &path)
{
    bool ok = true;
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            ok = QFile::remove(file) && ok;
    }
    return ok;
}
} // namespace

bool QSXDocumentSyncManager::replaceLocalStore(PersistentStoreCoordinator &coordinator,
                                               const QString &storePath, const QString &replacementPath,
                                               Error *error)
{
    return StoreMaintenance::replaceStore(coordinator, storePath, replacementPath, error);
}

bool QSXDocumentSyncManager::wholeStoreDownloadOperationCompleted(QSXOperation *operation, Error *error)
{
    const char *method = "QSXDocumentSyncManager wholeStoreDownloadOperationCompleted";
    auto *download = dynamic_cast<QSXWholeStoreDownloadOperation *>(operation);
    if (!download)
        return true;
    auto fail = [&](const Error &cause) {
        log(1, method,
            QStringLiteral("Failed to put the downloaded store in place: %1").arg(cause.toString()));
        *error = QSXError::errorWithCode(m_environment, QSXError::FileManagerError, cause, method);
        return false;
    };
    auto failure = [](const QString &text, const QString &path) {
        return Error(QStringLiteral("NSPOSIXErrorDomain"), EINVAL,
                     {{Error::LocalizedDescriptionKey, text}, {QStringLiteral("NSFilePath"), path}});
    };
    std::shared_ptr<PersistentStoreCoordinator> coordinator =
        m_primaryDocumentMOC ? m_primaryDocumentMOC->sharedPersistentStoreCoordinator() : nullptr;
    if (!coordinator)
        return fail(failure(QStringLiteral("The document has no store to replace."), QString()));

    QString target = DelegateCommunications::objectFromDelegate(
        *this, &Delegate::documentSyncManagerURLForDownloadedStore);
    if (target.isEmpty()) {
        const QList<PersistentStore *> stores = coordinator->persistentStores();
        for (auto it = stores.rbegin(); it != stores.rend() && target.isEmpty(); ++it)
            if (auto *sqlite = dynamic_cast<SqliteStore *>(*it))
                target = sqlite->path();
    }
    if (target.isEmpty())
        return fail(failure(QStringLiteral("There is no local store to replace."), QString()));

    // The download is checked before the delegate lets go of its store: a
    // download that is no store of this document's model changes nothing.
    const QString downloaded = download->localWholeStoreFileLocation;
    QString downloadedStore = downloaded;
    if (QFileInfo(downloaded).isDir()) {
        downloadedStore.clear();
        for (const QString &name : SharedFolderFiles::withoutHiddenNames(
                 SharedFolderFiles::contentsOfDirectory(downloaded).value_or(QStringList()))) {
            const QString path = downloaded + QLatin1Char('/') + name;
            if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() &&
                !StoreMaintenance::metadataForSqliteStore(path).isEmpty()) {
                downloadedStore = path;
                break;
            }
        }
        if (downloadedStore.isEmpty())
            return fail(failure(QStringLiteral("The downloaded whole store holds no store."), downloaded));
    }
    Error cause;
    const QVariantMap metadata = StoreMaintenance::metadataForSqliteStore(downloadedStore, &cause);
    if (metadata.isEmpty())
        return fail(cause);
    if (metadata.value(QStringLiteral("modelName")).toString() != coordinator->model().name())
        return fail(
            failure(QStringLiteral("The downloaded store belongs to another data model."), downloadedStore));

    QString targetStore = target;
    if (QFileInfo(target).isDir()) {
        SqliteStore *inside = sqliteStoreAt(*coordinator, target);
        const QString name = inside                          ? QFileInfo(inside->path()).fileName()
                             : QFileInfo(downloaded).isDir() ? QFileInfo(downloadedStore).fileName()
                                                             : QStringLiteral("Data.sqlite");
        targetStore = target + QLatin1Char('/') + name;
    }

    alertDelegate(*this, &Delegate::documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL, target);
    if (SqliteStore *still = sqliteStoreAt(*coordinator, targetStore);
        still && QFileInfo(still->path()).absoluteFilePath() == QFileInfo(targetStore).absoluteFilePath()) {
        if (!coordinator->removePersistentStore(still, &cause))
            return fail(cause);
    }

    // Sets downloaded for the old store must never be applied over the new
    // one, which may hold them already; the runs fetch again what it lacks.
    const QString helper = helperFileDirectoryLocation();
    const QString unappliedFolder = helper + QLatin1Char('/') + QSXRemoteNames::UnappliedSyncChanges;
    if (!removeStoreFiles(helper + QLatin1Char('/') + QSXRemoteNames::UnappliedSyncChangeSetsFile) ||
        (QFileInfo::exists(unappliedFolder) && !QDir(unappliedFolder).removeRecursively()) ||
        !makePath(unappliedFolder, &cause))
        return fail(cause.isNull()
                        ? failure(QStringLiteral("Cannot empty the unapplied change sets."), unappliedFolder)
                        : cause);

    // Its own identity, so that object-id URIs never name two devices'
    // stores; then the swap, which keeps the old store on any failure.
    if (StoreMaintenance::assignNewStoreIdentifier(downloadedStore, &cause).isEmpty())
        return fail(cause);
    if (!replaceLocalStore(*coordinator, targetStore, downloadedStore, &cause))
        return fail(cause);

    const QString applied = helper + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
    if (!removeStoreFiles(applied))
        return fail(failure(QStringLiteral("Cannot remove the applied change sets."), applied));
    const QString downloadedApplied = download->localAppliedSyncChangeSetsFileLocation;
    if (QFileInfo::exists(downloadedApplied) &&
        !SharedFolderFiles::moveStaged(downloadedApplied, applied, &cause))
        return fail(cause);

    alertDelegate(*this, &Delegate::documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL, target);
    log(100, method, QStringLiteral("Updating local integrity key to match newly-downloaded store"));
    m_integrityKey = download->integrityKey();
    UserDefaults &defaults = m_environment.environment().userDefaults();
    defaults.setObject(m_integrityKey, QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(
                                           m_documentIdentifier));
    defaults.synchronize();
    return true;
}

bool QSXDocumentSyncManager::replaceAppliedSyncChangeSetsWithDownloadedFile(const QString &downloadedFile,
                                                                            Error *error)
{
    const QString helper = helperFileDirectoryLocation();
    if (helper.isEmpty()) {
        log(20, "QSXDocumentSyncManager replaceAppliedSyncChangeSetsWithDownloadedFile",
            QStringLiteral(
                "No helper folder for the downloaded document, so its applied change sets are left out"));
        return true;
    }
    const QString applied = helper + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
    if (SharedFolderFiles::attributesOfItem(applied) && !SharedFolderFiles::removeItem(applied, error))
        return false;
    return !SharedFolderFiles::attributesOfItem(downloadedFile) ||
           SharedFolderFiles::moveStaged(downloadedFile, applied, error);
}

std::shared_ptr<QSXOperation> QSXDocumentSyncManager::synchronizationOperation()
{
    return std::make_shared<QSXSynchronizationOperation>(m_environment, weak_from_this());
}

void QSXDocumentSyncManager::configureSynchronizationOperation(QSXSynchronizationOperation &operation,
                                                               const QString &mergeLocation)
{
    const QString helper = helperFileDirectoryLocation();
    operation.integrityKey = m_integrityKey;
    operation.localSyncChangesToMergeLocation = mergeLocation;
    operation.appliedSyncChangeSetsFileLocation = helper + QStringLiteral("/AppliedSyncChangeSets.qsxync");
    operation.unappliedSyncChangesDirectoryLocation = helper + QStringLiteral("/UnappliedSyncChanges");
    operation.unappliedSyncChangeSetsFileLocation =
        helper + QStringLiteral("/UnappliedSyncChangeSets.qsxync");
    operation.localRecentSyncFileLocation =
        helper + QLatin1Char('/') + m_clientIdentifier + QStringLiteral(".recentsync");
    if (m_primaryDocumentMOC)
        operation.configureBackgroundApplicationContextForPersistentStoreCoordinator(
            m_primaryDocumentMOC->sharedPersistentStoreCoordinator());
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
    Error failure;
    const bool stored = QSXDocumentSyncManagerBase::synchronizedMOCDidSave(documentMoc, &failure);
    if (error)
        *error = failure;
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
    return true;
}

// The file-based manager.

QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager(SyncEnvironment &environment)
    : QSXDocumentSyncManager(environment)
{
    m_temporaryDirectory = QSXDocumentPaths::newTemporaryDirectoryPath(environment);
    if (!m_temporaryDirectory.isEmpty()) {
        QDir(m_temporaryDirectory).removeRecursively();
        QDir().mkpath(m_temporaryDirectory);
    }
}

QSXFileManagerBasedDocumentSyncManager::~QSXFileManagerBasedDocumentSyncManager()
{
    if (m_directoryObserver.isValid())
        syncEnvironment().environment().notificationCenter().removeObserver(m_directoryObserver);
    m_directoryWatcher.reset();
    if (!m_temporaryDirectory.isEmpty())
        QDir(m_temporaryDirectory).removeRecursively();
}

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
    if (auto fileBased = std::dynamic_pointer_cast<QSXFileManagerBasedApplicationSyncManager>(appSyncManager))
        m_applicationDirectoryPath = fileBased->applicationDirectoryPath();
    QSXDocumentSyncManager::registerWithDelegate(delegate, std::move(appSyncManager), managedObjectContext,
                                                 documentIdentifier, description, userInfo);
}

void QSXFileManagerBasedDocumentSyncManager::registerConfiguredDocumentSyncManager()
{
    if (auto fileBased =
            std::dynamic_pointer_cast<QSXFileManagerBasedApplicationSyncManager>(applicationSyncManager()))
        m_applicationDirectoryPath = fileBased->applicationDirectoryPath();
    QSXDocumentSyncManager::registerConfiguredDocumentSyncManager();
}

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

std::shared_ptr<QSXOperation> QSXFileManagerBasedDocumentSyncManager::vacuumOperation()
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

std::shared_ptr<QSXOperation> QSXFileManagerBasedDocumentSyncManager::synchronizationOperation()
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
    return operation;
}

std::shared_ptr<QSXOperation>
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

std::shared_ptr<QSXOperation> QSXFileManagerBasedDocumentSyncManager::wholeStoreUploadOperation()
{
    Error error;
    const std::optional<QSXDocumentPaths> layout = paths(&error);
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

std::shared_ptr<QSXOperation> QSXFileManagerBasedDocumentSyncManager::wholeStoreDownloadOperation()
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

std::shared_ptr<QSXOperation> QSXFileManagerBasedDocumentSyncManager::documentClientDeletionOperation()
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
        return m_directoryWatcher != nullptr;
    }
    const QString syncChanges = layout->thisDocumentSyncChangesDirectoryPath();
    if (m_directoryWatcher) {
        if (m_directoryWatcher->watchedDirectories().contains(syncChanges))
            return true;
        // The folder went (all remote data removed, say) and its watch with
        // it: a watcher that sees nothing is made anew.
        syncEnvironment().environment().notificationCenter().removeObserver(m_directoryObserver);
        m_directoryObserver = {};
        m_directoryWatcher.reset();
        m_watchedClientDirectoryIdentifiers.clear();
    }
    auto watcher = std::make_unique<QSKQDirectoryWatcher>(syncEnvironment());
    if (!watcher->watchDirectory(syncChanges)) {
        log(1, method, QStringLiteral("Failed to watch document's SyncChanges directory"));
        return false;
    }
    const QDir folder(syncChanges);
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
        if (client.startsWith(QLatin1Char('.')) || client == clientIdentifier())
            continue;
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
            if (auto self = std::static_pointer_cast<QSXFileManagerBasedDocumentSyncManager>(weak.lock()))
                self->directoryContentsDidChange(notification);
        },
        this);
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
    m_watchedClientDirectoryIdentifiers.append(client);
    return true;
}

void QSXFileManagerBasedDocumentSyncManager::directoryContentsDidChange(const Notification &notification)
{
    const char *method = "QSXFileManagerBasedDocumentSyncManager directoryContentsDidChange";
    const QString changed =
        notification.userInfo.value(QSKQDirectoryWatcher::ExpandedDirectoryKey).toString();
    if (QDir::cleanPath(changed) != QDir::cleanPath(m_watchedSyncChangesDirectory)) {
        // A client's folder changed: it has placed (or removed) a set.
        initiateSynchronization();
        return;
    }
    // A client's folder may have gone (its watch went with it; one made
    // again under the same name is watched anew) or appeared.
    const QDir folder(changed);
    m_watchedClientDirectoryIdentifiers.removeIf(
        [&](const QString &client) { return !QFileInfo(folder.filePath(client)).isDir(); });
    for (const QString &client : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (client == clientIdentifier() || m_watchedClientDirectoryIdentifiers.contains(client))
            continue;
        log(100, method, QStringLiteral("Not yet watching %1, so adding a directory watcher").arg(client));
        if (!watchClientDirectory(changed, client))
            log(1, method, QStringLiteral("Failed to watch directory"));
    }
}

} // namespace lk
