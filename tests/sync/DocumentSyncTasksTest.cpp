/*
 * Drives a document sync manager through six kinds of task, using operations that end as told, and
 * checks which delegate calls, errors and activity notifications come back. The fixture gives
 * device `a` a manager whose factories hand out EndingTask operations, and a table of TaskCase
 * rows pairs each request with the calls expected from it. A test sets the wanted end on the
 * manager before it makes a request, because a factory copies that setting into the operation it
 * makes. Delegate records and the activity count are shared between requests, so the records are
 * cleared before each one and the count must return to zero.
 */
#include "SyncRigHelpers.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/QSXDocumentSyncTasks.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;
using End = QSXOperation::End;
using Task = QSXDocumentSyncTasks::Task;

// A task operation of a task's own class that ends as the test says,
// failing with a file error. A download that succeeds leaves the store at
// `downloadable` where its task looks for it.
template <class Kind> class EndingTask : public Kind
{
public:
    EndingTask(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate, End end,
               QString downloadable)
        : Kind(environment, std::move(delegate)), m_end(end), m_downloadable(std::move(downloadable))
    {
    }

protected:
    // Each path makes exactly one ending call. The early return after a failed copy keeps that
    // failure from being followed by a success.
    void mainBody() override
    {
        switch (m_end) {
        case End::Succeeded:
            // Only download kinds need a `localWholeStoreFileLocation`: for the others this branch
            // is discarded when the template is instantiated, so the member need not exist there.
            if constexpr (std::is_base_of_v<QSXWholeStoreDownloadOperation, Kind>) {
                // QFile::copy does not overwrite, so a file already at the destination ends the
                // task as a failure. The source stays where it is and can serve further downloads.
                if (!QFile::copy(m_downloadable, this->localWholeStoreFileLocation)) {
                    this->setError(QSXUtilities::fileSystemError(EIO, this->localWholeStoreFileLocation));
                    this->operationDidFailToComplete();
                    return;
                }
            }
            this->operationDidCompleteSuccessfully();
            break;
        case End::Cancelled:
            this->operationWasCancelled();
            break;
        case End::Failed:
            // The error is set before the ending call so that it is there when the end is
            // reported. The cancelled case sets none here, yet the test expects a CancelledError
            // for it.
            this->setError(
                QSXError::errorWithCode(this->syncEnvironment(), QSXError::FileManagerError, "EndingTask"));
            this->operationDidFailToComplete();
            break;
        }
    }

private:
    End m_end;
    QString m_downloadable;
};

// A document manager whose every task factory makes an EndingTask of the
// task's class (and that makes none at all when told so).
class EndingDocumentSyncManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    // Copied into each operation when it is made, so a change affects later requests and not an
    // operation already queued.
    End next = End::Succeeded;
    bool makeNone = false;
    // A store of the library's model that a successful download brings.
    QString downloadable;

    std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation() override
    {
        return make<QSXWholeStoreUploadOperation>();
    }
    std::shared_ptr<QSXWholeStoreDownloadOperation> wholeStoreDownloadOperation() override
    {
        return make<QSXWholeStoreDownloadOperation>();
    }
    std::shared_ptr<QSXSynchronizationOperation> synchronizationOperation() override
    {
        return make<QSXSynchronizationOperation>();
    }
    std::shared_ptr<QSXVacuumOperation> vacuumOperation() override
    {
        return make<QSXFileManagerBasedVacuumOperation>();
    }
    std::shared_ptr<QSXListOfDocumentRegisteredClientsOperation>
    listOfDocumentRegisteredClientsOperation() override
    {
        return make<QSXListOfDocumentRegisteredClientsOperation>();
    }
    std::shared_ptr<QSXDocumentClientDeletionOperation> documentClientDeletionOperation() override
    {
        return make<QSXDocumentClientDeletionOperation>();
    }

private:
    // The manager must already be owned by a shared_ptr, as the fixture's make_shared ensures;
    // otherwise weak_from_this() would give the operation an empty delegate.
    template <class Kind> std::shared_ptr<EndingTask<Kind>> make()
    {
        if (makeNone)
            return nullptr;
        return std::make_shared<EndingTask<Kind>>(syncEnvironment(), weak_from_this(), next, downloadable);
    }
};

// One row of the table both tests walk through. `errors` is a pointer to member, so a row can be
// built without a delegate and applied later to `a.delegate` with `.*`.
struct TaskCase
{
    const char *name;
    std::function<void(QSXDocumentSyncManager &)> request;
    QString began;
    QString finished;
    // Expected for a cancelled end as well as for a failed one; the two differ only in the error
    // recorded.
    QString failedToEnd;
    // The error list the failure is recorded in.
    QList<Error> test::TestLibraryDelegate::*errors;
};

// The deletion's failure call carries this identifier, so the row expects
// "Doc.DidFailToDeleteClient OtherClient-0003", while its begin and finish calls are expected
// without it.
const QString OtherClient = QStringLiteral("OtherClient-0003");

// The vacuum, listing and deletion rows share `housekeepingErrors`, so a test must clear the list
// before each request or it would count errors of an earlier row.
std::vector<TaskCase> taskCases()
{
    using D = test::TestLibraryDelegate;
    return {
        {"upload", [](QSXDocumentSyncManager &m) { m.initiateUploadOfWholeStore(); },
         "Doc.DidBeginUploadingWholeStore", "Doc.DidFinishUploadingWholeStore",
         "Doc.DidFailToUploadWholeStore", &D::uploadErrors},
        {"download", [](QSXDocumentSyncManager &m) { m.initiateDownloadOfWholeStore(); },
         "Doc.DidBeginDownloadingWholeStore", "Doc.DidFinishDownloadingWholeStore",
         "Doc.DidFailToDownloadWholeStore", &D::downloadErrors},
        {"synchronization", [](QSXDocumentSyncManager &m) { m.initiateSynchronization(); },
         "Doc.DidBeginSynchronizing", "Doc.DidFinishSynchronizing", "Doc.DidFailToSynchronize",
         &D::synchronizationErrors},
        {"vacuum", [](QSXDocumentSyncManager &m) { m.initiateVacuumOfUnneededRemoteFiles(); },
         "Doc.DidBeginVacuuming", "Doc.DidFinishVacuuming", "Doc.DidFailToVacuum", &D::housekeepingErrors},
        {"listing", [](QSXDocumentSyncManager &m) { m.requestInformationForAllRegisteredDevices(); },
         "Doc.DidBeginFetchingDevices", "Doc.DidFinishFetchingDevices", "Doc.DidFailToFetchDevices",
         &D::housekeepingErrors},
        {"deletion",
         [](QSXDocumentSyncManager &m) {
             m.deleteDocumentSynchronizationDataForClientWithIdentifier(OtherClient);
         },
         "Doc.DidBeginDeletingClient", "Doc.DidFinishDeletingClient",
         "Doc.DidFailToDeleteClient " + OtherClient, &D::housekeepingErrors},
    };
}

class DocumentSyncTasks : public test::TwoDevices
{
protected:
    void SetUp() override
    {
        TwoDevices::SetUp();
        // Has to be installed before registration, since manager() later casts whatever document
        // manager the device holds to this class.
        a.makeDocumentSyncManager = [](SyncEnvironment &sync) {
            return std::make_shared<EndingDocumentSyncManager>(sync);
        };
        auto &centre = a.environment->notificationCenter();
        centre.addObserver(QSXDocumentSyncManager::DidIncreaseActivityNotification, nullptr,
                           [this](const Notification &) { ++activity; });
        centre.addObserver(QSXDocumentSyncManager::DidDecreaseActivityNotification, nullptr,
                           [this](const Notification &) { --activity; });
        ASSERT_TRUE(registerAndWait(a));
        // Work left over from registration must end first, or its notifications would be counted
        // against the first request of a test.
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        ASSERT_EQ(activity, 0);
        // A closed store of the library's model: what a download of the
        // document brings.
        ASSERT_TRUE(downloads.isValid());
        const QString store = downloads.filePath(QStringLiteral("Data.sqlite"));
        Error error;
        // Device `b` lends its coordinator only to create the file, so the store has the library's
        // model without touching the stores of `a`.
        PersistentStore *made = b.coordinator->addSqliteStore(store, &error);
        ASSERT_NE(made, nullptr) << error.toString().toStdString();
        // Removing the store closes the file before EndingTask copies it. `made` is not used after
        // this.
        ASSERT_TRUE(b.coordinator->removePersistentStore(made));
        manager().downloadable = store;
    }
    // The cast is unchecked and relies on the factory that SetUp installs.
    EndingDocumentSyncManager &manager()
    {
        return static_cast<EndingDocumentSyncManager &>(*a.documentSyncManager);
    }
    // Tasks are spread over two queues, so both must be empty.
    bool settled()
    {
        return manager().otherTasksQueue().operationCount() == 0 &&
               manager().synchronizationQueue().operationCount() == 0;
    }
    // Increases minus decreases: a task that raises one of each brings it from 0 to 1 and back to
    // 0.
    int activity = 0;
    QTemporaryDir downloads;
};

// Every task brings its own end back to the request it answers: the
// delegate hears the begin and exactly the finish or failure of that task
// (a cancel as QSXError CancelledError, a failure with the operation's
// error), and the activity notifications balance.
TEST_F(DocumentSyncTasks, EachTaskEndsThroughItsOwnDelegateCall)
{
    for (const TaskCase &task : taskCases()) {
        for (const End end : {End::Succeeded, End::Cancelled, End::Failed}) {
            SCOPED_TRACE(std::string(task.name) + " end " + std::to_string(int(end)));
            manager().next = end;
            a.delegate.calls.clear();
            (a.delegate.*task.errors).clear();
            task.request(manager());
            // An empty queue does not prove that the delegate has been told, and a delegate call
            // does not prove that the queue has drained, so the wait asks for both.
            ASSERT_TRUE(pumpUntil([&] {
                return settled() &&
                       (a.delegate.count(task.finished) + a.delegate.count(task.failedToEnd)) > 0;
            }));
            EXPECT_EQ(a.delegate.count(task.began), 1);
            EXPECT_EQ(a.delegate.count(task.finished), end == End::Succeeded ? 1 : 0);
            EXPECT_EQ(a.delegate.count(task.failedToEnd), end == End::Succeeded ? 0 : 1);
            EXPECT_EQ(activity, 0);
            const QList<Error> &errors = a.delegate.*task.errors;
            if (end == End::Succeeded) {
                EXPECT_TRUE(errors.isEmpty());
                // A download finishes only once put in place of the store.
                if (task.began == QLatin1String("Doc.DidBeginDownloadingWholeStore")) {
                    EXPECT_EQ(a.delegate.count("Doc.WillReplaceStoreWithDownloadedStore"), 1);
                }
                continue;
            }
            // Fatal, because the next check reads `errors[0]`.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].is(QSXError::Domain, end == End::Cancelled ? QSXError::CancelledError
                                                                             : QSXError::FileManagerError))
                << errors[0].toString().toStdString();
        }
    }
}

// A task whose operation cannot be made fails at once with QSXError
// OperationCreationError and queues nothing.
TEST_F(DocumentSyncTasks, ATaskWithoutAnOperationFailsAtOnce)
{
    manager().makeNone = true;
    for (const TaskCase &task : taskCases()) {
        SCOPED_TRACE(task.name);
        a.delegate.calls.clear();
        (a.delegate.*task.errors).clear();
        // Nothing is pumped after this call: the checks below hold only if the failure is reported
        // before the request returns. The begin call is still expected, so begin and failure stay
        // paired.
        task.request(manager());
        EXPECT_EQ(a.delegate.count(task.began), 1);
        EXPECT_EQ(a.delegate.count(task.failedToEnd), 1);
        EXPECT_EQ(a.delegate.count(task.finished), 0);
        ASSERT_EQ((a.delegate.*task.errors).size(), 1);
        EXPECT_TRUE((a.delegate.*task.errors)[0].is(QSXError::Domain, QSXError::OperationCreationError));
        EXPECT_TRUE(settled());
        EXPECT_EQ(activity, 0);
    }
}

} // namespace
} // namespace lk
