/*
 * Takes operations in, hands them to worker threads in order of arrival and keeps count of what is
 * running. An added operation sits both in m_pending, until a worker takes it, and in m_all, until
 * its finish hook calls operationFinished(). A slot is taken in workerLoop() but given back in
 * operationFinished(), so an operation may outlast the worker call that started it. The queue's
 * counters, lists and flags are guarded by m_mutex, and the methods ending in Locked expect the
 * caller to hold it.
 */
#include "foundation/OperationQueue.h"

#include "foundation/Error.h"
#include "foundation/MainExecutor.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace lk {

OperationQueue::OperationQueue(const QString &name, int maxConcurrentOperationCount, bool suspended)
    : m_name(name), m_maxConcurrent(maxConcurrentOperationCount), m_suspended(suspended)
{
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    setSuspended(false); // cancelled operations still pass through a worker to finish
    waitUntilAllOperationsAreFinished();
    {
        // Set only once the queue is empty, because a worker that sees m_stopping leaves without
        // looking at m_pending. The join below runs without the lock, which workers need in order
        // to wake and return.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

int OperationQueue::effectiveLimitLocked() const
{
    // Zero and negative limits all select the default.
    if (m_maxConcurrent > 0)
        return m_maxConcurrent;
    return std::max(2, QThread::idealThreadCount());
}

void OperationQueue::spawnWorkersLocked()
{
    // One more thread when every existing one is busy and the limit allows
    // another operation to start.
    if (m_suspended || m_pending.empty() || m_idleWorkers > 0)
        return;
    const int limit = effectiveLimitLocked();
    // m_executing can exceed the number of busy threads, since an asynchronous operation keeps its
    // slot after its thread has moved on. Both counts are therefore held to the limit.
    if (m_executing >= limit || int(m_threads.size()) >= limit)
        return;
    // The new thread blocks on m_mutex at the top of workerLoop() until the caller releases it.
    m_threads.emplace_back([this] { workerLoop(); });
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        throw InvalidArgumentException(QStringLiteral("OperationQueue::addOperation: null operation"));
    {
        std::lock_guard opLock(operation->m_mutex);
        if (operation->m_enqueued || operation->m_state != Operation::State::Ready)
            throw InvalidArgumentException(
                QStringLiteral("OperationQueue::addOperation: operation is already enqueued or has run"));
        // The hook must be in place before the operation is queued, as a worker may start it at
        // once. It holds a plain pointer to the queue, which is why the destructor waits for
        // unfinished operations.
        operation->m_enqueued = true;
        operation->m_queueName = m_name;
        operation->m_queueHook = [this](Operation *op) { operationFinished(op); };
    }
    {
        std::lock_guard lock(m_mutex);
        m_all.push_back(operation);
        m_pending.push_back(std::move(operation));
        spawnWorkersLocked();
    }
    m_workAvailable.notify_one();
}

std::shared_ptr<BlockOperation> OperationQueue::addBlock(BlockOperation::Block block)
{
    auto op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(m_mutex);
        // Lowering the limit stops nothing that runs; new starts wait until m_executing has
        // dropped below it.
        m_maxConcurrent = count;
        spawnWorkersLocked();
    }
    m_workAvailable.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_mutex);
        m_suspended = suspended;
        spawnWorkersLocked();
    }
    m_workAvailable.notify_all();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspended;
}

void OperationQueue::cancelAllOperations()
{
    // Every flag first, then the hooks: a hook that ends a running main()
    // must not let a worker start a queued operation not yet flagged.
    const std::vector<std::shared_ptr<Operation>> all = operations();
    // Plain pointers are enough here: the copy in all keeps each operation alive even if a hook
    // finishes it and it leaves m_all.
    std::vector<Operation *> newlyCancelled;
    for (const auto &op : all) {
        if (!op->m_cancelled.exchange(true))
            newlyCancelled.push_back(op.get());
    }
    for (Operation *op : newlyCancelled)
        op->didCancel();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_all.size());
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_mutex);
    return m_all;
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The predicate locks m_mutex through operationCount(), so the lock must not be held while
        // pumping.
        pumpEventsUntil([this] { return operationCount() == 0; });
        return;
    }
    std::unique_lock lock(m_mutex);
    m_allFinished.wait(lock, [this] { return m_all.empty(); });
}

void OperationQueue::workerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idleWorkers;
        m_workAvailable.wait(lock, [this] {
            return m_stopping || (!m_suspended && !m_pending.empty() && m_executing < effectiveLimitLocked());
        });
        --m_idleWorkers;
        if (m_stopping)
            return;
        std::shared_ptr<Operation> op = std::move(m_pending.front());
        m_pending.pop_front();
        // Raised before spawnWorkersLocked(), so that its limit check already counts this
        // operation.
        ++m_executing;
        // More work and room for it: make sure another thread picks it up.
        spawnWorkersLocked();
        lock.unlock();
        m_workAvailable.notify_one();
        op->start();
        // Dropped before locking again, so that if this is the last reference the operation is not
        // destroyed under m_mutex.
        op.reset();
        lock.lock();
    }
}

void OperationQueue::operationFinished(Operation *operation)
{
    {
        std::lock_guard lock(m_mutex);
        // With a limit of 1, an asynchronous operation whose start() has returned still keeps the
        // next one waiting until this line runs.
        --m_executing;
        std::erase_if(m_all, [operation](const auto &op) { return op.get() == operation; });
        spawnWorkersLocked();
    }
    m_workAvailable.notify_all();
    m_allFinished.notify_all();
}

} // namespace lk
