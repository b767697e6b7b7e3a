#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class QThread;
class QTimer;

namespace lk {

class Clock;
class QueuedWakeup;

// When delayed work may fire relative to modal dialogs and menus.
enum class FireMode
{
    // Waits while a modal dialog, panel or menu runs (modal depth > 0) and
    // fires once the depth is back to 0.
    Default,
    // Fires in modal loops too.
    Common,
};

// Deferred work for one thread: delayed and repeating blocks, cancellable by
// id or by target, and hooks that run once at the end of an event-loop pass.
//
// Threads: a scheduler belongs to one thread, by default the one that made
// it (the environment's scheduler to the main thread). Work and hooks run only on that thread.
// schedule..., cancel... and atEndOfPass may be called from any thread;
// runPass, the modal counter and destruction only on the owning thread.
//
// Passes: a pass runs, in (due time, scheduling order), the work that was due
// and scheduled before the pass began, then the end-of-pass hooks. So a delay
// of 0 runs on the next pass, never inside the call that schedules it. With
// the system clock the scheduler arms a Qt timer on its thread, so passes
// happen while that thread's event loop (or a nested modal loop) runs. With
// a virtual clock nothing runs until the test calls VirtualClock::advance()
// (or runPass()).
//
// Exceptions: one escaping a block or hook is logged on the system log with
// the task's id, target and key (a hook's owner and name), and the pass goes
// on; a repeating timer keeps firing.
class Scheduler
{
public:
    using TaskId = quint64;
    using Fn = std::function<void()>;

    // owner: the thread whose event loop runs the work; null means the
    // calling thread.
    explicit Scheduler(Clock &clock, QThread *owner = nullptr);
    ~Scheduler();
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    Clock &clock() const { return m_clock; }
    QThread *thread() const { return m_thread; }

    // Runs fn once, delaySeconds from now (negative counts as 0). target and
    // key only serve cancellation; the scheduler never dereferences target.
    // Returns an id (never 0) for cancel().
    TaskId schedule(double delaySeconds, Fn fn, FireMode mode = FireMode::Default,
                    const void *target = nullptr, const QString &key = {});

    // Runs fn every intervalSeconds (at least 1 ms) until cancelled. A
    // repeating timer that falls behind skips the missed firings.
    TaskId scheduleRepeating(double intervalSeconds, Fn fn, FireMode mode = FireMode::Default,
                             const void *target = nullptr, const QString &key = {});

    // Cancelling answers whether anything pending was removed. Cancelling
    // a repeating timer from inside its own firing stops it.
    bool cancel(TaskId id);
    int cancelPreviousRequests(const void *target);
    int cancelPreviousRequests(const void *target, const QString &key);
    bool hasPendingRequests(const void *target) const;
    int pendingCount() const;

    // Runs fn at the end of the current event-loop pass (or of the next one
    // when no pass is running). Coalesced: while a hook for (owner, name) is
    // pending, later calls for the same pair are ignored. A hook registered
    // again by a hook that already ran in this pass waits for the next pass.
    void atEndOfPass(const void *owner, const QString &name, Fn fn);
    // Drops the owner's pending hooks; an owner calls it before it dies.
    void removeEndOfPassHooks(const void *owner);

    // Runs one pass now. Event loops and VirtualClock::advance() call it;
    // tests with a virtual clock may call it directly.
    void runPass();

    // The earliest due time (on the clock's seconds() scale) of anything
    // that may run now, given the modal depth; pending end-of-pass hooks
    // count as due now. Empty when nothing may run.
    std::optional<double> nextRunnableDue() const;

    // The modal depth: alert, panel and menu wrappers enter before running
    // their modal loop and leave after it.
    void enterModal();
    void leaveModal();
    int modalDepth() const { return m_modalDepth.load(); }

private:
    struct Task
    {
        TaskId id = 0;
        double interval = 0; // 0: once
        FireMode mode = FireMode::Default;
        const void *target = nullptr;
        QString key;
        std::shared_ptr<Fn> fn;
    };
    struct Hook
    {
        const void *owner = nullptr;
        QString name;
        Fn fn;
    };
    using SlotKey = std::pair<double, quint64>; // (due, sequence)

    TaskId add(double delay, double interval, Fn fn, FireMode mode, const void *target, const QString &key);
    bool runnableLocked(const Task &task) const;
    std::optional<double> nextRunnableDueLocked() const;
    void removeLocked(std::map<SlotKey, Task>::iterator it);
    void rearm();
    void rearmOnOwnerThread();
    bool onOwnerThread() const;

    Clock &m_clock;
    QThread *m_thread = nullptr;
    std::unique_ptr<QTimer> m_timer;         // only with a system clock
    std::unique_ptr<QueuedWakeup> m_rearmer; // rearms m_timer for other threads

    mutable std::mutex m_mutex;
    std::map<SlotKey, Task> m_tasks;
    std::unordered_map<TaskId, SlotKey> m_slotOfTask;
    std::vector<Hook> m_hooks;
    quint64 m_nextSequence = 1;
    TaskId m_nextId = 1;
    std::atomic<int> m_modalDepth{0};
};

// Holds the modal depth up for its lifetime.
class ModalScope
{
public:
    explicit ModalScope(Scheduler &scheduler) : m_scheduler(scheduler) { m_scheduler.enterModal(); }
    ~ModalScope() { m_scheduler.leaveModal(); }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;

private:
    Scheduler &m_scheduler;
};

} // namespace lk
