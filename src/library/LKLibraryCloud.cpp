// The library in cloud mode: configuring and registering the sync engine,
// answering its delegate calls (cloud mode hands them on), the upload and
// vacuum rules, and the moves of the data into and out of the cloud folder.

#include "library/LKLibrary.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/UserDefaults.h"
#include "library/LKCloudResetSentinel.h"
#include "library/LKLibraryCloudMode.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>

namespace lk {

// The first three constants are keys in the user defaults, so what they hold outlasts a run: this
// device's identifier, written by createClientUUID(), and the two dates that space out whole-store
// uploads and vacuums.
const QString LKLibrary::SyncDeviceIdentifierKey = QStringLiteral("LKSyncDeviceIdentifierKey");
const QString LKLibrary::LastWholeStoreUploadDateKey = QStringLiteral("LKLastWholeStoreUploadDateKey");
const QString LKLibrary::LastVacuumDateKey = QStringLiteral("LKLastVacuumDateKey");
const QString LKLibrary::GlobalApplicationIdentifier = QStringLiteral("com.tarnwick.larkspan.v1");
const QString LKLibrary::SyncDocumentIdentifier = QStringLiteral("Larkspan");
const QString LKLibrary::SyncDocumentDescription = QStringLiteral("Application's data");
const QString LKLibrary::WillSaveSyncChangesNotification = QStringLiteral("LKLibraryWillSaveSyncChangesNotification");
const QString LKLibrary::ChangeCountKey = QStringLiteral("changeCount");

// --- The cloud folder -------------------------------------------------------------

bool LKLibrary::cloudStorageIsEmpty() const
{
    const QString folder = cloudStoreURL();
    if (folder.isEmpty())
        return true;
    // The devices list alone marks a data set here. A folder that still holds other files but
    // lacks this one counts as empty.
    return !QFileInfo::exists(QDir(folder).filePath(LKCloudResetSentinel::DevicesListFilename));
}

void LKLibrary::dumpCloudFileInfo() const
{
    const QString folder = cloudStoreURL();
    if (folder.isEmpty())
        return;
    const QDir root(folder);
    // Hidden and system entries are asked for explicitly, since the iterator would otherwise pass
    // over them, and subfolders are walked to the bottom.
    QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext())
        systemLog(root.relativeFilePath(items.next()));
}

// --- Configuring and registering --------------------------------------------------

QString LKLibrary::createClientUUID()
{
    // Each call makes a fresh identifier and overwrites the stored one. Code that needs the
    // device's lasting identity goes through syncClientIdentifier(), which comes here only when
    // none is stored.
    const QString identifier = QSXUtilities::uuidString();
    UserDefaults &defaults = m_environment.userDefaults();
    defaults.setObject(identifier, SyncDeviceIdentifierKey);
    defaults.synchronize();
    return identifier;
}

QString LKLibrary::syncClientIdentifier()
{
    const QString stored = m_environment.userDefaults().stringForKey(SyncDeviceIdentifierKey);
    return stored.isEmpty() ? createClientUUID() : stored;
}

QString LKLibrary::syncClientDescription() const
{
    // Trimming comes before the test for emptiness, so a name made only of blanks also ends as
    // "UNKNOWN". It applies to the host name and to a name from the installed source alike.
    const QString name = (m_computerName ? m_computerName() : QSysInfo::machineHostName()).trimmed();
    return name.isEmpty() ? QStringLiteral("UNKNOWN") : name;
}

void LKLibrary::configureForSync()
{
    // With no folder or no cloud mode this returns without reporting anything. Both moves
    // therefore test the two conditions themselves first and fail the load; otherwise their
    // handler would wait for a registration that was never configured.
    const QString folder = cloudStoreURL();
    if (folder.isEmpty() || !m_cloudMode)
        return;
    m_cloudMode->configureForSync(*this, folder, syncClientIdentifier(), syncClientDescription());
}

void LKLibrary::registerForSync()
{
    if (m_cloudMode)
        m_cloudMode->registerForSync(*this);
}

void LKLibrary::registerDocumentSyncManager()
{
    if (m_cloudMode)
        m_cloudMode->registerDocumentSyncManager(*this);
}

void LKLibrary::handleRegistrationFailure()
{
    // The migrating and loading flags are cleared before the handler runs, so a handler that
    // starts another load is not refused because of this one.
    setMigrating(false);
    setLoading(false);
    const Error error = cloudRegistrationError();
    reset();
    // The handler is called through a copy. If it starts a move, that assigns
    // m_loadCompletionBlock, and the function being run must not be destroyed by the assignment.
    if (LoadCompletion completion = m_loadCompletionBlock)
        completion(false, error);
}

void LKLibrary::haltSynchronization()
{
    // Repeated reports stop here, so waiting runs are cancelled only by the report that sets the
    // flag.
    if (m_synchronizationHalted)
        return;
    m_synchronizationHalted = true;
    // A run already waiting would still write into the data set.
    if (m_usingCloudStorage && m_cloudMode)
        m_cloudMode->cancelSynchronizations();
}

// --- Uploads, refreshes -----------------------------------------------------------

void LKLibrary::uploadStoreToCloud(Completion handler)
{
    // Stored before the upload is requested, because wholeStoreUploadDidEnd() looks for the
    // handler in this member.
    m_uploadCompletionBlock = std::move(handler);
    // With no registered document sync manager no upload can start, and no
    // end would ever call the handler: the caller waits for it.
    if (!m_cloudMode || !m_cloudMode->initiateUploadOfWholeStore()) {
        // Emptying the member before the call means the handler cannot run a second time from
        // wholeStoreUploadDidEnd(), and that it may itself request another upload without its new
        // handler being wiped.
        if (Completion completion = std::exchange(m_uploadCompletionBlock, {}))
            completion();
    }
}

void LKLibrary::refreshAfterPeriodOfInactivity()
{
    if (!m_usingCloudStorage || !isLoaded() || m_preparingToTerminate || !m_cloudMode)
        return;
    m_cloudMode->refreshCloudMetadataQuery();
    if (!initiateSyncIfNeeded())
        systemLog(QStringLiteral("Not initiating sync"));
}

// --- The moves ----------------------------------------------------------------------

void LKLibrary::migrateDataToCloudAndLoadWithCompletionBlock(LoadCompletion completion)
{
    m_loadCompletionBlock = std::move(completion);
    // Saving must come before the reset below, which empties the main context and with it any
    // edits not yet in the store.
    saveSyncAndWait();
    if (m_cloudMode)
        m_cloudMode->removeSentinel();
    setMigrating(true);
    reset();

    // The other devices find themselves outside the data set started below.
    const QString folder = cloudStoreURL();
    if (!folder.isEmpty())
        QFile::remove(QDir(folder).filePath(LKCloudResetSentinel::DevicesListFilename));

    // These flags steer the callbacks that follow. Once the application sync manager has
    // registered, the remote data is removed first; beginSyncDataInitialization() then starts a
    // new data set and loads, and the upload flag makes the document registration send the whole
    // store.
    m_forceDownloadAfterRegistering = false;
    m_forceUploadAfterRegistering = true;
    m_removeSyncDataAfterRegistering = true;
    // By now the library is already reset and marked as migrating, so giving up has to go through
    // handleRegistrationFailure(), which clears the flag and passes the error to the handler.
    if (!m_cloudMode || folder.isEmpty()) {
        handleRegistrationFailure();
        return;
    }
    configureForSync();
    registerForSync();
}

void LKLibrary::migrateDataFromCloudAndLoadWithCompletionBlock(LoadCompletion completion)
{
    m_loadCompletionBlock = std::move(completion);
    saveSyncAndWait();
    setMigrating(true);
    reset();
    if (!m_cloudMode || cloudStoreURL().isEmpty()) {
        handleRegistrationFailure();
        return;
    }
    // The sentinel is installed just for the check below when none is present. The callback
    // removes it again whatever the answer, and the load after the download installs a new one.
    if (!m_cloudMode->hasSentinel())
        m_cloudMode->installSentinel(cloudStoreURL(), dataModelVersion());
    // The answer may arrive after the library has been destroyed. The QPointer is null by then,
    // and the callback returns without touching any member.
    QPointer<LKLibrary> self(this);
    m_cloudMode->checkCurrentDeviceRegistration([self](bool, bool modelVersionIsCurrent) {
        if (!self)
            return;
        self->m_cloudMode->removeSentinel();
        // Only the model version decides; the callback's first answer is ignored. On a mismatch no
        // download is requested and the local store is not replaced, but the library stays reset
        // until somebody loads it again.
        if (!modelVersionIsCurrent) {
            self->setMigrating(false);
            if (LoadCompletion completion = self->m_loadCompletionBlock)
                completion(false, cloudModelVersionError());
            return;
        }
        // The backup is taken while the local store is still in place, since the download will
        // replace it. The result is not tested, so the move goes on even when no backup was made.
        self->backupLibrary();
        self->m_forceUploadAfterRegistering = false;
        self->m_forceDownloadAfterRegistering = true;
        self->m_removeSyncDataAfterRegistering = false;
        self->configureForSync();
        self->registerForSync();
    });
}

void LKLibrary::beginSyncDataInitialization()
{
    if (!m_cloudMode)
        return;
    m_cloudMode->installSentinel(cloudStoreURL(), dataModelVersion());
    QPointer<LKLibrary> self(this);
    m_cloudMode->updateDevicesList([self] {
        if (!self)
            return;
        // This has to precede the load, which throws LKException while a move of the data is in
        // progress.
        self->setMigrating(false);
        self->m_forceDownloadAfterRegistering = false;
        self->m_forceUploadAfterRegistering = true;
        self->loadWithCloudStorageAllowed(true, self->m_loadCompletionBlock);
    });
}

void LKLibrary::loadInCloudModeAfterDevicesListUpdate()
{
    // The pointer is used untested here, so callers must have checked that cloud mode exists.
    m_cloudMode->installSentinel(cloudStoreURL(), dataModelVersion());
    QPointer<LKLibrary> self(this);
    m_cloudMode->updateDevicesList([self] {
        if (self)
            self->loadWithCloudStorageAllowed(true, self->m_loadCompletionBlock);
    });
}

// --- The engine's delegate calls ----------------------------------------------------

void LKLibrary::applicationSyncManagerDidFinishRegistering()
{
    if (m_removeSyncDataAfterRegistering) {
        // Cleared before the removal starts, so that a later registration goes on to the document
        // sync manager instead of removing the remote data again.
        m_removeSyncDataAfterRegistering = false;
        if (m_cloudMode)
            m_cloudMode->removeAllSyncDataFromRemote();
        return;
    }
    registerDocumentSyncManager();
}

void LKLibrary::applicationSyncManagerDidFailToRegister(const Error &error)
{
    systemLog(QStringLiteral("Failed to register application sync manager: %1").arg(error.toString()));
    handleRegistrationFailure();
}

void LKLibrary::applicationSyncManagerDidFinishRemovingAllSyncData()
{
    beginSyncDataInitialization();
}

void LKLibrary::applicationSyncManagerDidFailToRemoveAllSyncData(const Error &error)
{
    systemLog(QStringLiteral("Failed to remove all sync data: %1").arg(error.toString()));
    // The folder goes outright, and comes back empty for the new data set.
    const QString folder = cloudStoreURL();
    // A failed removal does not end the move. The folder must exist again before the next step,
    // because cloudStoreURL() answers an empty path for a missing folder.
    if (!folder.isEmpty()) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    beginSyncDataInitialization();
}

void LKLibrary::documentSyncManagerDidFailToRegister(const Error &error)
{
    systemLog(QStringLiteral("Failed to register document sync manager: %1").arg(error.toString()));
    handleRegistrationFailure();
}

void LKLibrary::documentSyncManagerDidFinishRegistering()
{
    // A pending download replaces the local store, so saving and synchronising it first is
    // skipped. The flag stays set until the download has succeeded or failed.
    if (m_forceDownloadAfterRegistering) {
        if (m_cloudMode)
            m_cloudMode->initiateDownloadOfWholeStore();
        return;
    }
    saveAndSync(true);
}

void LKLibrary::documentSyncManagerClientWasDeleted()
{
    // Nothing is downloaded yet. The flags take effect at the next document registration, which
    // then fetches the whole store instead of sending this one.
    m_forceUploadAfterRegistering = false;
    m_forceDownloadAfterRegistering = true;
}

bool LKLibrary::shouldUploadWholeStoreAfterDocumentRegistration()
{
    UserDefaults &defaults = m_environment.userDefaults();
    const QDateTime now = m_environment.clock().now();
    // The date recorded is that of the decision to upload, not of a finished upload.
    auto record = [&] {
        defaults.setObject(now, LastWholeStoreUploadDateKey);
        defaults.synchronize();
    };
    if (m_forceUploadAfterRegistering) {
        record();
        return true;
    }
    const QDateTime last = defaults.dateForKey(LastWholeStoreUploadDateKey);
    if (!last.isValid()) {
        // The engine uploads on a document's first registration by itself.
        record();
        return false;
    }
    // The interval is 345600 s, or 345,600,000 ms, and the comparison is strict: exactly four days
    // after the last date the answer is still no, one millisecond later it is yes. If the clock
    // was set back, the difference is negative and the answer is no.
    if (last.msecsTo(now) > qint64(WholeStoreUploadInterval * 1000)) {
        record();
        return true;
    }
    return false;
}

bool LKLibrary::shouldVacuumUnneededRemoteFilesAfterDocumentRegistration()
{
    UserDefaults &defaults = m_environment.userDefaults();
    const QDateTime now = m_environment.clock().now();
    const QDateTime last = defaults.dateForKey(LastVacuumDateKey);
    bool vacuum = false;
    // The first call only starts the count. With no date stored it records now and answers false,
    // so the earliest vacuum comes more than 86,400,000 ms (one day) later.
    if (!last.isValid()) {
        defaults.setObject(now, LastVacuumDateKey);
    } else if (last.msecsTo(now) > qint64(VacuumInterval * 1000)) {
        defaults.setObject(now, LastVacuumDateKey);
        vacuum = true;
    }
    defaults.synchronize();
    return vacuum;
}

void LKLibrary::wholeStoreUploadDidEnd(const Error &error)
{
    if (!error.isNull())
        systemLog(QStringLiteral("Whole Store upload failed: %1").arg(error.toString()));
    // The handler runs after a failure too and is not told of it; the log line above is the only
    // trace here.
    if (Completion completion = std::exchange(m_uploadCompletionBlock, {}))
        completion();
}

void LKLibrary::willReplaceStoreWithDownloadedStore()
{
    systemLog(QStringLiteral("Replacing local store with download store"));
    // The store file is about to be swapped under us: nothing may read or
    // save through it from now on, so the library is not loaded, the
    // context forgets every object of the old store, and the store leaves
    // its coordinator before the swap.
    setMigrating(true);
    reset();
    m_skipPreLoadSave = true;
}

void LKLibrary::didReplaceStoreWithDownloadedStore()
{
    setMigrating(false);
    // Left set, this flag would make the registration after the coming load download the store
    // once more instead of saving and synchronising.
    m_forceDownloadAfterRegistering = false;
    if (!m_cloudMode)
        return;
    loadInCloudModeAfterDevicesListUpdate();
}

void LKLibrary::didFailToDownloadWholeStore(const Error &error)
{
    systemLog(QStringLiteral("Failed to download whole store: %1").arg(error.toString()));
    // No load is started here. The library can be loaded again because migrating is cleared, and
    // the handler learns of the failure through CloudDownloadError.
    setMigrating(false);
    m_forceDownloadAfterRegistering = false;
    if (LoadCompletion completion = m_loadCompletionBlock)
        completion(false, Error::withDescription(
                              ErrorDomain, CloudDownloadError,
                              tr("Larkspan could not copy the library from the shared folder."),
                              tr("Wait until the program that copies the shared folder between your computers has "
                                 "finished, then open Larkspan again.")));
}

void LKLibrary::willPerformBackgroundSaveOfSyncChanges(qint64 count)
{
    m_environment.notificationCenter().post(WillSaveSyncChangesNotification, this,
                                            {{ChangeCountKey, QVariant::fromValue(count)}});
}

void LKLibrary::synchronizationDidEncounterWarnings(const QList<QVariantMap> &warnings)
{
    // Each warning with a sentence becomes its own notice. presentNotice() only queues it, so the
    // synchronisation run is not held up by an open alert.
    for (const QVariantMap &warning : warnings) {
        const QString message = warning.value(QSXUtilities::SyncWarningMessageKey).toString();
        // The engine has logged every warning; those without a sentence for
        // the person are details of conflicts it settled itself.
        if (message.isEmpty())
            continue;
        presentNotice(tr("Some changes from another computer could not be added to this library yet."), message);
    }
}

void LKLibrary::synchronizationDidFail(const Error &error)
{
    systemLog(QStringLiteral("Sync error occurred: %1").arg(error.toString()));
    // A failed run ends like a successful one, so a handler waiting in
    // saveAndSyncWithCompletionBlock() is still called.
    synchronizationDidEnd();
}

} // namespace lk
