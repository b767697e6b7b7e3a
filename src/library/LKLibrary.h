#pragma once

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/controller/LKSlideControllerLibrary.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace lk {

class AlertPresenter;
class Environment;
class LKLibraryCloudMode;
class LKManagedObjectContext;
class LKSmartCase;
class LKManualCase;
class ManagedObject;
class ManagedObjectModel;
class PersistentStore;
class PersistentStoreCoordinator;
class UndoManager;

// The library: the folder that holds the user's notes and cases, and the
// stack over it that every other part of the program works through: the
// data model, a coordinator with the SQLite store of "Data.sqlite" and an
// in-memory store for the standard smart cases (rebuilt at every load, never
// saved), the main context on the main thread with ten levels of undo, and
// an optional editing context below it.
//
// Loading adds the stores, puts the default objects into a new library and
// makes the standard cases. After a load, every save of the main context
// goes through saveAndSync(): commit, save, repair and retry, and in cloud
// mode a synchronisation run. Saves of other contexts on the same
// coordinator (workers, children of the main context) and the sync
// engine's background saves are merged into the main context.
//
// Threads: a library belongs to the main thread; only saveAndSync() may be
// called from any thread (it runs on the main thread while the caller
// waits). The merge of another context's save runs its notifications
// through the main queue's one FIFO (MainExecutor::post).
//
// The library takes its environment at creation and never asks for a
// process-wide one: two libraries of two environments live side by side.
//
// Changes leave it two ways, by one rule (docs/ARCHITECTURE.md): its
// life-cycle events are notifications on the environment's centre, for
// observers it does not know, in any layer; its own state (isLoaded, the
// main context) is a Qt signal for the objects that hold the library.
class LKLibrary : public QObject, public LKSlideControllerLibrary
{
    Q_OBJECT

public:
    // Notifications, posted on the environment's centre with the library as
    // object.
    static const QString WillResetNotification;              // "LKLibraryWillResetNotification"
    static const QString DidFinishLoadingNotification;       // "LKLibraryDidFinishLoadingNotification"
    static const QString WillMergeChangesNotification;       // "LKLibraryWillMergeChangesNotification"
    static const QString DidMergeChangesNotification;        // "LKLibraryDidMergeChangesNotification"
    static const QString WillMergeSyncChangesNotification;   // "LKLibraryWillMergeSyncChangesNotification"
    static const QString DidMergeSyncChangesNotification;    // "LKLibraryDidMergeSyncChangesNotification"
    static const QString CloudResetDetectedNotification;     // "LKCloudResetSentinelDidDetectResetNotification"
    static const QString WillPrepareForTerminationNotification; // "LKLibraryWillPrepareForTerminationNotification"
    static const QString ModelVersionChangeDetectedNotification; // "LKCloudResetSentinelDidDetectModelVersionChangeNotification"
    // User-info keys: the context whose save was merged (a
    // `const ManagedObjectContext *`, for comparison only: the context may be
    // gone by the time the notification arrives) and the number of objects
    // in a sync save (an unsigned integer).
    static const QString SavingContextKey;  // "savingContext"
    static const QString NumberOfObjectsKey; // "numberOfObjects"

    static const QString ErrorDomain; // "LKErrorDomain"
    enum ErrorCode
    {
        CloudDataResetError = 600,
        CloudModelVersionError = 601,
        StoreNotAddedError = 603,
        MigrationObjectMissingError = 604,
        CloudDownloadError = 605,
        CloudRegistrationError = 607,
    };

    static const QString DataFileName;           // "Data.sqlite"
    static const QString ModelResourceName;      // "LarkspanDataModelv3"
    // The setting naming the shared folder that stands for the cloud container.
    static const QString CloudContainerFolderKey; // "LKCloudContainerFolder"
    static const QString CloudStoreFolderName;    // "MainStore"
    // Failed attempts to add the disk store, in cloud mode, before a load
    // gives up, and the pause between two of them in seconds.
    static constexpr int MaximumStoreLoadAttempts = 21;
    static constexpr double StoreLoadRetryDelay = 10.0;
    // Saves of one saveAndSync() before the user is alerted.
    static constexpr int MaximumSaveAttempts = 21;

    using LoadCompletion = std::function<void(bool success, const Error &error)>;
    using Completion = std::function<void()>;

    // A library on the folder rootPath, made when missing (its parent folders
    // too); null, after a line on the system log, when the folder cannot be
    // made or holds a folder where "Data.sqlite" belongs. Nothing is loaded.
    static std::unique_ptr<LKLibrary> withRootPath(const QString &rootPath, Environment &environment);
    ~LKLibrary() override;

    Environment &environment() const { return m_environment; }
    const QString &rootPath() const { return m_rootPath; }
    // rootPath/"Data.sqlite".
    QString dataFile() const;
    // The data file did not exist when the library was made.
    bool isNew() const { return m_isNew; }
    bool defaultObjectsAdded() const { return m_defaultObjectsAdded; }

    // --- Collaborators ------------------------------------------------------
    // Cloud mode; without it the library loads in local mode only.
    void setCloudMode(std::unique_ptr<LKLibraryCloudMode> cloudMode);
    LKLibraryCloudMode *cloudMode() const { return m_cloudMode.get(); }
    // Shows the alert after the last failed save and the library's notices
    // (held-back sync changes, files moved aside at open); without one they
    // are only logged.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    // Commits the edits still open in editors before a save; answers false
    // when one cannot be committed (the save goes on).
    void setCommitEditingHandler(std::function<bool()> handler) { m_commitEditing = std::move(handler); }
    // Runs that handler now (a note command does, before notes leave).
    bool commitEditing() { return !m_commitEditing || m_commitEditing(); }
    QString backupDirectory() const { return m_backupDirectory; }
    void setBackupDirectory(const QString &folder) { m_backupDirectory = folder; }

    // --- The stack ----------------------------------------------------------
    // Made on first use; the model is null when the resource cannot be read.
    std::shared_ptr<const ManagedObjectModel> managedObjectModel();
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator();
    // The main context: null until the first load has added its stores. The
    // same object serves every later load.
    LKManagedObjectContext *managedObjectContext() const { return m_context.load(); }
    LKManagedObjectContext *editingManagedObjectContext() const { return m_editingContext.get(); }
    // A new editing context below the main context (replacing the earlier
    // one); endEditingContext() drops it.
    void beginEditingContext();
    void endEditingContext();
    PersistentStore *diskStore() const { return m_diskStore; }
    PersistentStore *inMemoryStore() const { return m_inMemoryStore; }
    UndoManager *undoManager() const { return m_undoManager.get(); }
    const QList<LKSmartCase *> &standardSmartCases() const { return m_standardSmartCases; }
    const QList<LKManualCase *> &standardManualCases() const { return m_standardManualCases; }

    // --- Loading ------------------------------------------------------------
    // Loads the library, in cloud mode when cloudStorageAllowed. The handler
    // is called exactly once, on the main thread: (true, no error) after a
    // successful load, before DidFinishLoadingNotification; or (false,
    // error) with LKErrorDomain 600, 601, 603, 605 or 607. Throws
    // LKException while a load or a move of the data is in progress.
    void loadWithCloudStorageAllowed(bool cloudStorageAllowed, LoadCompletion completion);
    bool isLoaded() const { return !m_loading.load() && !m_migrating.load(); }
    bool loading() const { return m_loading.load(); }
    void setLoading(bool loading);
    bool migrating() const { return m_migrating.load(); }
    void setMigrating(bool migrating);
    bool usingCloudStorage() const { return m_usingCloudStorage; }
    // Failed attempts to add the disk store since a load last gave up; a
    // successful load does not clear it.
    qint64 loadErrorCount() const { return m_loadErrorCount; }
    // Removes the stores and resets the main context (posting
    // WillResetNotification first).
    void reset();

    // --- Cloud storage --------------------------------------------------------
    // Always false: there is no cloud service to move data into or out of.
    bool cloudStorageIsAvailable() const { return false; }
    // The "MainStore" folder of the folder named by the setting
    // "LKCloudContainerFolder"; empty when the setting is unset or either
    // folder is missing.
    QString cloudStoreURL() const;
    // Cloud mode and loaded: starts a synchronisation run when the
    // application sync manager has registered, and answers true either way.
    bool initiateSyncIfNeeded();
    // Called by cloud mode when a synchronisation run has ended,
    // successfully or not: the pending save-and-sync handler runs.
    void synchronizationDidEnd();
    // True when the cloud store folder holds no devices list (or there is
    // no cloud store folder).
    bool cloudStorageIsEmpty() const;
    // Logs the path of every item below the cloud store folder.
    void dumpCloudFileInfo() const;
    // Uploads the whole store now; the handler runs once when the upload
    // has ended, successfully or not, and at once when no document sync
    // manager is registered to upload it.
    void uploadStoreToCloud(Completion handler);
    // Cloud mode, loaded and not terminating: restarts the engine's watch of
    // the shared folder and a synchronisation.
    void refreshAfterPeriodOfInactivity();
    // Replace the data in the cloud folder by this library's, or this
    // library's by those in the cloud folder, then load in cloud mode. Not
    // reached while cloudStorageIsAvailable() answers false.
    void migrateDataToCloudAndLoadWithCompletionBlock(LoadCompletion completion);
    void migrateDataFromCloudAndLoadWithCompletionBlock(LoadCompletion completion);

    // --- Cloud mode: the steps and their settings -----------------------------
    static const QString SyncDeviceIdentifierKey;      // "LKSyncDeviceIdentifierKey"
    static const QString LastWholeStoreUploadDateKey;  // "LKLastWholeStoreUploadDateKey"
    static const QString LastVacuumDateKey;            // "LKLastVacuumDateKey"
    static const QString GlobalApplicationIdentifier;  // "com.tarnwick.larkspan.v1"
    static const QString SyncDocumentIdentifier;       // "Larkspan"
    static const QString SyncDocumentDescription;      // "Application's data"
    static const QString WillSaveSyncChangesNotification; // "LKLibraryWillSaveSyncChangesNotification"
    static const QString ChangeCountKey;                  // "changeCount"
    // Every conflict of a synchronisation: the local change wins.
    static constexpr int ConflictResolutionType = 2;
    static constexpr double WholeStoreUploadInterval = 345600.0; // 4 days
    static constexpr double VacuumInterval = 86400.0;            // 1 day

    // This device's client identifier, made and stored on first use.
    QString createClientUUID();
    QString syncClientIdentifier();
    // The computer's name, or "UNKNOWN" when the system gives none.
    QString syncClientDescription() const;
    // Where the computer's name comes from (the host name unless set).
    void setComputerNameSource(std::function<QString()> source) { m_computerName = std::move(source); }
    void configureForSync();
    void registerForSync();
    void registerDocumentSyncManager();
    void handleRegistrationFailure();
    void beginSyncDataInitialization();

    bool forceUploadAfterRegistering() const { return m_forceUploadAfterRegistering; }
    bool forceDownloadAfterRegistering() const { return m_forceDownloadAfterRegistering; }
    bool removeSyncDataAfterRegistering() const { return m_removeSyncDataAfterRegistering; }
    // A reset or model-version change of the cloud data set was reported:
    // no synchronisation starts until the next load.
    bool synchronizationHalted() const { return m_synchronizationHalted; }

    // --- Cloud mode: the library's answers to the sync engine -----------------
    // Cloud mode hands the engine's delegate calls on to these (main thread).
    void applicationSyncManagerDidFinishRegistering();
    void applicationSyncManagerDidFailToRegister(const Error &error);
    void applicationSyncManagerDidFinishRemovingAllSyncData();
    void applicationSyncManagerDidFailToRemoveAllSyncData(const Error &error);
    void documentSyncManagerDidFailToRegister(const Error &error);
    void documentSyncManagerDidFinishRegistering();
    void documentSyncManagerClientWasDeleted();
    bool shouldUploadWholeStoreAfterDocumentRegistration();
    bool shouldVacuumUnneededRemoteFilesAfterDocumentRegistration();
    // The folder uploaded as the whole store, and the one a downloaded store
    // replaces: the library folder.
    QString wholeStoreLocation() const { return m_rootPath; }
    void wholeStoreUploadDidEnd(const Error &error);
    void willReplaceStoreWithDownloadedStore();
    void didReplaceStoreWithDownloadedStore();
    void didFailToDownloadWholeStore(const Error &error);
    void willPerformBackgroundSaveOfSyncChanges(qint64 count);
    void synchronizationDidFail(const Error &error);
    // The warnings of a synchronisation run. A warning that carries a
    // sentence for the person (a peer device's change set held back) is
    // shown as an alert; the engine reports an unchanged held-back file
    // only once, so each file is told once. The others are only logged.
    void synchronizationDidEncounterWarnings(const QList<QVariantMap> &warnings);

    // --- Saving ---------------------------------------------------------------
    void save() { saveAndSync(true); }
    // Commits editing, saves the main context with up to 20 repairs, alerts
    // the user when the 21st save fails, then starts a synchronisation when
    // asked and possible. Any thread; returns when the save is done. Before
    // the first load it does nothing.
    void saveAndSync(bool synchronize) override;
    // As saveAndSync(true); handler runs when the save, and the run it
    // started, has finished. A handler still pending is replaced, not called.
    void saveAndSyncWithCompletionBlock(Completion handler);
    // saveAndSync(true), then, in cloud mode, keeps the main thread's events
    // turning in 0.5 s slices until the synchronisation queue is idle or
    // suspended, cancelling it after 30 s.
    void saveSyncAndWait();
    void repairForSaveError(const Error &error);
    void runModalAlertWithMessage(const QString &message, const QString &information);
    // Queues an alert that tells the person something without asking
    // anything. It is shown through the alert presenter on a later pass of
    // the main thread's scheduler, once no modal dialog is up, never inside
    // the call that queued it (a sync run or a load goes on meanwhile).
    // Without an alert presenter the notice is only logged.
    void presentNotice(const QString &message, const QString &information);

    // --- The library as a whole -------------------------------------------------
    // How long prepareForTermination() waits for its save and synchronisation.
    static constexpr double TerminationTimeLimit = 10.0;
    // The folder name of a backup taken at `date` (local time):
    // "Library_2014-03-04_14-05_09s.larkspan2lib".
    static QString backupFolderName(const QDateTime &date);
    // Moves the item to the user's trash; answers whether it went.
    bool trashItemAtPath(const QString &path);
    // A consistent copy of the store (with its external data) in a new dated
    // folder of backupDirectory(); nothing without a backup folder. Answers
    // the backup folder, or empty when none was made (a backup of the same
    // second already exists, or the copy failed: logged, never alerted).
    QString backupLibrary();
    // Puts the library in `folder` in place of this one and loads it
    // locally. The store is swapped once it is out of the coordinator; a
    // replacement that is no intact store, or a failed move, leaves the
    // current library where it was (and loads it again). The handler gets
    // true only when the store was replaced and the load succeeded.
    void replaceAllContentWithLibraryAtURL(const QString &folder, std::function<void(bool)> completion);
    // Ends editing, deletes unused user facet roles and unused tags, saves
    // and synchronises, then calls the handler once: when that has
    // finished, or after TerminationTimeLimit seconds, whichever is first.
    void prepareForTermination(Completion handler);
    bool preparingToTerminate() const { return m_preparingToTerminate; }

    // --- Merging ---------------------------------------------------------------
    // The sync engine's background save (a did-save notification of its
    // context), on the main thread while the engine waits: merged into the
    // main context, saved, announced, then the post-merge updates follow on
    // the main queue.
    void mergeChangesFromSyncBackgroundSave(const Notification &didSave);
    // Queues the post-merge pipeline for a notification whose user info maps
    // "inserted", "updated" and "deleted" to lists of ObjectID.
    void persistentStoreCoordinatorDidMergeCloudChanges(const Notification &notification);
    QSet<ManagedObject *> objectsForMergeNotificationInfo(const QVariantMap &info, const QString &key,
                                                          bool onlyIncludeRegisteredObjects);
    QSet<ManagedObject *> deleteExtraneousObjectsFromSet(const QSet<ManagedObject *> &objects);
    void performPostMergeUpdates(const QSet<ManagedObject *> &objects);
    void reindexObjects(const QSet<ManagedObject *> &objects);

signals:
    // Emitted whenever loading or migrating changes, and after each load.
    void isLoadedChanged();
    void managedObjectContextChanged();

private:
    LKLibrary(const QString &rootPath, Environment &environment);

    bool initializeLibraryIfNeeded();
    void removePersistentStores();
    void addPersistentStores();
    void cancelLoadingWithError(const Error &error);
    void failLoad(const Error &error);
    void continueLoad();
    void addDefaultObjects();
    void setAllSyncingIDs();
    void makeManagedObjectContext();
    void addManagedObjectContextObservers();
    void removeManagedObjectContextObservers();
    int dataModelVersion();
    Error storeNotAddedError(const Error &storeError) const;
    // The library's data could not be found or registered in the shared
    // folder ("LKCloudContainerFolder").
    Error cloudRegistrationError() const;
    // The library in the shared folder is of another model version.
    static Error cloudModelVersionError();

    void saveAndSyncOnMainThread(bool synchronize);
    void managedObjectContextDidSave(const Notification &notification);
    void runPostMergePipeline(const QVariantMap &objectIDs);
    void postOnMainQueue(const QString &name, const QVariantMap &userInfo = {});
    void finishPreparingForTermination();
    void haltSynchronization();
    void loadInCloudModeAfterDevicesListUpdate();
    void presentPendingNotices();
    // The disk store just added moved files no row names aside: tell the
    // person where they are.
    void reportUnreferencedFiles();

    Environment &m_environment;
    const QString m_rootPath;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<UndoManager> m_undoManager;
    // The main context; m_context is atomic because other threads' saves
    // read it.
    std::unique_ptr<LKManagedObjectContext> m_contextOwner;
    std::atomic<LKManagedObjectContext *> m_context{nullptr};
    std::unique_ptr<LKManagedObjectContext> m_editingContext;
    PersistentStore *m_diskStore = nullptr;
    PersistentStore *m_inMemoryStore = nullptr;
    std::unique_ptr<LKLibraryCloudMode> m_cloudMode;
    AlertPresenter *m_alertPresenter = nullptr;
    std::function<bool()> m_commitEditing;
    QString m_backupDirectory;
    LoadCompletion m_loadCompletionBlock;
    Completion m_saveAndSyncCompletionBlock;
    Completion m_terminationCompletionBlock;
    bool m_preparingToTerminate = false;
    QList<LKSmartCase *> m_standardSmartCases;
    QList<LKManualCase *> m_standardManualCases;
    QList<ObserverToken> m_contextObservers;
    qint64 m_loadErrorCount = 0;
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_migrating{false};
    bool m_isNew = false;
    bool m_usingCloudStorage = false;
    bool m_defaultObjectsAdded = false;
    bool m_removeSyncDataAfterRegistering = false;
    bool m_forceUploadAfterRegistering = false;
    bool m_forceDownloadAfterRegistering = false;
    bool m_synchronizationHalted = false;
    // The context was emptied for a downloaded store: the next load has
    // nothing of the old store to save.
    bool m_skipPreLoadSave = false;
    Completion m_uploadCompletionBlock;
    // Notices queued by presentNotice(), as (message, information).
    QList<std::pair<QString, QString>> m_pendingNotices;
    bool m_presentingNotices = false;
    std::function<QString()> m_computerName;
    QList<ObserverToken> m_cloudObservers;
};

} // namespace lk

Q_DECLARE_METATYPE(const lk::ManagedObjectContext *)
