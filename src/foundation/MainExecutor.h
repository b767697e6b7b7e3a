#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace lk {

class QueuedWakeup;

// The one FIFO of "run this on the main queue": blocks posted from any
// thread run on the main thread, one per turn, in the order they were posted.
//
// The main thread is the thread of the QCoreApplication when one exists,
// otherwise the thread that made the executor. The executor itself must be
// destroyed on the main thread; blocks still queued then are dropped.
class MainExecutor
{
public:
    using Fn = std::function<void()>;

    MainExecutor();
    ~MainExecutor();
    MainExecutor(const MainExecutor &) = delete;
    MainExecutor &operator=(const MainExecutor &) = delete;

    QThread *thread() const { return m_thread; }
    bool isMainThread() const;

    // Queues fn; never runs it inside the call, even on the main thread. An
    // exception escaping fn is logged on the system log and the queue goes on.
    void post(Fn fn);

    // Runs fn on the main thread and returns when it has run. On the main
    // thread it runs at once (ahead of queued blocks). From a worker it is
    // queued like post() and the worker blocks until it has run, so the main
    // thread must keep its event loop turning (see pumpEventsUntil). What fn
    // throws is rethrown to the caller, on either thread.
    void runOnMainAndWait(const Fn &fn);

    // Runs, on the main thread, the blocks queued when the call began.
    // Answers how many ran. The event loop calls it; tests may too.
    int runPending();

    int pendingCount() const;

private:
    void scheduleDrainLocked();

    QThread *m_thread = nullptr;
    std::unique_ptr<QueuedWakeup> m_wakeup; // lives on the main thread
    mutable std::mutex m_mutex;
    std::deque<Fn> m_queue;
    bool m_drainScheduled = false;
};

// The way for the main thread to wait for other threads: turns the calling
// thread's event loop until done() answers true (checked between slices of
// event processing). A timeout in milliseconds (< 0: none) ends the wait
// early; answers done()'s last answer.
bool pumpEventsUntil(const std::function<bool()> &done, int timeoutMs = -1);

} // namespace lk
