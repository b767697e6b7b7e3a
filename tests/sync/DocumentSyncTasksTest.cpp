#include "SyncRigHelpers.h"

#include "foundation/NotificationCenter.h"
#include "sync/QSXDocumentSyncTasks.h"
#include "sync/core/QSXError.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;
using End = QSXOperation::End;
using Task = QSXDocumentSyncTasks::Task;

// A task operation that ends as the test says, failing with a file error.
class EndingTask : public QSXOperation
{
public:
    EndingTask(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate, End end)
        : QSXOperation(environment, std::move(delegate)), m_end(end)
    {
    }

protected:
    void mainBody() override
    {
        switch (m_end) {
        case End::Succeeded:
            operationDidCompleteSuccessfully();
            break;
        case End::Cancelled:
            operationWasCancelled();
            break;
        case End::Failed:
            setError(QSXError::errorWithCode(syncEnvironment(), QSXError::FileManagerError, "EndingTask"));
            operationDidFailToComplete();
            break;
        }
    }

private:
    End m_end;
};

// A document manager whose every task factory makes an EndingTask (and
// that makes none at all when told so).
class EndingDocumentSyncManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    End next = End::Succeeded;
    bool makeNone = false;

    std::shared_ptr<QSXOperation> wholeStoreUploadOperation() override { return make(); }
    std::shared_ptr<QSXOperation> wholeStoreDownloadOperation() override { return make(); }
    std::shared_ptr<QSXOperation> synchronizationOperation() override { return make(); }
    std::shared_ptr<QSXOperation> vacuumOperation() override { return make(); }
    std::shared_ptr<QSXOperation> listOfDocumentRegisteredClientsOperation() override { return make(); }
    std::shared_ptr<QSXOperation> documentClientDeletionOperation() override { return make(); }

private:
    std::shared_ptr<QSXOperation> make()
    {
        if (makeNone)
            return nullptr;
        return std::make_shared<EndingTask>(syncEnvironment(), weak_from_this(), next);
    }
};

struct TaskCase
{
    const char *name;
    std::function<void(QSXDocumentSyncManager &)> request;
    QString began;
    QString finished;
    QString failedToEnd;
    // The error list the failure is recorded in.
    QList<Error> test::TestLibraryDelegate::*errors;
};

const QString OtherClient = QStringLiteral("OtherClient-0003");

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
        a.makeDocumentSyncManager = [](SyncEnvironment &sync) {
            return std::make_shared<EndingDocumentSyncManager>(sync);
        };
        auto &centre = a.environment->notificationCenter();
        centre.addObserver(QSXDocumentSyncManager::DidIncreaseActivityNotification, nullptr,
                           [this](const Notification &) { ++activity; });
        centre.addObserver(QSXDocumentSyncManager::DidDecreaseActivityNotification, nullptr,
                           [this](const Notification &) { --activity; });
        ASSERT_TRUE(registerAndWait(a));
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        ASSERT_EQ(activity, 0);
    }
    EndingDocumentSyncManager &manager()
    {
        return static_cast<EndingDocumentSyncManager &>(*a.documentSyncManager);
    }
    bool settled()
    {
        return manager().otherTasksQueue().operationCount() == 0 &&
               manager().synchronizationQueue().operationCount() == 0;
    }
    int activity = 0;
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
                continue;
            }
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
