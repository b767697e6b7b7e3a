#pragma once

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "sync/QSXDeletionOperations.h"
#include "sync/QSXDocumentRegistrationOperation.h"
#include "sync/QSXDocumentSyncTasks.h"
#include "sync/QSXListingOperations.h"
#include "sync/QSXOperationQueue.h"
#include "sync/QSXRemotePaths.h"
#include "sync/QSXSynchronizationOperation.h"
#include "sync/QSXVacuumOperation.h"
#include "sync/QSXWholeStoreDownloadOperation.h"
#include "sync/QSXWholeStoreUploadOperation.h"
#include "sync/core/QSXDocumentSyncManagerBase.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace lk {

class QSKQDirectoryWatcher;
class QSXApplicationSyncManager;
class QSXDocumentSyncManager;
class SyncEnvironment;

// The document sync manager's delegate (the library store). Required:
// the two registration pauses, the store to upload and the synchronisation
// failure; every other operation is skipped, and every question answered
// no, when not overridden. Calls come on the main thread, the save-processing
// ones on the thread that saved the document context.
class QSXDocumentSyncManagerDelegate
{
public:
    virtual ~QSXDocumentSyncManagerDelegate() = default;

    // Answered, now or later, with continueRegistrationByCreatingRemoteFileStructure().
    virtual void
    documentSyncManagerDidPauseRegistrationAsRemoteFileStructureDoesNotExistForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &documentIdentifier, const QString &description,
        const QVariantMap &userInfo) = 0;
    virtual void
    documentSyncManagerDidPauseRegistrationAsRemoteFileStructureWasDeletedForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &documentIdentifier, const QString &description,
        const QVariantMap &userInfo) = 0;
    // The local path of the whole store to upload (a file or a folder).
    virtual QString documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &documentIdentifier, const QString &description,
        const QVariantMap &userInfo) = 0;
    virtual void documentSyncManagerDidFailToSynchronizeWithError(QSXDocumentSyncManager *manager,
                                                                  const Error &error) = 0;
    // Answered, now or later, with continueSynchronizationByResolvingConflictWithResolutionType().
    virtual void documentSyncManagerDidPauseSynchronizationAwaitingResolutionOfSyncConflict(
        QSXDocumentSyncManager *manager, const QSXSyncConflict &conflict) = 0;

    virtual void documentSyncManagerDidBeginRegistering(QSXDocumentSyncManager *) {}
    // A local folder for the helper files, or empty for the default.
    virtual QString documentSyncManagerHelperFileDirectoryURLForDocumentWithIdentifier(
        QSXDocumentSyncManager *, const QString &, const QString &, const QVariantMap &)
    {
        return {};
    }
    virtual void documentSyncManagerDidContinueRegistering(QSXDocumentSyncManager *) {}
    virtual void
    documentSyncManagerDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentSyncManager *)
    {
    }
    virtual void documentSyncManagerDidFailToRegisterWithError(QSXDocumentSyncManager *, const Error &) {}
    virtual void documentSyncManagerDidFinishRegistering(QSXDocumentSyncManager *) {}
    virtual bool documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration(QSXDocumentSyncManager *)
    {
        return false;
    }
    virtual bool
    documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration(QSXDocumentSyncManager *)
    {
        return false;
    }

    virtual void documentSyncManagerDidBeginUploadingWholeStore(QSXDocumentSyncManager *) {}
    virtual void documentSyncManagerDidFailToUploadWholeStoreWithError(QSXDocumentSyncManager *,
                                                                       const Error &)
    {
    }
    virtual void documentSyncManagerDidFinishUploadingWholeStore(QSXDocumentSyncManager *) {}

    virtual void documentSyncManagerDidBeginDownloadingWholeStore(QSXDocumentSyncManager *) {}
    // Where the downloaded store goes (a store file, or the folder that
    // holds it); empty: the file of the document's last store.
    virtual QString documentSyncManagerURLForDownloadedStore(QSXDocumentSyncManager *) { return {}; }
    // The delegate takes the store at the path out of its coordinator here
    // (the manager removes it when it is still there) and must not use it
    // until told it was replaced or the download failed; after a failure
    // the old store is where it was.
    virtual void documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL(QSXDocumentSyncManager *,
                                                                             const QString &)
    {
    }
    virtual void documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL(QSXDocumentSyncManager *,
                                                                            const QString &)
    {
    }
    virtual void documentSyncManagerDidFailToDownloadWholeStoreWithError(QSXDocumentSyncManager *,
                                                                         const Error &)
    {
    }
    virtual void documentSyncManagerDidFinishDownloadingWholeStore(QSXDocumentSyncManager *) {}

    virtual void documentSyncManagerDidBeginSynchronizing(QSXDocumentSyncManager *) {}
    virtual void documentSyncManagerDidFinishSynchronizing(QSXDocumentSyncManager *) {}
    virtual void documentSyncManagerProcessedChangeNumber(QSXDocumentSyncManager *, qint64 number,
                                                          qint64 total, const QString &progress)
    {
        Q_UNUSED(number);
        Q_UNUSED(total);
        Q_UNUSED(progress);
    }
    virtual void documentSyncManagerDidContinueSynchronizing(QSXDocumentSyncManager *) {}
    virtual void documentSyncManagerWillPerformBackgroundSaveOfSyncChangesWithCount(QSXDocumentSyncManager *,
                                                                                    qint64)
    {
    }
    // A run's background context saved; the run waits until this returns,
    // so the library merges the save here (the notification's objects are
    // the run's: read their ids, not their values).
    virtual void documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification(
        QSXDocumentSyncManager *, const Notification &)
    {
    }
    // Sent before the finish callback of a run that met warnings.
    virtual void documentSyncManagerDidEncounterWarningsWhileSynchronizing(QSXDocumentSyncManager *,
                                                                           const QList<QVariantMap> &)
    {
    }

    virtual void documentSyncManagerDidBeginVacuumingUnneededRemoteFiles(QSXDocumentSyncManager *) {}
    virtual void documentSyncManagerDidFailToVacuumUnneededRemoteFilesWithError(QSXDocumentSyncManager *,
                                                                                const Error &)
    {
    }
    virtual void documentSyncManagerDidFinishVacuumingUnneededRemoteFiles(QSXDocumentSyncManager *) {}

    virtual void
    documentSyncManagerDidBeginFetchingInformationForAllRegisteredDevices(QSXDocumentSyncManager *)
    {
    }
    virtual void
    documentSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError(QSXDocumentSyncManager *,
                                                                                 const Error &)
    {
    }
    // Each client of the document under its identifier (the listing's
    // deviceInfoDictionaries).
    virtual void
    documentSyncManagerDidFinishFetchingInformationForAllRegisteredDevices(QSXDocumentSyncManager *,
                                                                           const QVariantMap &)
    {
    }

    virtual void documentSyncManagerDidBeginDeletingSynchronizationDataFromDocumentForClientWithIdentifier(
        QSXDocumentSyncManager *, const QString &)
    {
    }
    virtual void
    documentSyncManagerDidFailToDeleteSynchronizationDataFromDocumentForClientWithIdentifierWithError(
        QSXDocumentSyncManager *, const QString &, const Error &)
    {
    }
    virtual void documentSyncManagerDidFinishDeletingSynchronizationDataFromDocumentForClientWithIdentifier(
        QSXDocumentSyncManager *, const QString &)
    {
    }

    virtual void documentSyncManagerDidBeginProcessingSyncChangesAfterManagedObjectContextDidSave(
        QSXDocumentSyncManager *, QSXSynchronizedManagedObjectContext *)
    {
    }
    virtual void documentSyncManagerDidFinishProcessingSyncChangesAfterManagedObjectContextDidSave(
        QSXDocumentSyncManager *, QSXSynchronizedManagedObjectContext *)
    {
    }
    virtual void documentSyncManagerDidFailToProcessSyncChangesAfterManagedObjectContextDidSaveWithError(
        QSXDocumentSyncManager *, QSXSynchronizedManagedObjectContext *, const Error &)
    {
    }
    virtual bool documentSyncManagerShouldBeginSynchronizingAfterManagedObjectContextDidSave(
        QSXDocumentSyncManager *, QSXSynchronizedManagedObjectContext *)
    {
        return false;
    }
};

// The sync engine's handle on one synchronised document (the library): it
// registers the document with the shared folder, keeps the document's local
// helper folder and integrity key, records the document context's changes
// into the store of unsynchronised changes (its base), and runs the
// document's work on three queues, all made suspended: registration (let go
// once the application is registered), synchronisation (one at a time; let
// go when registration ends without a first upload due, or when that upload
// completes) and other tasks (one at a time; let go when registration
// ends).
//
// States: 0 new, -50 configured (helper folder found or made; also after a
// cancelled registration), -110 registering, 1 registered, -100 registration
// failed, -162 the delegate's helper folder does not exist, -167 the default
// one cannot be made. Every process posts one increase-activity notification
// as it starts or resumes and one decrease-activity notification as it ends
// or pauses.
//
// Main thread only (the save hooks run on the saving thread, the main
// thread for the library). Held through a shared pointer: operations hold
// it weakly as their delegate.
class QSXDocumentSyncManager : public QSXDocumentSyncManagerBase,
                               public QSXDocumentRegistrationOperationDelegate,
                               public QSXSynchronizationOperationDelegate,
                               public QSXWholeStoreUploadOperationDelegate,
                               public std::enable_shared_from_this<QSXDocumentSyncManager>,
                               private QSXDocumentSyncTasks::Host
{
public:
    static const QString
        DidIncreaseActivityNotification; // "QSXDocumentSyncManagerDidIncreaseActivityNotification"
    static const QString
        DidDecreaseActivityNotification; // "QSXDocumentSyncManagerDidDecreaseActivityNotification"
    static const QString
        DidRegisterSuccessfullyNotification; // "QSXDocumentSyncManagerDidRegisterSuccessfullyNotification"

    enum State
    {
        New = 0,
        Configured = -50,
        Registering = -110,
        Registered = 1,
        Failed = -100,
        HelperFileDirectoryMissing = -162,
        HelperFileDirectoryNotCreatable = -167,
    };

    explicit QSXDocumentSyncManager(SyncEnvironment &environment);
    ~QSXDocumentSyncManager() override;

    SyncEnvironment &syncEnvironment() const { return m_environment; }

    int state() const { return m_state; }
    bool shouldUseEncryption() const { return m_shouldUseEncryption; }
    bool mustUploadStoreAfterRegistration() const { return m_mustUploadStoreAfterRegistration; }
    QSXDocumentSyncManagerDelegate *delegate() const { return m_delegate; }
    std::shared_ptr<QSXApplicationSyncManager> applicationSyncManager() const
    {
        return m_applicationSyncManager;
    }
    QString documentIdentifier() const { return m_documentIdentifier; }
    QString documentDescription() const { return m_documentDescription; }
    QString clientIdentifier() const { return m_clientIdentifier; }
    QVariantMap documentUserInfo() const { return m_documentUserInfo; }
    QString integrityKey() const { return m_integrityKey; }
    QSXSynchronizedManagedObjectContext *primaryDocumentMOC() const { return m_primaryDocumentMOC; }
    QSXOperationQueue<QSXDocumentRegistrationOperation> &registrationQueue() { return *m_registrationQueue; }
    QSXOperationQueue<QSXSynchronizationOperation> &synchronizationQueue()
    {
        return m_tasks->synchronizationQueue();
    }
    QSXOperationQueue<QSXOperation> &otherTasksQueue() { return m_tasks->otherTasksQueue(); }

    virtual void registerWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                                      std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                                      QSXSynchronizedManagedObjectContext *managedObjectContext,
                                      const QString &documentIdentifier, const QString &description,
                                      const QVariantMap &userInfo);
    void continueRegistrationByCreatingRemoteFileStructure(bool create);

    // Registration in two steps: the configuration (the helper folder, the
    // sync-changes context, the identifiers) now, the registration later.
    // A registration without a configuration fails with QSXError
    // DelayedRegistrationNotConfiguredError.
    virtual void configureWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                                       std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                                       QSXSynchronizedManagedObjectContext *managedObjectContext,
                                       const QString &documentIdentifier, const QString &description,
                                       const QVariantMap &userInfo);
    virtual void registerConfiguredDocumentSyncManager();
    bool preConfigureWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                                  std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                                  const QString &documentIdentifier);

    // Requests (main thread); each ends in one finish or failure callback.
    void initiateSynchronization();
    // Refused (code 13) while local changes wait to be synchronised. After
    // a document's first registration, synchronisations wait for an upload
    // that succeeds; a synchronisation request starts one again when the
    // first failed.
    void initiateUploadOfWholeStore();
    // Takes the newest whole store of the document in place of the local
    // one (see QSXDocumentSyncTasks).
    void initiateDownloadOfWholeStore();
    // Puts the applied-change-sets file of a whole store downloaded for this
    // document in the place of its own (no downloaded file: its own just
    // goes). True when done, or when the manager has no helper folder yet
    // (nothing to replace); false with the file error otherwise. For the
    // application manager's download of a document by identifier.
    bool replaceAppliedSyncChangeSetsWithDownloadedFile(const QString &downloadedFile, Error *error);
    void initiateVacuumOfUnneededRemoteFiles();
    // Lists the clients of the document (finish callback with their
    // deviceInfo dictionaries).
    void requestInformationForAllRegisteredDevices();
    // Takes one client's data out of the document.
    void deleteDocumentSynchronizationDataForClientWithIdentifier(const QString &clientIdentifier);
    // The answer to a run's conflict (1 remote wins, 2 local wins), given to
    // the first operation of the synchronisation queue; nothing when none.
    void continueSynchronizationByResolvingConflictWithResolutionType(int resolutionType);

    // The helper folder: the delegate's, or "Documents"/<document> below the
    // device's helper-file root.
    QString defaultHelperFileLocation() const;
    bool checkForHelperFileDirectoryOrCreateIfNecessary(Error *error);
    bool createHelperFileDirectoryFileStructure(Error *error);
    bool startDocumentConfigurationProcess(Error *error);
    void removeThenRecreateExistingHelperFileDirectory();

    // Operation factories, each giving its task's class; null when none
    // can be made. The abstract registration, synchronisation, client
    // listing, client deletion, upload and download here; vacuum none.
    virtual std::shared_ptr<QSXDocumentRegistrationOperation> documentRegistrationOperation();
    virtual std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation();
    virtual std::shared_ptr<QSXWholeStoreDownloadOperation> wholeStoreDownloadOperation();
    virtual std::shared_ptr<QSXSynchronizationOperation> synchronizationOperation();
    virtual std::shared_ptr<QSXVacuumOperation> vacuumOperation() { return nullptr; }
    virtual std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation>
    listOfDocumentRegisteredClientsOperation();
    virtual std::shared_ptr<QSXDocumentClientDeletionOperation> documentClientDeletionOperation();

    // Save hooks: stores the records, then tells the delegate and may start
    // a synchronisation.
    bool synchronizedMOCDidSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                Error *error = nullptr) override;

    // QSXDocumentRegistrationOperationDelegate
    void registrationOperationPausedToFindOutWhetherToCreateRemoteDocumentStructure(
        QSXDocumentRegistrationOperation *operation) override;
    void registrationOperationResumedFollowingDocumentStructureCreationInstruction(
        QSXDocumentRegistrationOperation *operation) override;
    void registrationOperationDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentRegistrationOperation *operation) override;

    // QSXSynchronizationOperationDelegate
    void synchronizationOperationProcessedChangeNumber(QSXSynchronizationOperation *operation, qint64 number,
                                                       qint64 total, const QString &progress) override;
    void synchronizationOperationWillSaveSyncChangesWithCount(QSXSynchronizationOperation *operation,
                                                              qint64 count) override;
    void
    synchronizationOperationPausedToDetermineResolutionOfConflict(QSXSynchronizationOperation *operation,
                                                                  const QSXSyncConflict &conflict) override;
    void synchronizationOperationResumedFollowingResolutionOfConflict(
        QSXSynchronizationOperation *operation) override;
    void backgroundManagedObjectContextDidSave(QSXSynchronizationOperation *operation,
                                               const Notification &notification) override;
    // QSXWholeStoreUploadOperationDelegate
    void backgroundManagedObjectContextDidSave(QSXWholeStoreUploadOperation *operation,
                                               const Notification &notification) override;

protected:
    // Puts the downloaded store in place (StoreMaintenance::replaceStore);
    // a failure leaves the old store where it was. Tests fail it here.
    bool replaceLocalStore(PersistentStoreCoordinator &coordinator, const QString &storePath,
                           const QString &replacementPath, Error *error) override;

private:
    using Task = QSXDocumentSyncTasks::Task;

    // QSXDocumentSyncTasks::Host
    void postActivity(bool increase) override;
    void adoptIntegrityKey(const QString &key) override;

    void bailFromRegistrationProcessWithError(const Error &error);
    void appSyncManagerDidRegister();
    void queueRegistrationOperation();
    void stampEncryptionOnWaitingOperations(bool includeRegistrationQueue);
    // The end given to the registration operation when it is made.
    void registrationEnded(QSXDocumentRegistrationOperation &operation, QSXOperation::End end);
    void documentRegistrationOperationCompleted(QSXDocumentRegistrationOperation *operation);
    void documentRegistrationOperationWasCancelled(QSXDocumentRegistrationOperation *operation);
    void documentRegistrationOperationFailedToCompleteWithError(QSXDocumentRegistrationOperation *operation,
                                                                const Error &error);

    SyncEnvironment &m_environment;
    int m_state = New;
    bool m_shouldUseEncryption = false;
    bool m_mustUploadStoreAfterRegistration = false;
    QSXDocumentSyncManagerDelegate *m_delegate = nullptr;
    std::shared_ptr<QSXApplicationSyncManager> m_applicationSyncManager;
    QString m_documentIdentifier;
    QString m_documentDescription;
    QString m_clientIdentifier;
    QVariantMap m_documentUserInfo;
    QString m_integrityKey;
    QSXSynchronizedManagedObjectContext *m_primaryDocumentMOC = nullptr;
    ObserverToken m_appRegisteredObserver;
    std::unique_ptr<QSXOperationQueue<QSXDocumentRegistrationOperation>> m_registrationQueue;
    // The tasks after registration, with their queues.
    std::unique_ptr<QSXDocumentSyncTasks> m_tasks;

protected:
    // "<method> : <message>" in the engine's log at a verbosity.
    const QSXLogWriter log{m_environment};
};

// The document sync manager of a shared folder reached through the file
// system: it copies the application folder's path from the file-based
// application sync manager at registration, hands operations their
// absolute paths, and keeps a private temporary folder for its lifetime.
class QSXFileManagerBasedDocumentSyncManager : public QSXDocumentSyncManager
{
public:
    explicit QSXFileManagerBasedDocumentSyncManager(SyncEnvironment &environment);
    ~QSXFileManagerBasedDocumentSyncManager() override;

    QString applicationDirectoryPath() const { return m_applicationDirectoryPath; }
    QString temporaryDirectoryPath() const { return m_temporaryDirectory; }
    // The layout of this document; null before registration has the
    // identifiers (or when one is not a plain path component).
    std::optional<QSXDocumentPaths> paths(Error *error = nullptr) const;

    void registerWithDelegate(QSXDocumentSyncManagerDelegate *delegate,
                              std::shared_ptr<QSXApplicationSyncManager> appSyncManager,
                              QSXSynchronizedManagedObjectContext *managedObjectContext,
                              const QString &documentIdentifier, const QString &description,
                              const QVariantMap &userInfo) override;
    void registerConfiguredDocumentSyncManager() override;

    std::shared_ptr<QSXDocumentRegistrationOperation> documentRegistrationOperation() override;
    std::shared_ptr<QSXVacuumOperation> vacuumOperation() override;
    std::shared_ptr<QSXSynchronizationOperation> synchronizationOperation() override;
    std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation() override;
    std::shared_ptr<QSXWholeStoreDownloadOperation> wholeStoreDownloadOperation() override;
    std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation>
    listOfDocumentRegisteredClientsOperation() override;
    std::shared_ptr<QSXDocumentClientDeletionOperation> documentClientDeletionOperation() override;

    // Synchronises whenever another client's folder in the document's
    // SyncChanges gains or loses an entry (a change set placed), and starts
    // watching each client folder that appears there. Main thread, after
    // registration has the paths. False (with a log line) when the first
    // watch or the scheduling fails. A second call does nothing while the
    // SyncChanges folder is still watched; once that folder has gone, it
    // watches anew.
    //
    // The watcher sees what this machine's kernel sees: on an NFS or FUSE
    // mount the writes of other machines go unseen, so there synchronisation
    // follows local writes only and periodic synchronisation stays needed.
    bool enableAutomaticSynchronizationAfterChangesDetectedFromOtherClients();
    QSKQDirectoryWatcher *directoryWatcher() const { return m_directoryWatcher.get(); }
    QStringList watchedClientDirectoryIdentifiers() const { return m_watchedClientDirectoryIdentifiers; }

private:
    void directoryContentsDidChange(const Notification &notification);
    bool watchClientDirectory(const QString &syncChanges, const QString &client);

    QString m_applicationDirectoryPath;
    QString m_temporaryDirectory;
    std::unique_ptr<QSKQDirectoryWatcher> m_directoryWatcher;
    QString m_watchedSyncChangesDirectory;
    QStringList m_watchedClientDirectoryIdentifiers;
    ObserverToken m_directoryObserver;
};

} // namespace lk
