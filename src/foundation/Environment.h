#pragma once

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace lk {

class Clock;
class MainExecutor;
class NotificationCenter;
class Paths;
class Scheduler;
class UserDefaults;
class VirtualClock;

// What the program would otherwise keep in process-wide globals: the clock,
// the main thread's scheduler, the main executor, the default notification
// centre, the user's folders and the user defaults. Code reaches them
// through an Environment so that a test can make its own, or two of them in
// one process (two simulated machines). Members are owned here and live as long as the environment.
//
// An environment belongs to the main thread (the application's thread) and
// must be destroyed there; its scheduler is the main thread's scheduler.
//
// Objects take theirs explicitly: a context, factory or manager is made
// with one (made without one, it throws at once), a child context takes its
// parent's, and a managed object reaches its context's. current() and
// ScopedCurrent exist only for the program's entry point (main) and for
// tests that want one default environment; code below the entry point never
// asks for them, and nothing falls back on them.
class Environment
{
public:
    // State that a higher layer keeps per environment (the sync engine's
    // switches, integrity store and spill folder): see part().
    class Part
    {
    public:
        virtual ~Part() = default;
    };

    // Takes the clock to use; a null clock means the system clock. Null
    // paths mean the user's real folders (Paths::system()). The user
    // defaults live in paths->userDefaultsFile() and post their change
    // notification on this environment's centre.
    explicit Environment(std::unique_ptr<Clock> clock = nullptr, std::shared_ptr<Paths> paths = nullptr);
    ~Environment();
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    // An environment on a new VirtualClock, for tests. Its folders are below
    // home, or, when home is empty, below a new temporary home that is
    // removed with the environment: a test never touches the real ones.
    static std::unique_ptr<Environment> makeVirtual(const QString &home = {});

    // For main and for tests that want one default only: the process
    // default, made on first use with the system clock; or the environment
    // installed by the innermost live ScopedCurrent.
    static Environment &current();

    Clock &clock() const { return *m_clock; }
    // The clock as a virtual clock, or null when time is real.
    VirtualClock *virtualClock() const;
    Scheduler &scheduler() const { return *m_scheduler; }
    MainExecutor &mainExecutor() const { return *m_mainExecutor; }
    NotificationCenter &notificationCenter() const { return *m_notificationCenter; }
    Paths &paths() const { return *m_paths; }
    std::shared_ptr<Paths> sharedPaths() const { return m_paths; }
    UserDefaults &userDefaults() const { return *m_userDefaults; }

    // The one T of this environment, made as T(*this) on first use (from
    // any thread) and destroyed with the environment, before its clock,
    // centre and folders. T derives from Part.
    template <class T> T &part()
    {
        std::lock_guard lock(m_partsMutex);
        std::unique_ptr<Part> &slot = m_parts[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_unique<T>(*this);
        return static_cast<T &>(*slot);
    }

    // Makes an environment current() for its lifetime (main and tests that
    // want one default; one thread at a time). Scopes nest.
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
    // the scheduler that reads it; the temporary home outlives the user
    // defaults that save into it when they go, and the centre outlives the
    // user defaults that post on it.
    std::unique_ptr<QTemporaryDir> m_temporaryHome;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<NotificationCenter> m_notificationCenter;
    std::unique_ptr<MainExecutor> m_mainExecutor;
    std::unique_ptr<Scheduler> m_scheduler;
    std::shared_ptr<Paths> m_paths;
    std::unique_ptr<UserDefaults> m_userDefaults;
    std::mutex m_partsMutex;
    std::map<std::type_index, std::unique_ptr<Part>> m_parts;
};

} // namespace lk
