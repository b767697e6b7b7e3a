/*
 * Checks which observers a NotificationCenter calls and in what order, and how a NotificationQueue
 * delays and merges notifications before handing them to a center. A post() reaches matching
 * observers before it returns, while enqueue() only stores the notification until the scheduler's
 * next pass. The fixture's tests drive that pass by advancing a VirtualClock by zero; the last
 * test uses a SystemClock and pumps the real event loop.
 */
#include "foundation/NotificationCenter.h"
#include "foundation/Clock.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationQueue.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace lk {
namespace {

TEST(NotificationCenterTest, FiltersByNameAndSender)
{
    int senderA = 0, senderB = 0;
    struct Case
    {
        const char *observedName; // "" = every name
        const void *observedObject;
        const char *postedName;
        const void *postedObject;
        bool delivered;
    };
    // A null observed object accepts posts from anyone, but an observer of senderA misses a post
    // without a sender, as in the fifth case. An empty name still respects the sender: with
    // senderB it takes "Anything" from senderB and not from senderA.
    const Case cases[] = {
        {"Changed", nullptr, "Changed", &senderA, true},  {"Changed", nullptr, "Other", &senderA, false},
        {"Changed", &senderA, "Changed", &senderA, true}, {"Changed", &senderA, "Changed", &senderB, false},
        {"Changed", &senderA, "Changed", nullptr, false}, {"", nullptr, "Anything", nullptr, true},
        {"", &senderB, "Anything", &senderB, true},       {"", &senderB, "Anything", &senderA, false},
    };
    for (const Case &c : cases) {
        NotificationCenter center;
        int calls = 0;
        const ObserverToken token = center.addObserver(
            QString::fromLatin1(c.observedName), c.observedObject, [&](const Notification &n) {
                ++calls;
                EXPECT_EQ(n.userInfo.value("key").toInt(), 7);
            });
        // Senders skip building what nobody would receive: the answer must
        // match the delivery.
        EXPECT_EQ(center.hasObservers(QString::fromLatin1(c.postedName), c.postedObject), c.delivered)
            << c.observedName << " / " << c.postedName;
        center.post(QString::fromLatin1(c.postedName), c.postedObject, {{"key", 7}});
        EXPECT_EQ(calls, c.delivered ? 1 : 0) << c.observedName << " / " << c.postedName;
        center.removeObserver(token);
        EXPECT_FALSE(center.hasObservers(QString::fromLatin1(c.postedName), c.postedObject));
    }
}

TEST(NotificationCenterTest, DeliversInOrderOfRegistration)
{
    NotificationCenter center;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        center.addObserver("N", nullptr, [&order, i](const Notification &) { order.push_back(i); });
    center.post("N");
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(NotificationCenterTest, ObserversRemovedDuringDeliveryAreNotCalledAfterwards)
{
    NotificationCenter center;
    std::vector<QString> log;
    // Declared before the observers are added, so that the first callback can capture both tokens
    // by reference and read values assigned only later.
    ObserverToken self, later;
    self = center.addObserver("N", nullptr, [&](const Notification &) {
        log.push_back("self");
        center.removeObserver(self);
        center.removeObserver(later);
    });
    later = center.addObserver("N", nullptr, [&](const Notification &) { log.push_back("later"); });
    center.addObserver("N", nullptr, [&](const Notification &) { log.push_back("kept"); });
    center.post("N");
    center.post("N");
    // In the first post "self" removes itself and "later", which is skipped although it was
    // registered when the post began, and then "kept" runs. The second post finds "kept" alone.
    EXPECT_EQ(log, (std::vector<QString>{"self", "kept", "kept"}));
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenterTest, RemovesEverythingOfOneOwner)
{
    NotificationCenter center;
    int owner = 0, other = 0;
    int calls = 0;
    center.addObserver(
        "A", nullptr, [&](const Notification &) { ++calls; }, &owner);
    center.addObserver(
        "", nullptr, [&](const Notification &) { ++calls; }, &owner);
    center.addObserver(
        "A", nullptr, [&](const Notification &) { calls += 100; }, &other);
    center.addObserver("A", nullptr, [&](const Notification &) {
        center.removeObserversOwnedBy(&owner); // owner goes away mid-delivery
    });
    center.post("A");
    // The removing observer is registered last, so both observers of owner have already run in
    // this post: 1 + 1 + 100 = 102. In the next post only the observer of other still counts,
    // which adds 100.
    EXPECT_EQ(calls, 102);
    center.post("A");
    EXPECT_EQ(calls, 202);
}

TEST(NotificationCenterTest, AddRemoveAndPostFromManyThreads)
{
    NotificationCenter center;
    // Atomic because a post also reaches observers that other threads have registered at that
    // moment. The same overlap makes the total vary, so the check below uses the lower bound 4 *
    // 200 = 800 and not an exact count.
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const ObserverToken token =
                    center.addObserver("N", nullptr, [&](const Notification &) { ++delivered; });
                center.post("N");
                center.removeObserver(token);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_GE(delivered.load(), 800); // each post sees at least its own observer
    EXPECT_EQ(center.observerCount(), 0);
}

// Joins a queue to a center and records what arrives there. Members are built in the order
// declared, so clock has to precede scheduler, and both center and scheduler have to precede
// queue, which is constructed from them.
class NotificationQueueTest : public ::testing::Test
{
protected:
    VirtualClock clock;
    Scheduler scheduler{clock};
    NotificationCenter center;
    NotificationQueue queue{center, scheduler};
    std::vector<std::pair<QString, const void *>> posted;

    void SetUp() override
    {
        center.addObserver("", nullptr,
                           [this](const Notification &n) { posted.emplace_back(n.name, n.object); });
    }
};

TEST_F(NotificationQueueTest, PostsOnTheNextPassNotInsideEnqueue)
{
    queue.enqueue({"A", nullptr, {}});
    EXPECT_TRUE(posted.empty());
    // Advancing by zero lets due work run without moving the time.
    clock.advance(0);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(queue.count(), 0);
}

TEST_F(NotificationQueueTest, CoalescesByTheGivenMask)
{
    int s1 = 0, s2 = 0;
    using Q = NotificationQueue;
    // The expected list is what remains after earlier entries matching the last one were dropped.
    // On name, both earlier A entries go; on sender, the first A and B go; on both, only the first
    // (A,s1) goes. The last entry itself joins at the end, so with CoalesceOnName it comes after
    // B.
    struct Case
    {
        Q::CoalescingMask mask;
        std::vector<std::pair<QString, const void *>> expected;
    };
    // Enqueued: (A,s1) (B,s1) (A,s2) (A,s1) — the last one with the mask.
    const Case cases[] = {
        {Q::NoCoalescing, {{"A", &s1}, {"B", &s1}, {"A", &s2}, {"A", &s1}}},
        {Q::CoalesceOnName, {{"B", &s1}, {"A", &s1}}},
        {Q::CoalesceOnSender, {{"A", &s2}, {"A", &s1}}},
        {Q::CoalesceOnName | Q::CoalesceOnSender, {{"B", &s1}, {"A", &s2}, {"A", &s1}}},
    };
    for (const Case &c : cases) {
        posted.clear();
        queue.enqueue({"A", &s1, {}}, Q::NoCoalescing);
        queue.enqueue({"B", &s1, {}}, Q::NoCoalescing);
        queue.enqueue({"A", &s2, {}}, Q::NoCoalescing);
        queue.enqueue({"A", &s1, {}}, c.mask);
        // Empties the queue, so the next mask starts without leftovers.
        clock.advance(0);
        EXPECT_EQ(posted, c.expected) << int(c.mask);
    }
}

TEST_F(NotificationQueueTest, PostsInsideModalLoopsToo)
{
    ModalScope modal(scheduler);
    queue.enqueue({"A", nullptr, {}});
    clock.advance(0);
    EXPECT_EQ(posted.size(), 1u);
}

TEST(NotificationQueueSystemClockTest, EnqueuedFromWorkersDeliveredOnceOnTheSchedulersThread)
{
    SystemClock clock;
    Scheduler scheduler(clock);
    NotificationCenter center;
    NotificationQueue queue(center, scheduler);
    int sender = 0;
    std::vector<QThread *> deliveredOn;
    center.addObserver("Refresh", &sender,
                       [&](const Notification &) { deliveredOn.push_back(QThread::currentThread()); });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                queue.enqueue({"Refresh", &sender, {}}, NotificationQueue::CoalesceOnSender);
        });
    // This thread does not pump until the workers have ended, so all 200 calls to enqueue() are
    // made before anything can be delivered. Pumping earlier could split the burst into several
    // notifications.
    for (std::thread &t : workers)
        t.join();
    ASSERT_TRUE(pumpEventsUntil([&] { return !deliveredOn.empty() && queue.count() == 0; }, 5000));
    // The burst collapses into one notification, posted on this thread.
    EXPECT_EQ(deliveredOn, std::vector<QThread *>{QThread::currentThread()});
}

} // namespace
} // namespace lk
