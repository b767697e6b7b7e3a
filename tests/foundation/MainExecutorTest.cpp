/*
 * Checks that blocks handed to a MainExecutor run on the main thread, later than the post() that
 * queued them and in the order they were posted. Queued blocks run either when the test pumps the
 * event loop with pumpEventsUntil(), or when it calls runPending() itself. Workers can also wait
 * for their block with runOnMainAndWait(), which needs the main thread to keep pumping meanwhile.
 */
#include "foundation/MainExecutor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace lk {
namespace {

TEST(MainExecutorTest, PostNeverRunsInsideTheCall)
{
    MainExecutor executor;
    bool ran = false;
    executor.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(executor.pendingCount(), 1);
    ASSERT_TRUE(pumpEventsUntil([&] { return ran; }, 5000));
}

TEST(MainExecutorTest, RunsInPostingOrderAcrossThreads)
{
    // Posting order is fixed by a ticket taken under the same lock as the
    // post, so the run order must be exactly the ticket order.
    MainExecutor executor;
    std::mutex postLock;
    int nextTicket = 0;
    std::vector<int> ran; // touched on the main thread only
    std::vector<QThread *> threads;
    const auto postOne = [&] {
        std::lock_guard lock(postLock);
        const int ticket = nextTicket++;
        executor.post([&, ticket] {
            ran.push_back(ticket);
            threads.push_back(QThread::currentThread());
        });
    };
    constexpr int PerThread = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i)
                postOne();
        });
    for (int i = 0; i < PerThread; ++i)
        postOne();
    // Four workers and the main thread post 500 blocks each, so the pump ends at 2500 and the
    // tickets run from 0 to 2499.
    ASSERT_TRUE(pumpEventsUntil([&] { return ran.size() == 5 * PerThread; }, 20000));
    for (std::thread &t : workers)
        t.join();
    for (int i = 0; i < int(ran.size()); ++i)
        ASSERT_EQ(ran[i], i);
    for (QThread *t : threads)
        ASSERT_EQ(t, QThread::currentThread());
}

TEST(MainExecutorTest, BlockPostedByABlockRunsAfterTheOnesAlreadyQueued)
{
    MainExecutor executor;
    std::vector<int> log;
    executor.post([&] {
        log.push_back(1);
        executor.post([&] { log.push_back(3); });
    });
    executor.post([&] { log.push_back(2); });
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() == 3; }, 5000));
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(MainExecutorTest, RunOnMainAndWaitFromWorkersWhileMainPumps)
{
    MainExecutor executor;
    int onMain = 0; // written on the main thread only
    std::atomic<int> workersDone{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                bool wasMain = false;
                // Capturing wasMain by reference works because the call returns only after the
                // block has run.
                executor.runOnMainAndWait([&] {
                    wasMain = executor.isMainThread();
                    ++onMain;
                });
                EXPECT_TRUE(wasMain);
            }
            ++workersDone;
        });
    // Joining first would deadlock, as the workers wait for blocks that run only while this thread
    // pumps. Three workers with 20 calls each give the 60 counted below.
    ASSERT_TRUE(pumpEventsUntil([&] { return workersDone.load() == 3; }, 20000));
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(onMain, 60);
}

TEST(MainExecutorTest, RunOnMainAndWaitOnMainRunsInline)
{
    MainExecutor executor;
    bool ran = false;
    // Queueing the block and waiting for it would never end here, because the waiting thread is
    // the one that has to run it.
    executor.runOnMainAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainExecutorTest, ExplicitDrainRunsOnlyWhatWasQueued)
{
    MainExecutor executor;
    std::vector<int> log;
    executor.post([&] {
        log.push_back(1);
        executor.post([&] { log.push_back(2); });
    });
    // The block posted while draining is left for the next call, so a block that reposts itself
    // cannot keep one drain going forever.
    EXPECT_EQ(executor.runPending(), 1);
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_EQ(executor.runPending(), 1);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace lk
