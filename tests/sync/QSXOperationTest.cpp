/*
 * Runs sync operations on queues and checks how each one ends, who hears of it, and what it leaves
 * behind. Most tests queue operations whose bodies are lambdas, wait for the queue on the main
 * thread, then compare the log of a recording delegate with the ends the bodies chose. Reports are
 * delivered on the main thread while the operation's own thread waits, so the waiting test must
 * let main thread work run. Queues that start suspended let a test cancel or inspect an operation
 * before it can start. Later tests cover temporary folders, cryptors, thread priority and two
 * devices side by side.
 */
#include "sync/QSXOperation.h"

#include "SyncTestSupport.h"
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "foundation/Paths.h"
#include "support/sync/MemorySecretStore.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXOperationQueue.h"
#include "sync/core/QSXError.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace lk {
namespace {

using test::SyncDevice;

// An operation whose body the test writes; it may end from any thread.
class ScriptedOperation : public QSXOperation
{
public:
    using Body = std::function<void(ScriptedOperation &)>;
    // The delegate comes in as a weak pointer, so whoever creates the operation must keep the
    // delegate alive for as long as reports are expected.
    ScriptedOperation(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate, Body body)
        : QSXOperation(environment, std::move(delegate)), m_body(std::move(body))
    {
    }
    // These calls forward to the base class without a check of their own, so a body that ends
    // twice really does pass both ends on, and ignoring the second is left to the base class.
    void succeed() { operationDidCompleteSuccessfully(); }
    void fail() { operationDidFailToComplete(); }
    void stopCancelled() { operationWasCancelled(); }
    void pause() { beginPause(); }
    bool waitForAnswer() { return waitWhilePaused(); }
    // Atomic because the operation's thread sets it and the test's thread reads it. It tells an
    // operation that finished without running its body from one that ran.
    std::atomic<bool> bodyRan{false};

protected:
    void mainBody() override
    {
        // Set before the body is called, so the flag holds whichever way the body ends and even if
        // it returns without ending.
        bodyRan = true;
        m_body(*this);
    }

private:
    // Many bodies capture locals of a test by reference, so a test has to see its queue finished
    // before those locals go out of scope.
    Body m_body;
};

// The base class's own body, as an operation that does not replace it.
class PlainOperation : public QSXOperation
{
public:
    using QSXOperation::QSXOperation;
};

// One delegate call as it was received. The operation is a bare pointer kept for comparing
// identity; it does not keep the operation alive, so a test that compares it holds the shared
// pointer itself.
struct Report
{
    enum Kind
    {
        Succeeded,
        Cancelled,
        Failed
    } kind;
    QSXOperation *operation;
    bool onMainThread;
};

// Turns the three end calls into entries of one list, in the order they arrive. The lock keeps the
// list whole even if a report should come from a wrong thread, which is what the tests look for.
class RecordingDelegate : public QSXOperationDelegate
{
public:
    explicit RecordingDelegate(MainExecutor &executor) : m_executor(executor) {}
    void operationCompletedSuccessfully(QSXOperation *op) override { record(Report::Succeeded, op); }
    void operationWasCancelled(QSXOperation *op) override { record(Report::Cancelled, op); }
    void operationFailedToComplete(QSXOperation *op) override { record(Report::Failed, op); }

    // Returns a copy taken under the lock, so a caller can index or walk it while further reports
    // come in.
    std::vector<Report> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    size_t count() const { return reports().size(); }
    // Runs inside each report, after it is recorded.
    std::function<void(QSXOperation *)> onReport;

private:
    // The lock is released before onReport runs. A handler can therefore call reports() or
    // count(), which take the same non-recursive mutex, and will find its own report already
    // listed.
    void record(Report::Kind kind, QSXOperation *op)
    {
        {
            std::lock_guard lock(m_mutex);
            // Two separate views must agree: the device's executor says this is the main thread,
            // and Qt says it is the application's thread.
            m_reports.push_back({kind, op,
                                 m_executor.isMainThread() &&
                                     QThread::currentThread() == QCoreApplication::instance()->thread()});
        }
        if (onReport)
            onReport(op);
    }
    MainExecutor &m_executor;
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// Gives each test a fresh device and an empty log, so counts start at zero.
class SyncOperationTest : public ::testing::Test
{
protected:
    SyncDevice device;
    // Declared after the device because it is built from the device's executor and keeps a
    // reference to it.
    std::shared_ptr<RecordingDelegate> delegate =
        std::make_shared<RecordingDelegate>(device.environment->mainExecutor());

    // The operation gets a weak reference to the fixture's delegate, which the fixture keeps alive
    // through the test.
    std::shared_ptr<ScriptedOperation> make(ScriptedOperation::Body body)
    {
        return std::make_shared<ScriptedOperation>(device.sync, delegate, std::move(body));
    }
};

TEST_F(SyncOperationTest, ABodyNotReplacedFailsWithMethodNotOverridden)
{
    OperationQueue queue(QStringLiteral("plain"), 1);
    auto op = std::make_shared<PlainOperation>(device.sync, delegate);
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    // Fatal on a mismatch, because the lines below index the first report and an empty list has
    // none.
    ASSERT_EQ(delegate->count(), 1u);
    EXPECT_EQ(delegate->reports()[0].kind, Report::Failed);
    EXPECT_TRUE(delegate->reports()[0].onMainThread);
    EXPECT_TRUE(op->error().is(QSXError::Domain, QSXError::MethodNotOverriddenError));
    EXPECT_TRUE(op->isFinished());
}

// A typed queue gives back the operations added through it, as what they
// are, in the order added, while they wait or run; each drops out once
// finished, and one added through the plain queue is never among them.
TEST_F(SyncOperationTest, ATypedQueueKnowsItsUnfinishedOperationsByTheirType)
{
    // Suspended from the start, so neither operation can finish and drop out before the list is
    // compared.
    QSXOperationQueue<ScriptedOperation> queue(QStringLiteral("typed"), 1, /*suspended*/ true);
    auto first = make([](ScriptedOperation &o) { o.succeed(); });
    auto second = make([](ScriptedOperation &o) { o.succeed(); });
    auto untyped = make([](ScriptedOperation &o) { o.succeed(); });
    queue.addOperation(first);
    queue.addOperation(second);
    // The cast selects the plain queue's addOperation. This operation has the same type as the
    // others, so it is the way in, not the type, that keeps it off the typed list.
    static_cast<OperationQueue &>(queue).addOperation(untyped);
    EXPECT_EQ(queue.operations(), (std::vector<std::shared_ptr<ScriptedOperation>>{first, second}));

    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(queue.operations().empty());
    auto third = make([](ScriptedOperation &o) { o.succeed(); });
    // Suspended again before the third is added, so it is still waiting when the list is read. The
    // list then holds the third alone, with nothing left from the first round.
    queue.setSuspended(true);
    queue.addOperation(third);
    EXPECT_EQ(queue.operations(), (std::vector<std::shared_ptr<ScriptedOperation>>{third}));
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
}

// Each end reaches the delegate once, on the main thread, while the
// operation's thread waits; a second end is ignored.
TEST_F(SyncOperationTest, EachEndIsReportedOnceOnTheMainThread)
{
    struct Case
    {
        std::function<void(ScriptedOperation &)> end;
        Report::Kind expected;
    };
    // The first two rows end twice in opposite orders, and the first end wins: succeed then fail
    // expects Succeeded, fail then succeed expects Failed.
    const std::vector<Case> cases = {
        {[](ScriptedOperation &op) {
             op.succeed();
             op.fail();
         },
         Report::Succeeded},
        {[](ScriptedOperation &op) {
             op.fail();
             op.succeed();
         },
         Report::Failed},
        {[](ScriptedOperation &op) { op.stopCancelled(); }, Report::Cancelled},
    };
    // Reports are matched to cases by index below, which relies on the operations running one at a
    // time in the order added.
    OperationQueue queue(QStringLiteral("ends"), 1);
    std::vector<std::shared_ptr<ScriptedOperation>> ops;
    for (const Case &c : cases)
        ops.push_back(make(c.end));
    for (const auto &op : ops)
        queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    const auto reports = delegate->reports();
    // The three bodies make five end calls in all (two, two and one), yet three reports are
    // expected, one for each operation.
    ASSERT_EQ(reports.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(reports[i].kind, cases[i].expected) << i;
        EXPECT_EQ(reports[i].operation, ops[i].get()) << i;
        EXPECT_TRUE(reports[i].onMainThread) << i;
    }
}

TEST_F(SyncOperationTest, CancelledWhileQueuedReportsNothingYetFinishes)
{
    OperationQueue queue(QStringLiteral("cancelled"), 1, /*suspended*/ true);
    auto op = make([](ScriptedOperation &o) { o.succeed(); });
    queue.addOperation(op);
    // Cancelling clears the delegate at once, while the operation still waits, so nobody is left
    // to hear a report later on.
    op->cancel();
    EXPECT_EQ(op->delegate(), nullptr);
    // The cancelled operation still has to pass through the queue to be finished, so the queue is
    // resumed before the wait.
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->bodyRan.load());
    EXPECT_EQ(delegate->count(), 0u);
}

// An operation given its end handler brings its end back through it, once,
// on the main thread, in place of the delegate's three calls; the handler
// (and what it holds) is let go once it has run.
TEST_F(SyncOperationTest, AnEndHandlerTakesThePlaceOfTheDelegatesEndCalls)
{
    struct Case
    {
        std::function<void(ScriptedOperation &)> end;
        QSXOperation::End expected;
    };
    const std::vector<Case> cases = {
        {[](ScriptedOperation &op) {
             op.succeed();
             op.fail();
         },
         QSXOperation::End::Succeeded},
        {[](ScriptedOperation &op) { op.fail(); }, QSXOperation::End::Failed},
        {[](ScriptedOperation &op) { op.stopCancelled(); }, QSXOperation::End::Cancelled},
    };
    OperationQueue queue(QStringLiteral("handled"), 1);
    std::vector<std::pair<QSXOperation::End, bool>> ends;
    std::vector<std::weak_ptr<int>> held;
    // Keeps the operations alive past the checks, so an expired token shows that the handler
    // itself was let go and not merely destroyed along with its operation.
    std::vector<std::shared_ptr<ScriptedOperation>> ops;
    for (const Case &c : cases) {
        auto op = make(c.end);
        // After this turn of the loop the handler's capture is the token's one strong owner. The
        // weak pointer in held therefore expires when the handler is destroyed.
        auto token = std::make_shared<int>(0);
        held.push_back(token);
        op->setEndHandler([&ends, &executor = device.environment->mainExecutor(), token](
                              QSXOperation::End end) { ends.emplace_back(end, executor.isMainThread()); });
        ops.push_back(op);
        queue.addOperation(op);
    }
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(ends.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ends[i].first, cases[i].expected) << i;
        EXPECT_TRUE(ends[i].second) << i;
        EXPECT_TRUE(held[i].expired()) << "the handler is released after it ran: " << i;
    }
    EXPECT_EQ(delegate->count(), 0u) << "the delegate's end calls are not made as well";
}

// The handler is bound to its delegate: a cancel (which clears the
// delegate) or a delegate gone leaves it unrun, and the operation still
// finishes.
TEST_F(SyncOperationTest, AnEndHandlerDoesNotRunWithoutItsDelegate)
{
    // Suspended so that the cancel below is sure to come before either operation starts.
    OperationQueue queue(QStringLiteral("unheard"), 1, /*suspended*/ true);
    int runs = 0;
    auto cancelled = make([](ScriptedOperation &o) { o.succeed(); });
    cancelled->setEndHandler([&runs](QSXOperation::End) { ++runs; });
    auto orphaned = make([](ScriptedOperation &o) { o.succeed(); });
    orphaned->setEndHandler([&runs](QSXOperation::End) { ++runs; });
    // An empty delegate without a cancel: the body still runs and succeeds, but the handler has no
    // delegate to stand in for. This separates the case from the cancelled one.
    orphaned->setDelegate(std::weak_ptr<QSXOperationDelegate>());
    queue.addOperation(cancelled);
    queue.addOperation(orphaned);
    cancelled->cancel();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(orphaned->isFinished());
    EXPECT_TRUE(orphaned->bodyRan.load());
    EXPECT_EQ(runs, 0);
}

// A paused operation wakes at once on its answer or on a cancel; a cancelled
// one reports nothing.
TEST_F(SyncOperationTest, APauseEndsOnTheAnswerOrOnACancel)
{
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answered" : "cancelled");
        // A new delegate for each pass, so the count expected at the end covers that pass alone.
        auto local = std::make_shared<RecordingDelegate>(device.environment->mainExecutor());
        std::atomic<bool> waited{false};
        auto op = std::make_shared<ScriptedOperation>(device.sync, local, [&](ScriptedOperation &o) {
            // The pause begins before the wait, and the main thread watches for it through
            // isPaused().
            o.pause();
            // True means the pause was answered with endPause(), false that the operation was
            // cancelled. The cancelled end is still made, but the delegate is already cleared, so
            // it reports nothing.
            if (o.waitForAnswer())
                o.succeed();
            else
                o.stopCancelled();
            waited = true;
        });
        OperationQueue queue(QStringLiteral("pause"), 1);
        queue.addOperation(op);
        // Answering or cancelling waits until the pause has begun; otherwise the operation could
        // be cancelled before its body ran, or answered before there was a pause to end.
        ASSERT_TRUE(pumpEventsUntil([&] { return op->isPaused(); }, 20000));
        if (answer)
            op->endPause();
        else
            op->cancel();
        queue.waitUntilAllOperationsAreFinished();
        // Shows that the body got past its wait on both paths, since a report count of zero alone
        // could not tell that.
        EXPECT_TRUE(waited.load());
        EXPECT_EQ(local->count(), answer ? 1u : 0u);
    }
}

TEST_F(SyncOperationTest, TemporaryFolderIsMadeOnlyWhenAskedForAndRemovedAtTheEnd)
{
    const QString root = device.temporaryRoot();
    // A listing of the temporary root before any operation runs, compared again at the end to
    // catch anything left over.
    const auto before = test::treeOf(root);
    QString asked;
    OperationQueue queue(QStringLiteral("temp"), 1);
    queue.addOperation(make([](ScriptedOperation &o) { o.succeed(); }));
    queue.addOperation(make([&](ScriptedOperation &o) {
        asked = o.tempFileDirectoryPath();
        test::writeFile(asked + QStringLiteral("/scratch"), "x");
        // Asking again must give the same folder, so files written earlier in the body are still
        // found under the path.
        EXPECT_EQ(o.tempFileDirectoryPath(), asked);
        o.succeed();
    }));
    queue.waitUntilAllOperationsAreFinished();
    // The slash is part of the prefix, so a neighbouring folder whose name merely begins like the
    // root does not match.
    EXPECT_TRUE(asked.startsWith(root + QLatin1Char('/'))) << asked.toStdString();
    EXPECT_EQ(QFileInfo(asked).permissions() & 0x0077, 0); // nobody else's
    EXPECT_FALSE(QFileInfo::exists(asked));
    EXPECT_EQ(test::treeOf(root), before);
    EXPECT_EQ(delegate->count(), 2u);
}

// Ended on the main thread (by an answer given there), the operation stays
// executing for the late-end delay of its device's scheduler.
TEST_F(SyncOperationTest, AnEndOnTheMainThreadFinishesALittleLater)
{
    MainExecutor &executor = device.environment->mainExecutor();
    OperationQueue queue(QStringLiteral("late"), 1);
    auto op = make([&](ScriptedOperation &o) {
        // The posted call holds a shared pointer, so the operation lives until the main thread
        // runs it. The body itself returns without an end, leaving the operation unfinished until
        // then.
        auto self = std::static_pointer_cast<ScriptedOperation>(o.shared_from_this());
        executor.post([self] { self->succeed(); });
    });
    queue.addOperation(op);
    ASSERT_TRUE(pumpEventsUntil([&] { return delegate->count() == 1; }, 20000));
    EXPECT_TRUE(op->isExecuting());
    // The clock moves only by hand here. At 0.09 the operation must still be executing and at 0.09
    // + 0.02 = 0.11 it must be finished, so the delay is pinned between those two values.
    device.clock().advance(0.09);
    EXPECT_TRUE(op->isExecuting());
    device.clock().advance(0.02);
    EXPECT_TRUE(op->isFinished());
    queue.waitUntilAllOperationsAreFinished();
}

// The main thread may wait for operations while pumping, and report handlers
// may queue more work or cancel the queue: none of it deadlocks.
TEST_F(SyncOperationTest, ReportHandlersThatQueueOrCancelDoNotDeadlock)
{
    OperationQueue queue(QStringLiteral("handlers"), 1);
    std::shared_ptr<ScriptedOperation> second, third, fourth;
    bool cancelled = false;
    // The first report queues three more operations, and the second one's report cancels the
    // queue. The reporting operation's thread is still waiting at that moment, so the third and
    // fourth have not started and end without a report.
    delegate->onReport = [&](QSXOperation *op) {
        if (!second) {
            second = make([](ScriptedOperation &o) { o.succeed(); });
            queue.addOperation(second);
            third = make([](ScriptedOperation &o) { o.succeed(); });
            queue.addOperation(third);
            fourth = make([](ScriptedOperation &o) { o.succeed(); });
            queue.addOperation(fourth);
        } else if (op == second.get() && !cancelled) {
            cancelled = true;
            queue.cancelAllOperations();
        }
    };
    auto first = make([](ScriptedOperation &o) { o.succeed(); });
    queue.addOperation(first);
    // The new operations are added before the first one finishes, so the queue does not run empty
    // in between and this one wait covers all four.
    queue.waitUntilAllOperationsAreFinished();
    const auto reports = delegate->reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].operation, first.get());
    EXPECT_EQ(reports[1].operation, second.get());
    EXPECT_TRUE(third->isFinished());
    EXPECT_TRUE(fourth->isFinished());
    EXPECT_FALSE(third->bodyRan.load());
}

// An operation that cannot make its cryptor.
class CryptorlessOperation : public ScriptedOperation
{
public:
    using ScriptedOperation::ScriptedOperation;

protected:
    // A null result stands for a device that cannot provide encryption, whatever secret it holds.
    std::shared_ptr<PMQCryptor> makeCryptor() override { return nullptr; }
};

TEST_F(SyncOperationTest, EncryptionOnGivesTheOperationACryptorOfItsDeviceAndOffNone)
{
    auto store = std::make_shared<test::MemorySecretStore>();
    device.sync.setSecretStore(store);
    // The store has to be set first, since this cryptor works on the device's environment. The
    // operation later makes a cryptor of its own and must find the password set here.
    ASSERT_TRUE(PMQCryptor(device.sync).setPassword(QStringLiteral("pw")));
    OperationQueue queue(QStringLiteral("encrypted"), 1);
    bool configured = false;
    auto encrypted = make([&](ScriptedOperation &o) {
        configured = o.cryptor() && o.cryptor()->isConfigured();
        o.succeed();
    });
    // Set before the operation is queued, as it may start as soon as it is added.
    encrypted->setShouldUseEncryption(true);
    auto plain = make([](ScriptedOperation &o) { o.succeed(); });
    queue.addOperation(encrypted);
    queue.addOperation(plain);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(configured);
    // The password is still stored at this point, so it is the operation's own setting, not the
    // presence of a secret, that decides whether it gets a cryptor.
    EXPECT_FALSE(plain->cryptor());
}

TEST_F(SyncOperationTest, EncryptionWithoutACryptorFailsInsteadOfWritingPlainFiles)
{
    OperationQueue queue(QStringLiteral("encrypted"), 1);
    // The body would succeed if it ran, so the failure expected below can come only from the
    // missing cryptor.
    auto op = std::make_shared<CryptorlessOperation>(device.sync, delegate,
                                                     [](ScriptedOperation &o) { o.succeed(); });
    op->setShouldUseEncryption(true);
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(op->bodyRan.load());
    ASSERT_EQ(delegate->count(), 1u);
    EXPECT_EQ(delegate->reports()[0].kind, Report::Failed);
    EXPECT_TRUE(op->error().is(QSXError::Domain, QSXError::EncryptionError));
}

TEST_F(SyncOperationTest, TheLowestPriorityLowersTheBodyAndIsPutBack)
{
    // Linux nice values run from -20 to 19, so -100 cannot be mistaken for a priority that was
    // really read.
    int inside = -100, after = -100, before = -100;
    OperationQueue queue(QStringLiteral("priority"), 1);
    // With a thread id, getpriority on Linux reads that thread's own nice value rather than one
    // for the whole process.
    queue.addBlock([&](Operation &) { before = ::getpriority(PRIO_PROCESS, id_t(::gettid())); });
    auto op = make([&](ScriptedOperation &o) {
        inside = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
        o.succeed();
    });
    op->setThreadPriority(0.0);
    queue.addOperation(op);
    queue.addBlock([&](Operation &) { after = ::getpriority(PRIO_PROCESS, id_t(::gettid())); });
    queue.waitUntilAllOperationsAreFinished();
    // 19 is the lowest priority Linux offers, which is where a thread priority of 0.0 has to land.
    EXPECT_EQ(inside, 19);
    if (::geteuid() == 0) { // only a privileged thread may raise itself again
        EXPECT_EQ(after, before);
    }
}

// Two devices in one process: each operation reports on its own device's
// main executor and keeps its files in its own device's temporary folder.
TEST(SyncOperationDevicesTest, AnOperationUsesItsOwnDevice)
{
    // Both devices live in the same process, so anything kept globally instead of per device would
    // show up in the wrong one.
    SyncDevice a, b;
    auto delegate = std::make_shared<RecordingDelegate>(a.environment->mainExecutor());
    QString temporary;
    auto op = std::make_shared<ScriptedOperation>(a.sync, delegate, [&](ScriptedOperation &o) {
        temporary = o.tempFileDirectoryPath();
        o.succeed();
    });
    OperationQueue queue(QStringLiteral("devices"), 1);
    queue.addOperation(op);
    // The report waits in A's executor, and only there.
    while (a.environment->mainExecutor().pendingCount() == 0 && !op->isFinished())
        QThread::yieldCurrentThread();
    // The loop above does not run A's executor, so the report stays pending and can be counted. It
    // also stops if the operation finishes, so a report that was never posted fails the test
    // instead of hanging it.
    EXPECT_EQ(b.environment->mainExecutor().pendingCount(), 0);
    EXPECT_EQ(delegate->count(), 0u);
    // Delivers the report by hand on this thread, which releases the operation's thread and lets
    // the wait below complete.
    a.environment->mainExecutor().runPending();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(delegate->count(), 1u);
    EXPECT_TRUE(temporary.startsWith(a.temporaryRoot() + QLatin1Char('/')));
    EXPECT_FALSE(temporary.startsWith(b.temporaryRoot()));
}

} // namespace
} // namespace lk
