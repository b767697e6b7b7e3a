#include "foundation/Operation.h"

#include "foundation/CallbackGuard.h"
#include "foundation/MainExecutor.h"

#include <QCoreApplication>
#include <QThread>

namespace lk {

Operation::Operation() = default;
Operation::~Operation() = default;

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Finished;
}

void Operation::setName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

QString Operation::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Ready)
            return;
        m_state = State::Executing;
    }
    // A cancelled operation finishes without running; an asynchronous one
    // that ran main() finishes when it calls finish() itself — unless main()
    // threw, after which nothing can be trusted to call it, so the slot in
    // the queue is given back here.
    const bool skip = isCancelled();
    bool returned = true;
    if (!skip)
        returned = runGuarded([this] { main(); }, [this] { return describe(); });
    if (skip || !returned || !isAsynchronous())
        finish();
}

QString Operation::describe() const
{
    std::lock_guard lock(m_mutex);
    return QStringLiteral("the operation \"%1\" of the queue \"%2\"").arg(m_name, m_queueName);
}

void Operation::finish()
{
    std::function<void()> completion;
    std::function<void(Operation *)> hook;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Executing || m_finishing)
            return;
        m_finishing = true;
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    if (completion)
        runGuarded(completion, [this] { return QStringLiteral("the completion block of %1").arg(describe()); });
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Finished;
        hook = std::move(m_queueHook);
        m_queueHook = nullptr;
    }
    m_finishedCondition.notify_all();
    // Keep this operation alive through the hook: the queue may drop its
    // last reference there.
    auto self = weak_from_this().lock();
    if (hook)
        hook(this);
}

void Operation::waitUntilFinished()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        pumpEventsUntil([this] { return isFinished(); });
        return;
    }
    std::unique_lock lock(m_mutex);
    m_finishedCondition.wait(lock, [this] { return m_state == State::Finished; });
}

} // namespace lk
