#pragma once

#include "foundation/Error.h"
#include "sync/QSXApplicationRegistrationOperation.h"
#include "sync/QSXDeletionOperations.h"
#include "sync/QSXListingOperations.h"
#include "sync/QSXOperationQueue.h"
#include "sync/QSXRemotePaths.h"
#include "sync/QSXRemoveAllRemoteSyncDataOperation.h"
#include "sync/QSXWholeStoreDownloadOperation.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace lk {

class QSXApplicationSyncManager;
class QSXDocumentSyncManager;
class SyncEnvironment;

// The application sync manager's delegate (the library store). The first
// three operations are required; the others are skipped when not
// overridden. Every call comes on the main thread with the manager first.
class QSXApplicationSyncManagerDelegate
{
public:
    virtual ~QSXApplicationSyncManagerDelegate() = default;

    // The two registration pauses; the answer, now or later, is
    // continueRegisteringWithEncryptionPassword().
    virtual void
    applicationSyncManagerDidPauseRegistrationToAskWhetherToUseEncryptionForFirstTimeRegistration(
        QSXApplicationSyncManager *manager) = 0;
    virtual void applicationSyncManagerDidPauseRegistrationToRequestPasswordForEncryptedApplicationSyncData(
        QSXApplicationSyncManager *manager) = 0;
    virtual QSXDocumentSyncManager *
    applicationSyncManagerPreConfiguredDocumentSyncManagerForDownloadedDocument(
        QSXApplicationSyncManager *manager, const QString &documentIdentifier, const QString &location) = 0;

    virtual void applicationSyncManagerDidBeginRegistering(QSXApplicationSyncManager *) {}
    virtual void applicationSyncManagerDidContinueRegistering(QSXApplicationSyncManager *) {}
    virtual void applicationSyncManagerDidFailToRegisterWithError(QSXApplicationSyncManager *, const Error &)
    {
    }
    virtual void applicationSyncManagerDidFinishRegistering(QSXApplicationSyncManager *) {}

    virtual void
    applicationSyncManagerDidBeginCheckingForPreviouslySynchronizedDocuments(QSXApplicationSyncManager *)
    {
    }
    virtual void applicationSyncManagerDidFailToCheckForPreviouslySynchronizedDocumentsWithError(
        QSXApplicationSyncManager *, const Error &)
    {
    }
    virtual void applicationSyncManagerDidFinishCheckingAndFoundNoPreviouslySynchronizedDocuments(
        QSXApplicationSyncManager *)
    {
    }
    virtual void applicationSyncManagerDidFinishCheckingAndFoundPreviouslySynchronizedDocuments(
        QSXApplicationSyncManager *, const QVariantList &)
    {
    }
    virtual void applicationSyncManagerDidBeginDownloadingDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                                 const QString &)
    {
    }
    virtual void
    applicationSyncManagerDidFailToDownloadDocumentWithIdentifierError(QSXApplicationSyncManager *,
                                                                       const QString &, const Error &)
    {
    }
    virtual void applicationSyncManagerWillReplaceWholeStoreFileForDocumentWithIdentifierAtURL(
        QSXApplicationSyncManager *, const QString &, const QString &)
    {
    }
    virtual void
    applicationSyncManagerDidFinishDownloadingDocumentWithIdentifierAtURL(QSXApplicationSyncManager *,
                                                                          const QString &, const QString &)
    {
    }
    virtual void
    applicationSyncManagerDidBeginToFetchInformationForAllRegisteredDevices(QSXApplicationSyncManager *)
    {
    }
    virtual void applicationSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError(
        QSXApplicationSyncManager *, const Error &)
    {
    }
    virtual void
    applicationSyncManagerDidFinishFetchingInformationForAllRegisteredDevices(QSXApplicationSyncManager *,
                                                                              const QVariantMap &)
    {
    }
    virtual void
    applicationSyncManagerDidBeginDeletionProcessForDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                           const QString &)
    {
    }
    virtual void applicationSyncManagerDidFailToDeleteDocumentWithIdentifierError(QSXApplicationSyncManager *,
                                                                                  const QString &,
                                                                                  const Error &)
    {
    }
    virtual void
    applicationSyncManagerWillDeleteDirectoryForDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                       const QString &)
    {
    }
    virtual void
    applicationSyncManagerDidDeleteDirectoryForDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                      const QString &)
    {
    }
    virtual void applicationSyncManagerDidFinishDeletingDocumentWithIdentifier(QSXApplicationSyncManager *,
                                                                               const QString &)
    {
    }
    virtual void applicationSyncManagerWillRemoveAllSyncData(QSXApplicationSyncManager *) {}
    virtual void applicationSyncManagerDidFinishRemovingAllSyncData(QSXApplicationSyncManager *) {}
    virtual void applicationSyncManagerDidFailToRemoveAllSyncDataWithError(QSXApplicationSyncManager *,
                                                                           const Error &)
    {
    }
};

// The application side of the sync engine, one per device (the shared
// instance lives in the device's SyncEnvironment): registers the device
// with the application folder of the shared folder, relays the
// registration's questions about encryption to its delegate, and holds the
// application-wide work back on its other-tasks queue until registered.
//
// States: 0 made, -50 configured, -110 registering, 1 registered, -100
// registration failed. Every process posts one increase-activity
// notification as it starts or resumes and one decrease-activity
// notification as it ends or pauses.
//
// Main thread only; its operations report there (QSXOperation). Made and
// held through a shared pointer: operations hold it weakly as their
// delegate.
class QSXApplicationSyncManager : public QSXApplicationRegistrationOperationDelegate,
                                  public QSXRemoveAllRemoteSyncDataOperationDelegate,
                                  public QSXDocumentDeletionOperationDelegate,
                                  public std::enable_shared_from_this<QSXApplicationSyncManager>
{
public:
    static const QString
        DidIncreaseActivityNotification; // "QSXApplicationSyncManagerDidIncreaseActivityNotification"
    static const QString
        DidDecreaseActivityNotification; // "QSXApplicationSyncManagerDidDecreaseActivityNotification"
    static const QString
        DidFinishRegisteringNotification; // "QSXApplicationSyncManagerDidFinishRegisteringNotification"
    static const QString
        WillRemoveAllSyncDataNotification; // "QSXApplicationSyncManagerWillRemoveAllSyncDataNotification"
    static const QString DidRefreshCloudTransferProgressNotification;
    // The user info of a document download's operation.
    static const QString FinalWholeStoreLocationKey; // "kQSXDocumentDownloadFinalWholeStoreLocation"
    static const QString DocumentIdentifierKey;      // "kQSXDocumentIdentifier"

    enum State
    {
        NotConfigured = 0,
        Configured = -50,
        Registering = -110,
        Registered = 1,
        Failed = -100,
    };

    explicit QSXApplicationSyncManager(SyncEnvironment &environment);
    ~QSXApplicationSyncManager() override;
    QSXApplicationSyncManager(const QSXApplicationSyncManager &) = delete;
    QSXApplicationSyncManager &operator=(const QSXApplicationSyncManager &) = delete;

    // The device's shared instance, made (as this class) on first use.
    static std::shared_ptr<QSXApplicationSyncManager>
    defaultApplicationSyncManager(SyncEnvironment &environment);
    // Replaces the shared instance; it is no file-based manager from then on
    // (QSXFileManagerBasedApplicationSyncManager sets one that is).
    static void setDefaultApplicationSyncManager(SyncEnvironment &environment,
                                                 std::shared_ptr<QSXApplicationSyncManager> manager);

    SyncEnvironment &syncEnvironment() const { return m_environment; }

    // The application's folder in the shared folder, for a manager that
    // reaches it through the file system; empty for one that reaches it
    // otherwise, and before a valid configuration.
    virtual QString applicationDirectoryPath() const { return {}; }

    int state() const { return m_state; }
    bool shouldUseEncryption() const { return m_shouldUseEncryption; }
    QSXApplicationSyncManagerDelegate *delegate() const { return m_delegate; }
    QString appIdentifier() const { return m_appIdentifier; }
    QString clientIdentifier() const { return m_clientIdentifier; }
    QString clientDescription() const { return m_clientDescription; }
    QVariantMap applicationUserInfo() const { return m_applicationUserInfo; }
    QSXOperationQueue<QSXApplicationRegistrationOperation> &registrationQueue()
    {
        return *m_registrationQueue;
    }
    QSXOperationQueue<QSXOperation> &otherTasksQueue() { return *m_otherTasksQueue; }

    void configureWithDelegate(QSXApplicationSyncManagerDelegate *delegate,
                               const QString &globalAppIdentifier, const QString &uniqueClientIdentifier,
                               const QString &description, const QVariantMap &userInfo);
    void registerConfiguredApplicationSyncManager();
    // A run found that this device's key does not open the shared folder's
    // files: registers again, which tests the key, lets it go and asks the
    // delegate for the password (the encryption pause of registration).
    // Nothing while not registered (a registration is already under way or
    // the manager is not set up).
    void registerAgainForEncryptionPassword();
    void registerWithDelegate(QSXApplicationSyncManagerDelegate *delegate, const QString &globalAppIdentifier,
                              const QString &uniqueClientIdentifier, const QString &description,
                              const QVariantMap &userInfo);
    // The answer to either pause: trimmed of white space and line breaks;
    // what is then empty (or none) means no password and no encryption.
    void continueRegisteringWithEncryptionPassword(const QString &password);
    void cancelRegistrationWithoutProvidingEncryptionPassword();

    // Wipes the application's remote tree (state -100 from now until a new
    // registration): cancels and releases both queues, runs the removal on
    // the other-tasks queue and suspends that queue again once the removal
    // is about to delete, so nothing queued meanwhile runs against a tree
    // that is going. This device's secret is cleared whether or not the
    // removal works.
    void removeAllSyncDataFromRemote();
    // Deletes a document from the remote tree (leaving its marker in
    // DeletedDocuments); once done, this device's integrity key of the
    // document is removed from the user defaults before the delegate hears.
    // An identifier that is not one plain path component fails with
    // QSXError UnexpectedFileLocationError and touches nothing.
    void deleteDocumentWithIdentifier(const QString &documentIdentifier);
    // The documents of the remote tree, and the registered clients (with
    // the documents each synchronises when asked); the answers come through
    // the delegate.
    void requestListOfPreviouslySynchronizedDocuments();
    void requestListOfSynchronizedClientsIncludingDocuments(bool includeDocuments);
    // Downloads the newest whole store of a document and puts it at
    // destination (where the store, a file or a folder, is to end up): it
    // gets a store identifier of its own, and an item already there is
    // renamed aside and removed only once the new one is in place, so a
    // failure leaves it as it was. The applied register goes to the helper
    // folder of the document manager the delegate answers for the
    // document; with none, it has no place and is left out.
    void requestDownloadOfDocumentWithIdentifier(const QString &documentIdentifier,
                                                 const QString &destination);

    // The operations, set up with this manager as delegate; null when none
    // can be made. Here the abstract classes.
    virtual std::shared_ptr<QSXApplicationRegistrationOperation> applicationRegistrationOperation();
    virtual std::shared_ptr<QSXRemoveAllRemoteSyncDataOperation> removeAllSyncDataOperation();
    virtual std::shared_ptr<QSXDocumentDeletionOperation>
    documentDeletionOperationForDocumentWithIdentifier(const QString &documentIdentifier);
    virtual std::shared_ptr<QSXListOfPreviouslySynchronizedDocumentsOperation>
    listOfPreviouslySynchronizedDocumentsOperation();
    virtual std::shared_ptr<QSXListOfApplicationRegisteredClientsOperation>
    listOfApplicationRegisteredClientsOperation();
    virtual std::shared_ptr<QSXWholeStoreDownloadOperation>
    wholeStoreDownloadOperationForDocumentWithIdentifier(const QString &documentIdentifier);

    // QSXApplicationRegistrationOperationDelegate
    void registrationOperationPausedToFindOutWhetherToEnableEncryption(
        QSXApplicationRegistrationOperation *) override;
    void registrationOperationResumedFollowingEncryptionInstruction(
        QSXApplicationRegistrationOperation *) override;
    void
    registrationOperationPausedToRequestEncryptionPassword(QSXApplicationRegistrationOperation *) override;
    void
    registrationOperationResumedFollowingPasswordProvision(QSXApplicationRegistrationOperation *) override;

    // QSXRemoveAllRemoteSyncDataOperationDelegate
    void removeAllSyncDataOperationWillRemoveAllSyncData(QSXRemoveAllRemoteSyncDataOperation *) override;
    void removeAllSyncDataOperationDidRemoveAllSyncData(QSXRemoveAllRemoteSyncDataOperation *) override;

    // QSXDocumentDeletionOperationDelegate
    void documentDeletionOperationWillDeleteDocument(QSXDocumentDeletionOperation *operation) override;
    void documentDeletionOperationDidDeleteDocument(QSXDocumentDeletionOperation *operation) override;

protected:
    // After every configuration; the file-based manager's cloud query.
    virtual void didConfigure() {}

private:
    using End = QSXOperation::End;
    // Gives an operation made for a request its end: the member that
    // answers that request.
    template <class Kind>
    void endWith(Kind &operation, void (QSXApplicationSyncManager::*ended)(Kind &, End));
    void registrationEnded(QSXApplicationRegistrationOperation &operation, End end);
    void documentListingEnded(QSXListOfPreviouslySynchronizedDocumentsOperation &operation, End end);
    void clientListingEnded(QSXListOfApplicationRegisteredClientsOperation &operation, End end);
    void documentDownloadEnded(QSXWholeStoreDownloadOperation &operation, End end);
    void documentDeletionEnded(QSXDocumentDeletionOperation &operation, End end);
    void removeAllSyncDataEnded(QSXRemoveAllRemoteSyncDataOperation &operation, End end);
    // The error of an operation that did not succeed (a cancel is QSXError
    // CancelledError), logged with what the operation was.
    Error failureOf(const QSXOperation &operation, End end, const char *what) const;

    void postActivity(bool increase);
    void failRegistration(const Error &error);
    void applicationRegistrationOperationCompleted(QSXApplicationRegistrationOperation *operation);
    void applicationRegistrationOperationWasCancelled(QSXApplicationRegistrationOperation *operation);
    void applicationRegistrationOperationFailed(QSXApplicationRegistrationOperation *operation,
                                                const Error &error);
    void failRemoveAllSyncData(const Error &error);
    void failDocumentDeletion(const QString &documentIdentifier, const Error &error);
    void failDocumentDownload(const QString &documentIdentifier, const Error &error);
    // Puts a finished document download at its destination; false with
    // the error when it could not.
    bool placeDownloadedDocument(QSXWholeStoreDownloadOperation &operation, Error *error);

    SyncEnvironment &m_environment;
    int m_state = NotConfigured;
    bool m_shouldUseEncryption = false;
    QSXApplicationSyncManagerDelegate *m_delegate = nullptr;
    QString m_appIdentifier;
    QString m_clientIdentifier;
    QString m_clientDescription;
    QVariantMap m_applicationUserInfo;
    std::unique_ptr<QSXOperationQueue<QSXApplicationRegistrationOperation>> m_registrationQueue;
    std::unique_ptr<QSXOperationQueue<QSXOperation>> m_otherTasksQueue;

protected:
    // "<method> : <message>" in the engine's log at a verbosity.
    const QSXLogWriter log{m_environment};
};

// The application sync manager of a shared folder reached through the file
// system: it knows the folder and hands operations their absolute paths.
//
// The platform's cloud service has a metadata query that this manager would
// keep to pull missing files down and push stuck ones up; a plain folder
// has nothing of the kind, so refreshCloudMetadataQuery() does nothing, and
// the two class operations that read a Dropbox client's host file and decode
// Base64 for it are left out.
class QSXFileManagerBasedApplicationSyncManager : public QSXApplicationSyncManager
{
public:
    using QSXApplicationSyncManager::QSXApplicationSyncManager;

    // The device's shared instance, made as this class on first use; null
    // when another class was made or set first.
    static std::shared_ptr<QSXFileManagerBasedApplicationSyncManager>
    defaultApplicationSyncManager(SyncEnvironment &environment);
    static void
    setDefaultApplicationSyncManager(SyncEnvironment &environment,
                                     std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> manager);

    QString applicationContainingDirectoryLocation() const { return m_containingDirectory; }
    void setApplicationContainingDirectoryLocation(const QString &path) { m_containingDirectory = path; }

    // The paths of the folder layout; null (error: an identifier that is not
    // one path component) before a valid configuration.
    std::optional<QSXApplicationPaths> paths(Error *error = nullptr) const;
    QString applicationDirectoryPath() const override;

    void refreshCloudMetadataQuery() {}

    std::shared_ptr<QSXApplicationRegistrationOperation> applicationRegistrationOperation() override;
    std::shared_ptr<QSXRemoveAllRemoteSyncDataOperation> removeAllSyncDataOperation() override;
    std::shared_ptr<QSXDocumentDeletionOperation>
    documentDeletionOperationForDocumentWithIdentifier(const QString &documentIdentifier) override;
    std::shared_ptr<QSXListOfPreviouslySynchronizedDocumentsOperation>
    listOfPreviouslySynchronizedDocumentsOperation() override;
    std::shared_ptr<QSXListOfApplicationRegisteredClientsOperation>
    listOfApplicationRegisteredClientsOperation() override;
    std::shared_ptr<QSXWholeStoreDownloadOperation>
    wholeStoreDownloadOperationForDocumentWithIdentifier(const QString &documentIdentifier) override;

protected:
    void didConfigure() override { refreshCloudMetadataQuery(); }

private:
    QString m_containingDirectory;
};

} // namespace lk
