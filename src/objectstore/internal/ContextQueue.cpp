/*
 * Feeds blocks to one worker thread through a deque guarded by a mutex: post appends and wakes the
 * worker, and loop takes the front block out and runs it with the lock released. runAndWait builds
 * on post, adding a waiter that carries completion and an exception back to the caller. On the
 * application's thread, waits pump events instead of blocking.
 */
#include "objectstore/internal/ContextQueue.h"

#include "foundation/CallbackGuard.h"
#include "foundation/MainExecutor.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <exception>

#include <pthread.h>

namespace lk {

namespace {
bool onApplicationThread()
{
    // Without an application object the answer is false, and callers then block instead of pumping
    // events.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

ContextQueue::ContextQueue(const QString &name)
{
    // Captures copies of the shared pointer and the name, not this, because the thread may outlive
    // the object.
    m_thread = std::thread([state = m_state, name, label = name.left(15).toUtf8()] {
        if (!label.isEmpty())
            pthread_setname_np(pthread_self(), label.constData());
        loop(state, name);
    });
    m_threadId = m_thread.get_id();
}

ContextQueue::~ContextQueue()
{
    const bool own = isCurrent();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        if (own)
            m_state->queue.clear(); // they would run on a context that is gone
    }
    m_state->wake.notify_all();
    if (own) {
        // A thread cannot join itself. Once the current block returns, loop finds stopping set and
        // the queue empty, and ends.
        m_thread.detach();
        return;
    }
    // The thread ends once the queue is empty; until then a block may be
    // waiting for the main thread.
    if (onApplicationThread())
        pumpEventsUntil([this] { return m_state->finished.load(); });
    m_thread.join();
}

void ContextQueue::post(Fn fn)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(fn));
    }
    m_state->wake.notify_one();
}

void ContextQueue::loop(const std::shared_ptr<State> &state, const QString &name)
{
    for (;;) {
        Fn fn;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&state] { return state->stopping || !state->queue.empty(); });
            // Stopping alone does not end the loop; blocks still queued run first.
            if (state->queue.empty()) {
                state->finished = true;
                return;
            }
            fn = std::move(state->queue.front());
            // Taken out before it runs, so the block can post to this queue without deadlock.
            state->queue.pop_front();
        }
        // An exception escaping a block would end the process here.
        runGuarded(fn, [&name] {
            return QStringLiteral("a block performed on the context queue \"%1\"").arg(name);
        });
    }
}

void ContextQueue::runAndWait(const Fn &fn)
{
    // Waiting here for a queued block would deadlock, as this thread is the one to run it.
    if (isCurrent()) {
        fn();
        return;
    }
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable done;
        std::atomic<bool> finished{false};
        std::exception_ptr exception;
    };
    auto waiter = std::make_shared<Waiter>();
    // fn can be held by reference because this call does not return before it has run. The waiter
    // is shared because the worker still uses its lock after finished turns true.
    post([waiter, &fn] {
        try {
            fn();
        } catch (...) {
            waiter->exception = std::current_exception();
        }
        std::lock_guard lock(waiter->mutex);
        waiter->finished.store(true);
        waiter->done.notify_all();
    });
    if (onApplicationThread()) {
        pumpEventsUntil([&waiter] { return waiter->finished.load(); });
    } else {
        std::unique_lock lock(waiter->mutex);
        waiter->done.wait(lock, [&waiter] { return waiter->finished.load(); });
    }
    // The block's last write (under the waiter's lock) happens before this.
    std::lock_guard lock(waiter->mutex);
    if (waiter->exception)
        std::rethrow_exception(waiter->exception);
}

} // namespace lk
