#pragma once

#include <memory>

namespace lk {

class Clock;
class MainExecutor;
class NotificationCenter;
class Scheduler;
class VirtualClock;

// What the program would otherwise keep in process-wide globals: the clock,
// the main thread's scheduler, the main executor and the default
// notification centre. Code reaches them through an Environment so that a
// test can make its own, or two of them in one process (two simulated
// machines). Members are owned here and live as long as the environment.
//
// An environment belongs to the main thread and must be made and destroyed
// there (its scheduler is the main thread's scheduler).
class Environment
{
public:
    // Takes the clock to use; a null clock means the system clock.
    explicit Environment(std::unique_ptr<Clock> clock = nullptr);
    ~Environment();
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    // An environment on a new VirtualClock, for tests.
    static std::unique_ptr<Environment> makeVirtual();

    // The process default, made on first use with the system clock; or the
    // environment installed by the innermost live ScopedCurrent.
    static Environment &current();

    Clock &clock() const { return *m_clock; }
    // The clock as a virtual clock, or null when time is real.
    VirtualClock *virtualClock() const;
    Scheduler &scheduler() const { return *m_scheduler; }
    MainExecutor &mainExecutor() const { return *m_mainExecutor; }
    NotificationCenter &notificationCenter() const { return *m_notificationCenter; }

    // Makes an environment current() for its lifetime (tests; one thread at
    // a time). Scopes nest.
    class ScopedCurrent
    {
    public:
        explicit ScopedCurrent(Environment &environment);
        ~ScopedCurrent();
        ScopedCurrent(const ScopedCurrent &) = delete;
        ScopedCurrent &operator=(const ScopedCurrent &) = delete;

    private:
        Environment *m_previous = nullptr;
    };

private:
    // Declaration order is destruction order in reverse: the clock outlives
    // the scheduler that reads it.
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<NotificationCenter> m_notificationCenter;
    std::unique_ptr<MainExecutor> m_mainExecutor;
    std::unique_ptr<Scheduler> m_scheduler;
};

} // namespace lk
