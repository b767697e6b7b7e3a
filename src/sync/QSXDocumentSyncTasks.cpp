#include "sync/QSXDocumentSyncTasks.h"

#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/StoreMaintenance.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDeletionOperations.h"
#include "sync/QSXDocumentSyncManager.h"
#include "sync/QSXListingOperations.h"
#include "sync/QSXWholeStoreDownloadOperation.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace lk {

using DelegateCommunications::alertDelegate;
using Delegate = QSXDocumentSyncManagerDelegate;
using End = QSXOperation::End;
using Task = QSXDocumentSyncTasks::Task;

namespace {

// The records waiting in a sync-changes context, saved or not; -1 on error.
qint64 countForUnsynchronizedChanges(ManagedObjectContext &context, Error *error)
{
    return context.countForFetchRequest(FetchRequest(QStringLiteral("QSXSyncChange")), error);
}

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

Error invalidFile(const QString &text, const QString &path)
{
    return Error(QStringLiteral("NSPOSIXErrorDomain"), EINVAL,
                 {{Error::LocalizedDescriptionKey, text}, {QStringLiteral("NSFilePath"), path}});
}

// The store file in a downloaded whole store: the file itself, or the
// first plain file in the folder that is an SQLite store; empty when none.
QString storeFileOfDownload(const QString &downloaded)
{
    if (!QFileInfo(downloaded).isDir())
        return downloaded;
    for (const QString &name : SharedFolderFiles::withoutHiddenNames(
             SharedFolderFiles::contentsOfDirectory(downloaded).value_or(QStringList()))) {
        const QString path = downloaded + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() &&
            !StoreMaintenance::metadataForSqliteStore(path).isEmpty())
            return path;
    }
    return {};
}

} // namespace

struct QSXDocumentSyncTasks::Lines
{
    const char *start;
    const char *creationFailure;
    const char *bail;
    const char *completed;
    const char *cancelled;
    const char *failed;
};

const QSXDocumentSyncTasks::Lines &QSXDocumentSyncTasks::linesOf(Task task)
{
    static const Lines upload{"Starting whole store upload process",
                              "Failed to create whole store operation object",
                              "Bailing from whole store upload process",
                              "Whole Store Upload Operation Completed",
                              "Whole Store Upload Operation was Cancelled",
                              "Whole Store Upload Operation Failed to Complete with Error: %1"};
    static const Lines synchronization{"Starting synchronization process",
                                       "Failed to create synchronization operation object",
                                       "Bailing from synchronization process",
                                       "Synchronization Operation Completed",
                                       "Synchronization Operation was Cancelled",
                                       "Synchronization Operation Failed to Complete with Error: %1"};
    static const Lines vacuum{"Starting vacuum process to remove unneeded files from the remote",
                              "Failed to create vacuum operation object",
                              "Bailing from vacuum process",
                              "Vacuum Operation Completed",
                              "Vacuum Operation was Cancelled",
                              "Vacuum Operation Failed to Complete with Error: %1"};
    static const Lines listing{
        "Starting process to fetch information on all devices registered to synchronize this document",
        "Failed to create registered devices operation object",
        "Bailing from device information request",
        "Registered Device Information Operation Completed",
        "Registered Device Information Operation was Cancelled",
        "Registered Device Information Operation Failed to Complete with Error: %1"};
    static const Lines deletion{
        "Starting process to delete synchronization data from the document for client %1",
        "Failed to create document client deletion operation object",
        "Bailing from client device deletion from document synchronization request",
        "Document Client Deletion Operation Completed",
        "Document Client Deletion Operation was Cancelled",
        "Document Client Deletion Operation Failed to Complete with Error: %1"};
    static const Lines download{"Starting to download whole store",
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

QSXDocumentSyncTasks::QSXDocumentSyncTasks(QSXDocumentSyncManager &manager)
    : m_manager(manager), log(manager.syncEnvironment())
{
}

// Starting.

void QSXDocumentSyncTasks::start(Task task, const QString &client)
{
    const char *method = "QSXDocumentSyncManager startTask";
    const Lines &lines = linesOf(task);
    log(10, method,
        task == Task::ClientDeletion ? QString::fromLatin1(lines.start).arg(client)
                                     : QString::fromLatin1(lines.start));
    m_manager.postActivity(true);
    began(task, client);
    const std::optional<Made> made = makeOperation(task, client);
    if (!made)
        return;
    if (!made->operation) {
        log(1, method, QString::fromLatin1(lines.creationFailure));
        bail(task, QSXError::errorWithCode(m_manager.m_environment, QSXError::OperationCreationError, method),
             client);
        return;
    }
    QSXOperation &operation = *made->operation;
    operation.setShouldUseEncryption(m_manager.m_shouldUseEncryption);
    operation.setClientIdentifier(m_manager.m_clientIdentifier);
    // The handler lives in the operation, so it holds the operation raw
    // (a shared pointer would keep an operation that never reports alive
    // for good); the manager owns this object and is the operation's
    // delegate, to whose life the handler's run is bound.
    Made view = *made;
    view.operation.reset();
    operation.setEndHandler(
        [this, task, client, view, &operation](End end) { ended(task, view, operation, end, client); });
    ++m_queued[std::size_t(task)];
    OperationQueue &queue =
        task == Task::Synchronization ? *m_manager.m_synchronizationQueue : *m_manager.m_otherTasksQueue;
    queue.addOperation(made->operation);

    // A first upload that failed would hold the runs back for good: the
    // request starts it again (its changes are handed over by now, so it
    // is not refused for them), and the run waits for it.
    if (task == Task::Synchronization && firstUploadIsOutstanding()) {
        log(100, method,
            QStringLiteral("The first whole store upload has not succeeded yet, so starting it again"));
        m_firstUploadFailed = false;
        start(Task::Upload);
    }
}

void QSXDocumentSyncTasks::began(Task task, const QString &client)
{
    switch (task) {
    case Task::Upload:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidBeginUploadingWholeStore);
        break;
    case Task::Download:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidBeginDownloadingWholeStore);
        break;
    case Task::Synchronization:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidBeginSynchronizing);
        break;
    case Task::Vacuum:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidBeginVacuumingUnneededRemoteFiles);
        break;
    case Task::ClientListing:
        alertDelegate(m_manager,
                      &Delegate::documentSyncManagerDidBeginFetchingInformationForAllRegisteredDevices);
        break;
    case Task::ClientDeletion:
        alertDelegate(
            m_manager,
            &Delegate::
                documentSyncManagerDidBeginDeletingSynchronizationDataFromDocumentForClientWithIdentifier,
            client);
        break;
    }
}

std::optional<QSXDocumentSyncTasks::Made> QSXDocumentSyncTasks::makeOperation(Task task,
                                                                              const QString &client)
{
    switch (task) {
    case Task::Upload:
        return makeUpload();
    case Task::Download:
        return makeDownload();
    case Task::Synchronization:
        return makeSynchronization();
    case Task::Vacuum:
        return Made{m_manager.vacuumOperation()};
    case Task::ClientListing: {
        Made made{m_manager.listOfDocumentRegisteredClientsOperation()};
        made.listing = dynamic_cast<QSXListOfDocumentRegisteredClientsOperation *>(made.operation.get());
        return made;
    }
    case Task::ClientDeletion:
        return makeClientDeletion(client);
    }
    return std::nullopt;
}

std::optional<QSXDocumentSyncTasks::Made> QSXDocumentSyncTasks::makeUpload()
{
    const char *method = "QSXDocumentSyncManager startTask";
    SyncEnvironment &environment = m_manager.m_environment;
    log(100, method, QStringLiteral("Checking to see if there are unsynchronized SyncChanges"));
    if (ManagedObjectContext *changes =
            m_manager.syncChangesMocForDocumentMoc(m_manager.m_primaryDocumentMOC)) {
        Error countError;
        const qint64 count = countForUnsynchronizedChanges(*changes, &countError);
        if (count < 0) {
            log(1, method,
                QStringLiteral("Failed to count number of SyncChange objects: %1")
                    .arg(countError.toString()));
            bail(Task::Upload,
                 QSXError::errorWithCode(environment, QSXError::FetchError, countError, method));
            return std::nullopt;
        }
        if (count > 0) {
            log(100, method,
                QStringLiteral("There are unsynchronized local Sync Changes so cannot upload whole store"));
            bail(Task::Upload, QSXError::errorWithCode(
                                   environment, QSXError::UnsynchronizedChangesPreventUploadError, method));
            return std::nullopt;
        }
    }
    log(20, method, QStringLiteral("Asking delegate for URL of whole store to upload"));
    QSXDocumentSyncManagerDelegate *delegate = m_manager.m_delegate;
    const QString store =
        delegate ? delegate->documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
                       &m_manager, m_manager.m_documentIdentifier, m_manager.m_documentDescription,
                       m_manager.m_documentUserInfo)
                 : QString();
    if (store.isEmpty() || !QFileInfo::exists(store)) {
        log(1, method, QStringLiteral("Store does not exist at provided path"));
        bail(Task::Upload,
             QSXError::errorWithCode(environment, QSXError::UnexpectedFileLocationError, method));
        return std::nullopt;
    }
    Made made{m_manager.wholeStoreUploadOperation()};
    if (auto *upload = dynamic_cast<QSXWholeStoreUploadOperation *>(made.operation.get())) {
        upload->localWholeStoreFileLocation = store;
        upload->localAppliedSyncChangeSetsFileLocation = m_manager.helperFileDirectoryLocation() +
                                                         QLatin1Char('/') +
                                                         QSXRemoteNames::AppliedSyncChangeSetsFile;
        if (m_manager.m_primaryDocumentMOC)
            upload->configureBackgroundApplicationContextForPersistentStoreCoordinator(
                m_manager.m_primaryDocumentMOC->sharedPersistentStoreCoordinator());
    }
    return made;
}

std::optional<QSXDocumentSyncTasks::Made> QSXDocumentSyncTasks::makeDownload()
{
    const char *method = "QSXDocumentSyncManager startTask";
    SyncEnvironment &environment = m_manager.m_environment;
    Error failure;
    const QString folder = QSXApplicationPaths::documentDownloadDirectoryPath(
        environment, m_manager.m_documentIdentifier, &failure);
    // Emptied first: files left by an earlier download that failed to move
    // them out would otherwise stop this one.
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        QDir(folder).removeRecursively();
    if (folder.isEmpty() || !SharedFolderFiles::createDirectory(folder, true, &failure)) {
        log(1, method,
            QStringLiteral("Failed to create temporary directory for whole store download: %1")
                .arg(failure.toString()));
        bail(Task::Download,
             QSXError::errorWithCode(environment, QSXError::FileManagerError, failure, method));
        return std::nullopt;
    }
    Made made{m_manager.wholeStoreDownloadOperation()};
    made.download = dynamic_cast<QSXWholeStoreDownloadOperation *>(made.operation.get());
    if (made.download) {
        made.download->localWholeStoreFileLocation =
            folder + QLatin1Char('/') + QSXRemoteNames::WholeStoreFile;
        made.download->localAppliedSyncChangeSetsFileLocation =
            folder + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
    }
    return made;
}

std::optional<QSXDocumentSyncTasks::Made> QSXDocumentSyncTasks::makeSynchronization()
{
    // The pending changes are handed over now, at the request: records
    // made while the run waits in its queue go to the next one.
    QString mergeLocation;
    Error handOverError;
    if (!m_manager.moveUnsynchronizedSyncChangesToMergeLocation(m_manager.m_primaryDocumentMOC,
                                                                &mergeLocation, &handOverError)) {
        bail(Task::Synchronization, handOverError);
        return std::nullopt;
    }
    Made made{m_manager.synchronizationOperation()};
    made.run = dynamic_cast<QSXSynchronizationOperation *>(made.operation.get());
    if (made.run)
        configureSynchronization(*made.run, mergeLocation);
    return made;
}

QSXDocumentSyncTasks::Made QSXDocumentSyncTasks::makeClientDeletion(const QString &client)
{
    Made made{m_manager.documentClientDeletionOperation()};
    // The operation itself refuses an identifier that is not a plain name,
    // before it touches anything.
    if (auto *deletion = dynamic_cast<QSXDocumentClientDeletionOperation *>(made.operation.get()))
        deletion->setIdentifierOfClientToBeDeleted(client);
    return made;
}

void QSXDocumentSyncTasks::configureSynchronization(QSXSynchronizationOperation &operation,
                                                    const QString &mergeLocation)
{
    const QString helper = m_manager.helperFileDirectoryLocation();
    operation.integrityKey = m_manager.m_integrityKey;
    operation.localSyncChangesToMergeLocation = mergeLocation;
    operation.appliedSyncChangeSetsFileLocation = helper + QStringLiteral("/AppliedSyncChangeSets.qsxync");
    operation.unappliedSyncChangesDirectoryLocation = helper + QStringLiteral("/UnappliedSyncChanges");
    operation.unappliedSyncChangeSetsFileLocation =
        helper + QStringLiteral("/UnappliedSyncChangeSets.qsxync");
    operation.localRecentSyncFileLocation =
        helper + QLatin1Char('/') + m_manager.m_clientIdentifier + QStringLiteral(".recentsync");
    if (m_manager.m_primaryDocumentMOC)
        operation.configureBackgroundApplicationContextForPersistentStoreCoordinator(
            m_manager.m_primaryDocumentMOC->sharedPersistentStoreCoordinator());
}

bool QSXDocumentSyncTasks::firstUploadIsOutstanding() const
{
    return m_firstUploadFailed && m_manager.m_synchronizationQueue->isSuspended() &&
           queuedCount(Task::Upload) == 0;
}

void QSXDocumentSyncTasks::noteUploadFailure()
{
    if (m_manager.m_mustUploadStoreAfterRegistration &&
        m_manager.m_state == QSXDocumentSyncManager::Registered &&
        m_manager.m_synchronizationQueue->isSuspended())
        m_firstUploadFailed = true;
}

// Ending.

void QSXDocumentSyncTasks::ended(Task task, const Made &made, QSXOperation &operation, End end,
                                 const QString &client)
{
    const char *method = "QSXDocumentSyncManager taskEnded";
    --m_queued[std::size_t(task)];
    Error reported = end == End::Failed ? operation.error() : Error();
    if (end == End::Succeeded && task == Task::Download) {
        Error failure;
        if (!made.download || placeDownloadedStore(*made.download, &failure)) {
            log(10, method, QString::fromLatin1(linesOf(task).completed));
            alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishDownloadingWholeStore);
            m_manager.postActivity(false);
            return;
        }
        end = End::Failed;
        reported = failure;
    }
    if (end == End::Succeeded)
        completed(task, made, client);
    else
        failed(task, end, reported, client);
    m_manager.postActivity(false);
}

void QSXDocumentSyncTasks::completed(Task task, const Made &made, const QString &client)
{
    log(20, "QSXDocumentSyncManager taskEnded", QString::fromLatin1(linesOf(task).completed));
    switch (task) {
    case Task::Upload:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishUploadingWholeStore);
        if (m_manager.m_mustUploadStoreAfterRegistration)
            m_manager.m_synchronizationQueue->setSuspended(false);
        break;
    case Task::Synchronization:
        if (made.run)
            reportWarnings(*made.run);
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishSynchronizing);
        break;
    case Task::Vacuum:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishVacuumingUnneededRemoteFiles);
        break;
    case Task::ClientListing:
        alertDelegate(m_manager,
                      &Delegate::documentSyncManagerDidFinishFetchingInformationForAllRegisteredDevices,
                      made.listing ? made.listing->deviceInfoDictionaries() : QVariantMap());
        break;
    case Task::ClientDeletion:
        alertDelegate(
            m_manager,
            &Delegate::
                documentSyncManagerDidFinishDeletingSynchronizationDataFromDocumentForClientWithIdentifier,
            client);
        break;
    case Task::Download:
        break;
    }
}

void QSXDocumentSyncTasks::reportWarnings(const QSXSynchronizationOperation &run)
{
    const QList<QVariantMap> warnings = run.synchronizationWarnings();
    if (warnings.isEmpty())
        return;
    QStringList lines;
    for (const QVariantMap &warning : warnings)
        lines << warning.value(QStringLiteral("kQSXSyncWarningDescription")).toString();
    log(1, "QSXDocumentSyncManager taskEnded",
        QStringLiteral("Synchronization encountered warnings: \n%1").arg(lines.join(QLatin1Char('\n'))));
    alertDelegate(m_manager, &Delegate::documentSyncManagerDidEncounterWarningsWhileSynchronizing, warnings);
}

void QSXDocumentSyncTasks::failed(Task task, End end, const Error &error, const QString &client)
{
    const char *method = "QSXDocumentSyncManager taskEnded";
    Error reported = error;
    if (end == End::Cancelled) {
        log(1, method, QString::fromLatin1(linesOf(task).cancelled));
        reported = QSXError::errorWithCode(m_manager.m_environment, QSXError::CancelledError, method);
    } else {
        log(1, method, QString::fromLatin1(linesOf(task).failed).arg(reported.toString()));
    }
    if (task == Task::Synchronization && end == End::Failed &&
        reported.is(QSXError::Domain, QSXError::IntegrityKeyMismatchError)) {
        log(100, method,
            QStringLiteral("Removing helper file directory because integrity keys do not match"));
        m_manager.removeThenRecreateExistingHelperFileDirectory();
    }
    const Error *underlying = reported.underlyingError();
    if (task == Task::Synchronization && end == End::Failed &&
        reported.is(QSXError::Domain, QSXError::EncryptionError) && underlying &&
        underlying->is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError) &&
        m_manager.m_applicationSyncManager) {
        tellFailure(task, reported, client);
        m_manager.m_applicationSyncManager->registerAgainForEncryptionPassword();
        return;
    }
    tellFailure(task, reported, client);
}

void QSXDocumentSyncTasks::bail(Task task, const Error &error, const QString &client)
{
    log(1, "QSXDocumentSyncManager bailFromTask", QString::fromLatin1(linesOf(task).bail));
    tellFailure(task, error, client);
    m_manager.postActivity(false);
}

void QSXDocumentSyncTasks::tellFailure(Task task, const Error &error, const QString &client)
{
    switch (task) {
    case Task::Upload:
        noteUploadFailure();
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFailToUploadWholeStoreWithError, error);
        break;
    case Task::Download:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFailToDownloadWholeStoreWithError, error);
        break;
    case Task::Synchronization:
        if (m_manager.m_delegate)
            m_manager.m_delegate->documentSyncManagerDidFailToSynchronizeWithError(&m_manager, error);
        break;
    case Task::Vacuum:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFailToVacuumUnneededRemoteFilesWithError,
                      error);
        break;
    case Task::ClientListing:
        alertDelegate(m_manager,
                      &Delegate::documentSyncManagerDidFailToFetchInformationForAllRegisteredDevicesWithError,
                      error);
        break;
    case Task::ClientDeletion:
        alertDelegate(
            m_manager,
            &Delegate::
                documentSyncManagerDidFailToDeleteSynchronizationDataFromDocumentForClientWithIdentifierWithError,
            client, error);
        break;
    }
}

// Putting a download in place.

bool QSXDocumentSyncTasks::placeDownloadedStore(const QSXWholeStoreDownloadOperation &download, Error *error)
{
    const char *method = "QSXDocumentSyncManager wholeStoreDownloadOperationCompleted";
    auto fail = [&](const Error &cause) {
        log(1, method,
            QStringLiteral("Failed to put the downloaded store in place: %1").arg(cause.toString()));
        *error = QSXError::errorWithCode(m_manager.m_environment, QSXError::FileManagerError, cause, method);
        return false;
    };
    QSXSynchronizedManagedObjectContext *document = m_manager.m_primaryDocumentMOC;
    std::shared_ptr<PersistentStoreCoordinator> coordinator =
        document ? document->sharedPersistentStoreCoordinator() : nullptr;
    if (!coordinator)
        return fail(invalidFile(QStringLiteral("The document has no store to replace."), QString()));
    const QString target = storeToReplace(*coordinator);
    if (target.isEmpty())
        return fail(invalidFile(QStringLiteral("There is no local store to replace."), QString()));

    // The download is checked before the delegate lets go of its store: a
    // download that is no store of this document's model changes nothing.
    const QString downloaded = download.localWholeStoreFileLocation;
    const QString downloadedStore = storeFileOfDownload(downloaded);
    if (downloadedStore.isEmpty())
        return fail(invalidFile(QStringLiteral("The downloaded whole store holds no store."), downloaded));
    Error cause;
    const QVariantMap metadata = StoreMaintenance::metadataForSqliteStore(downloadedStore, &cause);
    if (metadata.isEmpty())
        return fail(cause);
    if (metadata.value(QStringLiteral("modelName")).toString() != coordinator->model().name())
        return fail(invalidFile(QStringLiteral("The downloaded store belongs to another data model."),
                                downloadedStore));

    QString targetStore = target;
    if (QFileInfo(target).isDir()) {
        SqliteStore *inside = sqliteStoreAt(*coordinator, target);
        const QString name = inside                          ? QFileInfo(inside->path()).fileName()
                             : QFileInfo(downloaded).isDir() ? QFileInfo(downloadedStore).fileName()
                                                             : QStringLiteral("Data.sqlite");
        targetStore = target + QLatin1Char('/') + name;
    }

    alertDelegate(m_manager, &Delegate::documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL, target);
    if (SqliteStore *still = sqliteStoreAt(*coordinator, targetStore);
        still && QFileInfo(still->path()).absoluteFilePath() == QFileInfo(targetStore).absoluteFilePath()) {
        if (!coordinator->removePersistentStore(still, &cause))
            return fail(cause);
    }
    if (!resetUnappliedChangeSets(&cause))
        return fail(cause);
    // Its own identity, so that object-id URIs never name two devices'
    // stores; then the swap, which keeps the old store on any failure.
    if (StoreMaintenance::assignNewStoreIdentifier(downloadedStore, &cause).isEmpty())
        return fail(cause);
    if (!m_manager.replaceLocalStore(*coordinator, targetStore, downloadedStore, &cause))
        return fail(cause);
    if (!replaceAppliedChangeSets(download.localAppliedSyncChangeSetsFileLocation, &cause))
        return fail(cause);

    alertDelegate(m_manager, &Delegate::documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL, target);
    adoptIntegrityKey(download.integrityKey());
    return true;
}

QString QSXDocumentSyncTasks::storeToReplace(const PersistentStoreCoordinator &coordinator) const
{
    QString target = DelegateCommunications::objectFromDelegate(
        m_manager, &Delegate::documentSyncManagerURLForDownloadedStore);
    if (!target.isEmpty())
        return target;
    const QList<PersistentStore *> stores = coordinator.persistentStores();
    for (auto it = stores.rbegin(); it != stores.rend(); ++it)
        if (auto *sqlite = dynamic_cast<SqliteStore *>(*it))
            return sqlite->path();
    return {};
}

bool QSXDocumentSyncTasks::resetUnappliedChangeSets(Error *error) const
{
    // Sets downloaded for the old store must never be applied over the new
    // one, which may hold them already; the runs fetch again what it lacks.
    const QString helper = m_manager.helperFileDirectoryLocation();
    const QString unappliedFolder = helper + QLatin1Char('/') + QSXRemoteNames::UnappliedSyncChanges;
    Error cause;
    if (removeStoreFiles(helper + QLatin1Char('/') + QSXRemoteNames::UnappliedSyncChangeSetsFile) &&
        (!QFileInfo::exists(unappliedFolder) || QDir(unappliedFolder).removeRecursively()) &&
        SharedFolderFiles::createDirectory(unappliedFolder, true, &cause))
        return true;
    *error = cause.isNull()
                 ? invalidFile(QStringLiteral("Cannot empty the unapplied change sets."), unappliedFolder)
                 : cause;
    return false;
}

bool QSXDocumentSyncTasks::replaceAppliedChangeSets(const QString &downloaded, Error *error) const
{
    const QString applied = m_manager.helperFileDirectoryLocation() + QLatin1Char('/') +
                            QSXRemoteNames::AppliedSyncChangeSetsFile;
    if (!removeStoreFiles(applied)) {
        *error = invalidFile(QStringLiteral("Cannot remove the applied change sets."), applied);
        return false;
    }
    return !QFileInfo::exists(downloaded) || SharedFolderFiles::moveStaged(downloaded, applied, error);
}

void QSXDocumentSyncTasks::adoptIntegrityKey(const QString &key)
{
    log(100, "QSXDocumentSyncManager wholeStoreDownloadOperationCompleted",
        QStringLiteral("Updating local integrity key to match newly-downloaded store"));
    m_manager.m_integrityKey = key;
    UserDefaults &defaults = m_manager.m_environment.environment().userDefaults();
    defaults.setObject(key, QSXUtilities::userDefaultsKeyForIntegrityKeyForDocumentWithIdentifier(
                                m_manager.m_documentIdentifier));
    defaults.synchronize();
}

} // namespace lk
