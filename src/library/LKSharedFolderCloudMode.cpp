/*
 * Turns a library's sync requests into calls on a devices-list sentinel, an application sync
 * manager and a document sync manager, and turns the managers' callbacks back into calls on the
 * library. Reports bound for the library first pass through libraryFor, which compares the calling
 * manager with the one held now, so late reports from a replaced manager end there.
 * configureForSync has to come before registerForSync and registerDocumentSyncManager, since both
 * use the application manager it stores. Replaced document managers wait in m_retired for a posted
 * task, which checks m_alive to notice that this object is gone.
 */
#include "library/LKSharedFolderCloudMode.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

// Binds the two references and nothing more: the sentinel and both managers stay null until
// installSentinel, configureForSync and registerDocumentSyncManager fill them.
LKSharedFolderCloudMode::LKSharedFolderCloudMode(LKLibrary &library)
    : m_library(library), m_syncEnvironment(SyncEnvironment::of(library.environment()))
{
}

// The device's default application manager is cleared only while this object is still its delegate
// and the sync environment still holds that same manager. One that has since been given another
// delegate, or been replaced, is left in place.
LKSharedFolderCloudMode::~LKSharedFolderCloudMode()
{
    // Goes first so that the weak references in tasks already posted expire: such a task then
    // fails to lock and does not touch the destroyed members.
    m_alive.reset();
    removeSentinel();
    m_documentSyncManager.reset();
    // The task that would have cleared this list does nothing once m_alive is gone, so the list is
    // emptied here.
    m_retired.clear();
    // The shared manager must not call a delegate that is gone: the next
    // library of this device starts with a manager of its own.
    if (m_applicationSyncManager && m_applicationSyncManager->delegate() == this &&
        m_syncEnvironment.applicationSyncManager() == m_applicationSyncManager)
        QSXApplicationSyncManager::setDefaultApplicationSyncManager(m_syncEnvironment, nullptr);
}

// Compares addresses only. After a manager is retired the member is null or points to its
// successor, so the old manager gets null here and its report is dropped. A null manager also gets
// null, even when none is held.
LKLibrary *LKSharedFolderCloudMode::libraryFor(QSXDocumentSyncManager *manager) const
{
    return manager && manager == m_documentSyncManager.get() ? &m_library : nullptr;
}

// The same test for the application manager: null until configureForSync has stored one.
LKLibrary *LKSharedFolderCloudMode::libraryFor(QSXApplicationSyncManager *manager) const
{
    return manager && manager == m_applicationSyncManager.get() ? &m_library : nullptr;
}

// --- The sentinel -------------------------------------------------------------------

void LKSharedFolderCloudMode::installSentinel(const QString &cloudStoreFolder, int dataModelVersion)
{
    // The old sentinel stops monitoring before the new one is made, so two never watch on behalf
    // of this library.
    removeSentinel();
    m_sentinel = LKCloudResetSentinel::make(m_library.environment(), cloudStoreFolder);
    // make() may give no sentinel, and hasSentinel() then stays false. A negative version is
    // raised to 0 before the cast, because -1 as a quint64 would become 18446744073709551615.
    if (m_sentinel)
        m_sentinel->setDataModelVersion(quint64(qMax(0, dataModelVersion)));
}

// May be called when there is no sentinel, as installSentinel and the destructor do without
// checking.
void LKSharedFolderCloudMode::removeSentinel()
{
    if (!m_sentinel)
        return;
    // Monitoring is stopped while the sentinel still exists; after the reset there would be
    // nothing left to call.
    m_sentinel->stopMonitoringDevicesList();
    m_sentinel.reset();
}

void LKSharedFolderCloudMode::checkCurrentDeviceRegistration(std::function<void(bool, bool)> answer)
{
    if (!m_sentinel) {
        // No folder to check: not registered, as a missing list answers.
        std::weak_ptr<bool> alive = m_alive;
        // Posted rather than called here, so the caller has returned before its answer runs. The
        // answer is dropped if this object is destroyed first, and an empty function is tolerated.
        m_library.environment().mainExecutor().post([alive, answer = std::move(answer)] {
            if (alive.lock() && answer)
                answer(false, true);
        });
        return;
    }
    m_sentinel->checkCurrentDeviceRegistration(std::move(answer));
}

// The completion runs with or without a sentinel, so a caller that continues from it is not left
// waiting. Without one it is posted to the main executor and no list is touched.
void LKSharedFolderCloudMode::updateDevicesList(std::function<void()> done)
{
    if (m_sentinel) {
        m_sentinel->updateDevicesList(std::move(done));
        return;
    }
    if (done)
        m_library.environment().mainExecutor().post(std::move(done));
}

// --- The managers -------------------------------------------------------------------

void LKSharedFolderCloudMode::retireDocumentSyncManager()
{
    // With no current manager nothing is posted; managers retired earlier already have a task of
    // their own.
    if (!m_documentSyncManager)
        return;
    // The manager may be calling us right now; it goes on a later turn, and
    // at the latest with us, so that it never calls a delegate that is gone.
    m_retired.push_back(std::exchange(m_documentSyncManager, nullptr));
    std::weak_ptr<bool> alive = m_alive;
    // One task clears the whole list. If two managers are retired in the same turn, the first task
    // releases both and the second finds the list empty.
    m_library.environment().mainExecutor().post([this, alive] {
        if (alive.lock())
            m_retired.clear();
    });
}

// Dropping is retiring without a successor: until registerDocumentSyncManager runs again,
// synchronizing ends at once and a whole-store upload is refused.
void LKSharedFolderCloudMode::dropDocumentSyncManager()
{
    retireDocumentSyncManager();
}

void LKSharedFolderCloudMode::configureForSync(LKLibrary &, const QString &cloudStoreFolder,
                                               const QString &clientIdentifier, const QString &clientDescription)
{
    // The manager is shared by the device, so this fetches the existing default instead of making
    // one for this library. A null result also overwrites any manager stored earlier.
    m_applicationSyncManager =
        QSXFileManagerBasedApplicationSyncManager::defaultApplicationSyncManager(m_syncEnvironment);
    if (!m_applicationSyncManager) {
        systemLog(QStringLiteral("The device's application sync manager is not one of a shared folder"));
        // Nothing is reported to the library at this point; registerForSync finds the null manager
        // and reports the failure.
        return;
    }
    m_applicationSyncManager->setApplicationContainingDirectoryLocation(cloudStoreFolder);
    // From here on the manager calls this object as its delegate, which is why the destructor has
    // to take it out of use.
    m_applicationSyncManager->configureWithDelegate(this, LKLibrary::GlobalApplicationIdentifier,
                                                    clientIdentifier, clientDescription, {});
}

// Without a manager the failure reaches the library inside this call. Otherwise the outcome comes
// later through applicationSyncManagerDidFinishRegistering or
// applicationSyncManagerDidFailToRegisterWithError.
void LKSharedFolderCloudMode::registerForSync(LKLibrary &library)
{
    if (!m_applicationSyncManager) {
        library.applicationSyncManagerDidFailToRegister(
            Error::withDescription(LKLibrary::ErrorDomain, LKLibrary::CloudRegistrationError,
                                   QStringLiteral("No application sync manager")));
        return;
    }
    m_applicationSyncManager->registerConfiguredApplicationSyncManager();
}

void LKSharedFolderCloudMode::registerDocumentSyncManager(LKLibrary &library)
{
    // The old manager is retired before the checks below, so when the context or the application
    // manager is missing the library ends up with no document manager, not with the previous one.
    retireDocumentSyncManager();
    LKManagedObjectContext *context = library.managedObjectContext();
    if (!context || !m_applicationSyncManager)
        return;
    // Stored before it is registered, so that a callback made during registerWithDelegate already
    // passes the test in libraryFor.
    m_documentSyncManager = std::make_shared<QSXFileManagerBasedDocumentSyncManager>(m_syncEnvironment);
    m_documentSyncManager->registerWithDelegate(this, m_applicationSyncManager, context,
                                                LKLibrary::SyncDocumentIdentifier,
                                                LKLibrary::SyncDocumentDescription, {});
}

// The result comes back through the two removal callbacks. Without a manager nothing happens and
// neither callback follows.
void LKSharedFolderCloudMode::removeAllSyncDataFromRemote()
{
    if (m_applicationSyncManager)
        m_applicationSyncManager->removeAllSyncDataFromRemote();
}

// A manager that is configured but still registering, or that failed, counts as not registered.
bool LKSharedFolderCloudMode::applicationSyncManagerIsRegistered() const
{
    return m_applicationSyncManager && m_applicationSyncManager->state() == QSXApplicationSyncManager::Registered;
}

// The library hears of an end either way: from the manager's finish or failure callback, or
// directly, inside this call, when there is no manager.
void LKSharedFolderCloudMode::initiateSynchronization()
{
    if (m_documentSyncManager)
        m_documentSyncManager->initiateSynchronization();
    else
        m_library.synchronizationDidEnd(); // no run will end, so this is its end
}

bool LKSharedFolderCloudMode::synchronizationQueueIsBusy() const
{
    if (!m_documentSyncManager)
        return false;
    OperationQueue &queue = m_documentSyncManager->synchronizationQueue();
    // Queued work in a suspended queue does not count as busy: two operations give true while the
    // queue runs and false while it is suspended.
    return queue.operationCount() > 0 && !queue.isSuspended();
}

void LKSharedFolderCloudMode::cancelSynchronizations()
{
    if (m_documentSyncManager)
        m_documentSyncManager->synchronizationQueue().cancelAllOperations();
}

// True means that the upload was requested, not that it succeeded; the end arrives at
// wholeStoreUploadDidEnd. False means that nothing was started and no such call will follow.
bool LKSharedFolderCloudMode::initiateUploadOfWholeStore()
{
    if (!m_documentSyncManager || m_documentSyncManager->state() != QSXDocumentSyncManager::Registered)
        return false;
    m_documentSyncManager->initiateUploadOfWholeStore();
    return true;
}

// Unlike the upload this returns nothing, so a missing manager is reported through the library's
// failure handler, before this method returns.
void LKSharedFolderCloudMode::initiateDownloadOfWholeStore()
{
    if (!m_documentSyncManager) {
        m_library.didFailToDownloadWholeStore(Error::withDescription(
            LKLibrary::ErrorDomain, LKLibrary::CloudDownloadError, QStringLiteral("No document sync manager")));
        return;
    }
    m_documentSyncManager->initiateDownloadOfWholeStore();
}

void LKSharedFolderCloudMode::refreshCloudMetadataQuery()
{
    if (m_applicationSyncManager)
        m_applicationSyncManager->refreshCloudMetadataQuery();
}

// --- Application sync manager delegate ------------------------------------------------

void LKSharedFolderCloudMode::applicationSyncManagerDidPauseRegistrationToAskWhetherToUseEncryptionForFirstTimeRegistration(
    QSXApplicationSyncManager *manager)
{
    // The shared folder's data are not encrypted.
    manager->continueRegisteringWithEncryptionPassword(QString());
}

void LKSharedFolderCloudMode::applicationSyncManagerDidPauseRegistrationToRequestPasswordForEncryptedApplicationSyncData(
    QSXApplicationSyncManager *manager)
{
    // Answered at once, as the first-time question is, so that registration does not stay paused
    // waiting for someone to type a password.
    manager->continueRegisteringWithEncryptionPassword(QString());
}

QSXDocumentSyncManager *LKSharedFolderCloudMode::applicationSyncManagerPreConfiguredDocumentSyncManagerForDownloadedDocument(
    QSXApplicationSyncManager *, const QString &, const QString &)
{
    // No manager is offered for a downloaded document; the library's own is made in
    // registerDocumentSyncManager.
    return nullptr;
}

void LKSharedFolderCloudMode::applicationSyncManagerDidFinishRegistering(QSXApplicationSyncManager *manager)
{
    if (LKLibrary *library = libraryFor(manager))
        library->applicationSyncManagerDidFinishRegistering();
}

void LKSharedFolderCloudMode::applicationSyncManagerDidFailToRegisterWithError(QSXApplicationSyncManager *manager,
                                                                               const Error &error)
{
    if (LKLibrary *library = libraryFor(manager))
        library->applicationSyncManagerDidFailToRegister(error);
}

void LKSharedFolderCloudMode::applicationSyncManagerDidFinishRemovingAllSyncData(QSXApplicationSyncManager *manager)
{
    if (LKLibrary *library = libraryFor(manager))
        library->applicationSyncManagerDidFinishRemovingAllSyncData();
}

void LKSharedFolderCloudMode::applicationSyncManagerDidFailToRemoveAllSyncDataWithError(
    QSXApplicationSyncManager *manager, const Error &error)
{
    if (LKLibrary *library = libraryFor(manager))
        library->applicationSyncManagerDidFailToRemoveAllSyncData(error);
}

void LKSharedFolderCloudMode::applicationSyncManagerDidFinishFetchingInformationForAllRegisteredDevices(
    QSXApplicationSyncManager *, const QVariantMap &information)
{
    // Only the keys are logged, not the details stored under them. A QVariantMap is sorted, so
    // clients "b" and "a" appear as "a, b".
    QStringList clients = information.keys();
    systemLog(QStringLiteral("App client info: %1").arg(clients.join(QStringLiteral(", "))));
}

// --- Document sync manager delegate ---------------------------------------------------

void LKSharedFolderCloudMode::documentSyncManagerDidPauseRegistrationAsRemoteFileStructureDoesNotExistForDocumentWithIdentifier(
    QSXDocumentSyncManager *manager, const QString &, const QString &, const QVariantMap &)
{
    manager->continueRegistrationByCreatingRemoteFileStructure(true);
}

void LKSharedFolderCloudMode::documentSyncManagerDidPauseRegistrationAsRemoteFileStructureWasDeletedForDocumentWithIdentifier(
    QSXDocumentSyncManager *manager, const QString &, const QString &, const QVariantMap &)
{
    // A deleted remote structure is treated like one that never existed: it is created again and
    // registration goes on.
    manager->continueRegistrationByCreatingRemoteFileStructure(true);
}

QString LKSharedFolderCloudMode::documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
    QSXDocumentSyncManager *, const QString &, const QString &, const QVariantMap &)
{
    // The upload reads from the same location that documentSyncManagerURLForDownloadedStore names
    // for a download.
    return m_library.wholeStoreLocation();
}

void LKSharedFolderCloudMode::documentSyncManagerDidFailToSynchronizeWithError(QSXDocumentSyncManager *manager,
                                                                               const Error &error)
{
    if (LKLibrary *library = libraryFor(manager))
        library->synchronizationDidFail(error);
}

void LKSharedFolderCloudMode::documentSyncManagerDidPauseSynchronizationAwaitingResolutionOfSyncConflict(
    QSXDocumentSyncManager *manager, const QSXSyncConflict &)
{
    // The manager waits for this answer. The resolution is one constant for every conflict, so the
    // conflict itself is not looked at.
    manager->continueSynchronizationByResolvingConflictWithResolutionType(LKLibrary::ConflictResolutionType);
}

void LKSharedFolderCloudMode::documentSyncManagerDidDetermineThatClientHadPreviouslyBeenDeletedFromSynchronizingWithDocument(
    QSXDocumentSyncManager *manager)
{
    if (LKLibrary *library = libraryFor(manager))
        library->documentSyncManagerClientWasDeleted();
}

void LKSharedFolderCloudMode::documentSyncManagerDidFailToRegisterWithError(QSXDocumentSyncManager *manager,
                                                                            const Error &error)
{
    if (LKLibrary *library = libraryFor(manager))
        library->documentSyncManagerDidFailToRegister(error);
}

void LKSharedFolderCloudMode::documentSyncManagerDidFinishRegistering(QSXDocumentSyncManager *manager)
{
    if (LKLibrary *library = libraryFor(manager))
        library->documentSyncManagerDidFinishRegistering();
}

// A manager that is no longer current gets false, and the library is not asked. The test of the
// pointer has to come first, because libraryFor may return null.
bool LKSharedFolderCloudMode::documentSyncManagerShouldUploadWholeStoreAfterDocumentRegistration(
    QSXDocumentSyncManager *manager)
{
    LKLibrary *library = libraryFor(manager);
    return library && library->shouldUploadWholeStoreAfterDocumentRegistration();
}

// As with the upload question, a replaced manager gets false, so it is never told to clear remote
// files.
bool LKSharedFolderCloudMode::documentSyncManagerShouldVacuumUnneededRemoteFilesAfterDocumentRegistration(
    QSXDocumentSyncManager *manager)
{
    LKLibrary *library = libraryFor(manager);
    return library && library->shouldVacuumUnneededRemoteFilesAfterDocumentRegistration();
}

// wholeStoreUploadDidEnd serves success and failure alike, and success passes a default Error(). A
// failure that arrives with a null error is therefore given a real one, or it would look like a
// finished upload.
void LKSharedFolderCloudMode::documentSyncManagerDidFailToUploadWholeStoreWithError(QSXDocumentSyncManager *manager,
                                                                                    const Error &error)
{
    if (LKLibrary *library = libraryFor(manager))
        library->wholeStoreUploadDidEnd(
            error.isNull() ? Error::withDescription(LKLibrary::ErrorDomain, LKLibrary::CloudRegistrationError,
                                                    QStringLiteral("The whole-store upload failed"))
                           : error);
}

void LKSharedFolderCloudMode::documentSyncManagerDidFinishUploadingWholeStore(QSXDocumentSyncManager *manager)
{
    if (LKLibrary *library = libraryFor(manager))
        library->wholeStoreUploadDidEnd(Error());
}

QString LKSharedFolderCloudMode::documentSyncManagerURLForDownloadedStore(QSXDocumentSyncManager *)
{
    return m_library.wholeStoreLocation();
}

// Forwarded before the store is replaced, with
// documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL as its counterpart afterwards; the
// location is not passed on.
void LKSharedFolderCloudMode::documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL(
    QSXDocumentSyncManager *manager, const QString &)
{
    if (LKLibrary *library = libraryFor(manager))
        library->willReplaceStoreWithDownloadedStore();
}

void LKSharedFolderCloudMode::documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL(
    QSXDocumentSyncManager *manager, const QString &)
{
    if (LKLibrary *library = libraryFor(manager))
        library->didReplaceStoreWithDownloadedStore();
}

void LKSharedFolderCloudMode::documentSyncManagerDidFailToDownloadWholeStoreWithError(
    QSXDocumentSyncManager *manager, const Error &error)
{
    if (LKLibrary *library = libraryFor(manager))
        library->didFailToDownloadWholeStore(error);
}

// Ends in the same library call that initiateSynchronization makes when there is no manager.
void LKSharedFolderCloudMode::documentSyncManagerDidFinishSynchronizing(QSXDocumentSyncManager *manager)
{
    if (LKLibrary *library = libraryFor(manager))
        library->synchronizationDidEnd();
}

void LKSharedFolderCloudMode::documentSyncManagerDidEncounterWarningsWhileSynchronizing(
    QSXDocumentSyncManager *manager, const QList<QVariantMap> &warnings)
{
    if (LKLibrary *library = libraryFor(manager))
        library->synchronizationDidEncounterWarnings(warnings);
}

void LKSharedFolderCloudMode::documentSyncManagerWillPerformBackgroundSaveOfSyncChangesWithCount(
    QSXDocumentSyncManager *manager, qint64 count)
{
    if (LKLibrary *library = libraryFor(manager))
        library->willPerformBackgroundSaveOfSyncChanges(count);
}

// Hands the notification of the background save to the library for merging; from a replaced
// manager it is dropped, so its changes are not merged.
void LKSharedFolderCloudMode::documentSyncManagerDidMakeChangesToObjectsInBackgroundContextAndSaveWithNotification(
    QSXDocumentSyncManager *manager, const Notification &notification)
{
    if (LKLibrary *library = libraryFor(manager))
        library->mergeChangesFromSyncBackgroundSave(notification);
}

bool LKSharedFolderCloudMode::documentSyncManagerShouldBeginSynchronizingAfterManagedObjectContextDidSave(
    QSXDocumentSyncManager *, QSXSynchronizedManagedObjectContext *)
{
    // Runs start only from saveAndSync().
    return false;
}

} // namespace lk
