#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace lk {

class OperationQueue;

// A unit of work for an OperationQueue. A synchronous operation is finished
// when main() returns. An asynchronous one (isAsynchronous() true) starts its
// work in main() and is finished only when finish() is called, from any
// thread, possibly long after main() returned; until then it holds its slot
// in the queue.
//
// Cancelling sets a flag: main() checks isCancelled() and stops early. An
// operation cancelled before it starts finishes without running main(). A
// subclass that must do more when cancelled (detach a delegate, wake a
// thread waiting inside main()) overrides didCancel().
//
// An exception escaping main() or the completion block is logged on the
// system log with the operation's and its queue's names; the operation then
// counts as finished (an asynchronous one too), so that the queue goes on.
class Operation : public std::enable_shared_from_this<Operation>
{
public:
    Operation();
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    virtual bool isAsynchronous() const { return false; }

    // Sets the flag; the first call then runs didCancel() on the calling
    // thread.
    void cancel()
    {
        if (!m_cancelled.exchange(true))
            didCancel();
    }
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const;
    bool isFinished() const;

    void setName(const QString &name);
    QString name() const;

    // Runs once, on the thread that finishes the operation, before
    // isFinished() turns true and before waiters wake.
    void setCompletionBlock(std::function<void()> block);

    // Ends an asynchronous operation; later calls do nothing. Synchronous
    // operations are finished by their queue.
    void finish();

    // Blocks until finished; on the main thread it pumps events meanwhile.
    void waitUntilFinished();

protected:
    virtual void main() = 0;

    // Runs once, on the thread that first calls cancel(), after isCancelled()
    // turned true: possibly while main() runs on another thread, or before
    // the operation started, or after it finished. It must not block nor
    // wait for main().
    virtual void didCancel() {}

private:
    friend class OperationQueue;
    enum class State
    {
        Ready,
        Executing,
        Finished
    };

    void start();
    QString describe() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    State m_state = State::Ready;
    bool m_finishing = false;
    bool m_enqueued = false;
    std::atomic<bool> m_cancelled{false};
    QString m_name;
    QString m_queueName; // set by the queue, for the log
    std::function<void()> m_completion;
    std::function<void(Operation *)> m_queueHook; // set by the queue
};

} // namespace lk
