/*
 * Drives a Scheduler by hand and checks which tasks run, at what time and in what order. Most
 * cases use a VirtualClock, where time stands still until advance() moves it and runs due work on
 * the way, or runPass() turns one pass without moving time. Tasks append to a log or to a list of
 * times, and the expectations compare the whole sequence, so an extra, missing or misplaced run
 * fails. The last cases use a SystemClock, where work arrives through Qt events, so they pump
 * events until a condition holds.
 */
#include "foundation/Scheduler.h"
#include "foundation/Clock.h"
#include "foundation/MainExecutor.h"
#include "foundation/VirtualClock.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>
#include <vector>

namespace lk {
namespace {

// The scheduler is built from the clock, so the clock has to be declared first. Recorded tasks
// write to the fixture's log, so they may run only while the fixture lives.
class SchedulerTest : public ::testing::Test
{
protected:
    VirtualClock clock;
    Scheduler scheduler{clock};
    std::vector<QString> log;

    // Copies the text into the task, so a temporary may be passed, but reaches the log through
    // this.
    Scheduler::Fn record(const QString &what)
    {
        return [this, what] { log.push_back(what); };
    }
};

TEST_F(SchedulerTest, RunsInDueOrderThenSchedulingOrder)
{
    scheduler.schedule(3, record("c"));
    scheduler.schedule(1, record("a1"));
    scheduler.schedule(2, record("b"));
    scheduler.schedule(1, record("a2"));
    scheduler.schedule(10, record("late"));
    clock.advance(5);
    // The two tasks due at 1 keep their scheduling order, although "c" was scheduled before both.
    // The task due at 10 lies beyond the advance to 5 and remains the single pending one.
    EXPECT_EQ(log, (std::vector<QString>{"a1", "a2", "b", "c"}));
    EXPECT_EQ(clock.seconds(), 5);
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST_F(SchedulerTest, ZeroDelayNeverRunsInsideTheCall)
{
    scheduler.schedule(0, record("now"));
    EXPECT_TRUE(log.empty());
    // Work scheduled with no delay during a pass waits for the next pass.
    scheduler.schedule(0, [this] {
        log.push_back("first");
        scheduler.schedule(0, record("second"));
    });
    scheduler.runPass();
    EXPECT_EQ(log, (std::vector<QString>{"now", "first"}));
    // "second" was scheduled while the previous pass was running, so it needs this further pass.
    // Without that rule, a task that reschedules itself with no delay could keep one pass going
    // for ever.
    scheduler.runPass();
    EXPECT_EQ(log, (std::vector<QString>{"now", "first", "second"}));
}

TEST_F(SchedulerTest, AdvanceRunsWorkScheduledByWorkAtItsOwnTime)
{
    std::vector<double> times;
    scheduler.schedule(1, [&] {
        times.push_back(clock.seconds());
        scheduler.schedule(1, [&] {
            times.push_back(clock.seconds());
            scheduler.schedule(0, [&] { times.push_back(clock.seconds()); });
            scheduler.schedule(5, [&] { times.push_back(clock.seconds()); });
        });
    });
    const QDateTime start = clock.now();
    clock.advance(2.5);
    // The outer task runs at 1 and schedules one for 2, which in turn adds a zero-delay task,
    // still at 2, and one for 7. Each task sees its own due time on the clock, not the 2.5 the
    // advance is heading for.
    EXPECT_EQ(times, (std::vector<double>{1, 2, 2}));
    // The clock finishes at the requested 2.5, not at the last due time of 2. The next advance of
    // 5 therefore reaches 7.5 and passes the task due at 7.
    EXPECT_EQ(start.msecsTo(clock.now()), 2500);
    clock.advance(5);
    EXPECT_EQ(times, (std::vector<double>{1, 2, 2, 7}));
}

TEST_F(SchedulerTest, CancelsByIdTargetAndKey)
{
    int a = 0, b = 0;
    // The tasks differ in target, key and due time, so each form of cancelling has something it
    // must leave alone. The ints a and b serve purely as addresses that identify a target.
    const Scheduler::TaskId byId = scheduler.schedule(1, record("id"));
    scheduler.schedule(1, record("a-clear"), FireMode::Default, &a, "clear");
    scheduler.schedule(1, record("a-other"), FireMode::Common, &a, "other");
    scheduler.schedule(1, record("b-clear"), FireMode::Default, &b, "clear");
    scheduler.schedule(2, record("a-late"), FireMode::Default, &a);

    EXPECT_TRUE(scheduler.cancel(byId));
    EXPECT_FALSE(scheduler.cancel(byId));
    // Target and key must both match: "a-other" has another key and "b-clear" another target, so
    // the count is 1.
    EXPECT_EQ(scheduler.cancelPreviousRequests(&a, "clear"), 1);
    EXPECT_TRUE(scheduler.hasPendingRequests(&a));
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<QString>{"a-other", "b-clear"}));
    // Without a key, whatever is still pending for the target goes. Here that is just "a-late",
    // because "a-other" has already run.
    EXPECT_EQ(scheduler.cancelPreviousRequests(&a), 1);
    EXPECT_FALSE(scheduler.hasPendingRequests(&a));
    clock.advance(5);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(SchedulerTest, WorkCanCancelLaterWorkOfTheSamePass)
{
    int target = 0;
    // Both tasks are due at 1 and this one was scheduled first, so it runs first. The second is
    // already due by then, so the pass must notice the cancellation before calling it.
    scheduler.schedule(1, [&] { scheduler.cancelPreviousRequests(&target); });
    scheduler.schedule(1, record("cancelled"), FireMode::Default, &target);
    clock.advance(1);
    EXPECT_TRUE(log.empty());
}

TEST_F(SchedulerTest, RepeatingTimerFiresEachIntervalUntilItCancelsItself)
{
    std::vector<double> times;
    // The task captures id by reference because the value is known only once scheduleRepeating()
    // has returned. Capturing it by value would make the task cancel 0.
    Scheduler::TaskId id = 0;
    id = scheduler.scheduleRepeating(1, [&] {
        times.push_back(clock.seconds());
        if (times.size() == 4)
            scheduler.cancel(id);
    });
    clock.advance(2.5);
    EXPECT_EQ(times, (std::vector<double>{1, 2}));
    // Time goes on to 12.5, but the fourth firing cancels the timer from inside its own task, so
    // nothing follows 4 and nothing stays pending.
    clock.advance(10);
    EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(SchedulerTest, DefaultWorkWaitsForTheModalDepthToReturnToZero)
{
    scheduler.schedule(1, record("default"), FireMode::Default);
    scheduler.schedule(1, record("common"), FireMode::Common);
    {
        ModalScope outer(scheduler);
        {
            ModalScope inner(scheduler);
            EXPECT_EQ(scheduler.modalDepth(), 2);
            clock.advance(2);
            EXPECT_EQ(log, std::vector<QString>{"common"});
        }
        // Leaving the inner scope lowers the depth from 2 to 1, which still holds default work
        // back, however long overdue it is.
        clock.advance(2);
        EXPECT_EQ(log, std::vector<QString>{"common"});
    }
    EXPECT_EQ(scheduler.modalDepth(), 0);
    // Advancing by zero still turns a pass, which is enough to run the default task that has been
    // due since 1.
    clock.advance(0);
    EXPECT_EQ(log, (std::vector<QString>{"common", "default"}));
}

TEST_F(SchedulerTest, ModalLoopInsideWorkRunsOnlyCommonWork)
{
    // A block that runs a modal dialog: the dialog's loop turns passes of
    // its own, which must run common work and hold default work back.
    scheduler.schedule(
        0,
        [this] {
            ModalScope modal(scheduler);
            // This pass is nested in the outer one. It takes "common" from the work already due
            // and leaves "default" in place, so the outer pass can run it once the scope has
            // ended.
            scheduler.runPass(); // one turn of the modal loop
            log.push_back("dialog closed");
        },
        FireMode::Common);
    scheduler.schedule(0, record("default"), FireMode::Default);
    scheduler.schedule(0, record("common"), FireMode::Common);
    scheduler.schedule(1, record("later-default"), FireMode::Default);
    scheduler.runPass();
    EXPECT_EQ(log, (std::vector<QString>{"common", "dialog closed", "default"}));
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<QString>{"common", "dialog closed", "default", "later-default"}));
}

TEST_F(SchedulerTest, EndOfPassHooksRunOncePerKeyAfterTheWork)
{
    // Only the address of owner matters. Together with the key it identifies a hook.
    int owner = 0;
    scheduler.schedule(0, [&] {
        log.push_back("work");
        scheduler.atEndOfPass(&owner, "close", record("close"));
        scheduler.atEndOfPass(&owner, "close", record("close twice"));
    });
    scheduler.atEndOfPass(&owner, "process", [&] {
        log.push_back("process");
        // A hook registered by a hook runs in the same pass...
        scheduler.atEndOfPass(&owner, "close", record("close"));
        // ...but a hook that already ran waits for the next one.
        scheduler.atEndOfPass(&owner, "process", record("process again"));
    });
    scheduler.runPass();
    // "close" is registered three times under the same owner and key, twice by the work and once
    // by the "process" hook, yet it is logged once. "process" comes before it because it was
    // registered before the pass began.
    EXPECT_EQ(log, (std::vector<QString>{"work", "process", "close"}));
    scheduler.runPass();
    EXPECT_EQ(log, (std::vector<QString>{"work", "process", "close", "process again"}));

    scheduler.atEndOfPass(&owner, "close", record("dropped"));
    scheduler.removeEndOfPassHooks(&owner);
    clock.advance(0);
    EXPECT_EQ(log.size(), 4u);
}

TEST(SchedulerVirtualClockTest, AdvanceInterleavesSeveralSchedulersInDueOrder)
{
    VirtualClock clock;
    Scheduler one(clock), two(clock);
    std::vector<QString> log;
    one.schedule(2, [&] { log.push_back("one@2"); });
    two.schedule(1, [&] { log.push_back("two@1"); });
    two.schedule(3, [&] { log.push_back("two@3"); });
    // Both schedulers share one clock, so their tasks must be merged by due time: 1 from two, 2
    // from one, 3 from two. Draining one scheduler before the other would break this order.
    clock.advance(3);
    EXPECT_EQ(log, (std::vector<QString>{"two@1", "one@2", "two@3"}));
}

// With the system clock the scheduler rides the Qt event loop.
TEST(SchedulerSystemClockTest, FiresFromTheEventLoopAndHonoursTheModalDepth)
{
    SystemClock clock;
    Scheduler scheduler(clock);
    std::vector<QString> log;
    scheduler.schedule(0, [&] { log.push_back("zero"); });
    EXPECT_TRUE(log.empty());
    // An assertion rather than an expectation, since the later steps count log entries from here.
    ASSERT_TRUE(pumpEventsUntil([&] { return !log.empty(); }, 5000));

    scheduler.enterModal();
    scheduler.schedule(
        0, [&] { log.push_back("default"); }, FireMode::Default);
    scheduler.schedule(
        0.01, [&] { log.push_back("common"); }, FireMode::Common);
    // The default task was scheduled first and with no delay, yet the second entry must be the
    // common one, because the modal depth is 1.
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() == 2; }, 5000));
    EXPECT_EQ(log.back(), "common");
    // Nothing new is scheduled here, so leaving the modal state must itself get the held task
    // going again.
    scheduler.leaveModal();
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() == 3; }, 5000));
    EXPECT_EQ(log.back(), "default");

    bool hook = false;
    // No task is pending at this point, so registering a hook must be enough to bring about a
    // pass.
    scheduler.atEndOfPass(&log, "hook", [&] { hook = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return hook; }, 5000));
}

TEST(SchedulerSystemClockTest, WorkScheduledFromAnotherThreadRunsOnTheOwningThread)
{
    SystemClock clock;
    Scheduler scheduler(clock);
    // Atomic because a task run on the wrong thread would write it while this thread reads it. The
    // test should then fail on the comparison, not on a data race.
    std::atomic<QThread *> ranOn{nullptr};
    std::thread worker([&] { scheduler.schedule(0, [&] { ranOn = QThread::currentThread(); }); });
    // Joining before events are pumped means the task has been scheduled by a thread that no
    // longer exists, so it can run only on this one.
    worker.join();
    ASSERT_TRUE(pumpEventsUntil([&] { return ranOn.load() != nullptr; }, 5000));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

TEST(SchedulerSystemClockTest, RepeatingTimerKeepsFiring)
{
    SystemClock clock;
    Scheduler scheduler(clock);
    int count = 0;
    scheduler.scheduleRepeating(0.002, [&] { ++count; });
    ASSERT_TRUE(pumpEventsUntil([&] { return count >= 3; }, 5000));
    // The timer was scheduled without a target, and a null target matches it here. Cancelling also
    // keeps it from touching count any further.
    scheduler.cancelPreviousRequests(nullptr);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

} // namespace
} // namespace lk
