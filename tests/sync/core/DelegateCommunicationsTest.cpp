/*
 * Exercises the helpers that call a method of an object's delegate through a member pointer, with
 * the receiver itself passed as first argument. Worker holds a bare delegate pointer,
 * SilentDelegate leaves the protocol's defaults in place, and RecordingDelegate overrides them and
 * notes what it was called with and on which thread. The first tests call directly and compare
 * answers with and without a delegate. The later ones go through a MainExecutor, once waiting from
 * a second thread and once queued, and there the event loop has to be pumped for the call to
 * arrive.
 */
#include "sync/core/DelegateCommunications.h"

#include "foundation/MainExecutor.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace lk {
namespace {

class Worker;

// A delegate protocol in the engine's style: every member optional, with the
// default answer of a delegate that lacks it.
class WorkerDelegate
{
public:
    virtual ~WorkerDelegate() = default;
    virtual void workerDidStart(Worker *) {}
    virtual void workerDidProgress(Worker *, int, QString) {}
    // False here and true in workerMayProceed match what boolFromDelegate and
    // optimisticBoolFromDelegate answer without a delegate, so a silent delegate and a missing one
    // look the same to the caller.
    virtual bool workerShouldRetry(Worker *) { return false; }
    virtual bool workerMayProceed(Worker *) { return true; }
    virtual QString workerTitle(Worker *, int) { return {}; }
};

// A refinement that only some delegates implement.
class PausingWorkerDelegate : public WorkerDelegate
{
public:
    // Pure, unlike the members of the base: a delegate either derives from this class and
    // implements it, or cannot receive the call at all.
    virtual void workerPaused(Worker *, int) = 0;
};

// The receiver in these tests. The helpers reach the delegate through its delegate() member, which
// Loner lacks.
class Worker
{
public:
    WorkerDelegate *delegate() const { return m_delegate; }
    void setDelegate(WorkerDelegate *delegate) { m_delegate = delegate; }

private:
    // Not owned: whoever sets a delegate keeps it alive for as long as a call may still reach it.
    WorkerDelegate *m_delegate = nullptr;
};

// Answers nothing itself: every call reaches the defaults.
class SilentDelegate : public WorkerDelegate
{
};

// Its answers are the opposite of the defaults (true for workerShouldRetry, false for
// workerMayProceed), so a test can tell that the delegate was really asked. The three question
// methods leave the call count alone.
class RecordingDelegate : public PausingWorkerDelegate
{
public:
    void workerDidStart(Worker *worker) override
    {
        sender = worker;
        thread = QThread::currentThread();
        ++calls;
    }
    void workerDidProgress(Worker *worker, int step, QString text) override
    {
        sender = worker;
        lastStep = step;
        lastText = text;
        thread = QThread::currentThread();
        ++calls;
    }
    bool workerShouldRetry(Worker *) override { return true; }
    bool workerMayProceed(Worker *) override { return false; }
    QString workerTitle(Worker *, int n) override { return QStringLiteral("title %1").arg(n); }
    void workerPaused(Worker *, int step) override
    {
        lastStep = step;
        ++calls;
    }

    Worker *sender = nullptr;
    QThread *thread = nullptr;
    int lastStep = -1;
    QString lastText;
    // Atomic because the second thread of the waiting test reads it, while the call that raises it
    // runs on the main thread.
    std::atomic<int> calls{0};
};

// A receiver that has no delegate at all.
class Loner
{
};

using namespace DelegateCommunications;

TEST(DelegateCommunicationsTest, MissingDelegateOrMissingOperationGivesTheDefaultAnswers)
{
    Worker worker;
    // No delegate.
    alertDelegate(worker, &WorkerDelegate::workerDidStart);
    EXPECT_FALSE(boolFromDelegate(worker, &WorkerDelegate::workerShouldRetry));
    EXPECT_TRUE(optimisticBoolFromDelegate(worker, &WorkerDelegate::workerMayProceed));
    // A null string is the default-constructed QString, the same value that workerTitle returns in
    // the base class.
    EXPECT_TRUE(objectFromDelegate(worker, &WorkerDelegate::workerTitle, 3).isNull());

    // A delegate that implements none of the optional operations.
    SilentDelegate silent;
    // From here on a delegate is found, but what answers is the base class.
    worker.setDelegate(&silent);
    alertDelegate(worker, &WorkerDelegate::workerDidProgress, 1, QStringLiteral("x"));
    EXPECT_FALSE(boolFromDelegate(worker, &WorkerDelegate::workerShouldRetry));
    EXPECT_TRUE(optimisticBoolFromDelegate(worker, &WorkerDelegate::workerMayProceed));
    EXPECT_TRUE(objectFromDelegate(worker, &WorkerDelegate::workerTitle, 3).isNull());
    // Nor the refinement: the call is skipped.
    alertDelegate(worker, &PausingWorkerDelegate::workerPaused, 4);

    // A receiver without a delegate member is treated as having no delegate.
    Loner loner;
    alertDelegate(loner, &WorkerDelegate::workerDidStart);
    EXPECT_FALSE(boolFromDelegate(loner, &WorkerDelegate::workerShouldRetry));
}

// Arguments after the member pointer reach the delegate unchanged behind the receiver: 7 and
// "seven" arrive as step and text, with the worker as sender.
TEST(DelegateCommunicationsTest, ImplementedOperationsReceiveTheReceiverFirst)
{
    Worker worker;
    RecordingDelegate delegate;
    worker.setDelegate(&delegate);

    alertDelegate(worker, &WorkerDelegate::workerDidProgress, 7, QStringLiteral("seven"));
    EXPECT_EQ(delegate.sender, &worker);
    EXPECT_EQ(delegate.lastStep, 7);
    EXPECT_EQ(delegate.lastText, QStringLiteral("seven"));
    EXPECT_TRUE(boolFromDelegate(worker, &WorkerDelegate::workerShouldRetry));
    EXPECT_FALSE(optimisticBoolFromDelegate(worker, &WorkerDelegate::workerMayProceed));
    EXPECT_EQ(objectFromDelegate(worker, &WorkerDelegate::workerTitle, 2), QStringLiteral("title 2"));

    // The worker stores a plain WorkerDelegate pointer, so this call has to find out at run time
    // that the delegate is also a PausingWorkerDelegate.
    alertDelegate(worker, &PausingWorkerDelegate::workerPaused, 9);
    EXPECT_EQ(delegate.lastStep, 9);
    // One workerDidProgress and one workerPaused make 2.
    EXPECT_EQ(delegate.calls.load(), 2);
}

TEST(DelegateCommunicationsTest, WaitingCallRunsOnTheMainThreadBeforeTheWorkerGoesOn)
{
    MainExecutor executor;
    auto worker = std::make_shared<Worker>();
    RecordingDelegate delegate;
    worker->setDelegate(&delegate);

    std::atomic<bool> done{false};
    // Starts at -1, which no call count can be. The thread writes it before setting done, and it
    // is read after join, so it needs no atomic.
    int callsSeenByWorker = -1;
    std::thread thread([&] {
        alertDelegateOnMainThread(executor, worker, true, &WorkerDelegate::workerDidProgress, 3,
                                  QStringLiteral("three"));
        callsSeenByWorker = delegate.calls.load();
        done = true;
    });
    // The second thread is held inside its waiting call until the main thread runs it, so events
    // must be pumped before join; joining first would leave both waiting for each other.
    ASSERT_TRUE(pumpEventsUntil([&] { return done.load(); }, 10000));
    thread.join();
    // A count of 1 here shows that the delegate had already been called when the waiting call
    // returned; 0 would mean that it came back early.
    EXPECT_EQ(callsSeenByWorker, 1);
    EXPECT_EQ(delegate.thread, QThread::currentThread());
    EXPECT_EQ(delegate.sender, worker.get());
    EXPECT_EQ(delegate.lastText, QStringLiteral("three"));

    // On the main thread itself a waiting call runs at once.
    alertDelegateOnMainThread(executor, worker, true, &WorkerDelegate::workerDidStart);
    // No events are pumped between the call and this check, so the count can go from 1 to 2 just
    // by a direct call.
    EXPECT_EQ(delegate.calls.load(), 2);
}

TEST(DelegateCommunicationsTest, QueuedCallKeepsTheReceiverAndLooksTheDelegateUpWhenItRuns)
{
    MainExecutor executor;
    RecordingDelegate delegate;
    // Watches the worker without keeping it alive, so the test can see when the last owner lets
    // go.
    std::weak_ptr<Worker> watch;
    {
        // The block ends this owner's life while the call is still in the queue.
        auto worker = std::make_shared<Worker>();
        worker->setDelegate(&delegate);
        watch = worker;
        alertDelegateOnMainThread(executor, worker, false, &WorkerDelegate::workerDidProgress, 5,
                                  QStringLiteral("five"));
        EXPECT_EQ(delegate.calls.load(), 0); // queued, even from the main thread
    }
    EXPECT_FALSE(watch.expired()); // the queued call holds it
    ASSERT_TRUE(pumpEventsUntil([&] { return delegate.calls.load() == 1; }, 5000));
    EXPECT_EQ(delegate.lastStep, 5);
    // Pumped once more because the count rises inside the call, when the queue may still hold its
    // reference to the worker.
    EXPECT_TRUE(pumpEventsUntil([&] { return watch.expired(); }, 5000));

    // A delegate detached before the queued call runs is not called.
    auto worker = std::make_shared<Worker>();
    worker->setDelegate(&delegate);
    alertDelegateOnMainThread(executor, worker, false, &WorkerDelegate::workerDidStart);
    worker->setDelegate(nullptr);
    executor.runPending();
    // Still 1, from the first half of the test: the delegate was null by the time runPending
    // reached the call.
    EXPECT_EQ(delegate.calls.load(), 1);
}

} // namespace
} // namespace lk
