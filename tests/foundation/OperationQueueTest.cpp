/*
 * Checks how an OperationQueue starts, limits, suspends, cancels and waits for operations, and
 * what state the operations end in. Operations run beside the test thread, so Gate and Rendezvous
 * steer them where timing matters: an operation signals that it has begun or blocks until it is
 * released, and only then does the test go on to suspend or cancel. Results shared between threads
 * are atomics, or are guarded by a mutex or by the serial order of the queue.
 */
#include "foundation/OperationQueue.h"
#include "foundation/Error.h"
#include "foundation/MainExecutor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lk {
namespace {

// Threads meet here; answers false instead of hanging when they never do.
class Rendezvous
{
public:
    explicit Rendezvous(int parties) : m_waiting(parties) {}
    bool arriveAndWait()
    {
        std::unique_lock lock(m_mutex);
        if (--m_waiting == 0)
            m_cv.notify_all();
        // The count may fall below zero, so a thread arriving after the meeting passes at once.
        // The predicate is tested before sleeping, which covers the last arriver, and again after
        // each wake-up, which covers one without cause.
        return m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_waiting <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_waiting;
};

// A flag an operation waits for, set by the test.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void release()
    {
        std::lock_guard lock(mutex);
        // Set under the mutex that wait() holds while testing it, so a release just before the
        // sleep is not lost. The gate never closes again, and a wait() after release() returns
        // true at once.
        open = true;
        cv.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
};

TEST(OperationQueueTest, SerialQueueRunsOneAtATimeInOrder)
{
    OperationQueue queue("serial", 1);
    std::vector<int> order;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 50; ++i)
        queue.addBlock([&, i](Operation &) {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            order.push_back(i); // safe only because the queue is serial
            --running;
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(maxRunning.load(), 1);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, ConcurrentQueueRunsUpToItsLimit)
{
    OperationQueue queue("concurrent", 3);
    Rendezvous allThree(3);
    std::atomic<int> met{0}, running{0}, maxRunning{0};
    for (int i = 0; i < 6; ++i)
        queue.addBlock([&](Operation &) {
            const int now = ++running;
            // Raises the maximum without losing a concurrent update: a failed exchange reloads
            // seen, and the loop stops when now is no longer larger. With now at 2 and 3 already
            // stored, nothing is written.
            for (int seen = maxRunning.load(); now > seen && !maxRunning.compare_exchange_weak(seen, now);) {
            }
            // Only the first three arrivals meet, each already counted in running, so the maximum
            // is bound to reach 3; the later ones pass straight through.
            if (met.fetch_add(1) < 3) {
                EXPECT_TRUE(allThree.arriveAndWait()); // three at once, or the queue is too narrow
            }
            --running;
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(maxRunning.load(), 3);
}

TEST(OperationQueueTest, SuspendedQueueStartsNothingUntilResumed)
{
    // The last argument makes the queue suspended from the start, so none of the four blocks can
    // run before the counts are checked.
    OperationQueue queue("suspended", OperationQueue::DefaultMaxConcurrentOperationCount, true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i)
        queue.addBlock([&](Operation &) { ++ran; });
    EXPECT_TRUE(queue.isSuspended());
    EXPECT_EQ(queue.operationCount(), 4);
    EXPECT_EQ(ran.load(), 0);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 4);

    // Suspending holds back what is queued but lets the running one finish.
    Gate gate;
    queue.setMaxConcurrentOperationCount(1);
    auto first = queue.addBlock([&](Operation &) { gate.wait(); });
    auto second = queue.addBlock([&](Operation &) { ++ran; });
    // The first operation must have begun before the queue is suspended; otherwise it would be
    // held back too, and waiting for it below would not end.
    pumpEventsUntil([&] { return first->isExecuting(); }, 20000);
    queue.setSuspended(true);
    gate.release();
    first->waitUntilFinished();
    EXPECT_FALSE(second->isExecuting() || second->isFinished());
    EXPECT_EQ(queue.operationCount(), 1);
    queue.setSuspended(false);
    second->waitUntilFinished();
    EXPECT_EQ(ran.load(), 5);
}

TEST(OperationQueueTest, CancelAllSkipsPendingAndFlagsRunningOperations)
{
    OperationQueue queue("cancel", 1);
    Gate started;
    std::atomic<bool> sawCancel{false};
    std::atomic<int> mainsRun{0}, completions{0};
    auto running = queue.addBlock([&](Operation &op) {
        ++mainsRun;
        started.release();
        while (!op.isCancelled())
            QThread::yieldCurrentThread();
        sawCancel = true;
    });
    std::vector<std::shared_ptr<BlockOperation>> pending;
    for (int i = 0; i < 5; ++i) {
        pending.push_back(queue.addBlock([&](Operation &) { ++mainsRun; }));
        // None of these can start yet, because the first operation keeps the only slot until it is
        // cancelled, so the completion block is in place in time.
        pending.back()->setCompletionBlock([&] { ++completions; });
    }
    // If the cancel came before main had begun, this operation could be skipped as well and
    // mainsRun would stay 0.
    ASSERT_TRUE(started.wait());
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(mainsRun.load(), 1);
    // A cancelled pending operation skips its main but still runs its completion block and counts
    // as finished.
    EXPECT_EQ(completions.load(), 5);
    for (const auto &op : pending) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
    }
}

// The cancel hook runs once, on the cancelling thread, also while main()
// runs, so that a subclass can wake a main() that waits.
TEST(OperationQueueTest, CancelHookRunsOnceAndCanWakeARunningMain)
{
    // Its main opens started and then sleeps on woken, which didCancel() opens; sawWake therefore
    // tells whether main ran and was woken in time.
    class WaitingOperation : public Operation
    {
    public:
        Gate started;
        Gate woken;
        std::atomic<int> hooks{0};
        std::atomic<bool> sawWake{false};

    protected:
        void main() override
        {
            started.release();
            sawWake = woken.wait();
        }
        void didCancel() override
        {
            ++hooks;
            woken.release();
        }
    };
    OperationQueue queue("hook", 1);
    auto running = std::make_shared<WaitingOperation>();
    auto queued = std::make_shared<WaitingOperation>();
    queue.addOperation(running);
    queue.addOperation(queued);
    ASSERT_TRUE(running->started.wait());
    queue.cancelAllOperations();
    // The operation is already cancelled, so this second call must leave hooks at 1.
    running->cancel();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(running->sawWake.load());
    EXPECT_EQ(running->hooks.load(), 1);
    EXPECT_EQ(queued->hooks.load(), 1);
    EXPECT_TRUE(queued->isFinished());
    EXPECT_FALSE(queued->sawWake.load()); // never ran
}

TEST(OperationQueueTest, AsynchronousOperationHoldsItsSlotUntilItFinishes)
{
    OperationQueue queue("async", 1);
    std::shared_ptr<Operation> started;
    std::mutex startedMutex;
    // The block returns without finishing the operation, which therefore stays executing and keeps
    // the only slot until finish() is called, here from another thread.
    auto async = std::make_shared<AsyncBlockOperation>([&](Operation &op) {
        std::lock_guard lock(startedMutex);
        started = op.shared_from_this(); // finished later, by someone else
    });
    std::atomic<bool> secondRan{false};
    queue.addOperation(async);
    auto second = queue.addBlock([&](Operation &) { secondRan = true; });
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            std::lock_guard lock(startedMutex);
            return started != nullptr;
        },
        20000));
    EXPECT_TRUE(async->isExecuting());
    EXPECT_EQ(queue.operationCount(), 2);
    EXPECT_FALSE(secondRan.load());

    std::thread finisher([&] { async->finish(); });
    finisher.join();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(async->isFinished());
    EXPECT_TRUE(secondRan.load());
}

TEST(OperationQueueTest, WaitingOnMainServesOperationsThatWaitForMain)
{
    MainExecutor executor;
    OperationQueue queue("needs main", 2);
    std::atomic<int> servedOnMain{0};
    for (int i = 0; i < 8; ++i)
        queue.addBlock([&](Operation &) {
            executor.runOnMainAndWait([&] {
                if (executor.isMainThread())
                    ++servedOnMain;
            });
        });
    queue.waitUntilAllOperationsAreFinished(); // must pump, or this deadlocks
    EXPECT_EQ(servedOnMain.load(), 8);
}

TEST(OperationQueueTest, RejectsAnOperationAddedTwice)
{
    // Suspended, so the operation is still waiting in the queue when it is added again.
    OperationQueue queue("twice", 1, true);
    auto op = std::make_shared<BlockOperation>([](Operation &) {});
    queue.addOperation(op);
    EXPECT_THROW(queue.addOperation(op), InvalidArgumentException);
    EXPECT_THROW(queue.addOperation(nullptr), InvalidArgumentException);
}

TEST(OperationQueueTest, DestroyingAQueueCancelsWhatIsLeft)
{
    std::atomic<int> ran{0};
    // Held outside the scope so that the operation outlives the queue and its final state can be
    // read. The queue is suspended, so the block has no chance to run before the queue is
    // destroyed.
    std::shared_ptr<BlockOperation> op;
    {
        OperationQueue queue("doomed", 1, true);
        op = queue.addBlock([&](Operation &) { ++ran; });
    }
    EXPECT_TRUE(op->isCancelled());
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(ran.load(), 0);
}

} // namespace
} // namespace lk
