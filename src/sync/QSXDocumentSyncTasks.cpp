/*
 * Takes a document's sync tasks from request to final report. A request posts an activity
 * increase, tells the delegate that the task begins, then checks and sets up an operation and
 * queues it with an end handler. That handler runs the task's own finish step on success, and a
 * finish step that returns an error turns the task into a failed one. A task that cannot start
 * skips the queue and bails, and both failure routes meet in the same delegate call before the
 * activity decrease. The suspended state of the synchronisation queue, the per-task counts and the
 * failed-upload flag together hold synchronisations back until a required first upload has
 * succeeded.
 */
#include "sync/QSXDocumentSyncTasks.h"

#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/StoreMaintenance.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXApplicationSyncManager.h"
#include "sync/QSXDeletionOperations.h"
#include "sync/QSXDocumentSyncManager.h"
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

// The store file of the coordinator at the file path, or inside the
// folder path; null when none.
PersistentStore *storeFileAt(const PersistentStoreCoordinator &coordinator, const QString &path)
{
    // Both sides are compared as absolute paths, so a relative path still finds its store.
    // Symbolic links are not resolved: a store opened under a link's path matches only that path.
    const QString target = QFileInfo(path).absoluteFilePath();
    for (PersistentStore *store : coordinator.persistentStores()) {
        if (store->path().isEmpty())
            continue;
        const QFileInfo info(store->path());
        // The path can name the store or its direct parent. For "/d/Notes" both a store at
        // "/d/Notes" and one at "/d/Notes/Main.sqlite" match, but not "/d/Notes/sub/Main.sqlite".
        // With several matches the first in the coordinator's order wins, so a caller that needs
        // one exact file has to compare the result again.
        if (info.absoluteFilePath() == target || info.absolutePath() == target)
            return store;
    }
    return nullptr;
}

// Removes a store file of the engine's bookkeeping with its journals.
bool removeStoreFiles(const QString &path)
{
    bool ok = true;
    // The empty suffix is the store file itself. The journals have to go with it, because SQLite
    // would otherwise find an old "-wal" or "-journal" beside a new file of the same name and try
    // to use it.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        // QFileInfo::exists follows links and is false for a dangling one, hence the second test.
        // The removal stands before "&& ok" so that one failure does not stop the remaining files
        // from being tried. A file that is not there counts as removed.
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            ok = QFile::remove(file) && ok;
    }
    return ok;
}

// Builds the cause that callers wrap in a sync error; the path may be empty when there is no file
// to name.
Error invalidFile(const QString &text, const QString &path)
{
    return Error(QStringLiteral("NSPOSIXErrorDomain"), EINVAL,
                 {{Error::LocalizedDescriptionKey, text}, {QStringLiteral("NSFilePath"), path}});
}

// The store file in a downloaded whole store: the file itself, or the
// first plain file in the folder that is an SQLite store; empty when none.
QString storeFileOfDownload(const QString &downloaded)
{
    // A path that is not a folder is returned unchecked, even if nothing exists there. The caller
    // reads the store's metadata next and refuses the download when there is none.
    if (!QFileInfo(downloaded).isDir())
        return downloaded;
    // A folder that cannot be listed is treated as an empty one, so the search ends with an empty
    // result and not with an error of its own.
    for (const QString &name : SharedFolderFiles::withoutHiddenNames(
             SharedFolderFiles::contentsOfDirectory(downloaded).value_or(QStringList()))) {
        const QString path = downloaded + QLatin1Char('/') + name;
        // isFile follows links, so links are excluded separately: the store taken is a real file
        // inside the download folder. Reading the metadata comes last, so it is done only for
        // plain files.
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() &&
            !StoreMaintenance::metadataForSqliteStore(path).isEmpty())
            return path;
    }
    return {};
}

} // namespace

// The log texts of one task. They are read with fromLatin1, so they must stay within Latin-1.
// "failed" carries a %1 for the error, and "start" carries one for the client in the deletion task
// only.
struct QSXDocumentSyncTasks::Lines
{
    const char *start;
    const char *creationFailure;
    const char *bail;
    const char *completed;
    const char *cancelled;
    const char *failed;
};

// The initialisers below are positional and follow the field order of Lines, so a field that is
// moved or added must be changed in each of them. The tables are static, so the returned reference
// stays valid after the call.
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
        // Vacuum leaves the switch for the final return, which gives the function a result on
        // every path.
        break;
    }
    return vacuum;
}

// Only references to the manager and the host are kept, so both must outlive this object. The log
// writer is built from the manager's sync environment here, so that environment must already be
// available.
QSXDocumentSyncTasks::QSXDocumentSyncTasks(QSXDocumentSyncManager &manager, Host &host)
    : m_manager(manager), m_host(host), log(manager.syncEnvironment()),
      m_synchronizationQueue(QStringLiteral("QSXDocumentSyncManager synchronization"), 1, true),
      m_otherTasksQueue(QStringLiteral("QSXDocumentSyncManager other tasks"), 1, true)
{
}

QSXDocumentSyncTasks::~QSXDocumentSyncTasks()
{
    // Cancelled operations still have to run to their end before their
    // queue can go, so the queues are let go once emptied of work.
    for (OperationQueue *queue : {static_cast<OperationQueue *>(&m_synchronizationQueue),
                                  static_cast<OperationQueue *>(&m_otherTasksQueue)}) {
        // Cancelling comes before the queue is let go: the other way round, waiting operations
        // could start their real work in between. The end handlers still use this object's
        // counters and log, which is why the queues are destroyed before those members.
        queue->cancelAllOperations();
        queue->setSuspended(false);
    }
}

// enqueue gives an operation the encryption flag as it is known at that moment. This overwrites it
// in what both queues list now; operations queued later read the manager's current value in
// enqueue.
void QSXDocumentSyncTasks::stampEncryptionOnWaitingOperations(bool shouldUseEncryption)
{
    for (const std::shared_ptr<QSXSynchronizationOperation> &run : m_synchronizationQueue.operations())
        run->setShouldUseEncryption(shouldUseEncryption);
    for (const std::shared_ptr<QSXOperation> &operation : m_otherTasksQueue.operations())
        operation->setShouldUseEncryption(shouldUseEncryption);
}

// Starting.

void QSXDocumentSyncTasks::start(Task task, const QString &client)
{
    const char *method = "QSXDocumentSyncManager startTask";
    const Lines &lines = linesOf(task);
    // Only the deletion text has a place marker, and QString::arg prints a warning when it finds
    // none to replace.
    log(10, method,
        task == Task::ClientDeletion ? QString::fromLatin1(lines.start).arg(client)
                                     : QString::fromLatin1(lines.start));
    // The increase is posted before anything can fail, because bail and ended each post the
    // matching decrease. Launching can bail at once, so the delegate may hear both the beginning
    // and the failure before this call returns.
    m_host.postActivity(true);
    began(task, client);
    // False means the failure has been told and the activity decrease posted already, so nothing
    // is left to do here.
    if (!launch(task, client))
        return;

    // A first upload that failed would hold the runs back for good: the
    // request starts it again (its changes are handed over by now, so it
    // is not refused for them), and the run waits for it.
    if (task == Task::Synchronization && firstUploadIsOutstanding()) {
        log(100, method,
            QStringLiteral("The first whole store upload has not succeeded yet, so starting it again"));
        // Cleared before the upload starts, not after: the upload can bail at once, and
        // tellFailure then sets the flag again through noteUploadFailure. Clearing it afterwards
        // would lose that second failure and leave the synchronisations held with no retry. The
        // nested call is for an upload, so it does not enter this branch again.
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

// Passes on the result of the task's own method: true once an operation is queued, false once the
// task has reported its failure.
bool QSXDocumentSyncTasks::launch(Task task, const QString &client)
{
    switch (task) {
    case Task::Upload:
        return launchUpload();
    case Task::Download:
        return launchDownload();
    case Task::Synchronization:
        return launchSynchronization();
    case Task::Vacuum:
        return launchVacuum();
    case Task::ClientListing:
        return launchClientListing();
    case Task::ClientDeletion:
        return launchClientDeletion(client);
    }
    return false;
}

// Kind is the concrete operation and Queued the type its queue holds, so a vacuum or an upload can
// go into the queue of plain QSXOperation. The two differ for the other tasks and are the same for
// a synchronisation.
template <class Kind, class Queued>
bool QSXDocumentSyncTasks::enqueue(Task task, std::shared_ptr<Kind> operation,
                                   QSXOperationQueue<Queued> &queue, Finish finish, const QString &client)
{
    const char *method = "QSXDocumentSyncManager startTask";
    // The launch methods only skip their setup when the factory gives no operation and leave the
    // failure to this test. The finish step is then dropped without being called, so the raw
    // pointer it may hold is never used.
    if (!operation) {
        log(1, method, QString::fromLatin1(linesOf(task).creationFailure));
        bail(task,
             QSXError::errorWithCode(m_manager.syncEnvironment(), QSXError::OperationCreationError, method),
             client);
        return false;
    }
    // Both values are read when the operation is queued, not when it runs. A flag settled while it
    // waits reaches it through stampEncryptionOnWaitingOperations.
    operation->setShouldUseEncryption(m_manager.shouldUseEncryption());
    operation->setClientIdentifier(m_manager.clientIdentifier());
    // The handler lives in the operation, so it holds the operation raw
    // (a shared pointer would keep an operation that never reports alive
    // for good); the manager owns this object and is the operation's
    // delegate, to whose life the handler's run is bound.
    QSXOperation &ending = *operation;
    // The handler runs after this call has returned, so the client and the finish step are held by
    // value.
    operation->setEndHandler([this, task, client, finish = std::move(finish), &ending](End end) {
        ended(task, finish, ending, end, client);
    });
    // Counted before the operation is handed over, so that the count covers it whenever its end
    // handler runs. The index is the enumerator's value, from 0 for Upload to 5 for
    // ClientDeletion; a new task needs a larger array in the header.
    ++m_queued[std::size_t(task)];
    queue.addOperation(std::move(operation));
    return true;
}

// Wraps a step that cannot fail: it logs the completion, tells the delegate and returns a null
// Error, which ended reads as success. A download does not use it, since putting the store in
// place can still fail.
QSXDocumentSyncTasks::Finish QSXDocumentSyncTasks::finishing(Task task, std::function<void()> tell)
{
    return [this, task, tell = std::move(tell)] {
        log(20, "QSXDocumentSyncManager taskEnded", QString::fromLatin1(linesOf(task).completed));
        tell();
        return Error();
    };
}

bool QSXDocumentSyncTasks::launchUpload()
{
    const char *method = "QSXDocumentSyncManager startTask";
    SyncEnvironment &environment = m_manager.syncEnvironment();
    QSXSynchronizedManagedObjectContext *document = m_manager.primaryDocumentMOC();
    log(100, method, QStringLiteral("Checking to see if there are unsynchronized SyncChanges"));
    // Without a sync-changes context there is nothing to count, and the upload goes ahead.
    if (ManagedObjectContext *changes = m_manager.syncChangesMocForDocumentMoc(document)) {
        Error countError;
        const qint64 count = countForUnsynchronizedChanges(*changes, &countError);
        // A count that could not be taken is not read as zero: the upload is refused, with the
        // fetch error as the cause.
        if (count < 0) {
            log(1, method,
                QStringLiteral("Failed to count number of SyncChange objects: %1")
                    .arg(countError.toString()));
            bail(Task::Upload,
                 QSXError::errorWithCode(environment, QSXError::FetchError, countError, method));
            return false;
        }
        if (count > 0) {
            log(100, method,
                QStringLiteral("There are unsynchronized local Sync Changes so cannot upload whole store"));
            bail(Task::Upload, QSXError::errorWithCode(
                                   environment, QSXError::UnsynchronizedChangesPreventUploadError, method));
            return false;
        }
    }
    log(20, method, QStringLiteral("Asking delegate for URL of whole store to upload"));
    QSXDocumentSyncManagerDelegate *delegate = m_manager.delegate();
    const QString store =
        delegate ? delegate->documentSyncManagerURLForWholeStoreToUploadForDocumentWithIdentifier(
                       &m_manager, m_manager.documentIdentifier(), m_manager.documentDescription(),
                       m_manager.documentUserInfo())
                 : QString();
    // A missing delegate arrives here as an empty path and fails in the same way as a path with
    // nothing at it. The existence test accepts a folder as well as a file, so a store kept as a
    // folder passes.
    if (store.isEmpty() || !QFileInfo::exists(store)) {
        log(1, method, QStringLiteral("Store does not exist at provided path"));
        bail(Task::Upload,
             QSXError::errorWithCode(environment, QSXError::UnexpectedFileLocationError, method));
        return false;
    }
    std::shared_ptr<QSXWholeStoreUploadOperation> upload = m_manager.wholeStoreUploadOperation();
    if (upload) {
        upload->localWholeStoreFileLocation = store;
        // The applied change sets belong with the store they describe. launchDownload sets the
        // same pair of locations, and the applied file that comes down replaces the local one.
        upload->localAppliedSyncChangeSetsFileLocation = m_manager.helperFileDirectoryLocation() +
                                                         QLatin1Char('/') +
                                                         QSXRemoteNames::AppliedSyncChangeSetsFile;
        if (document)
            upload->configureBackgroundApplicationContextForPersistentStoreCoordinator(
                document->sharedPersistentStoreCoordinator());
    }
    // When an upload is required after registration, its success is what releases the
    // synchronisation queue. The delegate is told first, so it hears of the upload before the held
    // runs are let go. If the upload fails the queue stays suspended, and noteUploadFailure lets a
    // later synchronisation request start the upload again.
    return enqueue(Task::Upload, std::move(upload), m_otherTasksQueue, finishing(Task::Upload, [this] {
                       alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishUploadingWholeStore);
                       if (m_manager.mustUploadStoreAfterRegistration())
                           m_synchronizationQueue.setSuspended(false);
                   }));
}

bool QSXDocumentSyncTasks::launchDownload()
{
    const char *method = "QSXDocumentSyncManager startTask";
    SyncEnvironment &environment = m_manager.syncEnvironment();
    Error failure;
    const QString folder = QSXApplicationPaths::documentDownloadDirectoryPath(
        environment, m_manager.documentIdentifier(), &failure);
    // Emptied first: files left by an earlier download that failed to move
    // them out would otherwise stop this one.
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        QDir(folder).removeRecursively();
    // An empty folder path means the lookup failed, and the test stops there so that no directory
    // is made from an empty path. Either step leaves its cause in failure, which the log and the
    // reported error both use.
    if (folder.isEmpty() || !SharedFolderFiles::createDirectory(folder, true, &failure)) {
        log(1, method,
            QStringLiteral("Failed to create temporary directory for whole store download: %1")
                .arg(failure.toString()));
        bail(Task::Download,
             QSXError::errorWithCode(environment, QSXError::FileManagerError, failure, method));
        return false;
    }
    std::shared_ptr<QSXWholeStoreDownloadOperation> download = m_manager.wholeStoreDownloadOperation();
    if (download) {
        // These two locations are read back from the operation once it has ended, when
        // placeDownloadedStore looks for the files there.
        download->localWholeStoreFileLocation = folder + QLatin1Char('/') + QSXRemoteNames::WholeStoreFile;
        download->localAppliedSyncChangeSetsFileLocation =
            folder + QLatin1Char('/') + QSXRemoteNames::AppliedSyncChangeSetsFile;
    }
    // Taken before the move below, which leaves the shared pointer null. The finish step is stored
    // inside the operation, so holding a shared pointer there would form a cycle, while the raw
    // one is valid for as long as the handler exists.
    const QSXWholeStoreDownloadOperation *downloaded = download.get();
    return enqueue(Task::Download, std::move(download), m_otherTasksQueue,
                   [this, downloaded] { return finishDownload(*downloaded); });
}

bool QSXDocumentSyncTasks::launchSynchronization()
{
    // The pending changes are handed over now, at the request: records
    // made while the run waits in its queue go to the next one.
    QString mergeLocation;
    Error handOverError;
    // This has to succeed before the operation is made, because the run is configured with the
    // merge location it returns. Its error goes to the delegate as it is, without a wrapping sync
    // error.
    if (!m_manager.moveUnsynchronizedSyncChangesToMergeLocation(m_manager.primaryDocumentMOC(),
                                                                &mergeLocation, &handOverError)) {
        bail(Task::Synchronization, handOverError);
        return false;
    }
    std::shared_ptr<QSXSynchronizationOperation> run = m_manager.synchronizationOperation();
    if (run)
        configureSynchronization(*run, mergeLocation);
    const QSXSynchronizationOperation *ran = run.get();
    return enqueue(Task::Synchronization, std::move(run), m_synchronizationQueue,
                   finishing(Task::Synchronization, [this, ran] {
                       // Warnings do not make the run fail: the delegate hears of them first, and
                       // then that the synchronisation has finished.
                       reportWarnings(*ran);
                       alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishSynchronizing);
                   }));
}

bool QSXDocumentSyncTasks::launchVacuum()
{
    // A vacuum needs no setup beyond what enqueue gives each operation. A null result from the
    // factory is handled there too.
    return enqueue(
        Task::Vacuum, m_manager.vacuumOperation(), m_otherTasksQueue, finishing(Task::Vacuum, [this] {
            alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishVacuumingUnneededRemoteFiles);
        }));
}

bool QSXDocumentSyncTasks::launchClientListing()
{
    std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation> listing =
        m_manager.listOfDocumentRegisteredClientsOperation();
    // The device list exists only once the operation has ended, so the finish step reads it from
    // the operation itself. The raw pointer is taken before the move, as in launchDownload.
    const QSXListOfDocumentRegisteredClientsOperation *listed = listing.get();
    return enqueue(Task::ClientListing, std::move(listing), m_otherTasksQueue,
                   finishing(Task::ClientListing, [this, listed] {
                       alertDelegate(
                           m_manager,
                           &Delegate::documentSyncManagerDidFinishFetchingInformationForAllRegisteredDevices,
                           listed->deviceInfoDictionaries());
                   }));
}

bool QSXDocumentSyncTasks::launchClientDeletion(const QString &client)
{
    std::shared_ptr<QSXDocumentClientDeletionOperation> deletion =
        m_manager.documentClientDeletionOperation();
    // The operation itself refuses an identifier that is not a plain name,
    // before it touches anything.
    if (deletion)
        deletion->setIdentifierOfClientToBeDeleted(client);
    // The client goes both into the finish step and to enqueue, so that the success and failure
    // calls name the same client as the call that announced the beginning.
    return enqueue(
        Task::ClientDeletion, std::move(deletion), m_otherTasksQueue,
        finishing(
            Task::ClientDeletion,
            [this, client] {
                alertDelegate(
                    m_manager,
                    &Delegate::
                        documentSyncManagerDidFinishDeletingSynchronizationDataFromDocumentForClientWithIdentifier,
                    client);
            }),
        client);
}

void QSXDocumentSyncTasks::configureSynchronization(QSXSynchronizationOperation &operation,
                                                    const QString &mergeLocation)
{
    // The run's bookkeeping is kept in the manager's helper folder. failed has that folder
    // recreated when the integrity keys do not match, so the next run starts without the old
    // files.
    const QString helper = m_manager.helperFileDirectoryLocation();
    // The key is the manager's at the moment the run is queued, not when the run starts.
    operation.integrityKey = m_manager.integrityKey();
    operation.localSyncChangesToMergeLocation = mergeLocation;
    operation.appliedSyncChangeSetsFileLocation = helper + QStringLiteral("/AppliedSyncChangeSets.qsxync");
    operation.unappliedSyncChangesDirectoryLocation = helper + QStringLiteral("/UnappliedSyncChanges");
    operation.unappliedSyncChangeSetsFileLocation =
        helper + QStringLiteral("/UnappliedSyncChangeSets.qsxync");
    // The file is named after this client: for the identifier "A1" it is "A1.recentsync" in the
    // helper folder.
    operation.localRecentSyncFileLocation =
        helper + QLatin1Char('/') + m_manager.clientIdentifier() + QStringLiteral(".recentsync");
    if (QSXSynchronizedManagedObjectContext *document = m_manager.primaryDocumentMOC())
        operation.configureBackgroundApplicationContextForPersistentStoreCoordinator(
            document->sharedPersistentStoreCoordinator());
}

// The flag alone does not decide. Once an upload succeeds the queue is released, and the answer is
// false even if the flag is still set, since only start clears it. With an upload already queued
// the count is 1 and the answer is false too, so a synchronisation request does not start a second
// one.
bool QSXDocumentSyncTasks::firstUploadIsOutstanding() const
{
    return m_firstUploadFailed && m_synchronizationQueue.isSuspended() && queuedCount(Task::Upload) == 0;
}

// Only an upload that holds synchronisations back is noted: one required after registration, with
// the manager registered and the queue still suspended. Later upload failures, with the queue
// running, leave the flag alone. tellFailure calls this for an upload that bailed, failed or was
// cancelled.
void QSXDocumentSyncTasks::noteUploadFailure()
{
    if (m_manager.mustUploadStoreAfterRegistration() &&
        m_manager.state() == QSXDocumentSyncManager::Registered && m_synchronizationQueue.isSuspended())
        m_firstUploadFailed = true;
}

// Ending.

void QSXDocumentSyncTasks::ended(Task task, const Finish &finish, QSXOperation &operation, End end,
                                 const QString &client)
{
    // The count goes down before the delegate hears anything. A delegate that requests a
    // synchronisation from within the upload's failure call then finds 0 uploads queued, so
    // firstUploadIsOutstanding can be true and the upload is started again.
    --m_queued[std::size_t(task)];
    // Only a failed operation is asked for its error; a cancelled one goes on with a null error,
    // which failed replaces.
    Error reported = end == End::Failed ? operation.error() : Error();
    if (end == End::Succeeded) {
        // The operation succeeded, but the task has not until its finish step returns a null
        // error. A download that cannot be put in place therefore continues below as an ordinary
        // failure.
        reported = finish();
        if (reported.isNull()) {
            m_host.postActivity(false);
            return;
        }
        end = End::Failed;
    }
    failed(task, end, reported, client);
    m_host.postActivity(false);
}

Error QSXDocumentSyncTasks::finishDownload(const QSXWholeStoreDownloadOperation &download)
{
    Error failure;
    // The completion is logged and told only after the store is in place. An error returned here
    // makes ended report the download as failed.
    if (!placeDownloadedStore(download, &failure))
        return failure;
    log(10, "QSXDocumentSyncManager taskEnded", QString::fromLatin1(linesOf(Task::Download).completed));
    alertDelegate(m_manager, &Delegate::documentSyncManagerDidFinishDownloadingWholeStore);
    return Error();
}

void QSXDocumentSyncTasks::reportWarnings(const QSXSynchronizationOperation &run)
{
    const QList<QVariantMap> warnings = run.synchronizationWarnings();
    if (warnings.isEmpty())
        return;
    QStringList lines;
    // A warning without a description still adds an empty line to the log, while the delegate
    // receives the complete maps.
    for (const QVariantMap &warning : warnings)
        lines << warning.value(QStringLiteral("kQSXSyncWarningDescription")).toString();
    log(1, "QSXDocumentSyncManager taskEnded",
        QStringLiteral("Synchronization encountered warnings: \n%1").arg(lines.join(QLatin1Char('\n'))));
    alertDelegate(m_manager, &Delegate::documentSyncManagerDidEncounterWarningsWhileSynchronizing, warnings);
}

void QSXDocumentSyncTasks::failed(Task task, End end, const Error &error, const QString &client)
{
    const char *method = "QSXDocumentSyncManager taskEnded";
    SyncEnvironment &environment = m_manager.syncEnvironment();
    Error reported = error;
    // A cancelled task is reported as CancelledError, whatever error was passed in.
    if (end == End::Cancelled) {
        log(1, method, QString::fromLatin1(linesOf(task).cancelled));
        reported = QSXError::errorWithCode(environment, QSXError::CancelledError, method);
    } else {
        log(1, method, QString::fromLatin1(linesOf(task).failed).arg(reported.toString()));
    }
    // The helper folder is recreated before the delegate is told, so a synchronisation requested
    // from within the failure call already works with the new one.
    if (task == Task::Synchronization && end == End::Failed &&
        reported.is(QSXError::Domain, QSXError::IntegrityKeyMismatchError)) {
        log(100, method,
            QStringLiteral("Removing helper file directory because integrity keys do not match"));
        m_manager.removeThenRecreateExistingHelperFileDirectory();
    }
    const Error *underlying = reported.underlyingError();
    const std::shared_ptr<QSXApplicationSyncManager> application = m_manager.applicationSyncManager();
    // Registration starts again only when the encryption error was caused by failed authentication
    // and an application manager exists; other encryption errors are just reported. The underlying
    // error may be null, so it is tested before use. The delegate is told first, and the shared
    // pointer keeps the application manager alive through that call.
    if (task == Task::Synchronization && end == End::Failed &&
        reported.is(QSXError::Domain, QSXError::EncryptionError) && underlying &&
        underlying->is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError) && application) {
        tellFailure(task, reported, client);
        application->registerAgainForEncryptionPassword();
        return;
    }
    tellFailure(task, reported, client);
}

// Ends a task that never reached a queue: m_queued is left alone because it was not raised, and
// the decrease matches the increase posted by start.
void QSXDocumentSyncTasks::bail(Task task, const Error &error, const QString &client)
{
    log(1, "QSXDocumentSyncManager bailFromTask", QString::fromLatin1(linesOf(task).bail));
    tellFailure(task, error, client);
    m_host.postActivity(false);
}

void QSXDocumentSyncTasks::tellFailure(Task task, const Error &error, const QString &client)
{
    switch (task) {
    case Task::Upload:
        // Noted before the delegate is told, so that a synchronisation requested inside the
        // failure call finds the flag set.
        noteUploadFailure();
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFailToUploadWholeStoreWithError, error);
        break;
    case Task::Download:
        alertDelegate(m_manager, &Delegate::documentSyncManagerDidFailToDownloadWholeStoreWithError, error);
        break;
    case Task::Synchronization:
        if (QSXDocumentSyncManagerDelegate *delegate = m_manager.delegate())
            delegate->documentSyncManagerDidFailToSynchronizeWithError(&m_manager, error);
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
    // Logs the cause, wraps it in a FileManagerError and returns false, so each failing step below
    // can end with one return. The caller must pass a valid error pointer.
    auto fail = [&](const Error &cause) {
        log(1, method,
            QStringLiteral("Failed to put the downloaded store in place: %1").arg(cause.toString()));
        *error =
            QSXError::errorWithCode(m_manager.syncEnvironment(), QSXError::FileManagerError, cause, method);
        return false;
    };
    QSXSynchronizedManagedObjectContext *document = m_manager.primaryDocumentMOC();
    std::shared_ptr<PersistentStoreCoordinator> coordinator =
        document ? document->sharedPersistentStoreCoordinator() : nullptr;
    if (!coordinator)
        return fail(invalidFile(QStringLiteral("The document has no store to replace."), QString()));
    // Settled before anything is touched; with no path from the delegate and no store that has a
    // file, there is nothing to replace.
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
    // Metadata without a model name gives an empty string here, which does not match a named model
    // and is refused as well.
    if (metadata.value(QStringLiteral("modelName")).toString() != coordinator->model().name())
        return fail(invalidFile(QStringLiteral("The downloaded store belongs to another data model."),
                                downloadedStore));

    QString targetStore = target;
    // A folder needs a file name. For "/docs/Notes" holding an open "Main.sqlite", that name is
    // kept. With none open, a downloaded folder whose store is "Store.db" gives
    // "/docs/Notes/Store.db", and a single downloaded file gives "/docs/Notes/Data.sqlite". This
    // is worked out before the delegate is told, because the open store may be gone from the
    // coordinator afterwards.
    if (QFileInfo(target).isDir()) {
        PersistentStore *inside = storeFileAt(*coordinator, target);
        const QString name = inside                          ? QFileInfo(inside->path()).fileName()
                             : QFileInfo(downloaded).isDir() ? QFileInfo(downloadedStore).fileName()
                                                             : QStringLiteral("Data.sqlite");
        targetStore = target + QLatin1Char('/') + name;
    }

    alertDelegate(m_manager, &Delegate::documentSyncManagerWillReplaceStoreWithDownloadedStoreAtURL, target);
    // Looked up again because the delegate may have removed the store in the call above.
    // storeFileAt also matches a store inside a folder of that path, so the exact comparison makes
    // sure that only the file about to be replaced is removed.
    if (PersistentStore *still = storeFileAt(*coordinator, targetStore);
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
    if (!m_host.replaceLocalStore(*coordinator, targetStore, downloadedStore, &cause))
        return fail(cause);
    // Follows the swap, because the applied change sets that came with the download describe the
    // new store and not the old one.
    if (!replaceAppliedChangeSets(download.localAppliedSyncChangeSetsFileLocation, &cause))
        return fail(cause);

    alertDelegate(m_manager, &Delegate::documentSyncManagerDidReplaceStoreWithDownloadedStoreAtURL, target);
    log(100, method, QStringLiteral("Updating local integrity key to match newly-downloaded store"));
    // Reached only when each step above has succeeded; on an earlier failure the document keeps
    // its present integrity key.
    m_host.adoptIntegrityKey(download.integrityKey());
    return true;
}

QString QSXDocumentSyncTasks::storeToReplace(const PersistentStoreCoordinator &coordinator) const
{
    // The delegate's choice comes first and may be a file or a folder; the caller handles both.
    QString target = DelegateCommunications::objectFromDelegate(
        m_manager, &Delegate::documentSyncManagerURLForDownloadedStore);
    if (!target.isEmpty())
        return target;
    const QList<PersistentStore *> stores = coordinator.persistentStores();
    // Searched from the end, so the last store with a file wins: for A.sqlite, B.sqlite and then a
    // store without a path, the result is B.sqlite.
    for (auto it = stores.rbegin(); it != stores.rend(); ++it)
        if (!(*it)->path().isEmpty())
            return (*it)->path();
    return {};
}

bool QSXDocumentSyncTasks::resetUnappliedChangeSets(Error *error) const
{
    // Sets downloaded for the old store must never be applied over the new
    // one, which may hold them already; the runs fetch again what it lacks.
    const QString helper = m_manager.helperFileDirectoryLocation();
    const QString unappliedFolder = helper + QLatin1Char('/') + QSXRemoteNames::UnappliedSyncChanges;
    Error cause;
    // The steps stop at the first failure. A folder that does not exist needs no removal, but it
    // is created in either case, so that an empty one is there for the next run.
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
    // The old file goes even if the download brought no replacement, since it lists what was
    // applied to the store that is now replaced. Its journals go too, so that none is left beside
    // the new file.
    if (!removeStoreFiles(applied)) {
        *error = invalidFile(QStringLiteral("Cannot remove the applied change sets."), applied);
        return false;
    }
    // A download without an applied change sets file is a success and leaves none in the helper
    // folder; otherwise the result and the error are those of the move.
    return !QFileInfo::exists(downloaded) || SharedFolderFiles::moveStaged(downloaded, applied, error);
}

} // namespace lk
