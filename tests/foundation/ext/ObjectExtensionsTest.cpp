/*
 * Checks when deferred blocks run, using virtual time so that no test really waits. Delayed blocks
 * sit in the scheduler until advancing the clock or running a pass reaches them; main-queue blocks
 * then also need executor.runPending(). Blocks made by record() append to the fixture's log, and
 * the tests read order and timing from it.
 */
#include "foundation/ext/ObjectExtensions.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace Ext = lk::ObjectExtensions;

namespace {

class ObjectExtensionsTest : public ::testing::Test
{
protected:
    // Declared first because the three references below are bound from it during construction.
    std::unique_ptr<lk::Environment> environment = lk::Environment::makeVirtual();
    lk::VirtualClock &clock = *environment->virtualClock();
    lk::Scheduler &scheduler = environment->scheduler();
    lk::MainExecutor &executor = environment->mainExecutor();
    QStringList log;

    // The block holds its own copy of the text but only a pointer to the fixture, so it must not
    // run after the fixture is gone.
    Ext::Block record(const QString &what)
    {
        return [this, what] { log.append(what); };
    }
};

} // namespace

TEST_F(ObjectExtensionsTest, NoDelayRunsOnTheNextPassNeverInsideTheCall)
{
    using Schedule = lk::Scheduler::TaskId (*)(lk::Scheduler &, double, Ext::Block, const void *);
    const struct
    {
        const char *name;
        Schedule schedule;
    } forms[] = {
        {"in every mode", &Ext::afterDelayRunBlock},
        {"in the default mode", &Ext::afterDelayRunBlockInDefaultMode},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        log.clear();
        // The target is passed explicitly because default arguments do not apply through a
        // function pointer. A nonzero id means something was scheduled.
        EXPECT_NE(form.schedule(scheduler, 0, record("ran"), nullptr), 0u);
        EXPECT_TRUE(log.isEmpty());
        // Advancing by zero moves no time but still runs what is due.
        clock.advance(0);
        EXPECT_EQ(log, QStringList{"ran"});
    }

    // A block that defers itself again with no delay runs a pass later.
    log.clear();
    Ext::afterDelayRunBlock(scheduler, 0, [this] {
        log.append("outer");
        Ext::afterDelayRunBlock(scheduler, 0, record("inner"));
        // The inner block must not have run during the call that scheduled it.
        EXPECT_EQ(log, QStringList{"outer"});
    });
    // Passes are run one at a time to show that the inner block waits for the second.
    scheduler.runPass();
    EXPECT_EQ(log, QStringList{"outer"});
    scheduler.runPass();
    EXPECT_EQ(log, (QStringList{"outer", "inner"}));
}

TEST_F(ObjectExtensionsTest, DelayedBlocksRunInDueOrderWhenTheirTimeComes)
{
    // Scheduled out of due order on purpose. At 1.9 the blocks due at 0.5 and 1.0 have run; the
    // last 0.1 reaches 2.0.
    Ext::afterDelayRunBlock(scheduler, 2.0, record("two"));
    Ext::afterDelayRunBlock(scheduler, 0.5, record("half"));
    Ext::afterDelayRunBlockInDefaultMode(scheduler, 1.0, record("one"));
    clock.advance(1.9);
    EXPECT_EQ(log, (QStringList{"half", "one"}));
    clock.advance(0.1);
    EXPECT_EQ(log, (QStringList{"half", "one", "two"}));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(ObjectExtensionsTest, OnlyTheDefaultModeFormWaitsForModalLoopsToEnd)
{
    {
        // The modal state lasts until the enclosing braces close, and the second half of the test
        // depends on that.
        lk::ModalScope modal(scheduler);
        Ext::afterDelayRunBlock(scheduler, 1, record("during the dialog"));
        Ext::afterDelayRunBlockInDefaultMode(scheduler, 1, record("after the dialog"));
        Ext::afterDelayAddBlockToMainQueue(scheduler, executor, 1, record("queued during the dialog"));
        // All three delays have passed by now. The default-mode block is held back by the modal
        // scope, and the queued one has only moved to the executor, so it shows up after
        // runPending().
        clock.advance(5);
        EXPECT_EQ(log, QStringList{"during the dialog"});
        executor.runPending();
        EXPECT_EQ(log, (QStringList{"during the dialog", "queued during the dialog"}));
    }
    // The held block is already overdue, so a zero advance is enough to run it.
    clock.advance(0);
    EXPECT_EQ(log, (QStringList{"during the dialog", "queued during the dialog", "after the dialog"}));
}

TEST_F(ObjectExtensionsTest, MainQueueBlocksRunInPostingOrder)
{
    Ext::addBlockToMainQueue(executor, record("first"));
    Ext::afterDelayAddBlockToMainQueue(scheduler, executor, 0, record("deferred"));
    Ext::addBlockToMainQueue(executor, record("second"));
    EXPECT_TRUE(log.isEmpty());

    // The deferred block reaches the queue only when its delay has passed,
    // behind what was posted directly before then.
    clock.advance(0);
    EXPECT_TRUE(log.isEmpty());
    executor.runPending();
    EXPECT_EQ(log, (QStringList{"first", "second", "deferred"}));
}

TEST_F(ObjectExtensionsTest, TargetsCanCancelTheirWorkAndEmptyBlocksScheduleNothing)
{
    // Only the address counts: it is the key under which requests are cancelled.
    int owner = 0;
    Ext::afterDelayRunBlock(scheduler, 1, record("cancelled"), &owner);
    Ext::afterDelayAddBlockToMainQueue(scheduler, executor, 1, record("cancelled too"), &owner);
    Ext::afterDelayRunBlockInDefaultMode(scheduler, 1, record("kept"));
    // One call cancels both forms scheduled for this target, the main-queue one included; the
    // block scheduled without a target stays.
    EXPECT_EQ(scheduler.cancelPreviousRequests(&owner), 2);

    // An empty block yields id 0, the value that stands for nothing scheduled.
    EXPECT_EQ(Ext::afterDelayRunBlock(scheduler, 0, Ext::Block()), 0u);
    EXPECT_EQ(Ext::afterDelayRunBlockInDefaultMode(scheduler, 0, Ext::Block()), 0u);
    EXPECT_EQ(Ext::afterDelayAddBlockToMainQueue(scheduler, executor, 0, Ext::Block()), 0u);
    // These two return no id, so the empty queue at the end shows that nothing was posted.
    Ext::addBlockToMainQueue(executor, Ext::Block());
    Ext::callBlock(Ext::Block());

    clock.advance(2);
    executor.runPending();
    EXPECT_EQ(log, QStringList{"kept"});
    EXPECT_EQ(executor.pendingCount(), 0);
}

TEST_F(ObjectExtensionsTest, ExplicitSchedulerFormsUseThatScheduler)
{
    // Declared before the scheduler that refers to it, so that it is destroyed after it.
    lk::VirtualClock otherClock;
    lk::Scheduler other(otherClock);
    Ext::afterDelayRunBlock(other, 0, record("other"));
    Ext::afterDelayRunBlockInDefaultMode(other, 0, record("other default"));
    // Advancing the fixture's clock must leave the other scheduler's blocks alone.
    clock.advance(0);
    EXPECT_TRUE(log.isEmpty());
    otherClock.advance(0);
    EXPECT_EQ(log, (QStringList{"other", "other default"}));
}
