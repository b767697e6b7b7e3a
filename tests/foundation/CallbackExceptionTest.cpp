/*
 * Checks what happens when a block handed to the program throws. Each edge function builds its own
 * scheduler, executor, center or queue, gives it a throwing block and a recording block, drives
 * both and returns the description expected in the log. The parameterized test then requires one
 * exact log line and one run of the second block. Two further tests cover an exception passed back
 * to a waiting worker, and the text made from different kinds of exception.
 */
#include "foundation/BlockOperation.h"
#include "foundation/CallbackGuard.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace lk {
namespace {

using Block = std::function<void()>;

// Lower-case hexadecimal without padding, the form in which the expected log lines name a target
// or owner.
QString address(const void *p)
{
    return QStringLiteral("0x%1").arg(quintptr(p), 0, 16);
}

// One place where the program runs a block it was handed. run() hands it a
// block that throws and then a block that records it ran, makes both run,
// comes back once the second has had its chance, and answers what the
// system-log line must say ran.
struct CallbackEdge
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char *name;
    std::function<QString(const Block &thrower, const Block &after)> run;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CallbackEdge. Without it a failing parameter is printed as raw bytes.
void PrintTo(const CallbackEdge &edge, std::ostream *os)
{
    *os << edge.name;
}

class CallbackEdgeTest : public ::testing::TestWithParam<CallbackEdge>
{
};

TEST_P(CallbackEdgeTest, ExceptionIsLoggedWithWhatRanAndTheNextBlockStillRuns)
{
    const CallbackEdge &edge = GetParam();
    SystemLogCapture log;
    // Atomic because the operation queues may run the second block on a worker thread.
    std::atomic<int> afterRuns{0};
    const QString what = edge.run([] { throw LKException(QStringLiteral("boom")); }, [&] { ++afterRuns; });

    EXPECT_EQ(afterRuns.load(), 1) << "the edge stopped after the exception";
    // Comparing the whole list also fails on a second line or a missing one. For the main queue
    // the line reads "Exception in a block posted to the main queue: LKException: boom".
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Exception in %1: LKException: boom").arg(what)});
}

QString runScheduled(const Block &thrower, const Block &after)
{
    VirtualClock clock;
    Scheduler scheduler(clock);
    // Its address is all that matters: it identifies the target in the log line.
    const int target = 0;
    const auto id = scheduler.schedule(1, thrower, FireMode::Default, &target, QStringLiteral("refresh"));
    scheduler.schedule(1, after);
    // Both blocks are due at 1, so this one step has to run the second after the first has thrown.
    clock.advance(1);
    return QStringLiteral("a scheduled block of the scheduler (task %1, target %2, key \"refresh\")")
        .arg(id)
        .arg(address(&target));
}

QString runRepeating(const Block &thrower, const Block &after)
{
    // A repeating timer that throws keeps its place: it fires again.
    VirtualClock clock;
    Scheduler scheduler(clock);
    int firings = 0;
    // The first firing throws and the second records, so the count reaches 1 only if the timer
    // survives its own exception.
    const auto id = scheduler.scheduleRepeating(1, [&] {
        if (++firings == 1)
            thrower();
        else if (firings == 2)
            after();
    });
    // Two periods of 1, enough for the throwing firing and the one after it.
    clock.advance(2);
    return QStringLiteral("a repeating block of the scheduler (task %1, target none, key \"\")").arg(id);
}

QString runEndOfPassHook(const Block &thrower, const Block &after)
{
    VirtualClock clock;
    Scheduler scheduler(clock);
    const int owner = 0;
    // The hooks share an owner but have different keys, so they are two separate registrations,
    // and the key is what the log line quotes.
    scheduler.atEndOfPass(&owner, QStringLiteral("flush"), thrower);
    scheduler.atEndOfPass(&owner, QStringLiteral("later"), after);
    clock.runUntilIdle();
    return QStringLiteral("the end-of-pass hook \"flush\" of %1").arg(address(&owner));
}

QString runMainQueue(const Block &thrower, const Block &after)
{
    MainExecutor executor;
    executor.post(thrower);
    executor.post(after);
    // Posted blocks need this thread's event loop to turn. The result is not checked here: if the
    // limit runs out, the caller sees that the second block has not run.
    pumpEventsUntil([&] { return executor.pendingCount() == 0; }, 5000);
    return QStringLiteral("a block posted to the main queue");
}

QString runObserver(const Block &thrower, const Block &after)
{
    NotificationCenter center;
    center.addObserver(QStringLiteral("Changed"), nullptr, [&](const Notification &) { thrower(); });
    center.addObserver(QStringLiteral("Changed"), nullptr, [&](const Notification &) { after(); });
    center.post(QStringLiteral("Changed"));
    // The throwing observer is the first one added to a fresh center, hence registration 1.
    return QStringLiteral("an observer of \"Changed\" (registration 1)");
}

QString runOperation(const Block &thrower, const Block &after)
{
    // A serial queue: a worker that died with the first operation would
    // never start the second.
    OperationQueue queue(QStringLiteral("import"), 1);
    auto first = std::make_shared<BlockOperation>([&](Operation &) { thrower(); });
    first->setName(QStringLiteral("read"));
    queue.addOperation(first);
    queue.addBlock([&](Operation &) { after(); });
    // The operations hold references to this function's arguments, so they must be done before it
    // returns.
    queue.waitUntilAllOperationsAreFinished();
    return QStringLiteral("the operation \"read\" of the queue \"import\"");
}

QString runAsynchronousOperation(const Block &thrower, const Block &after)
{
    // An asynchronous operation whose main() throws will never call
    // finish(): its slot must be given back or the queue stalls.
    OperationQueue queue(QStringLiteral("upload"), 1);
    auto first = std::make_shared<AsyncBlockOperation>([&](Operation &) { thrower(); });
    first->setName(QStringLiteral("send"));
    queue.addOperation(first);
    queue.addBlock([&](Operation &) { after(); });
    queue.waitUntilAllOperationsAreFinished();
    // The exception has to count as the end of the operation, although nothing called finish().
    EXPECT_TRUE(first->isFinished());
    return QStringLiteral("the operation \"send\" of the queue \"upload\"");
}

QString runCompletionBlock(const Block &thrower, const Block &after)
{
    OperationQueue queue(QStringLiteral("export"), 1);
    // The body does nothing and succeeds, so the one exception comes from the completion block.
    auto first = std::make_shared<BlockOperation>([](Operation &) {});
    first->setName(QStringLiteral("write"));
    first->setCompletionBlock(thrower);
    queue.addOperation(first);
    queue.addBlock([&](Operation &) { after(); });
    // The caller reads the log right after this function, so the completion block must have run by
    // the time the wait returns.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(first->isFinished());
    return QStringLiteral("the completion block of the operation \"write\" of the queue \"export\"");
}

// The last argument turns the edge's name into the test suffix, as in ".../ScheduledBlock", in
// place of a bare index.
INSTANTIATE_TEST_SUITE_P(Edges, CallbackEdgeTest,
                         ::testing::Values(CallbackEdge{"ScheduledBlock", runScheduled},
                                           CallbackEdge{"RepeatingBlock", runRepeating},
                                           CallbackEdge{"EndOfPassHook", runEndOfPassHook},
                                           CallbackEdge{"MainQueue", runMainQueue},
                                           CallbackEdge{"Observer", runObserver},
                                           CallbackEdge{"Operation", runOperation},
                                           CallbackEdge{"AsynchronousOperation", runAsynchronousOperation},
                                           CallbackEdge{"CompletionBlock", runCompletionBlock}),
                         [](const ::testing::TestParamInfo<CallbackEdge> &info) { return std::string(info.param.name); });

TEST(CallbackGuardTest, RunOnMainAndWaitHandsTheExceptionBackToTheWaitingWorker)
{
    // The worker waits as for a direct call: the exception is its to handle,
    // and it must not be left waiting for a block that will never report.
    MainExecutor executor;
    SystemLogCapture log;
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            executor.runOnMainAndWait([] { throw RangeException(QStringLiteral("index 7 beyond 3")); });
        } catch (const RangeException &e) {
            // Set only if the type and the reason both survive the trip between the threads.
            caught = e.reason() == QStringLiteral("index 7 beyond 3");
        }
        done = true;
    });
    // The block needs this thread, so events must be pumped while the worker waits. Joining first
    // would leave the two threads waiting for each other.
    EXPECT_TRUE(pumpEventsUntil([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(caught);
    // An exception handed to a caller is that caller's business and is not logged as well.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(CallbackGuardTest, DescribesOurExceptionsStandardOnesAndOthers)
{
    const auto describe = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // std::current_exception() is non-null only while an exception is being handled, so it
            // is taken inside the handler.
            return describeException(std::current_exception());
        }
        return QString();
    };
    // The text uses the name the exception carries, which differs from its C++ class name here. A
    // standard exception gives its what() alone, and a thrown double has no text to offer.
    EXPECT_EQ(describe([] { throw InvalidArgumentException(QStringLiteral("null key")); }),
              QStringLiteral("NSInvalidArgumentException: null key"));
    EXPECT_EQ(describe([] { throw std::out_of_range("row 12"); }), QStringLiteral("row 12"));
    EXPECT_EQ(describe([] { throw 3.5; }), QStringLiteral("unknown exception"));
}

} // namespace
} // namespace lk
