#pragma once

#include "foundation/BlockOperation.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lk {

// Runs operations on threads of its own, first in first out. A serial queue
// (maxConcurrentOperationCount 1) runs one operation at a time; a concurrent
// one up to its limit. An asynchronous operation holds its slot until it
// calls finish().
//
// Each queue has dedicated threads, made as needed up to its limit, so that
// operations blocking on the main thread cannot starve other queues. All
// members may be called from any thread. Waiting on the main thread pumps
// its event loop, because operations may be waiting for the main thread.
class OperationQueue
{
public:
    // The limit of a queue that does not set one: the machine's core count,
    // at least 2.
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(const QString &name = {},
                            int maxConcurrentOperationCount = DefaultMaxConcurrentOperationCount,
                            bool suspended = false);
    // Cancels what is left, waits for it to finish (see the class comment)
    // and joins the threads.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const { return m_name; }

    // Throws lk::InvalidArgumentException for an operation that is already
    // in a queue or has already run.
    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<BlockOperation> addBlock(BlockOperation::Block block);

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // A suspended queue starts no operation; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;

    void cancelAllOperations();

    // Operations added and not finished, running or not.
    int operationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;

    void waitUntilAllOperationsAreFinished();

private:
    int effectiveLimitLocked() const;
    void spawnWorkersLocked();
    void workerLoop();
    void operationFinished(Operation *operation);

    const QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_allFinished;
    std::deque<std::shared_ptr<Operation>> m_pending;
    std::vector<std::shared_ptr<Operation>> m_all; // added and not finished
    std::vector<std::thread> m_threads;
    int m_maxConcurrent = DefaultMaxConcurrentOperationCount;
    int m_executing = 0;   // slots held, including asynchronous operations between main() and finish()
    int m_idleWorkers = 0; // threads waiting for work
    bool m_suspended = false;
    bool m_stopping = false;
};

} // namespace lk
