/*
 * Runs callbacks at their due time, in passes on one owner thread. Tasks sit in a map ordered by
 * due time and then by a running sequence number; a second map from task id to slot must change
 * together with it. With a real clock, adding work re-arms a single-shot timer whose timeout runs
 * a pass; with a virtual clock there is no timer and the scheduler attaches itself to the clock.
 * m_mutex guards the tasks and hooks and is released while callbacks run, so they may schedule and
 * cancel.
 */
#include "foundation/Scheduler.h"

#include "foundation/CallbackGuard.h"
#include "foundation/Clock.h"
#include "foundation/QueuedWakeup.h"
#include "foundation/VirtualClock.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>

namespace lk {

namespace {
constexpr double MinimumInterval = 0.001;

QString describeTarget(const void *target)
{
    return target ? QStringLiteral("0x%1").arg(quintptr(target), 0, 16) : QStringLiteral("none");
}
} // namespace

Scheduler::Scheduler(Clock &clock, QThread *owner)
    : m_clock(clock), m_thread(owner ? owner : QThread::currentThread())
{
    if (m_clock.isVirtual()) {
        static_cast<VirtualClock &>(m_clock).attach(this);
    } else {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        // No receiver is given, so the pass runs on the thread that emits timeout, the one the
        // timer lives in.
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { runPass(); });
        // A QTimer may be started and stopped only from its own thread; the rearmer carries
        // requests from other threads there.
        m_rearmer = std::make_unique<QueuedWakeup>([this] { rearmOnOwnerThread(); });
        if (m_thread != QThread::currentThread()) {
            m_timer->moveToThread(m_thread);
            m_rearmer->moveToThread(m_thread);
        }
    }
}

Scheduler::~Scheduler()
{
    if (m_clock.isVirtual())
        static_cast<VirtualClock &>(m_clock).detach(this);
    // Destroying the rearmer also drops any rearm request still queued for it.
    m_rearmer.reset();
    m_timer.reset();
}

bool Scheduler::onOwnerThread() const
{
    return QThread::currentThread() == m_thread;
}

Scheduler::TaskId Scheduler::schedule(double delaySeconds, Fn fn, FireMode mode, const void *target,
                                      const QString &key)
{
    return add(delaySeconds, 0, std::move(fn), mode, target, key);
}

Scheduler::TaskId Scheduler::scheduleRepeating(double intervalSeconds, Fn fn, FireMode mode,
                                               const void *target, const QString &key)
{
    // Zero marks a one-shot task and the interval is a divisor in runPass, so an interval of 0 is
    // raised to 0.001 s.
    const double interval = std::max(intervalSeconds, MinimumInterval);
    return add(interval, interval, std::move(fn), mode, target, key);
}

Scheduler::TaskId Scheduler::add(double delay, double interval, Fn fn, FireMode mode, const void *target,
                                 const QString &key)
{
    if (!(delay > 0)) // also catches NaN
        delay = 0;
    const double due = m_clock.seconds() + delay;
    TaskId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        // Equal due times run in the order they were added; runPass also uses the number to tell
        // new work from old.
        const SlotKey slot{due, m_nextSequence++};
        // Shared ownership lets a repeating function stay in the map and survive its own
        // cancellation while it runs.
        m_tasks.emplace(slot, Task{id, interval, mode, target, key, std::make_shared<Fn>(std::move(fn))});
        m_slotOfTask.emplace(id, slot);
    }
    rearm();
    return id;
}

void Scheduler::removeLocked(std::map<SlotKey, Task>::iterator it)
{
    // The caller holds the mutex. The id is read from the task, so the index entry has to go
    // first.
    m_slotOfTask.erase(it->second.id);
    m_tasks.erase(it);
}

bool Scheduler::cancel(TaskId id)
{
    std::shared_ptr<Fn> doomed; // destroyed outside the lock
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_slotOfTask.find(id);
        if (found == m_slotOfTask.end())
            return false;
        const auto it = m_tasks.find(found->second);
        doomed = std::move(it->second.fn);
        removeLocked(it);
    }
    // The timer is left alone: if it fires for a cancelled task, that pass finds nothing due and
    // re-arms.
    return true;
}

int Scheduler::cancelPreviousRequests(const void *target)
{
    std::vector<std::shared_ptr<Fn>> doomed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            auto next = std::next(it);
            if (it->second.target == target) {
                doomed.push_back(std::move(it->second.fn));
                removeLocked(it);
            }
            it = next;
        }
    }
    return int(doomed.size());
}

int Scheduler::cancelPreviousRequests(const void *target, const QString &key)
{
    std::vector<std::shared_ptr<Fn>> doomed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            auto next = std::next(it);
            if (it->second.target == target && it->second.key == key) {
                doomed.push_back(std::move(it->second.fn));
                removeLocked(it);
            }
            it = next;
        }
    }
    return int(doomed.size());
}

bool Scheduler::hasPendingRequests(const void *target) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [&](const auto &e) { return e.second.target == target; });
}

int Scheduler::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_tasks.size());
}

void Scheduler::atEndOfPass(const void *owner, const QString &name, Fn fn)
{
    {
        std::lock_guard lock(m_mutex);
        for (const Hook &h : m_hooks) {
            // The first registration stays and the new fn is dropped; a pass is already owed to
            // it.
            if (h.owner == owner && h.name == name)
                return;
        }
        m_hooks.push_back(Hook{owner, name, std::move(fn)});
    }
    rearm();
}

void Scheduler::removeEndOfPassHooks(const void *owner)
{
    // Declared before the lock, so destroyed after it is released: captured objects may then call
    // the scheduler in their destructors.
    std::vector<Hook> doomed;
    std::lock_guard lock(m_mutex);
    for (auto it = m_hooks.begin(); it != m_hooks.end();) {
        if (it->owner == owner) {
            doomed.push_back(std::move(*it));
            it = m_hooks.erase(it);
        } else {
            ++it;
        }
    }
}

bool Scheduler::runnableLocked(const Task &task) const
{
    return task.mode == FireMode::Common || m_modalDepth.load() == 0;
}

std::optional<double> Scheduler::nextRunnableDueLocked() const
{
    // A waiting hook makes a pass due at once. Otherwise the map's order makes the first runnable
    // task the earliest; tasks held back by a modal loop are passed over.
    if (!m_hooks.empty())
        return m_clock.seconds();
    for (const auto &[slot, task] : m_tasks) {
        if (runnableLocked(task))
            return slot.first;
    }
    return std::nullopt;
}

std::optional<double> Scheduler::nextRunnableDue() const
{
    std::lock_guard lock(m_mutex);
    return nextRunnableDueLocked();
}

void Scheduler::runPass()
{
    Q_ASSERT(onOwnerThread());
    const double now = m_clock.seconds();
    quint64 passSequence;
    {
        std::lock_guard lock(m_mutex);
        // Work added during the pass gets this number or a higher one and waits for a later pass,
        // so a zero-delay task that reschedules itself cannot keep this one going forever.
        passSequence = m_nextSequence;
    }

    // Work that was due when the pass began, one item at a time: each item
    // may cancel or schedule others, or run a nested (modal) loop that runs
    // passes of its own.
    for (;;) {
        std::shared_ptr<Fn> fn;
        TaskId id = 0;
        bool repeating = false;
        const void *target = nullptr;
        QString key;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_tasks.begin();
            for (; it != m_tasks.end() && it->first.first <= now; ++it) {
                if (it->first.second < passSequence && runnableLocked(it->second))
                    break;
            }
            if (it == m_tasks.end() || it->first.first > now)
                break;
            Task task = std::move(it->second);
            const double due = it->first.first;
            removeLocked(it);
            fn = task.fn;
            id = task.id;
            repeating = task.interval > 0;
            target = task.target;
            key = task.key;
            if (task.interval > 0) {
                // Put a repeating timer back before it fires, so that it can
                // cancel itself; missed firings are skipped.
                double next = due + task.interval;
                // Keeps the original rhythm: due 10, interval 3 and now 17.5 give floor(7.5 / 3) +
                // 1 = 3 steps, so the next firing is at 19.
                if (next <= now)
                    next = due + task.interval * (std::floor((now - due) / task.interval) + 1);
                const SlotKey slot{next, m_nextSequence++};
                m_slotOfTask.emplace(task.id, slot);
                m_tasks.emplace(slot, std::move(task));
            }
        }
        rearm(); // a nested modal loop inside fn needs the timer armed
        // A throwing block does not end the pass (nor stop a repeating timer).
        runGuarded(*fn, [&] {
            return QStringLiteral("a %1 block of the scheduler (task %2, target %3, key \"%4\")")
                .arg(repeating ? QStringLiteral("repeating") : QStringLiteral("scheduled"))
                .arg(id)
                .arg(describeTarget(target), key);
        });
    }

    // End-of-pass hooks, including ones registered by this pass's hooks,
    // but each (owner, name) at most once per pass.
    std::set<std::pair<const void *, QString>> ran;
    for (;;) {
        Fn fn;
        const void *owner = nullptr;
        QString name;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_hooks.begin(), m_hooks.end(), [&](const Hook &h) {
                return !ran.count({h.owner, h.name});
            });
            if (it == m_hooks.end())
                break;
            ran.insert({it->owner, it->name});
            // Taken out of the list before it runs, so a hook may register itself again; ran then
            // holds it back until another pass.
            fn = std::move(it->fn);
            owner = it->owner;
            name = it->name;
            m_hooks.erase(it);
        }
        runGuarded(fn, [&] {
            return QStringLiteral("the end-of-pass hook \"%1\" of %2").arg(name, describeTarget(owner));
        });
    }
    rearm();
}

void Scheduler::enterModal()
{
    m_modalDepth.fetch_add(1);
}

void Scheduler::leaveModal()
{
    int depth = m_modalDepth.load();
    // A failed exchange reloads depth, so the count does not drop below zero even with several
    // threads. Afterwards depth is the value before the decrement: 2 means a modal loop is still
    // open, 1 that the last one closed.
    while (depth > 0 && !m_modalDepth.compare_exchange_weak(depth, depth - 1)) {
    }
    if (depth <= 0)
        qWarning("Scheduler::leaveModal without a matching enterModal");
    else if (depth == 1)
        rearm(); // default-mode work held back by the modal loop may run now
}

void Scheduler::rearm()
{
    if (!m_timer)
        return;
    if (!onOwnerThread()) {
        m_rearmer->wake();
        return;
    }
    rearmOnOwnerThread();
}

void Scheduler::rearmOnOwnerThread()
{
    std::optional<double> due;
    {
        std::lock_guard lock(m_mutex);
        due = nextRunnableDueLocked();
    }
    // Nothing can run now, perhaps because the remaining tasks are held back by a modal loop;
    // leaveModal arms again.
    if (!due) {
        m_timer->stop();
        return;
    }
    const double delay = std::max(0.0, *due - m_clock.seconds());
    // Rounded up so the timer is not set short of the due time: 0.0004 s becomes 1 ms, not 0. The
    // cap of one day keeps the value within int; a longer wait wakes early, finds nothing due and
    // arms again.
    const int ms = int(std::min(std::ceil(delay * 1000.0), 24.0 * 3600 * 1000));
    m_timer->start(ms);
}

} // namespace lk
