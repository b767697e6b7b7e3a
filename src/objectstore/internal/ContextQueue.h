#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lk {

// The serial queue of a private-queue context: one thread of its own that
// runs posted blocks one at a time, first in first out.
class ContextQueue
{
public:
    using Fn = std::function<void()>;

    explicit ContextQueue(const QString &name);
    // Runs the blocks still queued, then joins the thread. On the main
    // thread the wait pumps events, because a block may be waiting for the
    // main thread. Destroyed by one of its own blocks, it drops the blocks
    // still queued and lets its thread end by itself.
    ~ContextQueue();
    ContextQueue(const ContextQueue &) = delete;
    ContextQueue &operator=(const ContextQueue &) = delete;

    // True on the queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_threadId; }

    // Queues fn; never runs it inside the call. An exception escaping fn is
    // logged on the system log and the queue goes on.
    void post(Fn fn);
    // Runs fn on the queue and returns when it has run: at once when called
    // on the queue's thread, otherwise after the blocks queued before it.
    // The main thread pumps its events while it waits; other threads block.
    // An exception thrown by fn is thrown again here.
    void runAndWait(const Fn &fn);

private:
    // Shared with the thread, which may outlive the queue object.
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Fn> queue;
        bool stopping = false;
        std::atomic<bool> finished{false};
    };
    static void loop(const std::shared_ptr<State> &state, const QString &name);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace lk
