#pragma once

#include "foundation/Error.h"
#include "sync/QSXOperation.h"
#include "sync/core/QSXLog.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace lk {

class PersistentStoreCoordinator;
class QSXDocumentSyncManager;
class QSXListOfDocumentRegisteredClientsOperation;
class QSXSynchronizationOperation;
class QSXWholeStoreDownloadOperation;

// The work a document sync manager does for its document once registered:
// whole store upload and download, synchronisation, vacuum, and the listing
// and deletion of the document's clients.
//
// Each task tells the manager's delegate that it begins, prepares its
// operation (from the manager's factory) and queues it with its end, so
// that the operation itself brings back the answer to its request. A task
// that cannot start (nothing to upload, local changes not yet
// synchronised, no operation made) fails at once through the same delegate
// call as an operation that fails. Every task posts one increase-activity
// notification as it starts and one decrease-activity notification as it
// ends. Synchronisations run on the manager's synchronisation queue, the
// other tasks on its other-tasks queue.
//
// A finished download is put in place of the document's store here: the
// download is checked first (a store of the document's model), the
// delegate lets go of its store, the change sets downloaded for the old
// store are dropped, and the swap keeps the old store on any failure.
//
// Main thread only; owned by its manager, which it outlives never.
class QSXDocumentSyncTasks
{
public:
    enum class Task
    {
        Upload,
        Download,
        Synchronization,
        Vacuum,
        ClientListing,
        ClientDeletion,
    };

    explicit QSXDocumentSyncTasks(QSXDocumentSyncManager &manager);
    QSXDocumentSyncTasks(const QSXDocumentSyncTasks &) = delete;
    QSXDocumentSyncTasks &operator=(const QSXDocumentSyncTasks &) = delete;

    // client: the client a deletion is about.
    void start(Task task, const QString &client = {});

    // The operations of a task queued and not yet ended.
    int queuedCount(Task task) const { return m_queued[std::size_t(task)]; }

    // The first upload after registration failed (and none is queued): the
    // next synchronisation request starts it again.
    bool firstUploadIsOutstanding() const;
    void noteUploadFailure();

private:
    struct Lines;
    // An operation made for a task, with its concrete class where the
    // factory gave the task's own class (a test factory may give another
    // kind, which then gets neither the task's settings nor its results).
    struct Made
    {
        std::shared_ptr<QSXOperation> operation;
        QSXWholeStoreDownloadOperation *download = nullptr;
        QSXSynchronizationOperation *run = nullptr;
        QSXListOfDocumentRegisteredClientsOperation *listing = nullptr;
    };
    static const Lines &linesOf(Task task);

    // The operation of each task, set up for it; nullopt when the task has
    // already failed, a null operation when none could be made.
    std::optional<Made> makeOperation(Task task, const QString &client);
    std::optional<Made> makeUpload();
    std::optional<Made> makeDownload();
    std::optional<Made> makeSynchronization();
    Made makeClientDeletion(const QString &client);
    void configureSynchronization(QSXSynchronizationOperation &operation, const QString &mergeLocation);

    void began(Task task, const QString &client);
    // A task that could not start: its failure, without an operation.
    void bail(Task task, const Error &error, const QString &client = {});
    // The delegate's failure call of the task.
    void tellFailure(Task task, const Error &error, const QString &client);
    // made: the operation's concrete views (its shared pointer left out).
    void ended(Task task, const Made &made, QSXOperation &operation, QSXOperation::End end,
               const QString &client);
    void completed(Task task, const Made &made, const QString &client);
    void failed(Task task, QSXOperation::End end, const Error &error, const QString &client);
    void reportWarnings(const QSXSynchronizationOperation &run);

    // Puts a finished download in place of the local store; false (with
    // the error) leaves the old store where it was.
    bool placeDownloadedStore(const QSXWholeStoreDownloadOperation &download, Error *error);
    QString storeToReplace(const PersistentStoreCoordinator &coordinator) const;
    bool resetUnappliedChangeSets(Error *error) const;
    bool replaceAppliedChangeSets(const QString &downloaded, Error *error) const;
    void adoptIntegrityKey(const QString &key);

    QSXDocumentSyncManager &m_manager;
    const QSXLogWriter log;
    std::array<int, 6> m_queued{};
    bool m_firstUploadFailed = false;
};

} // namespace lk
