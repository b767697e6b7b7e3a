#include "sync/QSXApplicationSyncManager.h"

#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

using DelegateCommunications::alertDelegate;
using Delegate = QSXApplicationSyncManagerDelegate;

const QString QSXApplicationSyncManager::DidIncreaseActivityNotification =
    QStringLiteral("QSXApplicationSyncManagerDidIncreaseActivityNotification");
const QString QSXApplicationSyncManager::DidDecreaseActivityNotification =
    QStringLiteral("QSXApplicationSyncManagerDidDecreaseActivityNotification");
const QString QSXApplicationSyncManager::DidFinishRegisteringNotification =
    QStringLiteral("QSXApplicationSyncManagerDidFinishRegisteringNotification");
const QString QSXApplicationSyncManager::WillRemoveAllSyncDataNotification =
    QStringLiteral("QSXApplicationSyncManagerWillRemoveAllSyncDataNotification");
const QString QSXApplicationSyncManager::DidRefreshCloudTransferProgressNotification =
    QStringLiteral("QSXApplicationSyncManagerDidRefreshCloudTransferProgressNotification");

QSXApplicationSyncManager::QSXApplicationSyncManager(SyncEnvironment &environment)
    : m_environment(environment), m_registrationQueue(std::make_unique<OperationQueue>(
                                      QStringLiteral("QSXApplicationSyncManager registration"))),
      m_otherTasksQueue(
          std::make_unique<OperationQueue>(QStringLiteral("QSXApplicationSyncManager other tasks"),
                                           OperationQueue::DefaultMaxConcurrentOperationCount, true))
{
}

QSXApplicationSyncManager::~QSXApplicationSyncManager()
{
    // The queues wait for their operations, which may be reporting to this
    // manager: stop them first while the manager is whole.
    m_otherTasksQueue->cancelAllOperations();
    m_registrationQueue->cancelAllOperations();
    m_otherTasksQueue->setSuspended(false);
    m_otherTasksQueue.reset();
    m_registrationQueue.reset();
}

std::shared_ptr<QSXApplicationSyncManager>
QSXApplicationSyncManager::defaultApplicationSyncManager(SyncEnvironment &environment)
{
    if (auto existing =
            std::dynamic_pointer_cast<QSXApplicationSyncManager>(environment.applicationSyncManager()))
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

void QSXApplicationSyncManager::log(int level, const char *method, const QString &message) const
{
    QSXLog::logWithVerbosity(m_environment, level, QSXLog::lineFromMethod(method, message));
}

void QSXApplicationSyncManager::postActivity(bool increase)
{
    m_environment.environment().notificationCenter().post(
        increase ? DidIncreaseActivityNotification : DidDecreaseActivityNotification, this);
}

void QSXApplicationSyncManager::configureWithDelegate(QSXApplicationSyncManagerDelegate *delegate,
                                                      const QString &globalAppIdentifier,
                                                      const QString &uniqueClientIdentifier,
                                                      const QString &description, const QVariantMap &userInfo)
{
    const char *method = "QSXApplicationSyncManager configureWithDelegate";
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

void QSXApplicationSyncManager::failRegistration(const Error &error)
{
    log(1, "QSXApplicationSyncManager failRegistration",
        QStringLiteral("Bailing from application registration process"));
    alertDelegate(*this, &Delegate::applicationSyncManagerDidFailToRegisterWithError, error);
    postActivity(false);
}

void QSXApplicationSyncManager::registerConfiguredApplicationSyncManager()
{
    const char *method = "QSXApplicationSyncManager registerConfiguredApplicationSyncManager";
    log(10, method, QStringLiteral("Starting to register application sync manager"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidBeginRegistering);
    if (m_state != Configured) {
        log(1, method,
            QStringLiteral("Unable to register an application sync manager using "
                           "registerPreConfiguredApplicationSyncManager - it hasn't already configured"));
        failRegistration(
            QSXError::errorWithCode(m_environment, QSXError::DelayedRegistrationNotConfiguredError, method));
        return;
    }
    m_state = Registering;
    std::shared_ptr<QSXApplicationRegistrationOperation> operation = applicationRegistrationOperation();
    if (!operation) {
        const Error error = QSXError::errorWithCode(m_environment, QSXError::OperationCreationError, method);
        log(1, method, QStringLiteral("Error registering: %1").arg(error.toString()));
        failRegistration(error);
        return;
    }
    operation->setShouldUseEncryption(m_shouldUseEncryption);
    operation->setAppIdentifier(m_appIdentifier);
    operation->setClientDescription(m_clientDescription);
    operation->setClientIdentifier(m_clientIdentifier);
    operation->setApplicationUserInfo(m_applicationUserInfo);
    m_registrationQueue->addOperation(operation);
}

std::shared_ptr<QSXApplicationRegistrationOperation>
QSXApplicationSyncManager::applicationRegistrationOperation()
{
    return std::make_shared<QSXApplicationRegistrationOperation>(m_environment, weak_from_this());
}

void QSXApplicationSyncManager::continueRegisteringWithEncryptionPassword(const QString &password)
{
    const QString trimmed = password.trimmed();
    const std::vector<std::shared_ptr<Operation>> operations = m_registrationQueue->operations();
    if (operations.empty())
        return;
    auto operation = std::dynamic_pointer_cast<QSXApplicationRegistrationOperation>(operations.back());
    if (!operation)
        return;
    operation->answerPause(!trimmed.isEmpty(),
                           trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void QSXApplicationSyncManager::cancelRegistrationWithoutProvidingEncryptionPassword()
{
    const std::vector<std::shared_ptr<Operation>> operations = m_registrationQueue->operations();
    if (operations.empty())
        return;
    auto operation = std::dynamic_pointer_cast<QSXApplicationRegistrationOperation>(operations.back());
    if (!operation)
        return;
    operation->cancel();
    operation->endPause();
}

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
    postActivity(false);
}

void QSXApplicationSyncManager::registrationOperationResumedFollowingEncryptionInstruction(
    QSXApplicationRegistrationOperation *)
{
    log(20, "QSXApplicationSyncManager registrationOperationResumedFollowingEncryptionInstruction",
        QStringLiteral(
            "First-time Application Registration resumed after finding out whether to use encryption"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidContinueRegistering);
}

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

void QSXApplicationSyncManager::registrationOperationResumedFollowingPasswordProvision(
    QSXApplicationRegistrationOperation *)
{
    log(20, "QSXApplicationSyncManager registrationOperationResumedFollowingPasswordProvision",
        QStringLiteral("Encrypted application registration resumed after being given a password"));
    postActivity(true);
    alertDelegate(*this, &Delegate::applicationSyncManagerDidContinueRegistering);
}

void QSXApplicationSyncManager::operationCompletedSuccessfully(QSXOperation *operation)
{
    if (auto *registration = dynamic_cast<QSXApplicationRegistrationOperation *>(operation))
        applicationRegistrationOperationCompleted(registration);
}

void QSXApplicationSyncManager::operationWasCancelled(QSXOperation *operation)
{
    if (auto *registration = dynamic_cast<QSXApplicationRegistrationOperation *>(operation))
        applicationRegistrationOperationWasCancelled(registration);
}

void QSXApplicationSyncManager::operationFailedToComplete(QSXOperation *operation)
{
    if (auto *registration = dynamic_cast<QSXApplicationRegistrationOperation *>(operation))
        applicationRegistrationOperationFailed(registration, operation->error());
}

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
    for (const std::shared_ptr<Operation> &waiting : m_otherTasksQueue->operations())
        if (auto *syncOperation = dynamic_cast<QSXOperation *>(waiting.get()))
            syncOperation->setShouldUseEncryption(m_shouldUseEncryption);
    m_otherTasksQueue->setSuspended(false);
    m_environment.environment().notificationCenter().post(DidFinishRegisteringNotification, this);
}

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
    std::shared_ptr<ApplicationSyncManagerSlot> existing = environment.applicationSyncManager();
    if (existing)
        return std::dynamic_pointer_cast<QSXFileManagerBasedApplicationSyncManager>(existing);
    auto made = std::make_shared<QSXFileManagerBasedApplicationSyncManager>(environment);
    environment.setApplicationSyncManager(made);
    return made;
}

std::optional<QSXApplicationPaths> QSXFileManagerBasedApplicationSyncManager::paths(Error *error) const
{
    return QSXApplicationPaths::make(syncEnvironment(), m_containingDirectory, appIdentifier(),
                                     clientIdentifier(), error);
}

QString QSXFileManagerBasedApplicationSyncManager::applicationDirectoryPath() const
{
    const std::optional<QSXApplicationPaths> layout = paths();
    return layout ? layout->applicationDirectoryPath() : QString();
}

std::shared_ptr<QSXApplicationRegistrationOperation>
QSXFileManagerBasedApplicationSyncManager::applicationRegistrationOperation()
{
    Error error;
    const std::optional<QSXApplicationPaths> layout = paths(&error);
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

} // namespace lk
