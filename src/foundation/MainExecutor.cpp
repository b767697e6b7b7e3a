#include "foundation/MainExecutor.h"

#include "foundation/CallbackGuard.h"
#include "foundation/QueuedWakeup.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <condition_variable>

namespace lk {

MainExecutor::MainExecutor()
    : m_thread(QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                            : QThread::currentThread()),
      m_wakeup(std::make_unique<QueuedWakeup>([this] { runPending(); }))
{
    if (m_wakeup->thread() != m_thread)
        m_wakeup->moveToThread(m_thread);
}

MainExecutor::~MainExecutor()
{
    // Destroying the wake-up object drops a queued drain request with it.
    m_wakeup.reset();
}

bool MainExecutor::isMainThread() const
{
    return QThread::currentThread() == m_thread;
}

void MainExecutor::post(Fn fn)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
    scheduleDrainLocked();
}

void MainExecutor::scheduleDrainLocked()
{
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    m_wakeup->wake();
}

int MainExecutor::runPending()
{
    Q_ASSERT(isMainThread());
    size_t count;
    {
        std::lock_guard lock(m_mutex);
        count = m_queue.size();
        // A block that pumps events, or posts more, gets a fresh drain request
        // so nothing waits for this drain to end.
        m_drainScheduled = false;
    }
    int ran = 0;
    for (size_t i = 0; i < count; ++i) {
        Fn fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                break;
            fn = std::move(m_queue.front());
            m_queue.pop_front();
            if (!m_queue.empty())
                scheduleDrainLocked();
        }
        runGuarded(fn, [] { return QStringLiteral("a block posted to the main queue"); });
        ++ran;
    }
    return ran;
}

int MainExecutor::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

void MainExecutor::runOnMainAndWait(const Fn &fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr failure;
    };
    auto waiter = std::make_shared<Waiter>();
    post([waiter, &fn] {
        // The caller waits for this block as for a direct call, so what it
        // throws goes back to the caller rather than stopping on the main
        // thread (where the caller would wait for ever).
        std::exception_ptr failure;
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(waiter->mutex);
        waiter->failure = failure;
        waiter->finished = true;
        waiter->done.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    if (waiter->failure)
        std::rethrow_exception(waiter->failure);
}

bool pumpEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    if (!QAbstractEventDispatcher::instance()) {
        // A thread without an event loop has nothing to pump.
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::yieldCurrentThread();
        }
        return true;
    }
    // Other threads report through state that done() reads, not through
    // events, so a short tick bounds how long one wait for events can last.
    QTimer tick;
    tick.start(2);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace lk
