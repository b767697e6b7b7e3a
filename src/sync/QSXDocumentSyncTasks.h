#pragma once

#include "foundation/Error.h"
#include "sync/QSXOperation.h"
#include "sync/QSXOperationQueue.h"
#include "sync/QSXSynchronizationOperation.h"
#include "sync/core/QSXLog.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lk {

class PersistentStoreCoordinator;
class QSXDocumentSyncManager;
class QSXSynchronizationOperation;
class QSXWholeStoreDownloadOperation;

// The work a document sync manager does for its document once registered:
// whole store upload and download, synchronisation, vacuum, and the listing
// and deletion of the document's clients.
//
// Each task tells the manager's delegate that it begins, makes its
// operation (from the manager's typed factory), sets it up and queues it
// with its own done handler, which reads the operation's results as what
// it is and brings them back to the request. A task that cannot start
// (nothing to upload, local changes not yet synchronised, no operation
// made) fails at once through the same delegate call as an operation that
// fails. Every task posts one increase-activity notification as it starts
// and one decrease-activity notification as it ends. Synchronisations run
// on the synchronisation queue, the other tasks on the other-tasks queue;
// both are this object's, made suspended, and let go by the manager as its
// registration ends.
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

    // What the tasks ask of their manager beyond its public face.
    class Host
    {
    public:
        virtual void postActivity(bool increase) = 0;
        // The document's integrity key from now on, kept in the user
        // defaults.
        virtual void adoptIntegrityKey(const QString &key) = 0;
        // Puts the downloaded store in place; a failure leaves the old one.
        virtual bool replaceLocalStore(PersistentStoreCoordinator &coordinator, const QString &storePath,
                                       const QString &replacementPath, Error *error) = 0;

    protected:
        ~Host() = default;
    };

    QSXDocumentSyncTasks(QSXDocumentSyncManager &manager, Host &host);
    // Cancels what is queued and waits for it to end (its ends reported to
    // nobody).
    ~QSXDocumentSyncTasks();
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

    QSXOperationQueue<QSXSynchronizationOperation> &synchronizationQueue() { return m_synchronizationQueue; }
    QSXOperationQueue<QSXOperation> &otherTasksQueue() { return m_otherTasksQueue; }
    // Gives the operations still waiting the encryption flag settled since
    // they were made.
    void stampEncryptionOnWaitingOperations(bool shouldUseEncryption);

private:
    struct Lines;
    static const Lines &linesOf(Task task);
    // A task's done handler for an operation that succeeded: tells the
    // delegate, from the operation's results; an error (a download that
    // cannot be put in place) makes the task fail with it instead.
    using Finish = std::function<Error()>;

    // Each task's operation made, set up and queued with its done handler;
    // false when the task has failed instead (bailed, or no operation).
    bool launch(Task task, const QString &client);
    bool launchUpload();
    bool launchDownload();
    bool launchSynchronization();
    bool launchVacuum();
    bool launchClientListing();
    bool launchClientDeletion(const QString &client);
    template <class Kind, class Queued>
    bool enqueue(Task task, std::shared_ptr<Kind> operation, QSXOperationQueue<Queued> &queue, Finish finish,
                 const QString &client = {});
    void configureSynchronization(QSXSynchronizationOperation &operation, const QString &mergeLocation);
    // The done handler of a task whose success only needs telling.
    Finish finishing(Task task, std::function<void()> tell);

    void began(Task task, const QString &client);
    // A task that could not start: its failure, without an operation.
    void bail(Task task, const Error &error, const QString &client = {});
    // The delegate's failure call of the task.
    void tellFailure(Task task, const Error &error, const QString &client);
    void ended(Task task, const Finish &finish, QSXOperation &operation, QSXOperation::End end,
               const QString &client);
    void failed(Task task, QSXOperation::End end, const Error &error, const QString &client);
    void reportWarnings(const QSXSynchronizationOperation &run);
    Error finishDownload(const QSXWholeStoreDownloadOperation &download);

    // Puts a finished download in place of the local store; false (with
    // the error) leaves the old store where it was.
    bool placeDownloadedStore(const QSXWholeStoreDownloadOperation &download, Error *error);
    QString storeToReplace(const PersistentStoreCoordinator &coordinator) const;
    bool resetUnappliedChangeSets(Error *error) const;
    bool replaceAppliedChangeSets(const QString &downloaded, Error *error) const;

    QSXDocumentSyncManager &m_manager;
    Host &m_host;
    const QSXLogWriter log;
    std::array<int, 6> m_queued{};
    bool m_firstUploadFailed = false;
    // Last, so that they go first: their operations end before the rest.
    QSXOperationQueue<QSXSynchronizationOperation> m_synchronizationQueue;
    QSXOperationQueue<QSXOperation> m_otherTasksQueue;
};

} // namespace lk
