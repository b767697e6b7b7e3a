/*
 * Joins three interfaces in one object: the library drives it through LKLibraryCloudMode, and the
 * two sync managers report to it through their delegate interfaces. Its state is a set of
 * pointers, where null means that the part is not set up; methods then do nothing, answer false,
 * or report an end or a failure to the library. The parts are filled in order: configureForSync
 * obtains the application manager, registerForSync starts its registration, and
 * registerDocumentSyncManager needs that manager as well as the library's context. The sentinel is
 * independent of both managers.
 */
#pragma once

#include "library/LKCloudResetSentinel.h"
#include "library/LKLibraryCloudMode.h"
#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDocumentSyncManager.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace lk {

class LKLibrary;
// A forward declaration is enough here, because the class keeps only a reference to it.
class SyncEnvironment;

// Cloud mode over a shared folder: the library's reset sentinel on the
// folder's devices list, the device's shared application sync manager and
// the library's document sync manager, whose delegate this is. Questions
// with a fixed answer are answered here (no encryption password, create a
// missing remote document, the local change wins every conflict, no run
// after a save); every other call goes on to the library.
//
// Calls from a document sync manager that is no longer the library's are
// ignored: a dropped manager may still be finishing an operation. A dropped
// manager is let go on a later turn of the main queue, never inside one of
// its own calls.
//
// Main thread only.
class LKSharedFolderCloudMode : public LKLibraryCloudMode,
                                public QSXApplicationSyncManagerDelegate,
                                public QSXDocumentSyncManagerDelegate
{
public:
    // The cloud mode of `library`, which owns it (LKLibrary::setCloudMode).
    explicit LKSharedFolderCloudMode(LKLibrary &library);
    // Detaches from the shared application manager, which can outlive this object, and releases
    // the retired document managers without waiting for their posted task.
    ~LKSharedFolderCloudMode() override;

    // These three pointers are borrowed and may be null. Fetch them again after a call that
    // installs, configures, registers or drops, since the object behind an old pointer may be
    // gone.
    LKCloudResetSentinel *sentinel() const { return m_sentinel.get(); }
    QSXApplicationSyncManager *applicationSyncManager() const { return m_applicationSyncManager.get(); }
    QSXDocumentSyncManager *documentSyncManager() const { return m_documentSyncManager.get(); }

    // LKLibraryCloudMode
    void installSentinel(const QString &cloudStoreFolder, int dataModelVersion) override;
    void removeSentinel() override;
    // Can be false even after installSentinel, when no sentinel could be made for the folder.
    bool hasSentinel() const override { return m_sentinel != nullptr; }
    // Without a sentinel the answer is (false, true), given on a later turn of the main executor
    // and not inside the call.
    void checkCurrentDeviceRegistration(std::function<void(bool, bool)> answer) override;
    // `done` may be empty. It is run even when there is no sentinel and so no list to update.
    void updateDevicesList(std::function<void()> done) override;
    // Takes effect at once for the library, as documentSyncManager() is null on return, although
    // the manager itself is released later.
    void dropDocumentSyncManager() override;
    // Call before the two register methods. If the device's manager is of another kind, this only
    // logs it and leaves applicationSyncManager() null.
    void configureForSync(LKLibrary &library, const QString &cloudStoreFolder, const QString &clientIdentifier,
                          const QString &clientDescription) override;
    void registerForSync(LKLibrary &library) override;
    // Replaces any current document manager. Leaves none when the library has no context or
    // configureForSync has not stored an application manager.
    void registerDocumentSyncManager(LKLibrary &library) override;
    void removeAllSyncDataFromRemote() override;
    bool applicationSyncManagerIsRegistered() const override;
    // Without a document manager the library's synchronizationDidEnd() is called before this
    // returns, so callers must be ready for that.
    void initiateSynchronization() override;
    // True only for a queue that holds operations and is not suspended.
    bool synchronizationQueueIsBusy() const override;
    void cancelSynchronizations() override;
    // Needs a document manager that has finished registering; otherwise returns false and starts
    // nothing.
    bool initiateUploadOfWholeStore() override;
    // Checks only that a document manager exists, not that it is registered; without one the
    // library is told of the failure.
    void initiateDownloadOfWholeStore() override;
    void refreshCloudMetadataQuery() override;

    // QSXApplicationSyncManagerDelegate
    void applicationSyncManagerDidPauseRegistrationToAskWhetherToUseEncryptionForFirstTimeRegistration(
        QSXApplicationSyncManager *manager) override;
    void applicationSyncManagerDidPauseRegistrationToRequestPasswordForEncryptedApplicationSyncData(
        QSXApplicationSyncManager *manager) override;
    // Always null, whatever the document.
    QSXDocumentSyncManager *applicationSyncManagerPreConfiguredDocumentSyncManagerForDownloadedDocument(
        QSXApplicationSyncManager *manager, const QString &documentIdentifier, const QString &location) override;
    void applicationSyncManagerDidFinishRegistering(QSXApplicationSyncManager *manager) override;
    void applicationSyncManagerDidFailToRegisterWithError(QSXApplicationSyncManager *manager,
                                                          const Error &error) override;
    void applicationSyncManagerDidFinishRemovingAllSyncData(QSXApplicationSyncManager *manager) override;
    void applicationSyncManagerDidFailToRemoveAllSyncDataWithError(QSXApplicationSyncManager *manager,
                                                                   const Error &error) override;
    void applicationSyncManagerDidFinishFetchingInformationForAllRegisteredDevices(
        QSXApplicationSyncManager *manager, const QVariantMap &information) override;

    // QSXDocumentSyncManagerDelegate
    void documentSyncManagerDidPauseRegistrationAsRemoteFileStructureDoesNotExistForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &documentIdentifier, const QString &description,
        const QVariantMap &userInfo) override;
    void documentSyncManagerDidPauseRegistrationAsRemoteFileStructureWasDeletedForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &documentIdentifier, const QString &description,
        const QVariantMap &userInfo) override;
    // Gives the library's whole-store location, the same one that is given for a downloaded store.
    QString documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
        QSXDocumentSyncManager *manager, const QString &documentIdentifier, const QString &description,
        const QVariantMap &userInfo) override;
    void documentSyncManagerDidFailToSynchronizeWithError(QSXDocumentSyncManager *manager,
                                                          const Error &error) override;
    void documentSyncManagerDidPauseSynchronizationAwaitingResolutionOfSyncConflict(
        QSXDocumentSyncManager *manager, const QSXSyncConflict &conflict) override;
    void documentSyncManagerDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
        QSXDocumentSyncManager *manager) override;
    void documentSyncManagerDidFailToRegisterWithError(QSXDocumentSyncManager *manager,
                                                       const Error &error) override;
    void documentSyncManagerDidFinishRegistering(QSXDocumentSyncManager *manager) override;
    bool documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration(QSXDocumentSyncManager *manager) override;
    bool documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration(
        QSXDocumentSyncManager *manager) override;
    // A null error is replaced before it is passed on, because the library's handler takes the
    // same call for success.
    void documentSyncManagerDidFailToUploadWholeStoreWithError(QSXDocumentSyncManager *manager,
                                                               const Error &error) override;
    void documentSyncManagerDidFinishUploadingWholeStore(QSXDocumentSyncManager *manager) override;
    QString documentSyncManagerURLForDownloadedStore(QSXDocumentSyncManager *manager) override;
    void documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL(QSXDocumentSyncManager *manager,
                                                                     const QString &location) override;
    void documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL(QSXDocumentSyncManager *manager,
                                                                    const QString &location) override;
    void documentSyncManagerDidFailToDownloadWholeStoreWithError(QSXDocumentSyncManager *manager,
                                                                 const Error &error) override;
    void documentSyncManagerDidFinishSynchronizing(QSXDocumentSyncManager *manager) override;
    void documentSyncManagerDidEncounterWarningsWhileSynchronizing(QSXDocumentSyncManager *manager,
                                                                   const QList<QVariantMap> &warnings) override;
    void documentSyncManagerWillPerformBackgroundSaveOfSyncChangesWithCount(QSXDocumentSyncManager *manager,
                                                                            qint64 count) override;
    void documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification(
        QSXDocumentSyncManager *manager, const Notification &notification) override;
    bool documentSyncManagerShouldBeginSynchronizingAfterManagedObjectContextDidSave(
        QSXDocumentSyncManager *manager, QSXSynchronizedManagedObjectContext *context) override;

private:
    // The library, when the call comes from its current document sync manager.
    LKLibrary *libraryFor(QSXDocumentSyncManager *manager) const;
    // The same check against the application sync manager held now; null for any other.
    LKLibrary *libraryFor(QSXApplicationSyncManager *manager) const;
    // Moves the current manager to m_retired and posts the task that empties the list. Does
    // nothing when there is none.
    void retireDocumentSyncManager();

    // A plain reference: the library owns this object and so must outlive it.
    LKLibrary &m_library;
    SyncEnvironment &m_syncEnvironment;
    std::unique_ptr<LKCloudResetSentinel> m_sentinel;
    // Shared with the sync environment, which may hold it as the device's default; letting go of
    // it here does not by itself end it.
    std::shared_ptr<QSXFileManagerBasedApplicationSyncManager> m_applicationSyncManager;
    std::shared_ptr<QSXDocumentSyncManager> m_documentSyncManager;
    // Managers already replaced but kept alive until no call of theirs can be on the stack. They
    // no longer pass libraryFor.
    std::vector<std::shared_ptr<QSXDocumentSyncManager>> m_retired;
    // Only its lifetime matters, not the value. Posted tasks hold it weakly and do nothing once
    // the destructor has reset it, so it must not be copied into a lasting shared_ptr.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lk
